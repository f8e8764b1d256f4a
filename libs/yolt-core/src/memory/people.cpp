#include "yolt/core/memory/people.hpp"

#include <array>

#include "record_read.hpp"
#include "yolt/core/date_json.hpp"

namespace yolt {
namespace {

using detail::into;
using json::Reader;
using json::Result;

constexpr std::array<std::string_view, 5> kLinkKeys = {"kind", "url", "handle", "call", "seen"};
constexpr std::array<std::string_view, 3> kLinkRequired = {"kind", "url", "handle"};
const json::RecordShape kLinkShape{"Link", kLinkKeys, kLinkRequired, 0b11000};

constexpr std::array<std::string_view, 7> kPersonKeys = {"id",        "name",      "prints", "lastHeard",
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

Result<std::vector<float>> read_print(Reader& reader) {
  std::vector<float> print;
  auto r = json::read_array(reader, [&](Reader& in) -> Result<void> {
    auto number = json::read_f64(in);
    if (!number) return std::unexpected(std::move(number.error()));
    print.push_back(static_cast<float>(*number));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return print;
}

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

Result<Stored> read_person(Reader& reader) {
  Stored person;
  std::optional<std::vector<Link>> links;
  std::optional<std::string> legacy_link;
  auto r = json::read_record(reader, kPersonShape, [&](std::size_t position, Reader& in) -> Result<void> {
    switch (position) {
      case 0: return into(person.id, json::read_string(in));
      case 1: return into(person.name, json::read_string(in));
      case 2: {
        person.prints.clear();
        return json::read_array(in, [&](Reader& element) -> Result<void> {
          auto print = read_print(element);
          if (!print) return std::unexpected(std::move(print.error()));
          person.prints.push_back(std::move(*print));
          return {};
        });
      }
      case 3: return into(person.last_heard, read_date_f64(in));
      case 4: return into(person.agents_out, json::read_optional<bool>(in, json::read_bool));
      case 5: return into(links, read_links(in));
      default: return into(legacy_link, json::read_optional<std::string>(in, json::read_string));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  // The list wins over the older single link, even when it is empty.
  if (links) {
    person.links = std::move(*links);
  } else if (legacy_link) {
    person.links.push_back(new_link(*legacy_link, std::nullopt, person.last_heard));
  }
  return person;
}

}  // namespace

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

std::vector<Stored> load_people(const platform::Path& home) {
  auto bytes = platform::read_whole_file(home / people_file_name);
  if (!bytes) return {};
  auto people = read_stored(*bytes);
  if (!people) return {};
  return std::move(*people);
}

}  // namespace yolt
