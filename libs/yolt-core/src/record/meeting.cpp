/*
 * Reads and writes the JSON record of one meeting. All the parse functions share one path:
 * read_record walks the keys of kShape and hands each position to read_field, which fills a
 * Meeting. They differ in a compile-time TurnsKept that decides how much of the notes and turns is
 * stored. meeting_to_json goes the other way and writes the fields by hand in the same key order.
 * The key table, the switch in read_field, the position mask and the writer therefore have to be
 * changed together.
 */
#include "yolt/core/record/meeting.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "record/record_read.hpp"
#include "record/record_write.hpp"
#include "yolt/foundation/date_json.hpp"
#include "yolt/foundation/json_write.hpp"

namespace yolt {
namespace {

using detail::into;
using json::Reader;
using json::Result;

// A key's place here is the position read_field switches on, from 0 for agentsOut to 26 for you. A
// new key goes in by byte order and moves all the later positions, so the cases and the mask in
// kShape must move with it.
constexpr std::array<std::string_view, 27> kKeys = {"agentsOut",
                                                    "app",
                                                    "emails",
                                                    "endedAt",
                                                    "event",
                                                    "everythingStartedAtMicros",
                                                    "failure",
                                                    "id",
                                                    "imported",
                                                    "invitees",
                                                    "leftOut",
                                                    "micStartedAt",
                                                    "micStartedAtMicros",
                                                    "model",
                                                    "notes",
                                                    "othersSilent",
                                                    "othersStartedAt",
                                                    "othersStartedAtMicros",
                                                    "recordedBy",
                                                    "scratchpad",
                                                    "startedAt",
                                                    "status",
                                                    "template",
                                                    "timings",
                                                    "turns",
                                                    "voices",
                                                    "you"};
// A meeting without one of these is refused. meeting_to_json writes these four whatever they hold,
// so its output always meets this rule.
constexpr std::array<std::string_view, 4> kRequired = {"app", "id", "startedAt", "status"};

// Sets one bit for each position, so {3, 5} gives 8 + 32 = 40. Positions must stay below 64.
constexpr std::uint64_t bits(std::initializer_list<int> positions) {
  std::uint64_t mask = 0;
  for (int p : positions) mask |= std::uint64_t{1} << p;
  return mask;
}
// The positions a short array may leave out; every other one must be given
// (the optional ones among them as null).
const json::RecordShape kShape{"Meeting", kKeys, kRequired, bits({3, 5, 8, 11, 12, 16, 17, 18, 19, 22, 25, 26})};

// The order must match the values of MeetingStatus: read_status casts an index in this table to
// the enum, and meeting_status_text does the reverse.
constexpr std::array<std::string_view, 4> kStatusTexts = {"recording", "processing", "ready", "failed"};

template <class R>
Result<std::optional<bool>> opt_bool(R& in) {
  return json::typed::read_optional(in, detail::boolean);
}
template <class R>
Result<std::optional<std::int64_t>> opt_i64(R& in) {
  return json::typed::read_optional(in, detail::i64);
}

// An object of values each read by `read`; of a repeated key the later
// value stays.
template <class T, class R, class F>
Result<std::optional<std::map<std::string, T>>> opt_map(R& reader, F read) {
  return json::typed::read_optional(reader, [&](R& in) -> Result<std::map<std::string, T>> {
    std::map<std::string, T> map;
    // The map slot is made or found first and the value read straight into it. If a read fails,
    // the error is returned and the whole map is dropped.
    auto r = json::typed::read_map(
        in, [&](std::string key, R& value) -> Result<void> { return into(map[std::move(key)], read(value)); });
    if (!r) return std::unexpected(std::move(r.error()));
    return map;
  });
}

// Accepts the texts of kStatusTexts through read_variant and passes its error on for others.
template <class R>
Result<MeetingStatus> read_status(R& in) {
  auto index = json::typed::read_variant(in, "MeetingStatus", kStatusTexts);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<MeetingStatus>(*index);
}

// How much of the turns a reading keeps (`listing`: none, and of the notes
// only their title, `listing_on_sse2` the same on the SSE2 steps; `wanted`:
// those a TurnWanted takes, without word timings); every reading refuses
// the same texts with the same messages.
enum class TurnsKept { all, without_word_timings, none, listing, listing_on_sse2, wanted };

// Reads one value into the field for its position. `Turns` is a template argument, so the choice
// of how to read notes and turns is made when compiling and each reading has its own copy without
// the other branches. `wanted` is used by the wanted reading alone and may be null in the rest.
template <TurnsKept Turns, class R>
Result<void> read_field(Meeting& m, std::size_t position, R& in, [[maybe_unused]] const TurnWanted* wanted) {
  using detail::read_opt_datetime;
  using detail::read_opt_text;
  switch (position) {
    case 0: return into(m.agents_out, opt_bool(in));
    case 1: return into(m.app, json::typed::read_string(in));
    case 2: return into(m.emails, opt_map<std::string>(in, detail::text));
    case 3: return into(m.ended_at, read_opt_datetime(in));
    case 4: return into(m.event, read_opt_text(in));
    case 5: return into(m.everything_started_at_micros, opt_i64(in));
    case 6: return into(m.failure, read_opt_text(in));
    case 7: return into(m.id, json::typed::read_string(in));
    case 8: return into(m.imported, read_opt_text(in));
    case 9:
      return into(m.invitees, json::typed::read_optional(in, [](R& list) { return detail::read_text_list(list); }));
    case 10: return into(m.left_out, opt_bool(in));
    case 11: return into(m.mic_started_at, read_opt_datetime(in));
    case 12: return into(m.mic_started_at_micros, opt_i64(in));
    case 13: return into(m.model, read_opt_text(in));
    case 14:
      // A call list needs the title and not the body, so the listing readings store no more than
      // that.
      if constexpr (Turns == TurnsKept::listing || Turns == TurnsKept::listing_on_sse2) {
        return into(m.notes, detail::read_optional_notes_title(in));
      } else {
        return into(m.notes, detail::read_optional_notes(in));
      }
    case 15: return into(m.others_silent, opt_bool(in));
    case 16: return into(m.others_started_at, read_opt_datetime(in));
    case 17: return into(m.others_started_at_micros, opt_i64(in));
    case 18: return into(m.recorded_by, read_opt_text(in));
    case 19: return into(m.scratchpad, read_opt_text(in));
    case 20: return into(m.started_at, detail::read_datetime(in));
    case 21: return into(m.status, read_status(in));
    case 22: return into(m.template_name, read_opt_text(in));
    case 23: return into(m.timings, opt_map<double>(in, detail::f64));
    case 24:
      if constexpr (Turns == TurnsKept::all) {
        return into(m.turns, detail::read_turn_list<true>(in));
      } else if constexpr (Turns == TurnsKept::without_word_timings) {
        return into(m.turns, detail::read_turn_list<false>(in));
      } else if constexpr (Turns == TurnsKept::wanted) {
        // Dereferenced without a test, so whoever picks this reading must pass a filter;
        // parse_meeting_with_turns_where is the one that does.
        return into(m.turns, detail::read_turn_list_where(in, *wanted));
      } else {
        // The turns are walked and checked but not stored, so m.turns stays unset although the
        // text may hold some. A caller can't take that for a meeting without turns, and must not
        // save such a meeting over the full record.
        return detail::check_turn_list(
            in, Turns == TurnsKept::listing_on_sse2 ? detail::TurnSteps::sse2 : detail::TurnSteps::best);
      }
    case 25: return into(m.voices, detail::read_voice_list(in));
    // Stands for position 26, the last key. A key added after it needs a case of its own, or its
    // value would end up in this field.
    default: return into(m.you, read_opt_text(in));
  }
}

// Works for both kinds of reader, the one over raw bytes and the one over a value already parsed.
// The meeting is returned only if the whole record was read; a failure midway drops the fields
// filled so far.
template <TurnsKept Turns, class R>
Result<Meeting> read_meeting_from(R& reader, const TurnWanted* wanted = nullptr) {
  Meeting meeting;
  auto r = json::typed::read_record(
      reader, kShape, [&](std::size_t position, R& in) { return read_field<Turns>(meeting, position, in, wanted); });
  if (!r) return std::unexpected(std::move(r.error()));
  return meeting;
}

template <TurnsKept Turns>
Result<Meeting> parse_meeting_bytes(std::string_view bytes, const TurnWanted* wanted = nullptr) {
  json::ByteReader reader(bytes);
  auto meeting = read_meeting_from<Turns>(reader, wanted);
  if (!meeting) return meeting;
  // Checked after the record itself, so that a valid meeting followed by other content is refused
  // rather than accepted in part.
  if (auto f = reader.finish_document(); !f) return std::unexpected(std::move(f.error()));
  return meeting;
}

// What the readers would refuse once the pretty form has written it.
std::optional<InvalidData> check_numbers(const Meeting& m) {
  // JSON has no form for NaN or infinity. The message names the timing at fault, as in
  // "timings.total" for a key "total".
  if (m.timings) {
    for (const auto& [key, value] : *m.timings) {
      if (!std::isfinite(value)) return InvalidData{fmt::format("not a finite number: timings.{}", key)};
    }
  }
  return std::nullopt;
}

}  // namespace

// Indexes the table without a range test, so the status has to be one of the four enumerators.
std::string_view meeting_status_text(MeetingStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

// Reads from a reader the caller owns and doesn't check that the input ends there, which the parse
// functions over bytes do.
Result<Meeting> read_meeting(Reader& reader) { return read_meeting_from<TurnsKept::all>(reader); }

Result<Meeting> parse_meeting(std::string_view bytes) { return parse_meeting_bytes<TurnsKept::all>(bytes); }

// The notes are read in full; it is the turns alone that are left unset.
Result<Meeting> parse_meeting_without_turns(std::string_view bytes) {
  return parse_meeting_bytes<TurnsKept::none>(bytes);
}

// For showing many calls at once: the notes carry just their title and the turns are unset, while
// the other fields are read as usual.
Result<Meeting> parse_meeting_for_listing(std::string_view bytes) {
  return parse_meeting_bytes<TurnsKept::listing>(bytes);
}

namespace detail {
// Gives the same meeting as parse_meeting_for_listing but asks for the SSE2 steps by name, where
// the other asks for the best ones.
Result<Meeting> parse_meeting_for_listing_on_sse2(std::string_view bytes) {
  return parse_meeting_bytes<TurnsKept::listing_on_sse2>(bytes);
}
}  // namespace detail

Result<Meeting> parse_meeting_without_word_timings(std::string_view bytes) {
  return parse_meeting_bytes<TurnsKept::without_word_timings>(bytes);
}

// The filter is passed by address and used during this call only, so a temporary will do as the
// argument.
Result<Meeting> parse_meeting_with_turns_where(std::string_view bytes, const TurnWanted& wanted) {
  return parse_meeting_bytes<TurnsKept::wanted>(bytes, &wanted);
}

// For JSON that has already been parsed. It goes through the same fields and rules as a reading
// from bytes.
Result<Meeting> meeting_from_value(const json::Value& value) {
  auto reader = json::value_reader(value);
  return read_meeting(*reader);
}

// Writes the meeting in the library's pretty form, or refuses it. Both checks run before the first
// byte is written, so a refusal never comes with half a text. Values that were never set leave no
// key behind, while a list or map that is set but empty is still written.
std::expected<std::string, InvalidData> meeting_to_json(const Meeting& m) {
  if (auto refused = check_numbers(m)) return std::unexpected(std::move(*refused));
  if (m.turns) {
    // Covers the turns' own values, which check_numbers doesn't look at.
    if (auto refused = detail::refuse_turns(*m.turns)) return std::unexpected(std::move(*refused));
  }

  // Straight from the record: the keys in the order of kKeys, which is
  // their byte order; absent values left out.
  std::string bytes;
  json::PrettyWriter out(bytes);
  // The helpers below pair a key with its value, so a key is never written for a value that turns
  // out to be absent.
  auto text = [&](std::string_view key, std::string_view value) {
    out.key(key);
    out.text(value);
  };
  auto opt_text = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  };
  auto opt_bool = [&](std::string_view key, const std::optional<bool>& value) {
    if (!value) return;
    out.key(key);
    out.boolean(*value);
  };
  auto opt_date = [&](std::string_view key, const std::optional<DateTime>& value) {
    if (value) text(key, date_text(*value));
  };
  // From 2^53 up in exact decimal (kExactIntegerKeys).
  auto opt_micros = [&](std::string_view key, const std::optional<std::int64_t>& value) {
    if (!value) return;
    out.key(key);
    out.exact_integer(*value);
  };

  out.begin_object();
  // From here on the order of the statements is the order of the keys in the file. A field put
  // elsewhere would break the agreement with kKeys.
  opt_bool("agentsOut", m.agents_out);
  text("app", m.app);
  if (m.emails) {
    out.key("emails");
    out.begin_object();
    // The map is sorted by its keys, so the same addresses come out in the same order whatever
    // order they were added in. The timings below rely on this too.
    for (const auto& [key, address] : *m.emails) text(key, address);
    out.end_object();
  }
  opt_date("endedAt", m.ended_at);
  opt_text("event", m.event);
  opt_micros("everythingStartedAtMicros", m.everything_started_at_micros);
  opt_text("failure", m.failure);
  text("id", m.id);
  opt_text("imported", m.imported);
  if (m.invitees) {
    out.key("invitees");
    detail::write_text_list(out, *m.invitees);
  }
  opt_bool("leftOut", m.left_out);
  opt_date("micStartedAt", m.mic_started_at);
  opt_micros("micStartedAtMicros", m.mic_started_at_micros);
  opt_text("model", m.model);
  if (m.notes) {
    out.key("notes");
    detail::write_notes(out, *m.notes);
  }
  opt_bool("othersSilent", m.others_silent);
  opt_date("othersStartedAt", m.others_started_at);
  opt_micros("othersStartedAtMicros", m.others_started_at_micros);
  opt_text("recordedBy", m.recorded_by);
  opt_text("scratchpad", m.scratchpad);
  text("startedAt", date_text(m.started_at));
  text("status", meeting_status_text(m.status));
  // The key and the field differ in name because `template` is a reserved word in C++.
  opt_text("template", m.template_name);
  if (m.timings) {
    out.key("timings");
    out.begin_object();
    for (const auto& [key, value] : *m.timings) {
      // The values here were found finite by check_numbers before writing began.
      out.key(key);
      out.number(value);
    }
    out.end_object();
  }
  if (m.turns) {
    out.key("turns");
    detail::write_turns(out, *m.turns);
  }
  if (m.voices) {
    out.key("voices");
    detail::write_voices(out, *m.voices);
  }
  opt_text("you", m.you);
  out.end_object();
  return bytes;
}

// Pretty text from a raw JSON value, without going through Meeting, so none of the record's checks
// apply. The keys passed along are the ones whose integers are to be kept as such; besides the
// three micros fields of the record, that includes "at".
std::string meeting_value_to_pretty(const json::Value& value) {
  static constexpr std::array<std::string_view, 4> kExact = {"at", "everythingStartedAtMicros", "micStartedAtMicros",
                                                             "othersStartedAtMicros"};
  return json::to_pretty_keeping_integers(value, kExact);
}

}  // namespace yolt
