/*
 * Builds the notes page of the settings window, writes it out as JSON, and reads back the single
 * change a user makes on it. Building loads the preferences once, joins them with the download
 * state, the files on disk and the memory budget, and fills a plain NotesPane whose texts are
 * already translated. Writing only copies that struct and makes no decisions beyond leaving out
 * empty parts. Reading turns a tagged value into a typed NotesChange but does not apply it. The
 * parallel tables at the top tie tags, languages and speed tiers together by index, so their
 * orders must stay in step.
 */
#include "yolt/window/settings/notes_pane.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "qev/words/clock.hpp"
#include "qev/words/words.hpp"
#include "yolt/core/prefs/notes_download.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/window/settings/notes_models.hpp"

namespace yolt::window {

using qev::words::localize;

namespace {

// The index found in this table is the variant number used by the whole reader: it picks the entry
// in kChangeFields and kVariantNames and the case in the switch of read_notes_change. A tag
// inserted in the middle shifts all four.
constexpr std::array<std::string_view, 9> kChangeTags = {
    "yourName", "model", "keepAudio", "names", "addWord", "removeWord", "cloudProvider", "cloudApiKey", "cloudModel"};
// Each variant's field and its name in the messages.
constexpr std::array<std::string_view, 9> kChangeFields = {"name", "id",       "on",  "on",   "word",
                                                           "word", "provider", "key", "model"};
constexpr std::array<std::string_view, 9> kVariantNames = {
    "YourName", "Model", "KeepAudio", "Names", "AddWord", "RemoveWord", "CloudProvider", "CloudApiKey", "CloudModel"};

// The languages with texts of their own for the suffix and the tiers, in
// the order of the rows below; any other code is English.
constexpr std::array<std::string_view, 9> kLanguages = {"fr", "de", "es", "it", "pt", "ja", "ko", "zh-Hans", "zh-Hant"};

// "{}" stands for the number.
constexpr std::array<std::string_view, 10> kSuffixes = {
    "(requiert {} Go)", "(benötigt {} GB)", "(requiere {} GB)", "(richiede {} GB)", "(requer {} GB)",
    "({} GB 必要)",     "({} GB 필요)",     "(需要 {} GB)",     "(需要 {} GB)",     "(needs {} GB)",
};

// unusable, slow, good, fast.
constexpr std::array<std::array<std::string_view, 4>, 10> kTierLabels = {{
    {"Vitesse sur ce PC : Plus de mémoire requise", "Vitesse sur ce PC : Lente", "Vitesse sur ce PC : Bonne",
     "Vitesse sur ce PC : Rapide"},
    {"Geschwindigkeit auf diesem PC: Mehr Speicher nötig", "Geschwindigkeit auf diesem PC: Langsam",
     "Geschwindigkeit auf diesem PC: Gut", "Geschwindigkeit auf diesem PC: Schnell"},
    {"Velocidad en este PC: Necesita más memoria", "Velocidad en este PC: Lenta", "Velocidad en este PC: Buena",
     "Velocidad en este PC: Rápida"},
    {"Velocità su questo PC: Serve più memoria", "Velocità su questo PC: Lenta", "Velocità su questo PC: Buona",
     "Velocità su questo PC: Rapida"},
    {"Velocidade neste PC: Precisa de mais memória", "Velocidade neste PC: Lenta", "Velocidade neste PC: Boa",
     "Velocidade neste PC: Rápida"},
    {"この PC での速度: メモリ不足", "この PC での速度: 低速", "この PC での速度: 良好", "この PC での速度: 高速"},
    {"이 PC에서의 속도: 메모리 부족", "이 PC에서의 속도: 느림", "이 PC에서의 속도: 양호", "이 PC에서의 속도: 빠름"},
    {"此电脑速度：需要更多内存", "此电脑速度：慢", "此电脑速度：良好", "此电脑速度：快"},
    {"此電腦速度：需要更多記憶體", "此電腦速度：慢", "此電腦速度：良好", "此電腦速度：快"},
    {"Speed on this PC: Needs more memory", "Speed on this PC: Slow", "Speed on this PC: Good",
     "Speed on this PC: Fast"},
}};
// The position of a name here is the column in kTierLabels, and the names are the ones speed_tier
// returns.
constexpr std::array<std::string_view, 4> kTiers = {"unusable", "slow", "good", "fast"};

// The match is exact, so "zh-Hans" gives row 7 while a regional code such as "fr-CA" gives the
// English row. An unknown code yields 9, one past kLanguages but still the last row of kSuffixes
// and kTierLabels; both must keep one row more than kLanguages, with English at the end.
std::size_t language_row(std::string_view language) {
  const auto* found = std::find(kLanguages.begin(), kLanguages.end(), language);
  return static_cast<std::size_t>(found - kLanguages.begin());  // 9: English
}

double clamped_share(double share) { return std::isnan(share) ? share : std::clamp(share, 0.0, 1.0); }

// The whole percent of a share, rounded down (NaN counts 0).
std::int64_t whole_percent(double share) {
  // The NaN test has to come before the cast, since converting NaN to an integer is undefined.
  // Rounding down keeps 0.999 at 99, so 100 appears only when the share has reached 1.
  const double clamped = clamped_share(share);
  return std::isnan(clamped) ? 0 : static_cast<std::int64_t>(std::floor(clamped * 100));
}

// The amount in `core` has two meanings: gigabytes for no_room and a percent for getting. The 24
// and 36 GB in the fixed sentences repeat the numbers of notes_model_rows and have to be changed
// along with them.
std::string line_text(const qev::words::Words& words, const NotesPaneCore& core) {
  switch (core.line) {
    case ModelLine::no_room:
      return localize(words, "Not enough free space: this model needs %@ GB.", {std::to_string(core.amount)});
    case ModelLine::failed: return localize(words, "The download stopped. Check your connection.");
    case ModelLine::getting:
      return localize(words, "Downloading once: %@",
                      {qev::words::format_percent(words.language, static_cast<std::int64_t>(core.amount))});
    case ModelLine::fast_best: return localize(words, "Balanced needs 24 GB of memory; Precise needs 36 GB.");
    case ModelLine::balanced_fits: return localize(words, "Precise needs 36 GB of memory.");
    case ModelLine::precise_fits: return localize(words, "Notes in seconds.");
    case ModelLine::balanced: return localize(words, "Richer notes for 24 GB+ Macs.");
    case ModelLine::precise: return localize(words, "Better next steps, about a minute an hour.");
  }
  // Reached only by a value outside the named lines; the pane then shows an empty line.
  return {};
}

// A model counts as installed when its first file has exactly the expected size. A partly written
// file is shorter and a missing one has no size, so both give false. The contents are not read,
// which keeps this cheap enough to run for each row whenever the pane is built.
bool installed(const platform::Path& home, const platform::Path& store_home, const NotesModelRow& row) {
  const auto& file = row.descriptor->files.front();
  const auto size =
      platform::size_of_file(models_folder(home, store_home, *row.descriptor) / platform::Path(std::string(file.name)));
  return size && *size == file.bytes;
}

void write_keyed(Members& m, std::span<const KeyedChoice> choices) { write_keyed_choices(m, "choices", choices); }

// "[", each item written by `write_one`, "," between them, "]".
template <class T, class WriteOne>
void write_array(std::string& out, const std::vector<T>& items, WriteOne&& write_one) {
  // The comma goes before each item but the first, so an empty list becomes "[]" and no comma
  // trails.
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    write_one(items[i], out);
  }
  out += ']';
}

}  // namespace

