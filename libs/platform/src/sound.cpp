/*
 * Finds the samples in a RIFF/WAVE file held in memory, accepting only 16-bit PCM in mono or
 * stereo. read_pcm16_wav walks the chunks, remembers the format from "fmt " and returns at the
 * first "data" chunk, which must come after it. The samples are a view into the caller's bytes, so
 * those must outlive the result. The byte helpers check no bounds; the walk makes sure of the room
 * before calling them.
 */
#include "yolt/platform/sound.hpp"

#include <string_view>

namespace yolt::platform {

namespace {
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
bool tag_is(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
  for (std::size_t i = 0; i < 4; ++i)
    if (b[at + i] != static_cast<std::uint8_t>(tag[i])) return false;
  return true;
}
}  // namespace

std::optional<PcmWav> read_pcm16_wav(std::span<const std::uint8_t> wav) {
  if (wav.size() < 12 || !tag_is(wav, 0, "RIFF") || !tag_is(wav, 8, "WAVE")) return std::nullopt;
  std::optional<PcmWav> format;
  std::size_t at = 12;
  while (at + 8 <= wav.size()) {
    const std::uint32_t length = le32(wav, at + 4);
    const std::size_t body = at + 8;
    const std::size_t room = wav.size() - body;
    if (tag_is(wav, at, "fmt ")) {
      if (length < 16 || room < 16) return std::nullopt;
      const std::uint16_t tag = le16(wav, body);
      const std::uint16_t channels = le16(wav, body + 2);
      const std::uint32_t rate = le32(wav, body + 4);
      const std::uint16_t bits = le16(wav, body + 14);
      if (tag != 1 || bits != 16 || channels < 1 || channels > 2 || rate == 0) return std::nullopt;
      format = PcmWav{channels, rate, {}};
    } else if (tag_is(wav, at, "data")) {
      if (!format) return std::nullopt;
      // A length past the end of the file is cut to what is there, then to whole frames: 11 bytes
      // of stereo, at 4 a frame, give 8.
      std::size_t size = length < room ? length : room;
      const std::size_t frame = 2u * format->channels;
      size -= size % frame;
      format->samples = wav.subspan(body, size);
      return format;
    }
    // Chunks are padded to an even length.
    const std::size_t next = static_cast<std::size_t>(length) + (length & 1u);
    // Compared with the room left before moving on, so at never passes the end and the subtraction
    // for room cannot wrap.
    if (next > room) return std::nullopt;
    at = body + next;
  }
  return std::nullopt;
}

}  // namespace yolt::platform
