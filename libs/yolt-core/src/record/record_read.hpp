#pragma once

// Small glue for the record readers, which are written once as templates
// over the reader type (json/typed_read.hpp): store what a single-value
// reader gave, the readers of the plain value forms, and the readers of
// the call record's parts that meeting.cpp reaches in other files.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yolt/foundation/json/byte_reader.hpp"
#include "yolt/foundation/json/date_read.hpp"
#include "yolt/foundation/json/typed_read.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/record/notes.hpp"
#include "yolt/core/record/turn.hpp"
#include "yolt/core/record/voice.hpp"

namespace yolt::detail {

template <class T, class U>
json::Result<void> into(T& field, json::Result<U> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  field = std::move(*read);
  return {};
}

// The value forms, as callables for read_optional and the lists.
inline constexpr auto text = [](auto& in) { return json::typed::read_string(in); };
inline constexpr auto boolean = [](auto& in) { return json::typed::read_bool(in); };
inline constexpr auto f64 = [](auto& in) { return json::typed::read_f64(in); };
inline constexpr auto i64 = [](auto& in) { return json::typed::read_i64(in); };

template <class R>
json::Result<std::optional<std::string>> read_opt_text(R& in) {
  return json::typed::read_optional(in, text);
}

// A list of texts: an array of strings, nothing else.
template <class R>
json::Result<std::vector<std::string>> read_text_list(R& reader) {
  std::vector<std::string> texts;
  auto r = json::typed::read_array(
      reader, [&](R& in) -> json::Result<void> { return into(texts.emplace_back(), json::typed::read_string(in)); });
  if (!r) return std::unexpected(std::move(r.error()));
  return texts;
}

// The parts of the call record, each instantiated (in its own file) over
// json::Reader and json::ByteReader.
// With `Words` false the turns and asides are kept without their word
// timings, which are checked by the same rule: the same values are refused.
template <bool Words, class R>
json::Result<std::optional<std::vector<Turn>>> read_turn_list(R& reader);
// The steps the turns' check runs on: the best the processor has, or the
// SSE2 ones every x86-64 has, which the tests hold to the best.
enum class TurnSteps { best, sse2 };
// As read_turn_list, building nothing: the same values refused with the
// same messages.
template <class R>
json::Result<void> check_turn_list(R& reader, TurnSteps steps = TurnSteps::best);
// As parse_meeting_for_listing, the turns checked on the SSE2 steps whatever
// this processor has: for the tests that hold the two builds to the same
// answers on a processor that takes the AVX2 steps.
json::Result<Meeting> parse_meeting_for_listing_on_sse2(std::string_view bytes);
// As read_turn_list<false>, the same values refused with the same
// messages, keeping only the turns `wanted` takes.
template <class R>
json::Result<std::optional<std::vector<Turn>>> read_turn_list_where(R& reader, const TurnWanted& wanted);
template <class R>
json::Result<std::optional<std::vector<Voice>>> read_voice_list(R& reader);
template <class R>
json::Result<std::optional<Notes>> read_optional_notes(R& reader);
// As read_optional_notes, the notes kept with their title alone: the rest is
// checked by the same rules, so the same values are refused.
template <class R>
json::Result<std::optional<Notes>> read_optional_notes_title(R& reader);

extern template json::Result<std::optional<std::vector<Turn>>> read_turn_list<true>(json::Reader&);
extern template json::Result<std::optional<std::vector<Turn>>> read_turn_list<true>(json::ByteReader&);
extern template json::Result<std::optional<std::vector<Turn>>> read_turn_list<false>(json::ByteReader&);
extern template json::Result<void> check_turn_list(json::ByteReader&, TurnSteps);
extern template json::Result<std::optional<std::vector<Turn>>> read_turn_list_where(json::ByteReader&,
                                                                                    const TurnWanted&);
extern template json::Result<std::optional<std::vector<Voice>>> read_voice_list(json::Reader&);
extern template json::Result<std::optional<std::vector<Voice>>> read_voice_list(json::ByteReader&);
extern template json::Result<std::optional<Notes>> read_optional_notes(json::Reader&);
extern template json::Result<std::optional<Notes>> read_optional_notes(json::ByteReader&);
extern template json::Result<std::optional<Notes>> read_optional_notes_title(json::ByteReader&);

}  // namespace yolt::detail