std::string needs_suffix(std::string_view language, std::uint32_t gigabytes) {
  // The pattern is chosen at run time, so fmt cannot check it while compiling, and each entry of
  // kSuffixes must hold exactly one "{}". For "de" and 24 the result is "(benötigt 24 GB)".
  return fmt::format(fmt::runtime(kSuffixes[language_row(language)]), gigabytes);
}

std::string speed_tier_label(std::string_view language, std::string_view tier) {
  const auto* found = std::find(kTiers.begin(), kTiers.end(), tier);
  // An unknown tier falls back to column 0, the label for too little memory.
  const std::size_t column = found == kTiers.end() ? 0 : static_cast<std::size_t>(found - kTiers.begin());
  return std::string(kTierLabels[language_row(language)][column]);
}

// The tests run from best to worst, and the first that holds decides. For Fast the memory gate is
// 8 GiB and `roomy` is 12 GiB. With 6 GiB of graphics memory the 5.3 GB file fits whole, giving
// "fast"; with 4 GiB of it and 8 GiB of memory the answer is "good". Without graphics memory, 16
// GiB of memory gives "good" and 8 GiB gives "slow".
std::string_view speed_tier(ModelChoice chosen, const depotrix::MemoryBudget& budget) {
  if (!fits_memory(chosen, budget)) return "unusable";
  const NotesModelRow& row = notes_model_row(chosen);
  const std::uint64_t bytes = row.descriptor->files.front().bytes;
  const std::uint64_t roomy = row.ram_gate + row.ram_gate / 2;  // 1.5 × the memory gate
  if (budget.gpu_bytes >= bytes) return "fast";
  // Reached only when the model is larger than the graphics memory, so part of it must sit in main
  // memory; plenty of that decides between the two tiers.
  if (budget.gpu_bytes >= 8 * gib) return budget.ram_bytes >= roomy ? "fast" : "good";
  if (budget.gpu_bytes >= 4 * gib) return "good";
  return budget.ram_bytes >= roomy ? "good" : "slow";
}

