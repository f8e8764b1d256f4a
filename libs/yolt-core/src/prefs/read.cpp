// The lenient reader of settings.json.
//
// Every known key's value is first read whole (syntax and nesting checked,
// a failure there refuses the file), then interpreted from its own bytes;
// only a well-formed value of the wrong kind falls back to the key's default.

#include <functional>
#include <memory>

#include "yolt/core/prefs/prefs.hpp"

namespace yolt {
namespace {

using json::Kind;
using json::Reader;
using json::Result;

// Interpreting a value that is already known to be well formed: any failure
// means "the wrong kind", so only whether it worked matters.
template <class T>
using Reading = std::optional<T>;

// Drops the error and keeps only the value, if there is one.
template <class T>
Reading<T> ok(Result<T> r) {
  if (!r) return std::nullopt;
  return std::move(*r);
}

// Only looks at the next value, so the caller can still read it afterwards. A failed peek counts
// as the wrong kind.
bool is(Reader& reader, Kind kind) {
  auto found = reader.peek();
  return found && *found == kind;
}

Reading<std::string> text(Reader& reader) {
  if (!is(reader, Kind::string)) return std::nullopt;
  return ok(reader.read_string());
}

template <class E>
Reading<E> enumeration(Reader& reader) {
  // The index found among the texts becomes the enum value, so the texts must stand in the order
  // of the enum. An unknown name gives nothing.
  auto index = json::read_variant(reader, EnumTexts<E>::name, EnumTexts<E>::texts);
  if (!index) return std::nullopt;
  return static_cast<E>(*index);
}

// An array whose every element is a text.
Reading<std::vector<std::string>> texts(Reader& reader) {
  if (!is(reader, Kind::array) || !reader.begin_array()) return std::nullopt;
  std::vector<std::string> out;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::nullopt;
    // No further element means the array is complete. An empty array is therefore a valid empty
    // list, not a wrong kind.
    if (!*more) return out;
    auto element = text(reader);
    // One element of another kind voids the whole list: ["a", 1] gives nothing, not ["a"].
    if (!element) return std::nullopt;
    out.push_back(std::move(*element));
  }
}

// The members of an object, each value read whole; a repeated name counts
// once, with its last value.
Reading<std::map<std::string, std::unique_ptr<Reader>>> members(Reader& reader) {
  // The map owns a separate reader for each value, so the members can be interpreted in any order,
  // whatever their order in the file.
  if (!is(reader, Kind::object) || !reader.begin_object()) return std::nullopt;
  std::map<std::string, std::unique_ptr<Reader>> out;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::nullopt;
    if (!*key) return out;
    auto value = reader.read_whole();
    if (!value) return std::nullopt;
    out[std::move(**key)] = std::move(*value);
  }
}

// {"id": text, "name": text, ...} or [id, name].
Reading<SeenApp> seen_app(Reader& reader) {
  if (is(reader, Kind::array)) {
    auto pair = texts(reader);
    // The short form must have exactly two texts.
    if (!pair || pair->size() != 2) return std::nullopt;
    return SeenApp{std::move((*pair)[0]), std::move((*pair)[1])};
  }
  auto fields = members(reader);
  if (!fields) return std::nullopt;
  auto id = fields->find("id");
  auto name = fields->find("name");
  // Both members are required; others are ignored.
  if (id == fields->end() || name == fields->end()) return std::nullopt;
  auto id_text = text(*id->second);
  auto name_text = text(*name->second);
  if (!id_text || !name_text) return std::nullopt;
  return SeenApp{std::move(*id_text), std::move(*name_text)};
}

Reading<std::vector<SeenApp>> seen_apps(Reader& reader) {
  if (!is(reader, Kind::array) || !reader.begin_array()) return std::nullopt;
  std::vector<SeenApp> out;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::nullopt;
    if (!*more) return out;
    // The element gets a reader of its own, so seen_app can try either form without disturbing the
    // position in the outer array.
    auto whole = reader.read_whole();
    if (!whole) return std::nullopt;
    auto app = seen_app(**whole);
    // One malformed app voids the list, unlike call_policies, which drops just the bad entry.
    if (!app) return std::nullopt;
    out.push_back(std::move(*app));
  }
}

// Member by member: an entry that is not a policy, or is "default", is
// dropped and the rest kept.
Reading<std::map<std::string, CallPolicy>> call_policies(Reader& reader) {
  auto fields = members(reader);
  if (!fields) return std::nullopt;
  std::map<std::string, CallPolicy> out;
  for (auto& [app, value] : *fields) {
    auto policy = enumeration<CallPolicy>(*value);
    // Leaving out the default policy means that an app missing from the map and one set to
    // "default" look the same to later code.
    if (policy && *policy != CallPolicy::default_policy) out.emplace(app, *policy);
  }
  return out;
}

// Reads the next value whole and interprets it; the wrong kind of value
// leaves `field` at its default.
template <class T, class Interpret>
Result<void> lenient(Reader& reader, T& field, const T& fallback, Interpret interpret) {
  // This step moves the outer reader past the value whatever interpret makes of it, so the next
  // key can be read even after a wrong kind. A syntax error returns here, before the field is
  // touched.
  auto whole = reader.read_whole();
  if (!whole) return std::unexpected(whole.error());
  if (auto value = interpret(**whole)) {
    field = std::move(*value);
  } else {
    field = fallback;
  }
  return {};
}

