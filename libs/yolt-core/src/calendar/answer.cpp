/*
 * Writes a list of briefs as compact JSON by appending to one string. The fixed parts, keys and
 * brackets, are literals, while every variable text goes through the JSON string writer, which
 * handles the quoting.
 */
#include "yolt/core/calendar/answer.hpp"

#include "yolt/foundation/json_write.hpp"

namespace yolt {

namespace {

// Writes null for an absent text, so the key stays in the output and readers see the same set of
// fields in every brief.
void write_optional_text(const std::optional<std::string>& text, std::string& out) {
  if (text) {
    json::write_compact_string(*text, out);
  } else {
    out.append("null");
  }
}

}  // namespace

// An empty span gives "[]". Each list puts its comma before every item but the first, which avoids
// a trailing one. The literals carry the punctuation between fields, so one that opens a list must
// be matched by the literal after its loop; take care of both when adding or moving a field.
std::string briefs_json(std::span<const Brief> briefs) {
  std::string out = "[";
  for (std::size_t b = 0; b < briefs.size(); ++b) {
    const Brief& brief = briefs[b];
    if (b > 0) out.push_back(',');
    out.append(R"({"title":)");
    json::write_compact_string(brief.title, out);
    out.append(R"(,"starts_at":)");
    json::write_integer(brief.starts_at, out);
    out.append(R"(,"ends_at":)");
    json::write_integer(brief.ends_at, out);
    out.append(R"(,"minutes_until":)");
    json::write_integer(brief.minutes_until, out);
    out.append(R"(,"location":)");
    write_optional_text(brief.location, out);
    out.append(R"(,"attendees":[)");
    for (std::size_t i = 0; i < brief.attendees.size(); ++i) {
      if (i > 0) out.push_back(',');
      out.append(R"({"name":)");
      json::write_compact_string(brief.attendees[i].name, out);
      out.append(R"(,"email":)");
      write_optional_text(brief.attendees[i].email, out);
      out.push_back('}');
    }
    out.append(R"(],"known_people":[)");
    for (std::size_t i = 0; i < brief.known_people.size(); ++i) {
      const KnownPerson& known = brief.known_people[i];
      if (i > 0) out.push_back(',');
      out.append(R"({"id":)");
      json::write_compact_string(known.id, out);
      out.append(R"(,"name":)");
      json::write_compact_string(known.name, out);
      out.append(R"(,"recent_calls":)");
      json::write_integer(known.recent_calls, out);
      out.append(R"(,"last_call_title":)");
      write_optional_text(known.last_call_title, out);
      out.push_back('}');
    }
    // The previous list is closed here as the next one opens. Actions are plain strings, unlike
    // the objects in the two lists before.
    out.append(R"(],"open_actions":[)");
    for (std::size_t i = 0; i < brief.open_actions.size(); ++i) {
      if (i > 0) out.push_back(',');
      json::write_compact_string(brief.open_actions[i], out);
    }
    out.append("]}");
  }
  out.push_back(']');
  return out;
}

}  // namespace yolt