NotesPane build_notes_pane(const Yolt& app, const NotesModelPlaces& places) {
  const qev::words::Words& words = app.words;
  const auto text = [&](std::string_view key) { return localize(words, key); };
  // The preferences are read once, so the chosen model, the switches and the word list on one pane
  // all come from the same state.
  const Prefs prefs = load_prefs(app.home);
  const ModelChoice chosen = prefs.notes_model;
  const depotrix::MemoryBudget& budget = places.budget;

  // This is the download of the chosen model only; it drives the line, the progress share and the
  // retry button. The inventory further down asks again for each row.
  const auto download = notes_download_state(app.home, chosen, app.clock->now());
  const NotesPaneCore core = notes_model_progress(prefs, download, budget.ram_bytes, budget.gpu_bytes);

  NotesPane pane;
  pane.lang = words.language;
  pane.your_name = {text("Your name"), text("In place of “Me” in your notes and in what you share.")};
  pane.name = prefs.your_name;
  pane.me = text("Me");

  NotesModelBlock& model = pane.model;
  model.title = text("Notes model");
  model.chosen = std::string(enum_text(chosen));
  model.line = line_text(words, core);
  if (core.share) model.share = clamped_share(*core.share);
  if (core.failed) model.try_again = text("Try Again");
  for (const NotesModelRow& row : notes_model_rows) {
    std::string title = text(row.title);
    // With an unknown budget no row is marked, as a missing measurement says nothing about the
    // machine. A model that does not fit keeps its place in the list and gets a suffix, as in
    // "Balanced (9.0 GB) (needs 24 GB)".
    if (budget.known() && !fits_memory(row.choice, budget)) {
      const std::string suffix = needs_suffix(words.language, row.needs_gb);
      // A translated title may already end in the same words, and the test keeps them from
      // appearing twice.
      if (!title.ends_with(suffix)) title += " " + suffix;
      // The chosen model is not put among the unavailable ones even when it does not fit, so the
      // current selection stays selectable. Its title still carries the suffix.
      if (row.choice != chosen) model.unavailable.emplace_back(enum_text(row.choice));
    }
    model.choices.push_back({std::string(enum_text(row.choice)), std::move(title)});
  }
  if (budget.known()) {
    const std::string_view tier = speed_tier(chosen, budget);
    model.speed_tier = SpeedTier{tier, speed_tier_label(words.language, tier)};
  }

  // The inventory tells what is on disk and does not depend on the memory budget, so a model too
  // large for this machine can still be listed and removed.
  for (const NotesModelRow& row : notes_model_rows) {
    InventoryEntry entry;
    entry.id = std::string(enum_text(row.choice));
    entry.title = text(row.title);
    entry.installed = installed(app.home, places.store_home, row);
    entry.active = row.choice == chosen;
    const auto own = notes_download_state(app.home, row.choice, app.clock->now());
    // The model in use gets no remove label; another one has to be chosen before its files can go.
    const bool removable = entry.installed && !entry.active;
    // A running download comes before the installed state, so the row shows its percent even if a
    // file of the right size is present. At a share of 0.429 the label reads 42 percent; otherwise
    // it is "Done" or "-".
    if (own && own->state == DownloadState::getting) {
      entry.status_label = qev::words::format_percent(words.language, whole_percent(own->share));
    } else {
      entry.status_label = entry.installed ? text("Done") : std::string("-");
    }
    if (removable) entry.remove_label = localize(words, "Remove %@", {text(row.name)});
    pane.models_inventory.push_back(std::move(entry));
  }

  // The title and status here concern the voice models, but readiness is worked out through the
  // first-run folders, whose list also holds the Fast notes model.
  const ModelReadiness ready = model_files_ready(app.home, places.store_home);
  pane.voice_models_title = text("Yolt's models, once");
  pane.voice_models_ready = ready.ready;
  pane.voice_models_status =
      ready.ready ? text("The voice models are ready.")
                  : localize(words, "Downloading the model, %@",
                             {qev::words::format_percent(words.language, static_cast<std::int64_t>(ready.percent))});

  CloudBlock& cloud = pane.cloud;
  cloud.title = text("Notes engine");
  cloud.text = text("Local by default. Add your own API key only if you want cloud enhancement.");
  cloud.choices = {{"local", text("On this Mac (Private)")},
                   {"anthropic", "Anthropic"},
                   {"openai", "OpenAI"},
                   {"mistral", "Mistral"}};
  // Without a saved provider the pane selects "local", which must remain one of the keys in the
  // choices above.
  cloud.provider = prefs.cloud_provider.value_or("local");
  cloud.key_prompt = text("API key (stored in Keychain)");
  // The pane carries only whether a key exists. The key itself is not copied into it and so does
  // not reach the written JSON.
  cloud.has_key = core.has_api_key;
  cloud.saved = text("Saved in Keychain.");
  cloud.model_prompt = text("Model override (optional)");
  cloud.model = core.cloud_model;

  pane.export_folder = {text("Save as Markdown…"), text("Save"), prefs.export_folder.value_or("")};
  pane.keep_audio = {text("Keep the audio"),
                     text("Off: the recording is deleted once the notes are written. The words stay.")};
  pane.keep = prefs.keep_audio;
  pane.names = {text("Names from the call app"),
                text("Reads who is in the call and who is speaking in Meet and other call apps, to name the "
                     "voices. Read only, and nothing leaves your Mac.")};
  // The preference is stored as a refusal, so it is turned round here; when it is not set, the
  // switch is on.
  pane.names_on = !prefs.no_call_context;

  DictionaryBlock& dictionary = pane.dictionary;
  dictionary.title = text("Dictionary");
  dictionary.text = text("Names and words Yolt should spell your way.");
  for (const std::string& word : prefs.words) {
    dictionary.words.push_back({word, localize(words, "Remove %@", {word})});
  }
  dictionary.prompt = text("Add a word");
  dictionary.add = text("Add");
  return pane;
}

