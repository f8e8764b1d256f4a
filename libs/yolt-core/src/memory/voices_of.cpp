/*
 * Reads just the person of each voice from the JSON of a call. read_voices opens the bytes and
 * takes the "voices" member, read_voice_of goes through the array, and read_one_voice reads a
 * single entry. They share one reader that moves forward through the text, and the first error
 * ends the read and is returned.
 */
#include "yolt/core/memory/voices_of.hpp"

#include <array>

#include "record/record_read.hpp"

namespace yolt {
namespace {

using detail::into;
using json::Reader;
using json::Result;

constexpr std::array<std::string_view, 1> kPersonKey = {"person"};
const json::RecordShape kVoiceOfShape{"VoiceOf", kPersonKey, {}, 0};

constexpr std::array<std::string_view, 1> kVoicesKey = {"voices"};
const json::RecordShape kVoicesShape{"Voices", kVoicesKey, {}, 0};

// The shape has a single key, so the callback can ignore the index it is given.
Result<VoiceOf> read_one_voice(Reader& reader) {
  VoiceOf voice;
  // Object form, or an array of exactly the one value.
  auto r = json::read_record(reader, kVoiceOfShape, [&](std::size_t, Reader& in) {
    return into(voice.person, json::read_optional<std::string>(in, json::read_string));
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return voice;
}

}  // namespace

Result<std::optional<std::vector<VoiceOf>>> read_voice_of(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::null) {
    // The null has to be consumed, or the reader would still stand on it. It gives an unset
    // optional, whereas an empty array gives an empty vector.
    if (auto r = reader.read_null(); !r) return std::unexpected(std::move(r.error()));
    return std::optional<std::vector<VoiceOf>>();
  }
  std::vector<VoiceOf> voices;
  auto r = json::read_array(reader, [&](Reader& in) -> Result<void> {
    auto voice = read_one_voice(in);
    if (!voice) return std::unexpected(std::move(voice.error()));
    voices.push_back(std::move(*voice));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<std::vector<VoiceOf>>(std::move(voices));
}

Result<Voices> read_voices(std::string_view bytes) {
  auto reader = json::byte_reader(bytes);
  Voices out;
  auto r = json::read_record(*reader, kVoicesShape,
                             [&](std::size_t, Reader& in) { return into(out.voices, read_voice_of(in)); });
  if (!r) return std::unexpected(std::move(r.error()));
  // An error at this last step fails the whole read, even though `out` is already filled.
  if (auto f = json::finish(*reader); !f) return std::unexpected(std::move(f.error()));
  return out;
}

}  // namespace yolt
