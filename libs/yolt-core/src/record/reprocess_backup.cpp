/*
 * Undoes a reprocessing of a call from the backup kept in its folder. The backup is a JSON record
 * that holds contents as arrays of byte values; read_backup turns them into strings and
 * cancel_marker_bytes writes them out again. Restoring and cancelling share undo_reprocess, which
 * puts back voices.json and meeting.json, then deletes the backup or leaves a cancelled marker in
 * its place. The backup is touched last, so when an earlier step fails it is still there for
 * another call.
 */
#include "yolt/core/record/reprocess_backup.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>

#include "yolt/core/record/meeting.hpp"
#include "yolt/platform/files.hpp"

#include "record/record_read.hpp"

namespace yolt {
namespace {

using detail::into;
using json::Reader;
using json::Result;

// The order matters: read_backup switches on these positions, and the mask below counts its bits
// by them.
constexpr std::array<std::string_view, 4> kKeys = {"meeting", "voices", "cancelled", "original"};
// The array form may stop after `voices` or after `cancelled`.
const json::RecordShape kBackupShape{"Backup", kKeys, {}, 0b1100};

Result<char> read_byte(Reader& in) {
  auto kind = in.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != json::Kind::number) return std::unexpected(in.invalid_type("u8"));
  auto n = in.read_number();
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->type) {
    // 255 becomes the byte 0xFF, while 256 falls through to the "invalid value" error; a floating
    // number gets "invalid type" instead.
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

Result<std::optional<std::string>> read_opt_bytes(Reader& in) {
  return json::read_optional<std::string>(in, read_bytes);
}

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

namespace {

// Absent content gives null and empty content gives [], so the two stay distinct. The cast through
// unsigned char keeps high bytes in 0 to 255: "A" followed by 0xFF gives [65,255].
void put_bytes(const std::optional<std::string>& content, std::string& out) {
  if (!content) {
    out += "null";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < content->size(); ++i) {
    if (i > 0) out += ',';
    out += fmt::to_string(static_cast<unsigned>(static_cast<unsigned char>((*content)[i])));
  }
  out += ']';
}

MeetingStoreError io_error(platform::SysError error) { return MeetingStoreError::from(std::move(error)); }

MeetingStoreError unreadable(std::string message) {
  return MeetingStoreError{MeetingStoreError::Kind::invalid_data, 0, std::move(message)};
}

}  // namespace

// Writes cancelled as true whatever the field holds. undo_reprocess compares this text with the
// file byte for byte, so key order and spacing must stay fixed.
std::string cancel_marker_bytes(const Backup& backup) {
  std::string out = "{\"meeting\":";
  put_bytes(backup.meeting, out);
  out += ",\"voices\":";
  put_bytes(backup.voices, out);
  out += ",\"cancelled\":true,\"original\":";
  put_bytes(backup.original, out);
  out += '}';
  return out;
}

// Goes by the presence of the backup without reading it, so a cancelled marker passes the first
// look too. A failed check_recording counts as false.
bool is_reprocessing(const Path& home, std::string_view id) {
  // The cheap look first: most calls have no backup.
  if (!is_plain_call_id(id) || !platform::path_exists(meeting_folder(home, id) / backup_file_name)) return false;
  return check_recording(home, id).has_value();
}

namespace {

enum class BackupEnd { removed, marked_cancelled };

// With a meeting in the backup, both ends restore the files; they differ in what becomes of the
// backup itself.
MeetingStoreResult<> undo_reprocess(const Path& home, std::string_view id, BackupEnd end) {
  auto call = check_recording(home, id);
  if (!call) return std::unexpected(std::move(call.error()));
  const Path& folder = call->folder;
  const Path backup_path = folder / backup_file_name;
  auto bytes = platform::read_whole_file(backup_path);
  if (!bytes) return std::unexpected(io_error(std::move(bytes.error())));
  auto backup = read_backup(*bytes);
  if (!backup) return std::unexpected(unreadable(std::move(backup.error().message)));
  if (backup->meeting) {
    auto meeting = parse_meeting(*backup->meeting);
    if (!meeting) return std::unexpected(unreadable(std::move(meeting.error().message)));
    // Checked before the first write, so a backup of another call changes nothing in this folder.
    if (meeting->id != id) return std::unexpected(MeetingStoreError::invalid_input("Recording unavailable"));
    // A backup without voices means voices.json has to go, or the restored meeting would sit
    // beside voices the backup does not hold.
    auto voices = backup->voices ? write_file_flushed(folder / "voices.json", *backup->voices)
                                 : remove_library_file(folder / "voices.json");
    if (!voices) return std::unexpected(io_error(std::move(voices.error())));
    if (auto written = write_file_flushed(folder / "meeting.json", *backup->meeting); !written) {
      return std::unexpected(io_error(std::move(written.error())));
    }
    if (auto removed = remove_library_file(folder / reprocess_voices_file_name); !removed) {
      return std::unexpected(io_error(std::move(removed.error())));
    }
    // What was restored is no longer kept.
    *backup = Backup{};
  } else if (end == BackupEnd::removed) {
    // With no meeting there is nothing to restore, and voices.json and meeting.json stay as they
    // are. Cancelling leaves this file alone too.
    if (auto removed = remove_library_file(folder / reprocess_voices_file_name); !removed) {
      return std::unexpected(io_error(std::move(removed.error())));
    }
  }
  if (end == BackupEnd::removed) {
    // A plain removal: the backup is the engine's, no library record.
    if (auto removed = platform::remove_file(backup_path); !removed) {
      return std::unexpected(io_error(std::move(removed.error())));
    }
    return {};
  }
  backup->cancelled = true;
  const std::string marker = cancel_marker_bytes(*backup);
  // A second cancel builds the same marker from the one on disk and ends here without writing.
  if (marker == *bytes) return {};
  if (auto written = write_file_flushed(backup_path, marker); !written) {
    return std::unexpected(io_error(std::move(written.error())));
  }
  return {};
}

}  // namespace

MeetingStoreResult<> restore_reprocess_backup(const Path& home, std::string_view id) {
  return undo_reprocess(home, id, BackupEnd::removed);
}

MeetingStoreResult<> cancel_reprocessing(const Path& home, std::string_view id) {
  return undo_reprocess(home, id, BackupEnd::marked_cancelled);
}

}  // namespace yolt