// Each nested Members is closed before its lambda returns, so the object is complete when the
// outer one goes on to its next member. A close left out would break the JSON from there on.
void write_notes_pane(const NotesPane& pane, std::string& out) {
  Members m(out);
  m.text("lang", pane.lang);
  m.value("your_name", [&](std::string& o) { write_title_text(pane.your_name, o); });
  m.text("name", pane.name);
  m.text("me", pane.me);
  m.value("model", [&](std::string& o) {
    const NotesModelBlock& b = pane.model;
    Members mb(o);
    mb.text("title", b.title);
    write_keyed(mb, b.choices);
    mb.text("chosen", b.chosen);
    mb.text("line", b.line);
    mb.optional_number("share", b.share);
    mb.optional_text("try_again", b.try_again);
    // An empty list is left out altogether, so a reader must treat a missing "unavailable" as
    // none. The inventory and the dictionary words are written as "[]" instead.
    if (!b.unavailable.empty()) {
      mb.value("unavailable", [&](std::string& a) {
        write_array(a, b.unavailable, [](const std::string& key, std::string& o) { write_text(key, o); });
      });
    }
    if (b.speed_tier) {
      mb.value("speed_tier", [&](std::string& t) {
        Members mt(t);
        mt.text("tier", b.speed_tier->tier);
        mt.text("label", b.speed_tier->label);
        mt.close();
      });
    }
    mb.close();
  });
  m.value("models_inventory", [&](std::string& o) {
    write_array(o, pane.models_inventory, [](const InventoryEntry& e, std::string& a) {
      Members me(a);
      me.text("id", e.id);
      me.text("title", e.title);
      me.boolean("installed", e.installed);
      me.boolean("active", e.active);
      me.text("status_label", e.status_label);
      me.optional_text("remove_label", e.remove_label);
      me.close();
    });
  });
  m.text("voice_models_title", pane.voice_models_title);
  m.boolean("voice_models_ready", pane.voice_models_ready);
  m.text("voice_models_status", pane.voice_models_status);
  m.value("cloud", [&](std::string& o) {
    const CloudBlock& c = pane.cloud;
    Members mc(o);
    mc.text("title", c.title);
    mc.text("text", c.text);
    write_keyed(mc, c.choices);
    mc.text("provider", c.provider);
    mc.text("key_prompt", c.key_prompt);
    mc.boolean("has_key", c.has_key);
    mc.text("saved", c.saved);
    mc.text("model_prompt", c.model_prompt);
    mc.text("model", c.model);
    mc.close();
  });
  m.value("export_folder", [&](std::string& o) {
    Members me(o);
    me.text("title", pane.export_folder.title);
    me.text("action", pane.export_folder.action);
    me.text("value", pane.export_folder.value);
    me.close();
  });
  m.value("keep_audio", [&](std::string& o) { write_title_text(pane.keep_audio, o); });
  m.boolean("keep", pane.keep);
  m.value("names", [&](std::string& o) { write_title_text(pane.names, o); });
  m.boolean("names_on", pane.names_on);
  m.null("names_note");
  m.value("dictionary", [&](std::string& o) {
    const DictionaryBlock& d = pane.dictionary;
    Members md(o);
    md.text("title", d.title);
    md.text("text", d.text);
    md.value("words", [&](std::string& a) {
      write_array(a, d.words, [](const DictionaryWord& w, std::string& o) {
        Members mw(o);
        mw.text("word", w.word);
        mw.text("remove", w.remove);
        mw.close();
      });
    });
    md.text("prompt", d.prompt);
    md.text("add", d.add);
    md.close();
  });
  m.close();
}

