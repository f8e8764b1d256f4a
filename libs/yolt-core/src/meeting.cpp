/*
 * Turns a Meeting into pretty JSON text and back. parse_meeting and meeting_from_value meet in
 * read_meeting, which hands each field to read_field by its position in kKeys. meeting_to_json
 * goes the other way with the same key names, and returns InvalidData instead of text when a
 * timing or the turns are refused. The order of kKeys, the switch in read_field and the bit
 * positions in kShape depend on each other and have to be changed together.
 */
#include "yolt/core/meeting.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "record_read.hpp"
#include "yolt/core/date_json.hpp"
#include "yolt/core/json_write.hpp"

namespace yolt {
namespace {

using detail::into;
using detail::read_text_list;
using json::Reader;
using json::Result;

// The index of a key is its case in read_field and its bit in kShape's mask: "id" is 7, "you" is
// 26. A key put in the middle shifts the later ones, so the case labels and the mask have to move
// with it.
constexpr std::array<std::string_view, 27> kKeys = {
    "agentsOut", "app",        "emails",  "endedAt",     "event",      "everythingStartedAtMicros",
    "failure",   "id",         "imported", "invitees",   "leftOut",    "micStartedAt",
    "micStartedAtMicros",      "model",   "notes",       "othersSilent", "othersStartedAt",
    "othersStartedAtMicros",   "recordedBy", "scratchpad", "startedAt", "status",
    "template",  "timings",    "turns",   "voices",      "you"};
constexpr std::array<std::string_view, 4> kRequired = {"app", "id", "startedAt", "status"};

// Sets one bit for each position, so bits({3, 5}) is 8 + 32 = 40. Positions have to stay below 64,
// the width of the mask; the 27 keys fit.
constexpr std::uint64_t bits(std::initializer_list<int> positions) {
  std::uint64_t mask = 0;
  for (int p : positions) mask |= std::uint64_t{1} << p;
  return mask;
}
// The positions a short array may leave out; every other one must be given
// (the optional ones among them as null).
const json::RecordShape kShape{"Meeting", kKeys, kRequired, bits({3, 5, 8, 11, 12, 16, 17, 18, 19, 22, 25, 26})};

// In the order of the MeetingStatus values: read_status casts an index to the enum and
// meeting_status_text casts back, so "ready" stands for value 2.
constexpr std::array<std::string_view, 4> kStatusTexts = {"recording", "processing", "ready", "failed"};

Result<std::optional<std::string>> opt_text(Reader& in) {
  return json::read_optional<std::string>(in, json::read_string);
}
Result<std::optional<bool>> opt_bool(Reader& in) { return json::read_optional<bool>(in, json::read_bool); }
Result<std::optional<std::int64_t>> opt_i64(Reader& in) {
  return json::read_optional<std::int64_t>(in, json::read_i64);
}

// A failed entry drops the map read so far and passes its error on, so the caller gets the whole
// map or none of it.
Result<std::map<std::string, std::string>> read_emails(Reader& reader) {
  std::map<std::string, std::string> emails;
  auto r = json::read_map(reader, [&](std::string key, Reader& in) -> Result<void> {
    return into(emails[std::move(key)], json::read_string(in));
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return emails;
}

Result<std::map<std::string, double>> read_timings(Reader& reader) {
  std::map<std::string, double> timings;
  auto r = json::read_map(reader, [&](std::string key, Reader& in) -> Result<void> {
    return into(timings[std::move(key)], json::read_f64(in));
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return timings;
}

template <class T>
Result<std::optional<T>> opt(Reader& in, Result<T> (*read)(Reader&)) {
  return json::read_optional<T>(in, read);
}

Result<MeetingStatus> read_status(Reader& in) {
  auto index = json::read_variant(in, "MeetingStatus", kStatusTexts);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<MeetingStatus>(*index);
}

Result<void> read_field(Meeting& m, std::size_t position, Reader& in) {
  switch (position) {
    case 0: return into(m.agents_out, opt_bool(in));
    case 1: return into(m.app, json::read_string(in));
    case 2: return into(m.emails, opt(in, read_emails));
    case 3: return into(m.ended_at, read_opt_datetime(in));
    case 4: return into(m.event, opt_text(in));
    case 5: return into(m.everything_started_at_micros, opt_i64(in));
    case 6: return into(m.failure, opt_text(in));
    case 7: return into(m.id, json::read_string(in));
    case 8: return into(m.imported, opt_text(in));
    case 9: return into(m.invitees, opt(in, read_text_list));
    case 10: return into(m.left_out, opt_bool(in));
    case 11: return into(m.mic_started_at, read_opt_datetime(in));
    case 12: return into(m.mic_started_at_micros, opt_i64(in));
    case 13: return into(m.model, opt_text(in));
    case 14: return into(m.notes, read_notes(in));
    case 15: return into(m.others_silent, opt_bool(in));
    case 16: return into(m.others_started_at, read_opt_datetime(in));
    case 17: return into(m.others_started_at_micros, opt_i64(in));
    case 18: return into(m.recorded_by, opt_text(in));
    case 19: return into(m.scratchpad, opt_text(in));
    case 20: return into(m.started_at, read_datetime(in));
    case 21: return into(m.status, read_status(in));
    case 22: return into(m.template_name, opt_text(in));
    case 23: return into(m.timings, opt(in, read_timings));
    case 24: return into(m.turns, parse_turns(in));
    case 25: return into(m.voices, parse_voices(in));
    // Position 26. A key added after "you" needs a case of its own, or its value would land here.
    default: return into(m.you, opt_text(in));
  }
}

// What the readers would refuse once the pretty form has written it.
std::optional<InvalidData> check_numbers(const Meeting& m) {
  // JSON has no form for NaN or infinity, so one such timing refuses the whole meeting, and the
  // message names its key.
  if (m.timings) {
    for (const auto& [key, value] : *m.timings) {
      if (!std::isfinite(value)) return InvalidData{fmt::format("not a finite number: timings.{}", key)};
    }
  }
  return std::nullopt;
}

// Integer keys whose readers take only an exact integer: written exactly
// from 2^53 up, where the pretty number text would round them.
constexpr std::array<std::string_view, 4> kExactIntegerKeys = {"at", "everythingStartedAtMicros",
                                                                "micStartedAtMicros", "othersStartedAtMicros"};

}  // namespace

// The status has to be one of the four listed, as the index is not checked. The view points at
// static text and stays valid.
std::string_view meeting_status_text(MeetingStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

// Stops after the record and does not look at what follows, which leaves the end check to the
// caller that owns the reader.
Result<Meeting> read_meeting(Reader& reader) {
  Meeting meeting;
  auto r = json::read_record(reader, kShape, [&](std::size_t position, Reader& in) {
    return read_field(meeting, position, in);
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return meeting;
}

Result<Meeting> parse_meeting(std::string_view bytes) {
  auto reader = json::byte_reader(bytes);
  auto meeting = read_meeting(*reader);
  if (!meeting) return meeting;
  if (auto f = json::finish(*reader); !f) return std::unexpected(std::move(f.error()));
  return meeting;
}

// Goes through the same shape and field readers as the byte form. There is no finish here, since a
// parsed value has nothing after it.
Result<Meeting> meeting_from_value(const json::Value& value) {
  auto reader = json::value_reader(value);
  return read_meeting(*reader);
}

std::expected<std::string, InvalidData> meeting_to_json(const Meeting& m) {
  if (auto refused = check_numbers(m)) return std::unexpected(std::move(*refused));

  json::Value o = json::Value::object();
  if (m.agents_out) put_opt_bool(o, "agentsOut", *m.agents_out);
  put_text(o, "app", m.app);
  // A map that is there but empty is written as {}, while an unset one leaves the key out, so
  // reading back can tell the two apart.
  if (m.emails) {
    json::Value emails = json::Value::object();
    for (const auto& [key, address] : *m.emails) put_text(emails, key, address);
    o["emails"] = std::move(emails);
  }
  if (m.ended_at) o["endedAt"] = datetime_to_value(*m.ended_at);
  if (m.event) put_text(o, "event", *m.event);
  // The three micros keys are also in kExactIntegerKeys. An integer field added without its key
  // there could be rounded: 9007199254740993 as a double is 9007199254740992.
  if (m.everything_started_at_micros) put_i64(o, "everythingStartedAtMicros", *m.everything_started_at_micros);
  if (m.failure) put_text(o, "failure", *m.failure);
  put_text(o, "id", m.id);
  if (m.imported) put_text(o, "imported", *m.imported);
  if (m.invitees) put_text_list(o, "invitees", *m.invitees);
  if (m.left_out) put_opt_bool(o, "leftOut", *m.left_out);
  if (m.mic_started_at) o["micStartedAt"] = datetime_to_value(*m.mic_started_at);
  if (m.mic_started_at_micros) put_i64(o, "micStartedAtMicros", *m.mic_started_at_micros);
  if (m.model) put_text(o, "model", *m.model);
  if (m.notes) put_notes(o, *m.notes);
  if (m.others_silent) put_opt_bool(o, "othersSilent", *m.others_silent);
  if (m.others_started_at) o["othersStartedAt"] = datetime_to_value(*m.others_started_at);
  if (m.others_started_at_micros) put_i64(o, "othersStartedAtMicros", *m.others_started_at_micros);
  if (m.recorded_by) put_text(o, "recordedBy", *m.recorded_by);
  if (m.scratchpad) put_text(o, "scratchpad", *m.scratchpad);
  // Not optional, like app, id and status: these four are in kRequired and are written without a
  // test.
  o["startedAt"] = datetime_to_value(m.started_at);
  put_text(o, "status", meeting_status_text(m.status));
  if (m.template_name) put_text(o, "template", *m.template_name);
  if (m.timings) {
    json::Value timings = json::Value::object();
    for (const auto& [key, value] : *m.timings) put_number(timings, key, value);
    o["timings"] = std::move(timings);
  }
  if (m.turns) {
    // Turns can be refused as well; the object built so far is then dropped and no text is
    // returned.
    if (auto r = put_turns(o, *m.turns); !r) return std::unexpected(std::move(r.error()));
  }
  if (m.voices) put_voices(o, *m.voices);
  if (m.you) put_text(o, "you", *m.you);

  // Only the asides' `at` is an integer `at`: the notes' are seconds.
  return json::to_pretty_keeping_integers(o, kExactIntegerKeys);
}

}  // namespace yolt
