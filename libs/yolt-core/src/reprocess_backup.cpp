/*
 * Turns JSON bytes into a Backup, with its byte fields stored as arrays of numbers from 0 to 255.
 * read_backup fills each field by its position in kKeys, so the order of the keys, the bits of the
 * record shape and the cases of the switch must stay in step. An error at any depth ends the read
 * and is handed up, so no partly filled Backup gets out.
 */
#include "yolt/core/reprocess_backup.hpp"

#include <fmt/format.h>

#include <array>

#include "record_read.hpp"

namespace yolt {
namespace {

using detail::into;
using json::Reader;
using json::Result;

constexpr std::array<std::string_view, 4> kKeys = {"meeting", "voices", "cancelled", "original"};
// The array form may stop after `voices` or after `cancelled`.
const json::RecordShape kBackupShape{"Backup", kKeys, {}, 0b1100};

// The kind is peeked first, so a string or an array is refused before a number is read. 200
// becomes the char with the bits 0xC8. 300 falls through to the next case and is reported as an
// invalid value, like -1, while 1.5 is an invalid type.
Result<char> read_byte(Reader& in) {
  auto kind = in.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != json::Kind::number) return std::unexpected(in.invalid_type("u8"));
  auto n = in.read_number();
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->type) {
    case json::Number::Type::unsigned_int:
      if (n->u <= 255) return static_cast<char>(static_cast<unsigned char>(n->u));
      [[fallthrough]];
    case json::Number::Type::signed_int:
      return std::unexpected(in.error(fmt::format("invalid value: {}, expected u8", json::describe(*n))));
    case json::Number::Type::floating: break;
  }
  return std::unexpected(in.error(fmt::format("invalid type: {}, expected u8", json::describe(*n))));
}

Result<std::string> read_bytes(Reader& reader) {
  std::string bytes;
  auto r = json::read_array(reader, [&](Reader& in) -> Result<void> {
    auto byte = read_byte(in);
    if (!byte) return std::unexpected(std::move(byte.error()));
    bytes.push_back(*byte);
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return bytes;
}

Result<std::optional<std::string>> read_opt_bytes(Reader& in) { return json::read_optional<std::string>(in, read_bytes); }

}  // namespace

Result<Backup> read_backup(std::string_view bytes) {
  auto reader = json::byte_reader(bytes);
  Backup backup;
  auto r = json::read_record(*reader, kBackupShape, [&](std::size_t position, Reader& in) -> Result<void> {
    switch (position) {
      case 0: return into(backup.meeting, read_opt_bytes(in));
      case 1: return into(backup.voices, read_opt_bytes(in));
      case 2: return into(backup.cancelled, json::read_bool(in));
      default: return into(backup.original, read_opt_bytes(in));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto f = json::finish(*reader); !f) return std::unexpected(std::move(f.error()));
  return backup;
}

}  // namespace yolt
