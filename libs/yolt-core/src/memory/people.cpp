/*
 * Keeps the list of known people in one JSON file and decides which person a named voice belongs
 * to. A change loads the whole list with load_people_to_change, edits it in memory and writes it
 * back whole with save_people. Reading goes through record shapes that map each key to a position,
 * while writing spells out the keys by hand, so a new field needs both sides. Voices are compared
 * by the cosine similarity of their prints, and names by their normalised form.
 */
#include "yolt/core/memory/people.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "record/record_read.hpp"
#include "yolt/foundation/date_json.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/memory/names.hpp"
#include "yolt/core/record/voice.hpp"
#include "yolt/platform/system.hpp"

namespace yolt {
namespace {

using detail::into;
using json::Reader;
using json::Result;

// The index of a key here is the position that read_link switches on, so the order of the keys and
// of the cases must change together. The set bits of the shape's last value are positions 3 and 4,
// the two keys that are not required.
constexpr std::array<std::string_view, 5> kLinkKeys = {"kind", "url", "handle", "call", "seen"};
constexpr std::array<std::string_view, 3> kLinkRequired = {"kind", "url", "handle"};
const json::RecordShape kLinkShape{"Link", kLinkKeys, kLinkRequired, 0b11000};

// The same pairing with the cases of read_person. Positions 4 to 6 are the keys a record may lack;
// "links" is the list in use and "link" the older single form, which is still read.
constexpr std::array<std::string_view, 7> kPersonKeys = {"id",        "name",  "prints", "lastHeard",
                                                         "agentsOut", "links", "link"};
constexpr std::array<std::string_view, 4> kPersonRequired = {"id", "name", "prints", "lastHeard"};
const json::RecordShape kPersonShape{"Stored", kPersonKeys, kPersonRequired, 0b1110000};

Result<LinkKind> read_kind(Reader& reader) {
  auto text = json::read_string(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  return link_kind_from_text(*text);
}

Result<Link> read_link(Reader& reader) {
  Link link;
  auto r = json::read_record(reader, kLinkShape, [&](std::size_t position, Reader& in) -> Result<void> {
    switch (position) {
      case 0: return into(link.kind, read_kind(in));
      case 1: return into(link.url, json::read_string(in));
      case 2: return into(link.handle, json::read_string(in));
      case 3: return into(link.call, json::read_optional<std::string>(in, json::read_string));
      default: return into(link.seen, json::read_optional<double>(in, read_date_f64));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return link;
}

// Null gives an empty optional, which stays distinct from an empty array when read_person hands it
// to resolve_legacy_link. Peeking doesn't consume the null, so it has to be read before returning.
Result<std::optional<std::vector<Link>>> read_links(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::null) {
    if (auto r = reader.read_null(); !r) return std::unexpected(std::move(r.error()));
    return std::optional<std::vector<Link>>();
  }
  std::vector<Link> links;
  auto r = json::read_array(reader, [&](Reader& in) -> Result<void> {
    auto link = read_link(in);
    if (!link) return std::unexpected(std::move(link.error()));
    links.push_back(std::move(*link));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<std::vector<Link>>(std::move(links));
}

// Both link forms are held aside until the record is complete, because resolving them also needs
// last_heard, and the keys may arrive in another order than the one written here.
Result<Stored> read_person(Reader& reader) {
  Stored person;
  std::optional<std::vector<Link>> links;
  std::optional<std::string> legacy_link;
  auto r = json::read_record(reader, kPersonShape, [&](std::size_t position, Reader& in) -> Result<void> {
    switch (position) {
      case 0: return into(person.id, json::read_string(in));
      case 1: return into(person.name, json::read_string(in));
      case 2: return into(person.prints, read_voice_prints(in));
      case 3: return into(person.last_heard, read_date_f64(in));
      case 4: return into(person.agents_out, json::read_optional<bool>(in, json::read_bool));
      case 5: return into(links, read_links(in));
      default: return into(legacy_link, json::read_optional<std::string>(in, json::read_string));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  person.links = resolve_legacy_link(std::move(links), std::move(legacy_link), person.last_heard);
  return person;
}

}  // namespace

json::Result<Link> read_link_value(const json::Value& value) {
  auto reader = json::value_reader(value);
  auto link = read_link(*reader);
  if (!link) return link;
  if (auto done = json::finish(*reader); !done) return std::unexpected(std::move(done.error()));
  return link;
}

// All or nothing: the top level must be an array, and a single malformed person fails the whole
// read rather than being skipped.
Result<std::vector<Stored>> read_stored(std::string_view bytes) {
  auto reader = json::byte_reader(bytes);
  std::vector<Stored> people;
  auto kind = reader->peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != json::Kind::array) return std::unexpected(reader->invalid_type("a sequence"));
  auto r = json::read_array(*reader, [&](Reader& in) -> Result<void> {
    auto person = read_person(in);
    if (!person) return std::unexpected(std::move(person.error()));
    people.push_back(std::move(*person));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto end = json::finish(*reader); !end) return std::unexpected(std::move(end.error()));
  return people;
}

// For callers that only read. A missing, unreadable or damaged file gives an empty list, so saving
// a list loaded this way could wipe out everyone in the file.
std::vector<Stored> load_people(const platform::Path& home) {
  auto bytes = platform::read_whole_file(home / people_file_name);
  if (!bytes) return {};
  auto people = read_stored(*bytes);
  if (!people) return {};
  return std::move(*people);
}

// For callers that will save the list. Only a file that doesn't exist counts as empty; a failed
// read or parse is returned as an error, so that the change stops before it overwrites people it
// couldn't see.
PeopleResult<std::vector<Stored>> load_people_to_change(const platform::Path& home) {
  const Path path = home / people_file_name;
  if (!platform::path_exists(path)) return std::vector<Stored>{};
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::unexpected(PeopleError::from(std::move(bytes.error())));
  auto people = read_stored(*bytes);
  if (!people) return std::unexpected(PeopleError::unreadable(people_file_name, people.error().message));
  return std::move(*people);
}

namespace {

// The comma goes before each item but the first, so an empty list comes out as [].
template <class T, class Write>
void write_list(const std::vector<T>& items, std::string& out, Write write) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    write(items[i], out);
  }
  out.push_back(']');
}

// The key is written without escaping, so it must be a plain literal with no quotation marks,
// backslashes or control characters.
void write_key(std::string_view key, std::string& out) {
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

// An unset call or seen leaves its key out instead of writing null.
void write_link(const Link& link, std::string& out) {
  out.push_back('{');
  write_key("kind", out);
  json::write_compact_string(link_kind_text(link.kind), out);
  out.push_back(',');
  write_key("url", out);
  json::write_compact_string(link.url, out);
  out.push_back(',');
  write_key("handle", out);
  json::write_compact_string(link.handle, out);
  if (link.call) {
    out.push_back(',');
    write_key("call", out);
    json::write_compact_string(*link.call, out);
  }
  if (link.seen) {
    out.push_back(',');
    write_key("seen", out);
    write_date_text(*link.seen, out);
  }
  out.push_back('}');
}

// The optional keys appear only when they hold something, though an agents_out that is set to
// false is still written. The older "link" key is never written: what resolve_legacy_link made of
// it is saved under "links".
void write_person(const Stored& person, std::string& out) {
  out.push_back('{');
  write_key("id", out);
  json::write_compact_string(person.id, out);
  out.push_back(',');
  write_key("name", out);
  json::write_compact_string(person.name, out);
  out.push_back(',');
  write_key("prints", out);
  write_list(person.prints, out, write_voice_print);
  out.push_back(',');
  write_key("lastHeard", out);
  write_date_text(person.last_heard, out);
  if (person.agents_out) {
    out.push_back(',');
    write_key("agentsOut", out);
    out.append(*person.agents_out ? "true" : "false");
  }
  if (!person.links.empty()) {
    out.push_back(',');
    write_key("links", out);
    write_list(person.links, out, write_link);
  }
  out.push_back('}');
}

}  // namespace

std::string people_bytes(const std::vector<Stored>& people) {
  std::string out;
  write_list(people, out, write_person);
  return out;
}

// Replaces the content of the file, so the list must hold everyone and not just the person who
// changed.
std::expected<void, platform::SysError> save_people(const platform::Path& home, const std::vector<Stored>& people,
                                                    const platform::FileSystem& files) {
  if (auto made = create_folders(home); !made) return made;
  return write_file_atomic(home / people_file_name, people_bytes(people), files);
}

// Makes a random UUID of version 4 in upper case. Ids are compared byte for byte in this code, so
// the case of the digits matters.
std::string new_person_id() {
  std::array<std::uint8_t, 16> bytes{};
  if (!platform::fill_random(bytes)) std::abort();  // nothing is safe without the random source
  // The upper half of byte 6 becomes the version and the top two bits of byte 8 the variant: 0xAB
  // turns into 0x4B, and 0xFF into 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, which makes 36
    // characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(digits[bytes[i] >> 4]);
    id.push_back(digits[bytes[i] & 0x0F]);
  }
  return id;
}

// An id that nobody has changes nothing, yet the list is still saved and the call succeeds.
PeopleResult<> set_person_agents_out(const platform::Path& home, std::string_view id, bool out) {
  auto people = load_people_to_change(home);
  if (!people) return std::unexpected(std::move(people.error()));
  for (Stored& person : *people) {
    // Off is stored as unset rather than false, so the key disappears from the file.
    if (person.id == id) person.agents_out = out ? std::optional<bool>(true) : std::nullopt;
  }
  if (auto saved = save_people(home, *people); !saved) return std::unexpected(PeopleError::from(saved.error()));
  return {};
}

// Returns null when nobody has the name and also when two or more people share it, since the name
// alone can't tell them apart. The pointer leads into the given vector and is valid only until
// that changes.
const Stored* person_by_unique_name(std::string_view name, const std::vector<Stored>& people) {
  const std::string wanted = normalize_name(name);
  const Stored* found = nullptr;
  for (const Stored& person : people) {
    if (normalize_name(person.name) != wanted) continue;
    if (found) return nullptr;
    found = &person;
  }
  return found;
}

// The id wins over the name, even when that person is now called something else. An id that is no
// longer in the list falls back to the unique name. Without a name the answer is null, whatever
// the id.
const Stored* find_person(const std::vector<Stored>& people, std::optional<std::string_view> id,
                          std::optional<std::string_view> name) {
  if (!name) return nullptr;
  if (id) {
    const auto by_id = std::find_if(people.begin(), people.end(), [&](const Stored& p) { return p.id == *id; });
    if (by_id != people.end()) return &*by_id;
  }
  return person_by_unique_name(*name, people);
}

// Cosine similarity, from -1 to 1 apart from rounding: {3, 4} and {4, 3} give 24 / (5 * 5) = 0.96.
// Prints of different lengths and empty prints can't be compared and score 0.
float print_similarity(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size() || a.empty()) return 0;
  float dot = 0, na = 0, nb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  // The negated form also catches a NaN sum, which a test for na <= 0 would let through. It keeps
  // an all-zero print from dividing by zero as well.
  if (!(na > 0) || !(nb > 0)) return 0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

namespace {

// The voice can only speak against a match when both sides have a print; otherwise the name
// decides alone. One stored print that is close enough suffices.
bool passes_voice_test(const Stored& person, const std::optional<std::vector<float>>& print) {
  if (!print || person.prints.empty()) return true;
  // A NaN similarity never reaches the threshold.
  return std::any_of(person.prints.begin(), person.prints.end(), [&](const std::vector<float>& stored) {
    return print_similarity(*print, stored) >= kSameVoiceSimilarity;
  });
}

}  // namespace

// Looks for the person in three steps: by id, then by name with a voice that doesn't contradict
// it, and else as a new entry. Two people who share a name but sound different therefore stay
// separate. The list is saved before the person is returned, so an id that the caller receives is
// already in the file.
PeopleResult<Stored> person_for_voice_name(const platform::Path& home, std::string_view name,
                                           std::optional<std::vector<float>> print,
                                           std::optional<std::string_view> person_id, std::optional<LinkOffer> link,
                                           double heard_at) {
  auto loaded = load_people_to_change(home);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  std::vector<Stored>& people = *loaded;

  auto chosen = people.end();
  if (person_id)
    chosen = std::find_if(people.begin(), people.end(), [&](const Stored& p) { return p.id == *person_id; });
  // Reached without an id or with one that is no longer in the list. The first person who passes
  // both tests is taken.
  if (chosen == people.end()) {
    const std::string wanted = normalize_name(name);
    chosen = std::find_if(people.begin(), people.end(), [&](const Stored& p) {
      return normalize_name(p.name) == wanted && passes_voice_test(p, print);
    });
  }
  if (chosen == people.end()) {
    // Adding to the vector can move its elements and invalidates the end iterator, so chosen is
    // set again afterwards. The blank fields are filled in below, as for a person who was found.
    people.push_back(Stored{new_person_id(), {}, {}, 0, std::nullopt, {}});
    chosen = std::prev(people.end());
  }

  Stored& person = *chosen;
  // Someone found by id may have had another name until now, so this is also how a person gets
  // renamed. The name is stored as given; only comparisons normalise it.
  person.name = std::string(name);
  person.last_heard = heard_at;
  if (link) note_link(person.links, link->url, std::move(link->call), link->seen);
  if (print) {
    person.prints.push_back(std::move(*print));
    // New prints go to the back, so the oldest are dropped from the front. One print over the
    // limit erases exactly one.
    if (person.prints.size() > kPrintsKept) {
      person.prints.erase(person.prints.begin(),
                          person.prints.begin() + static_cast<std::ptrdiff_t>(person.prints.size() - kPrintsKept));
    }
  }
  // A copy, because person refers into the local list. When the save fails, the error is returned
  // in its place.
  Stored saved = person;
  if (auto written = save_people(home, people); !written) return std::unexpected(PeopleError::from(written.error()));
  return saved;
}

}  // namespace yolt