// The case numbers are positions in prefs_keys, so a key inserted or moved there must be matched
// here, or values land in the wrong field.
Result<void> read_key(std::size_t position, Reader& reader, Prefs& p) {
  // Built once and used as the source of every fallback below.
  static const Prefs d;
  auto boolean = [](Reader& r) { return ok(json::read_bool(r)); };
  // The outer optional says whether the kind was right, the inner one is the field's own value. A
  // null is not a boolean, so it falls back to the default like any wrong kind.
  auto optional_boolean = [](Reader& r) -> Reading<std::optional<bool>> {
    if (auto b = ok(json::read_bool(r))) return std::optional<bool>(*b);
    return std::nullopt;
  };
  auto optional_text = [](Reader& r) -> Reading<std::optional<std::string>> {
    if (auto t = text(r)) return std::optional<std::string>(std::move(*t));
    return std::nullopt;
  };

  switch (position) {
    case 0:
    case 1: {
      // These two flags do not go through lenient: a value that is not a boolean is an error and
      // read_prefs refuses the whole file.
      auto value = json::read_bool(reader);
      if (!value) return std::unexpected(value.error());
      (position == 0 ? p.muted : p.no_auto_update) = *value;
      return {};
    }
    case 2: return lenient(reader, p.share_diagnostics, d.share_diagnostics, optional_boolean);
    case 3: {
      // Also strict, though the value may be absent: a failure here is passed on and not replaced
      // by a default.
      auto value = json::read_optional<std::string>(reader, json::read_string);
      if (!value) return std::unexpected(value.error());
      p.settings_tab = std::move(*value);
      return {};
    }
    case 4: return lenient(reader, p.start, d.start, enumeration<StartWhen>);
    case 5: return lenient(reader, p.call_apps, d.call_apps, seen_apps);
    case 6: return lenient(reader, p.call_policies, d.call_policies, call_policies);
    case 7: return lenient(reader, p.other_apps, d.other_apps, enumeration<OtherAppsPolicy>);
    case 8: return lenient(reader, p.recording_pill, d.recording_pill, enumeration<PillMode>);
    case 9:
      return lenient(reader, p.no_pill, d.no_pill, [](Reader& r) -> Reading<std::set<std::string>> {
        auto list = texts(r);
        if (!list) return std::nullopt;
        // Repeated entries collapse in the set; the texts are moved because the list is not used
        // again.
        return std::set<std::string>(std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
      });
    case 10: return lenient(reader, p.microphone, d.microphone, optional_text);
    case 11: return lenient(reader, p.told_consent, d.told_consent, boolean);
    case 12: return lenient(reader, p.memory, d.memory, optional_boolean);
    case 13:
      return lenient(reader, p.memory_paused_until, d.memory_paused_until,
                     [](Reader& r) -> Reading<std::optional<double>> {
                       // Any number is accepted, with no check of its range.
                       if (auto f = ok(json::read_f64(r))) return std::optional<double>(*f);
                       return std::nullopt;
                     });
    case 14: return lenient(reader, p.your_name, d.your_name, text);
    case 15: return lenient(reader, p.notes_model, d.notes_model, enumeration<ModelChoice>);
    case 16: return lenient(reader, p.keep_audio, d.keep_audio, boolean);
    case 17: return lenient(reader, p.no_call_context, d.no_call_context, boolean);
    case 18: return lenient(reader, p.words, d.words, texts);
    case 19: return lenient(reader, p.cloud_provider, d.cloud_provider, optional_text);
    case 20: return lenient(reader, p.cloud_api_key, d.cloud_api_key, optional_text);
    case 21: return lenient(reader, p.cloud_model, d.cloud_model, optional_text);
    case 22: return lenient(reader, p.calendar_ics_url, d.calendar_ics_url, optional_text);
    case 23: return lenient(reader, p.export_folder, d.export_folder, optional_text);
    // A position with no case above has its value stepped over and changes no field, so it does
    // not refuse the file.
    default: return reader.skip_value();
  }
}

// Every position may be left out of the positional form.
constexpr std::uint64_t all_positions = (std::uint64_t{1} << prefs_keys.size()) - 1;

}  // namespace

json::Result<Prefs> read_prefs(std::string_view bytes) {
  // The list of required keys is empty, so "{}" is a complete record.
  const json::RecordShape shape{"Prefs", prefs_keys, {}, all_positions};
  auto reader = json::byte_reader(bytes);
  // Keys that do not appear in the bytes keep the values set here.
  Prefs prefs;
  auto read = json::read_record(*reader, shape,
                                [&](std::size_t position, Reader& value) { return read_key(position, value, prefs); });
  if (!read) return std::unexpected(read.error());
  // Reading the record is not enough: the end of the input is checked too, and a failure there
  // discards everything read so far.
  if (auto end = json::finish(*reader); !end) return std::unexpected(end.error());
  return prefs;
}

Prefs default_prefs() {
  // Goes through the same reader as a real file, so the defaults match those of a file with no
  // keys. The plain Prefs{} is used only if that read fails.
  auto prefs = read_prefs("{}");
  return prefs ? std::move(*prefs) : Prefs{};
}

// Reports no error to the caller: a file that cannot be read and one that read_prefs refuses both
// give the defaults, and the two cannot be told apart from the result.
Prefs load_prefs(const platform::Path& home) {
  auto bytes = platform::read_whole_file(home / prefs_file_name);
  if (!bytes) return default_prefs();
  auto prefs = read_prefs(*bytes);
  if (!prefs) return default_prefs();
  return std::move(*prefs);
}

}  // namespace yolt
