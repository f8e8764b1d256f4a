#include "yolt/core/memory/voices_of.hpp"

#include <array>
#include <fmt/format.h>

#include "record_read.hpp"

namespace yolt {
namespace {

using detail::into;
using json::Reader;
using json::Result;

constexpr std::array<std::string_view, 1> kPersonKey = {"person"};
const json::RecordShape kVoiceOfShape{"VoiceOf", kPersonKey, {}, 0};

constexpr std::array<std::string_view, 1> kVoicesKey = {"voices"};
const json::RecordShape kVoicesShape{"Voices", kVoicesKey, {}, 0};

// A record of one field: the object form through read_record; the array form
// here, since it must hold exactly one value and says "1 element".
Result<void> read_one_field(Reader& reader, const json::RecordShape& shape,
                            const std::function<Result<void>(Reader&)>& field) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != json::Kind::array) {
    return json::read_record(reader, shape, [&](std::size_t, Reader& in) { return field(in); });
  }
  if (auto r = reader.begin_array(); !r) return r;
  auto more = reader.next_element();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) {
    return std::unexpected(reader.error(fmt::format("invalid length 0, expected struct {} with 1 element", shape.name)));
  }
  if (auto r = field(reader); !r) return r;
  more = reader.next_element();
  if (!more) return std::unexpected(std::move(more.error()));
  if (*more) return std::unexpected(reader.too_many_elements());
  return {};
}

Result<VoiceOf> read_one_voice(Reader& reader) {
  VoiceOf voice;
  auto r = read_one_field(reader, kVoiceOfShape, [&](Reader& in) {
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
  auto r = read_one_field(*reader, kVoicesShape, [&](Reader& in) { return into(out.voices, read_voice_of(in)); });
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto f = json::finish(*reader); !f) return std::unexpected(std::move(f.error()));
  return out;
}

}  // namespace yolt
