/*
 * Builds the calls settings pane out of localized texts, writes it as JSON, and reads the change
 * requests that come back. Building loads the preferences, the microphones and the consent on each
 * call and hands them to calls_pane_core, whose result is then put into words and rows here.
 * Reading turns a request's tag into an index, and that index picks the field names, the field
 * count and the typed reader, so the tables and switches have to share one order. Reading stores
 * nothing: it yields a CallsChange or an error message.
 */
#include "yolt/window/settings/calls_pane.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "qev/audio/windows.hpp"
#include "qev/words/clock.hpp"
#include "qev/words/words.hpp"
#include "yolt/foundation/text.hpp"

namespace yolt::window {

using qev::words::localize;

namespace {

// One row of a choice list: the key goes out unchanged, while the title is the English text that
// localize looks up.
struct Titled {
  std::string_view key;
  std::string_view title;
};

// The keys have to spell the PillMode texts: the pane sends the current setting as enum_text, and
// a change is read back through EnumTexts.
constexpr std::array<Titled, 3> kPills = {{
    {"fewSeconds", "A few seconds"},
    {"wholeCall", "The whole call"},
    {"never", "Never"},
}};
constexpr std::array<Titled, 4> kPolicies = {{
    {"default", "Default"},
    {"takeNotes", "Take notes"},
    {"ask", "Ask"},
    {"never", "Never"},
}};
// Shorter than kPolicies: apps without a row of their own can be left at the default or kept
// quiet, but not set to "takeNotes" or "ask".
constexpr std::array<Titled, 2> kOthers = {{
    {"default", "Default"},
    {"never", "Never"},
}};

// Keeps the order of the rows, so the tables above also decide the order on screen.
std::vector<KeyedChoice> looked_up(const qev::words::Words& words, std::span<const Titled> rows) {
  std::vector<KeyedChoice> choices;
  for (const auto& row : rows) choices.push_back(KeyedChoice{std::string(row.key), localize(words, row.title)});
  return choices;
}

// The search resumes where the last match was cut out, so neighbours go too: "()()" ends up empty.
// `what` must not be empty, because an empty match would be found at the same place without end.
void erase_every(std::string& text, std::string_view what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// "System Default (name)"; without a name, each language's wording with its
// empty parentheses taken out.
std::string system_default_title(const qev::words::Words& words, const std::optional<std::string>& name) {
  // A name of nothing but white space counts as no name.
  const std::string_view trimmed = name ? trim_whitespace(*name) : std::string_view();
  if (!trimmed.empty()) return localize(words, "System Default (%@)", {std::string(trimmed)});
  std::string title = localize(words, "System Default (%@)", {std::string()});
  // The form with the leading space goes first so that the space leaves with the parentheses:
  // "System Default ()" becomes "System Default". Taking "()" first would leave a stray space
  // wherever more text follows. The full-width pair is spelled as its UTF-8 bytes.
  erase_every(title, " ()");
  erase_every(title, "\xEF\xBC\x88\xEF\xBC\x89");  // （）
  erase_every(title, "()");
  return std::string(trim_whitespace(title));
}

// The system default is the row without a key, just as read_optional_id gives no id for null. A
// device shows its own name, unlocalized; an unplugged one keeps its id, so the row still stands
// for that microphone. Whatever is neither of the first two must be Unplugged, or std::get throws.
KeyedChoice microphone_row(const qev::words::Words& words, const MicChoice& row) {
  if (const auto* system = std::get_if<MicChoice::SystemDefault>(&row.choice)) {
    return KeyedChoice{std::nullopt, system_default_title(words, system->name)};
  }
  if (const auto* device = std::get_if<MicChoice::Device>(&row.choice)) {
    return KeyedChoice{device->id, device->name};
  }
  return KeyedChoice{std::get<MicChoice::Unplugged>(row.choice).id, localize(words, "Unplugged microphone")};
}

}  // namespace

CallsPane build_calls_pane(const Yolt& app, const CallsPaneSources& sources) {
  const auto& w = app.words;
  const bool allowed = qev::audio::microphone_consent(sources.registry);
  const auto devices = qev::audio::list_capture_devices(sources.endpoints);
  const Prefs prefs = load_prefs(app.home);
  // The core decides what is offered, chosen and blocked; the rest of this function mostly turns
  // its answer into texts. The model download is the exception, as it is judged from the model
  // folder alone.
  const CallsPaneCore core = calls_pane_core(prefs, devices, allowed);

  CallsPane pane;
  pane.lang = w.language;

  const ModelReadiness models = model_files_ready(sources.model_folder);
  if (!models.ready) {
    // Held at 99 while the files are not ready, so the line can't claim a finished download: a
    // reported 100 shows as 99 percent with a share of 0.99. Dividing by 100.0 keeps the fraction,
    // where an integer division would give 0.
    const std::uint32_t percent = models.percent > 99 ? 99 : models.percent;
    pane.download = CallsDownload{
        localize(w, "Downloading the model, %@", {qev::words::format_percent(w.language, percent)}), percent / 100.0,
        localize(w, "It keeps downloading in the background, and you'll get a notification when it's ready."),
        localize(w, "Try Again")};
  }

  for (const auto& link : core.settings_links) {
    // Only the first link that isn't empty makes a card, hence the break at the end; with none,
    // `blocked` stays unset.
    if (link.empty()) continue;
    const std::string microphone = localize(w, "Microphone");
    pane.blocked = BlockedCard{
        microphone,
        localize(w, "To hear you in calls. Only while Yolt takes notes."),
        localize(w, "Off"),
        localize(w,
                 "In System Settings, Privacy & Security, %@: turn on Yolt. If Yolt is not in the list, add it "
                 "with +.",
                 {localize(w, "Microphone")}),
        localize(w, "Open Settings"),
        link};
    break;
  }

  pane.when = localize(w, "When a call starts");
  // Walks the title table and not core.start_choices, so the rows keep the table's order whatever
  // order the core lists them in. A choice the core leaves out gets no row.
  for (const auto& row : start_choice_titles) {
    if (std::find(core.start_choices.begin(), core.start_choices.end(), row.start) == core.start_choices.end()) {
      continue;
    }
    pane.starts.push_back(KeyedChoice{std::string(enum_text(row.start)), localize(w, row.title)});
  }
  pane.start = core.start_shown;
  pane.consent = localize(w,
                          "Let the others know you take notes, and ask first where the law wants everyone's "
                          "consent to a recording.");
  pane.pill = {localize(w, "Recording pill"), localize(w, "When Yolt starts on its own, with Not This One")};
  pane.pills = looked_up(w, kPills);
  pane.pill_setting = core.recording_pill;

  pane.microphone = localize(w, "Microphone");
  // One row for each entry, in the core's order, so that chosen_microphone can be carried over as
  // it is. Skipping or sorting rows here would break that match.
  for (const auto& row : core.microphones) pane.microphones.push_back(microphone_row(w, row));
  pane.mic_chosen = core.chosen_microphone;

  pane.call_apps = localize(w, "Call apps");
  pane.no_apps = localize(w, "Yolt lists each call app here after its first call.");
  for (const auto& row : core.apps) {
    CallAppRow app_row{row.id, row.name, row.policy, std::nullopt};
    // Two texts in a fixed order: the note that the pill is hidden, then the label for showing it
    // again. The field stays unset for an app whose pill isn't hidden.
    if (row.pill_hidden) {
      app_row.no_pill = std::vector<std::string>{localize(w, "No recording pill"), localize(w, "Show Again")};
    }
    pane.apps.push_back(std::move(app_row));
  }
  pane.policies = looked_up(w, kPolicies);
  pane.other_apps = localize(w, "Other apps");
  if (core.other_apps == OtherAppsPolicy::never)
    pane.only_listed = localize(w, "Only the apps set to Take notes or Ask.");
  pane.others = looked_up(w, kOthers);
  pane.other = core.other_apps;
  pane.footer = localize(w,
                         "Default: as “When a call starts” says. Never: Yolt stays quiet there, but the menu still "
                         "takes notes.");
  return pane;
}

// `out` may already hold text: calls_change_command starts it with `[` and adds its flag after the
// pane. Settings go out as their enum_text, the spelling in which read_enum takes them back.
void write_calls_pane(const CallsPane& pane, std::string& out) {
  Members m(out);
  m.text("lang", pane.lang);
  m.optional_value("download", pane.download, [](const CallsDownload& d, std::string& o) {
    Members v(o);
    v.text("line", d.line);
    v.number("share", d.share);
    v.text("hint", d.hint);
    v.text("try_again", d.try_again);
    v.close();
  });
  m.optional_value("blocked", pane.blocked, [](const BlockedCard& b, std::string& o) {
    Members v(o);
    v.text("title", b.title);
    v.text("text", b.text);
    v.text("state", b.state);
    v.text("how", b.how);
    v.text("button", b.button);
    v.text("open", b.open);
    v.close();
  });
  m.text("when", pane.when);
  write_keyed_choices(m, "starts", pane.starts);
  m.text("start", enum_text(pane.start));
  m.text("consent", pane.consent);
  m.value("pill", [&](std::string& o) { write_title_text(pane.pill, o); });
  write_keyed_choices(m, "pills", pane.pills);
  m.text("pill_setting", enum_text(pane.pill_setting));
  m.text("microphone", pane.microphone);
  write_keyed_choices(m, "microphones", pane.microphones);
  m.count("mic_chosen", pane.mic_chosen);
  m.text("call_apps", pane.call_apps);
  m.text("no_apps", pane.no_apps);
  m.value("apps", [&](std::string& o) {
    o += '[';
    for (std::size_t i = 0; i < pane.apps.size(); ++i) {
      // The comma goes before every entry but the first, so an empty list comes out as `[]`.
      if (i > 0) o += ',';
      const auto& row = pane.apps[i];
      Members a(o);
      a.text("id", row.id);
      a.text("name", row.name);
      a.text("policy", enum_text(row.policy));
      a.optional_value("no_pill", row.no_pill, [](const std::vector<std::string>& texts, std::string& t) {
        t += '[';
        for (std::size_t k = 0; k < texts.size(); ++k) {
          if (k > 0) t += ',';
          write_text(texts[k], t);
        }
        t += ']';
      });
      a.close();
    }
    o += ']';
  });
  write_keyed_choices(m, "policies", pane.policies);
  m.text("other_apps", pane.other_apps);
  m.optional_text("only_listed", pane.only_listed);
  write_keyed_choices(m, "others", pane.others);
  m.text("other", enum_text(pane.other));
  m.text("footer", pane.footer);
  m.close();
}

// ---- The change request ----------------------------------------------------

namespace {

// The position of a tag here is the variant's number everywhere below: kVariantNames,
// kFieldCounts, field_names and the switch in read_fields must follow the same order. "policy",
// for one, is 3, which gives "Policy", two fields and case 3.
constexpr std::array<std::string_view, 6> kTags = {"start", "pill", "microphone", "policy", "otherApps", "showPill"};
// Used only in error messages; requests are matched against kTags.
constexpr std::array<std::string_view, 6> kVariantNames = {"Start",  "Pill",      "Microphone",
                                                           "Policy", "OtherApps", "ShowPill"};
// Checked against the length of the array form, so each count must equal the number of names
// field_names gives for that variant.
constexpr std::array<std::size_t, 6> kFieldCounts = {1, 1, 1, 2, 1, 2};
constexpr std::string_view kRequestName = "internally tagged enum Change";

json::Error failure(std::string message) { return json::Error{std::move(message)}; }

// One of an enumeration's texts; of two, the reader's list reads "`a` or `b`".
template <class E>
json::Result<E> read_enum(const json::Value& value) {
  constexpr auto& texts = EnumTexts<E>::texts;
  auto reader = json::value_reader(value);
  const auto index = json::read_variant(*reader, EnumTexts<E>::name, texts);
  if (!index) {
    std::string message = index.error().message;
    // Only the list inside the message is reworded; an error that doesn't contain it passes
    // through as it came.
    if constexpr (texts.size() == 2) {
      const std::string one_of = fmt::format("expected one of `{}`, `{}`", texts[0], texts[1]);
      if (const auto at = message.find(one_of); at != std::string::npos) {
        message.replace(at, one_of.size(), fmt::format("expected `{}` or `{}`", texts[0], texts[1]));
      }
    }
    return std::unexpected(failure(std::move(message)));
  }
  // The index counts positions in `texts`, so the enumeration's values must run from 0 in the
  // order of its texts.
  return static_cast<E>(*index);
}

// Takes strings only: a number is an error and isn't converted, while an empty string passes.
json::Result<std::string> read_id(const json::Value& value) {
  if (!value.is_string()) return std::unexpected(json::value_reader(value)->invalid_type("a string"));
  return value.get<std::string>();
}

// A missing field and an explicit null both mean no id; anything else must be a string, as in
// read_id.
json::Result<std::optional<std::string>> read_optional_id(const json::Value* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  auto id = read_id(*value);
  if (!id) return std::unexpected(id.error());
  return std::optional<std::string>(std::move(*id));
}

json::Result<bool> read_shows(const json::Value& value) {
  if (!value.is_boolean()) return std::unexpected(json::value_reader(value)->invalid_type("a boolean"));
  return value.get<bool>();
}

// The variant's fields in order; a field that is missing is null here, and
// `missing` names it when it may not be.
json::Result<CallsChange> read_fields(std::size_t variant, std::span<const json::Value* const> fields,
                                      std::span<const std::string_view> names) {
  const auto present = [&](std::size_t i) -> json::Result<const json::Value*> {
    if (fields[i] == nullptr) return std::unexpected(failure(fmt::format("missing field `{}`", names[i])));
    return fields[i];
  };
  // Fields are checked one after the other, and the first failure is the one reported. A policy
  // change with the id 5 and no policy fails on the type of the id, not on the missing policy.
  switch (variant) {
    case 0: {
      auto field = present(0);
      if (!field) return std::unexpected(field.error());
      auto start = read_enum<StartWhen>(**field);
      if (!start) return std::unexpected(start.error());
      return CallsChange{CallsChange::Start{*start}};
    }
    case 1: {
      auto field = present(0);
      if (!field) return std::unexpected(field.error());
      auto pill = read_enum<PillMode>(**field);
      if (!pill) return std::unexpected(pill.error());
      return CallsChange{CallsChange::Pill{*pill}};
    }
    case 2: {
      // The one variant that skips `present`, since its id may be missing.
      auto id = read_optional_id(fields[0]);
      if (!id) return std::unexpected(id.error());
      return CallsChange{CallsChange::Microphone{std::move(*id)}};
    }
    case 3: {
      auto id_field = present(0);
      if (!id_field) return std::unexpected(id_field.error());
      auto id = read_id(**id_field);
      if (!id) return std::unexpected(id.error());
      auto policy_field = present(1);
      if (!policy_field) return std::unexpected(policy_field.error());
      auto policy = read_enum<CallPolicy>(**policy_field);
      if (!policy) return std::unexpected(policy.error());
      return CallsChange{CallsChange::Policy{std::move(*id), *policy}};
    }
    case 4: {
      auto field = present(0);
      if (!field) return std::unexpected(field.error());
      auto other = read_enum<OtherAppsPolicy>(**field);
      if (!other) return std::unexpected(other.error());
      return CallsChange{CallsChange::OtherApps{*other}};
    }
    // Stands for 5, "showPill"; read_tag gives no index beyond kTags.
    default: {
      auto id_field = present(0);
      if (!id_field) return std::unexpected(id_field.error());
      auto id = read_id(**id_field);
      if (!id) return std::unexpected(id.error());
      auto shows_field = present(1);
      if (!shows_field) return std::unexpected(shows_field.error());
      auto shows = read_shows(**shows_field);
      if (!shows) return std::unexpected(shows.error());
      return CallsChange{CallsChange::ShowPill{std::move(*id), *shows}};
    }
  }
}

// The field keys of each variant, in order.
std::span<const std::string_view> field_names(std::size_t variant) {
  // Static, because the returned span only points at the names and has to stay valid after the
  // call.
  static constexpr std::array<std::string_view, 1> start = {"start"};
  static constexpr std::array<std::string_view, 1> pill = {"pill"};
  static constexpr std::array<std::string_view, 1> id = {"id"};
  static constexpr std::array<std::string_view, 2> policy = {"id", "policy"};
  static constexpr std::array<std::string_view, 1> other = {"otherApps"};
  static constexpr std::array<std::string_view, 2> show = {"id", "shows"};
  switch (variant) {
    case 0: return start;
    case 1: return pill;
    case 2: return id;
    case 3: return policy;
    case 4: return other;
    default: return show;
  }
}

json::Result<std::size_t> read_tag(const json::Value& tag) {
  // Tested first so that a tag of another type is reported as such before any name is matched.
  if (!tag.is_string()) return std::unexpected(json::value_reader(tag)->invalid_type("variant identifier"));
  auto reader = json::value_reader(tag);
  const auto which = json::read_variant(*reader, "Change", kTags);
  if (!which) return std::unexpected(which.error());
  return *which;
}

}  // namespace

// Takes two shapes of the same change: `["policy","x","never"]`, with the fields by position, and
// `{"change":"policy","id":"x","policy":"never"}`, with the fields by key. Both end as a list of
// field pointers for read_fields.
json::Result<CallsChange> read_calls_change(const json::Value& value) {
  if (value.is_array()) {
    if (value.empty()) return std::unexpected(failure(fmt::format("invalid length 0, expected {}", kRequestName)));
    const auto variant = read_tag(value[0]);
    if (!variant) return std::unexpected(variant.error());
    const std::size_t count = kFieldCounts[*variant];
    const std::size_t given = value.size() - 1;
    // The tag isn't counted: `["policy","x"]` has 1 field where 2 are due, and the message says
    // "invalid length 1". The count must match exactly, so here even the microphone's id has to be
    // given, if only as null.
    if (given != count) {
      return std::unexpected(
          failure(fmt::format("invalid length {}, expected struct variant Change::{} with {} element{}", given,
                              kVariantNames[*variant], count, count == 1 ? "" : "s")));
    }
    // Two slots are enough for the largest entry of kFieldCounts; a variant with more fields needs
    // a larger array here and in the object form. The pointers lead into `value`, and read_fields
    // copies what it keeps.
    std::array<const json::Value*, 2> fields{};
    for (std::size_t i = 0; i < count; ++i) fields[i] = &value[i + 1];
    return read_fields(*variant, std::span(fields.data(), count), field_names(*variant));
  }
  if (!value.is_object()) return std::unexpected(json::value_reader(value)->invalid_type(kRequestName));

  const auto tag = value.find("change");
  if (tag == value.end()) return std::unexpected(failure("missing field `change`"));
  const auto variant = read_tag(*tag);
  if (!variant) return std::unexpected(variant.error());
  const auto names = field_names(*variant);
  // The slots start as null, and a key that isn't found leaves its slot so, which read_fields
  // takes as missing. Only the variant's own keys are looked up, so extra keys in the object are
  // ignored.
  std::array<const json::Value*, 2> fields{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto found = value.find(std::string(names[i]));
    if (found != value.end()) fields[i] = &*found;
  }
  // The span is cut to the number of names, so an unused second slot isn't passed on.
  return read_fields(*variant, std::span(fields.data(), names.size()), names);
}

}  // namespace yolt::window
