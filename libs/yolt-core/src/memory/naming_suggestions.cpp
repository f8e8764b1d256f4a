/*
 * Proposes a name for each voice label of a call. A name seen in the call evidence comes first;
 * labels still without one are then matched by voice print against the known people whose names
 * were not seen. Both steps fill the same result list, and the print step never replaces a name
 * that the evidence gave. The UTF-16 conversion at the end is independent of this: it turns byte
 * ranges of a UTF-8 text into ranges counted in UTF-16 units.
 */
#include "yolt/core/memory/naming_suggestions.hpp"

#include <algorithm>

#include "yolt/foundation/unicode.hpp"

namespace yolt {

// A label with no seen name comes back with only the label set, which leaves it open for the print
// match. The person is the first one whose lower-cased name is equal; when nobody matches, the
// name is still suggested without a person id.
VoiceSuggestion evidence_suggestion(std::string_view label, std::span<const Stored> known,
                                    const CallEvidence& evidence) {
  VoiceSuggestion result{std::string(label), std::nullopt, std::nullopt, std::nullopt};
  const auto seen = evidence.seen_names.find(std::string(label));
  if (seen == evidence.seen_names.end()) return result;
  const std::string& name = seen->second;
  result.suggestion = name;
  const std::string lower = unicode::lower_case(name);
  const auto person =
      std::find_if(known.begin(), known.end(), [&](const Stored& p) { return unicode::lower_case(p.name) == lower; });
  if (person != known.end()) result.person = person->id;
  const bool captions = evidence.caption_labels.contains(std::string(label));
  result.why =
      SuggestionReason{std::string(captions ? kCaptionsSaidReason : kSpokeWhileShownReason), {evidence.app, name}};
  return result;
}

std::vector<VoiceSuggestion> suggest_voice_names(std::span<const std::string> labels, const MeetingVoices& prints,
                                                 std::span<const Stored> known, const CallEvidence& evidence) {
  // Holds every seen name, even one seen for a label that isn't asked about, so that nobody
  // already placed in the call is offered again by voice.
  std::set<std::string> names_taken;
  for (const auto& [label, name] : evidence.seen_names) names_taken.insert(unicode::lower_case(name));
  std::vector<const Stored*> offered;
  for (const Stored& person : known) {
    if (!names_taken.contains(unicode::lower_case(person.name))) offered.push_back(&person);
  }

  std::vector<VoiceSuggestion> results;
  for (const std::string& label : labels) {
    if (label == "Me") continue;  // the user's own voice is never named
    results.push_back(evidence_suggestion(label, known, evidence));
  }
  if (prints.empty()) return results;

  struct Candidate {
    std::size_t result;
    std::size_t person;  // in `offered`
    float score;
  };
  // All pairs over the threshold are collected before any is given out, so the best score wins
  // rather than the first label. If A scores 0.90 with Ana and 0.85 with Ben, and B scores 0.95
  // with Ana, then B gets Ana and A gets Ben (given a threshold of 0.85 or less).
  std::vector<Candidate> candidates;
  for (std::size_t r = 0; r < results.size(); ++r) {
    if (results[r].suggestion) continue;
    const auto print = prints.find(results[r].label);
    if (print == prints.end()) continue;
    for (std::size_t p = 0; p < offered.size(); ++p) {
      if (offered[p]->prints.empty()) continue;
      float score = 0;  // a NaN similarity never counts
      // The order of the arguments matters: std::max returns its first one when the comparison
      // with NaN is false.
      for (const auto& stored : offered[p]->prints) score = std::max(score, print_similarity(print->second, stored));
      if (score >= kSameVoiceSimilarity) candidates.push_back({r, p, score});
    }
  }
  // A stable sort keeps equal scores in label order, then in the order of the known people.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<bool> given(offered.size(), false);
  for (const Candidate& c : candidates) {
    VoiceSuggestion& result = results[c.result];
    if (result.suggestion || given[c.person]) continue;
    const Stored& person = *offered[c.person];
    result.suggestion = person.name;
    result.person = person.id;
    result.why = SuggestionReason{std::string(kKnownVoiceReason), {}};
    given[c.person] = true;
  }
  return results;
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character. The end of
// the text counts as a boundary too.
bool on_boundary(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Both ends must lie on character boundaries. A code point above U+FFFF takes a surrogate pair, so
// it counts as two units.
std::size_t utf16_units(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t units = 0;
  for (std::size_t i = from; i < to;) {
    const unicode::Decoded d = unicode::decode(text, i);
    units += d.cp > 0xFFFF ? 2 : 1;
    i += d.length;
  }
  return units;
}

}  // namespace

// Walks the text once, with c as the byte position and u as the units before it, so ranges should
// come in ascending order. For a text of a 2-byte letter and a 4-byte emoji, the range 2 to 6
// gives 1 to 3. Offsets past the end are clamped. A start that lies behind c or inside a character
// is put at the current position, and such an end gives an empty range, so the output still has
// one range per input.
std::vector<TextRange> utf16_ranges(std::string_view text, std::span<const TextRange> ranges) {
  const std::size_t n = text.size();
  std::size_t c = 0, u = 0;
  std::vector<TextRange> out;
  out.reserve(ranges.size());
  for (const auto& [start, end] : ranges) {
    const std::size_t s = std::min(start, n);
    if (s >= c && on_boundary(text, c) && on_boundary(text, s)) {
      u += utf16_units(text, c, s);
      c = s;
    }
    const std::size_t start16 = u;
    std::size_t end16 = start16;
    const std::size_t e = std::min(end, n);
    if (e >= c && on_boundary(text, c) && on_boundary(text, e)) {
      end16 = u + utf16_units(text, c, e);
      c = e;
    }
    u = end16;
    out.emplace_back(start16, end16);
  }
  return out;
}

}  // namespace yolt
