/*
 * Converts voice records and lists of float samples between JSON and C++ values. The text reader,
 * the byte reader and the value tree share one template for reading voice lists, so they accept
 * the same fields, while writing has separate paths for the pretty printer and the value tree.
 * Readers hand the first error up through each enclosing array or map, so a failure yields no
 * partial result. Numbers are narrowed to 32-bit floats on the way in, and non-finite ones are
 * replaced on the way out.
 */
#include "yolt/core/record/voice.hpp"

#include <array>
#include <cfloat>
#include <cmath>

#include "record/record_read.hpp"
#include "record/record_write.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/foundation/value_tree.hpp"

namespace yolt {
namespace {

using detail::into;
using json::Reader;
using json::Result;

// The order matters: read_voice switches on an index into this array, so moving or inserting a key
// means renumbering its cases.
constexpr std::array<std::string_view, 6> kKeys = {"label", "name", "person", "suggestion", "why", "link"};
constexpr std::array<std::string_view, 1> kRequired = {"label"};
const json::RecordShape kVoiceShape{"Voice", kKeys, kRequired, 0b100000};

template <class R>
Result<Voice> read_voice(R& reader) {
  Voice voice;
  auto r = json::typed::read_record(reader, kVoiceShape, [&](std::size_t position, R& in) -> Result<void> {
    switch (position) {
      case 0: return into(voice.label, json::typed::read_string(in));
      case 1: return into(voice.name, detail::read_opt_text(in));
      case 2: return into(voice.person, detail::read_opt_text(in));
      case 3: return into(voice.suggestion, detail::read_opt_text(in));
      case 4: return into(voice.why, detail::read_opt_text(in));
      // Position 5, "link", lands here; a key added after it would also be stored in link unless
      // it gets its own case.
      default: return into(voice.link, detail::read_opt_text(in));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return voice;
}

// The 32-bit float nearest to a 64-bit one, ties to even; a magnitude that
// rounds beyond the largest float becomes an infinity.
float nearest_float(double value) {
  // Halfway between FLT_MAX and the next power of two; it rounds up (to
  // the infinity) since FLT_MAX's last bit is odd.
  constexpr double kOverflow = 0x1.ffffffp127;
  // Converting a double outside float's range is undefined behaviour in C++, so such values are
  // settled here before the cast. For example, 3.4028235e38 is slightly above FLT_MAX but below
  // the halfway point and gives FLT_MAX, while 3.4028236e38 gives infinity. NaN fails this
  // comparison and goes through the cast.
  if (std::fabs(value) > FLT_MAX) {
    if (std::fabs(value) >= kOverflow) return std::signbit(value) ? -INFINITY : INFINITY;
    return std::signbit(value) ? -FLT_MAX : FLT_MAX;
  }
  return static_cast<float>(value);
}

Result<float> read_print_value(Reader& in) {
  auto kind = in.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  // Checking the kind before reading lets the error name f32 as the expected type.
  if (*kind != json::Kind::number) return std::unexpected(in.invalid_type("f32"));
  auto n = in.read_number();
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->type) {
    // Integers go straight to float, so they are rounded once; a detour through double could round
    // twice.
    case json::Number::Type::unsigned_int: return static_cast<float>(n->u);
    case json::Number::Type::signed_int: return static_cast<float>(n->i);
    case json::Number::Type::floating: break;
  }
  return nearest_float(n->f);
}

}  // namespace

namespace detail {

// Keeps null apart from an empty array: null gives an empty optional, while [] gives an optional
// holding an empty vector.
template <class R>
Result<std::optional<std::vector<Voice>>> read_voice_list(R& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::null) {
    if (auto r = reader.read_null(); !r) return std::unexpected(std::move(r.error()));
    return std::optional<std::vector<Voice>>();
  }
  std::vector<Voice> voices;
  auto r = json::typed::read_array(reader, [&](R& in) -> Result<void> {
    auto voice = read_voice(in);
    if (!voice) return std::unexpected(std::move(voice.error()));
    voices.push_back(std::move(*voice));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<std::vector<Voice>>(std::move(voices));
}

// The template body lives in this source file, so a reader type used from another one needs its
// own instantiation here.
template Result<std::optional<std::vector<Voice>>> read_voice_list(Reader&);
template Result<std::optional<std::vector<Voice>>> read_voice_list(json::ByteReader&);

void write_voices(json::PrettyWriter& out, const std::vector<Voice>& voices) {
  // The keys in byte order, which is not their position order.
  auto optional = [&](std::string_view key, const std::optional<std::string>& value) {
    // An absent field leaves out its key instead of writing null; a present but empty string is
    // still written.
    if (!value) return;
    out.key(key);
    out.text(*value);
  };
  out.begin_array();
  for (const Voice& voice : voices) {
    out.element();
    out.begin_object();
    out.key("label");
    out.text(voice.label);
    optional("link", voice.link);
    optional("name", voice.name);
    optional("person", voice.person);
    optional("suggestion", voice.suggestion);
    optional("why", voice.why);
    out.end_object();
  }
  out.end_array();
}

}  // namespace detail

Result<std::optional<std::vector<Voice>>> parse_voices(Reader& reader) { return detail::read_voice_list(reader); }

Result<std::optional<std::vector<Voice>>> voice_from_value(const json::Value& value) {
  auto reader = json::value_reader(value);
  return parse_voices(*reader);
}

// Replaces whatever "voices" held before, and stores an empty array when there are no voices.
// Unlike write_voices, it adds "link" last.
void put_voices(json::Value& object, const std::vector<Voice>& voices) {
  json::Value list = json::Value::array();
  for (const Voice& voice : voices) {
    json::Value v = json::Value::object();
    put_text(v, "label", voice.label);
    if (voice.name) put_text(v, "name", *voice.name);
    if (voice.person) put_text(v, "person", *voice.person);
    if (voice.suggestion) put_text(v, "suggestion", *voice.suggestion);
    if (voice.why) put_text(v, "why", *voice.why);
    if (voice.link) put_text(v, "link", *voice.link);
    list.push_back(std::move(v));
  }
  object["voices"] = std::move(list);
}

Result<MeetingVoices> read_meeting_voices(std::string_view bytes) {
  auto reader = json::byte_reader(bytes);
  MeetingVoices voices;
  auto r = json::read_map(*reader, [&](std::string label, Reader& in) -> Result<void> {
    auto print = read_voice_print(in);
    if (!print) return std::unexpected(std::move(print.error()));
    // If a label arrives twice, the later print replaces the earlier one.
    voices[std::move(label)] = std::move(*print);
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  // Runs only once the map has been read, and its error discards the voices already collected.
  if (auto f = json::finish(*reader); !f) return std::unexpected(std::move(f.error()));
  return voices;
}

Result<VoicePrint> read_voice_print(Reader& reader) {
  VoicePrint print;
  auto r = json::read_array(reader, [&](Reader& in) -> Result<void> {
    auto value = read_print_value(in);
    if (!value) return std::unexpected(std::move(value.error()));
    print.push_back(*value);
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return print;
}

Result<std::vector<VoicePrint>> read_voice_prints(Reader& reader) {
  std::vector<VoicePrint> prints;
  auto r = json::read_array(reader, [&](Reader& in) -> Result<void> {
    auto print = read_voice_print(in);
    if (!print) return std::unexpected(std::move(print.error()));
    prints.push_back(std::move(*print));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return prints;
}

void write_voice_print(const VoicePrint& print, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < print.size(); ++i) {
    if (i > 0) out.push_back(',');
    float value = print[i];
    // JSON has no NaN or infinity, so NaN becomes 0 and infinities become the largest float of the
    // same sign. A sample read as 1e39 is held as infinity and written as FLT_MAX. Only the local
    // copy changes, not the print.
    if (std::isnan(value)) {
      value = 0;
    } else if (std::isinf(value)) {
      value = value > 0 ? FLT_MAX : -FLT_MAX;
    }
    json::write_float32(value, out);
  }
  out.push_back(']');
}

void write_string_list(const std::vector<std::string>& texts, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::write_compact_string(texts[i], out);
  }
  out.push_back(']');
}

}  // namespace yolt