// Accepts a change in two forms: an object such as {"kind": "model", "id": "fast"}, or an array
// with the tag first, such as ["model", "fast"]. Both are reduced to a tag and one value before
// the typed part begins. Only the shape is checked; whether an id or provider exists is left to
// whoever applies the change.
json::Result<NotesChange> read_notes_change(const json::Value& value) {
  const bool array_form = value.is_array();
  if (!value.is_object() && !array_form) {
    return std::unexpected(json::value_reader(value)->invalid_type("internally tagged enum Change"));
  }
  const json::Value* tag = nullptr;
  if (array_form) {
    // The array must be known to have an entry before value[0] is taken as the tag.
    if (value.empty()) return std::unexpected(json::Error{"invalid length 0, expected internally tagged enum Change"});
    tag = &value[0];
  } else {
    const auto found = value.find("kind");
    if (found == value.end()) return std::unexpected(json::Error{"missing field `kind`"});
    tag = &*found;
  }
  if (!tag->is_string()) return std::unexpected(json::value_reader(*tag)->invalid_type("variant identifier"));
  auto tag_reader = json::value_reader(*tag);
  const auto which = json::read_variant(*tag_reader, "Change", kChangeTags);
  if (!which) return std::unexpected(which.error());

  const std::string_view field = kChangeFields[*which];
  const json::Value* found = nullptr;
  if (array_form) {
    // The count in the message leaves out the tag: ["model"] is reported as length 0 and ["model",
    // "fast", "x"] as length 2, with 1 expected.
    if (value.size() != 2) {
      return std::unexpected(
          json::Error{fmt::format("invalid length {}, expected struct variant Change::{} with 1 element",
                                  value.size() - 1, kVariantNames[*which])});
    }
    found = &value[1];
  } else {
    // Only the variant's own field is looked up, so further members of the object are ignored.
    const auto at = value.find(field);
    if (at == value.end()) return std::unexpected(json::Error{fmt::format("missing field `{}`", field)});
    found = &*at;
  }
  auto reader = json::value_reader(*found);
  // Two variants, 2 and 3, carry a boolean, and both name their field "on"; the index tells them
  // apart. The others hold a string and continue below.
  if (field == "on") {
    auto on = json::read_bool(*reader);
    if (!on) return std::unexpected(on.error());
    if (*which == 2) return NotesChange{NotesChange::KeepAudio{*on}};
    return NotesChange{NotesChange::Names{*on}};
  }
  auto text = json::read_string(*reader);
  if (!text) return std::unexpected(text.error());
  // Numbers 2 and 3 have already returned, which leaves 8 for the default. A new text variant
  // needs a case of its own, or it would be read as CloudModel.
  switch (*which) {
    case 0: return NotesChange{NotesChange::YourName{std::move(*text)}};
    case 1: return NotesChange{NotesChange::Model{std::move(*text)}};
    case 4: return NotesChange{NotesChange::AddWord{std::move(*text)}};
    case 5: return NotesChange{NotesChange::RemoveWord{std::move(*text)}};
    case 6: return NotesChange{NotesChange::CloudProvider{std::move(*text)}};
    case 7: return NotesChange{NotesChange::CloudApiKey{std::move(*text)}};
    default: return NotesChange{NotesChange::CloudModel{std::move(*text)}};
  }
}

}  // namespace yolt::window
