/*
 * Reads notes versions from JSON values and writes them back in two forms. Reading goes through
 * one record reader per type, nested from version to body to bullets and steps, and the first
 * error ends the whole read. version_to_value and body_to_value keep the ids, which the rows for
 * later changes refer to. notes_to_value gives the shorter form for the meeting file, without ids.
 * VersionCursor walks the rows and passes over versions that do not read.
 */
#include "yolt/core/sync/meeting/notes_versions.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "yolt/foundation/json/typed_read.hpp"
#include "yolt/foundation/json_write.hpp"

namespace yolt::sync {
namespace {

using json::Reader;
using json::Result;

// Bit p: position p may be left off the end of the array form.
constexpr std::uint64_t bits(std::initializer_list<int> positions) {
  // For example, bits({3, 4, 5}) is 8 + 16 + 32 = 56.
  std::uint64_t out = 0;
  for (int p : positions) out |= std::uint64_t{1} << p;
  return out;
}

// The order of the keys in these lists is a contract: the readers below get a key's index as `p`
// and choose the member by it. A key that is moved or inserted here needs the same change there.
constexpr std::array<std::string_view, 2> kBulletKeys{"id", "text"};
constexpr json::RecordShape kBulletShape{"Bullet", kBulletKeys, kBulletKeys, 0};

constexpr std::array<std::string_view, 6> kStepKeys{"id", "owner", "task", "done", "at", "deadline"};
constexpr std::array<std::string_view, 3> kStepRequired{"id", "owner", "task"};
// The three optional keys are the last ones, so an array may stop after "task".
constexpr json::RecordShape kStepShape{"Step", kStepKeys, kStepRequired, bits({3, 4, 5})};

constexpr std::array<std::string_view, 6> kBodyKeys{"title", "summary", "decisions", "actions", "names", "sections"};
constexpr std::array<std::string_view, 4> kBodyRequired{"title", "summary", "decisions", "actions"};
constexpr json::RecordShape kBodyShape{"Body", kBodyKeys, kBodyRequired, bits({4, 5})};

constexpr std::array<std::string_view, 7> kVersionKeys{"id", "take", "model", "rank", "by", "made_at", "body"};
constexpr std::array<std::string_view, 5> kVersionRequired{"id", "rank", "by", "made_at", "body"};
// "take" and "model" may be missing from an object, but they stand in the middle, so the array
// form cannot leave them off the end and no bit is set.
constexpr json::RecordShape kVersionShape{"Version", kVersionKeys, kVersionRequired, 0};

// Puts a read value into `into`, or passes the error on and leaves `into` as it was.
template <class T>
Result<void> store(Result<T> read, T& into) {
  if (!read) return std::unexpected(std::move(read.error()));
  into = std::move(*read);
  return {};
}

// These give the library readers one plain signature, so that read_optional can take them as the
// reader of the inner value.
Result<std::string> string_of(Reader& r) { return json::typed::read_string(r); }
Result<bool> bool_of(Reader& r) { return json::typed::read_bool(r); }
Result<double> f64_of(Reader& r) { return json::typed::read_f64(r); }

Result<std::optional<std::string>> optional_string(Reader& r) { return json::typed::read_optional(r, string_of); }

// Any value; null is none.
Result<std::optional<json::Value>> optional_value(Reader& r) {
  auto value = r.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_null()) return std::optional<json::Value>();
  return std::optional<json::Value>(std::move(*value));
}

Result<Bullet> bullet_of(Reader& reader) {
  Bullet bullet;
  auto read = json::typed::read_record(reader, kBulletShape, [&](std::size_t p, Reader& r) -> Result<void> {
    // The shape has two keys, so any position but 0 is the text.
    return store(string_of(r), p == 0 ? bullet.id : bullet.text);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return bullet;
}

Result<Step> step_of(Reader& reader) {
  Step step;
  auto read = json::typed::read_record(reader, kStepShape, [&](std::size_t p, Reader& r) -> Result<void> {
    switch (p) {
      case 0: return store(string_of(r), step.id);
      case 1: return store(string_of(r), step.owner);
      case 2: return store(string_of(r), step.task);
      case 3: return store(json::typed::read_optional(r, bool_of), step.done);
      case 4: return store(json::typed::read_optional(r, f64_of), step.at);
      default: return store(optional_string(r), step.deadline);
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return step;
}

// Takes the element reader as a function pointer, so one template serves bullets and steps. `into`
// is cleared first and then holds the items of this array alone; the first bad item stops the read
// with its error.
template <class T>
Result<void> list_of(Reader& reader, Result<T> (*element)(Reader&), std::vector<T>& into) {
  into.clear();
  return json::typed::read_array(reader, [&](Reader& r) -> Result<void> {
    auto item = element(r);
    if (!item) return std::unexpected(std::move(item.error()));
    into.push_back(std::move(*item));
    return {};
  });
}

Result<Body> body_of(Reader& reader) {
  Body body;
  auto read = json::typed::read_record(reader, kBodyShape, [&](std::size_t p, Reader& r) -> Result<void> {
    switch (p) {
      case 0: return store(string_of(r), body.title);
      case 1: return list_of(r, bullet_of, body.summary);
      case 2: return list_of(r, bullet_of, body.decisions);
      case 3: return list_of(r, step_of, body.actions);
      // Names and sections are kept as raw JSON and not checked here, so their inner form can be
      // anything.
      case 4: return store(optional_value(r), body.names);
      default: return store(optional_value(r), body.sections);
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return body;
}

// Reads a whole value first, so that the range check is the same one that value_to_u32 gives to
// other callers.
Result<std::uint32_t> u32_of(Reader& reader) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  return value_to_u32(*value);
}

Result<Version> version_of(Reader& reader) {
  Version version;
  auto read = json::typed::read_record(reader, kVersionShape, [&](std::size_t p, Reader& r) -> Result<void> {
    switch (p) {
      case 0: return store(string_of(r), version.id);
      case 1: return store(optional_string(r), version.take);
      case 2: return store(optional_string(r), version.model);
      case 3: return store(u32_of(r), version.rank);
      case 4: return store(string_of(r), version.by);
      case 5: return store(f64_of(r), version.made_at);
      // An error inside the body fails the whole version; there is no version with half a body.
      default: return store(body_of(r), version.body);
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return version;
}

// `reader` is held in a local because it must live until `read` is done with it.
template <class T>
Result<T> from_value(const json::Value& value, Result<T> (*read)(Reader&)) {
  auto reader = json::value_reader(value);
  return read(*reader);
}

// JSON has no form for NaN or infinity, so they become null.
json::Value number_or_null(double x) { return std::isfinite(x) ? json::Value(x) : json::Value(); }

// Sections as the notes file reads them back: numbers re-read, and an item's
// null `at` (the file's form of a time that is not finite) left out, as the
// call record reads it as no time and writes none.
json::Value sections_as_read(const json::Value& sections) {
  json::Value out = json::canonical_numbers(sections);
  // Sections that are not an array are passed on with only their numbers changed, and so are
  // elements of an unexpected type further down.
  if (!out.is_array()) return out;
  for (json::Value& section : out) {
    if (!section.is_object()) continue;
    auto items = section.find("items");
    if (items == section.end() || !items->is_array()) continue;
    for (json::Value& item : *items) {
      if (!item.is_object()) continue;
      auto at = item.find("at");
      if (at != item.end() && at->is_null()) item.erase(at);
    }
  }
  return out;
}

}  // namespace

Result<Bullet> read_bullet(const json::Value& value) { return from_value(value, bullet_of); }
Result<Step> read_step(const json::Value& value) { return from_value(value, step_of); }
Result<Body> read_body(const json::Value& value) { return from_value(value, body_of); }
Result<Version> read_version(const json::Value& value) { return from_value(value, version_of); }

// Accepts whole numbers from 0 to 4294967295. A value of -1 or 4294967296 is refused, and so is
// one stored as floating point, such as 3.0.
Result<std::uint32_t> value_to_u32(const json::Value& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  // A number can be held as signed or unsigned, and is_number_integer is true for both, hence the
  // second test. The signed case needs its own check against 0 before the cast.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const std::int64_t n = value.get<std::int64_t>();
    if (n >= 0 && n <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return static_cast<std::uint32_t>(n);
  }
  return std::unexpected(json::Error{"invalid value: " + json::describe(value) + ", expected u32"});
}

// Gives the next version that reads, or none at the end of the rows. Rows of other fields, null
// rows and versions with errors are skipped, so one bad version does not hide the others.
std::optional<StampedVersion> VersionCursor::read_versions() {
  while (next_ < rows_.size()) {
    // The index moves on before any check, so a skipped row is not seen twice and the next call
    // goes on after the row returned.
    const SyncRow& row = rows_[next_++];
    if (row.key.field != "notes/versions" || row.value.is_null()) continue;
    auto version = read_version(row.value);
    if (!version) continue;
    // The stamp comes from the row, not from the version, and choose_version uses it to decide
    // between versions of equal rank.
    return StampedVersion{std::move(*version), row.device, row.ms, row.counter};
  }
  return std::nullopt;
}

// Keeps the order of the rows, which choose_version falls back on when two versions are equal in
// everything it compares.
std::vector<StampedVersion> versions_from_rows(std::span<const SyncRow> rows) {
  std::vector<StampedVersion> out;
  VersionCursor cursor(rows);
  while (auto version = cursor.read_versions()) out.push_back(std::move(*version));
  return out;
}

// The full form, with the key names that read_body expects. Optional members that are not set get
// no key at all.
json::Value body_to_value(const Body& body) {
  auto bullets = [](const std::vector<Bullet>& list) {
    json::Value out = json::Value::array();
    // Each inner pair starts with a string key, so the braces build an object and not a nested
    // array.
    for (const Bullet& b : list) out.push_back({{"id", b.id}, {"text", b.text}});
    return out;
  };
  json::Value actions = json::Value::array();
  for (const Step& s : body.actions) {
    json::Value step = {{"id", s.id}, {"owner", s.owner}, {"task", s.task}};
    if (s.done) step["done"] = *s.done;
    if (s.at) step["at"] = number_or_null(*s.at);
    if (s.deadline) step["deadline"] = *s.deadline;
    actions.push_back(std::move(step));
  }
  json::Value out = json::Value::object();
  out["title"] = body.title;
  out["summary"] = bullets(body.summary);
  out["decisions"] = bullets(body.decisions);
  out["actions"] = std::move(actions);
  if (body.names) out["names"] = *body.names;
  if (body.sections) out["sections"] = *body.sections;
  return out;
}

// Unlike the optional members of a body, an absent take or model is written as null, so all seven
// keys are always there.
json::Value version_to_value(const Version& version) {
  json::Value out = json::Value::object();
  out["id"] = version.id;
  out["take"] = version.take ? json::Value(*version.take) : json::Value();
  out["model"] = version.model ? json::Value(*version.model) : json::Value();
  out["rank"] = version.rank;
  out["by"] = version.by;
  out["made_at"] = number_or_null(version.made_at);
  out["body"] = body_to_value(version.body);
  return out;
}

// The form for the meeting file: bullets become plain strings and steps lose their ids. It cannot
// be read back with read_body, which requires the ids.
json::Value notes_to_value(const Body& body) {
  auto texts = [](const std::vector<Bullet>& list) {
    json::Value out = json::Value::array();
    for (const Bullet& b : list) out.push_back(b.text);
    return out;
  };
  json::Value actions = json::Value::array();
  for (const Step& s : body.actions) {
    json::Value step = {{"owner", s.owner}, {"task", s.task}};
    // The time is put through canonical_numbers, as sections_as_read does with the numbers of the
    // sections, so both follow the same number form.
    if (s.at) step["at"] = std::isfinite(*s.at) ? json::canonical_numbers(json::Value(*s.at)) : json::Value();
    if (s.deadline) step["deadline"] = *s.deadline;
    if (s.done) step["done"] = *s.done;
    actions.push_back(std::move(step));
  }
  json::Value out = json::Value::object();
  out["actions"] = std::move(actions);
  out["decisions"] = texts(body.decisions);
  if (body.names) out["names"] = *body.names;
  // Names are copied as they are, but sections go through the clean-up above so that they match
  // what a later read of the file gives.
  if (body.sections) out["sections"] = sections_as_read(*body.sections);
  out["summary"] = texts(body.summary);
  out["title"] = body.title;
  return out;
}

}  // namespace yolt::sync
