/*
 * Turns a usage event into a flat JSON row of text fields and decides which rows are acceptable.
 * Lengths of time are reduced to coarse ranges, and versions, systems and devices to short forms,
 * so that free text does not reach a row. build_usage_event assembles the row and then passes it
 * through check_usage_event, which tests it against the common rules plus those of its event. Both
 * sides share the name and bucket tables, but the words for source and way are listed in each and
 * must agree.
 */
#include "yolt/foundation/text.hpp"
#include "yolt/core/telemetry/usage_event.hpp"

#include <algorithm>
#include <cmath>

#include "yolt/core/prefs/prefs.hpp"

namespace yolt::telemetry {
namespace {

// usage_event_name looks names up by the index of the variant, so the order here must follow the
// alternatives of UsageEvent.
constexpr std::array<std::string_view, 6> event_names = {"app_opened",   "recording_saved", "notes_written",
                                                         "notes_failed", "models_ready",    "note_shared"};
constexpr std::array<std::string_view, 7> minutes_buckets = {"0-1", "1-5", "5-15", "15-30", "30-60", "60-120", "120+"};
constexpr std::array<std::string_view, 7> seconds_buckets = {"0-10",    "10-30",   "30-60", "60-120",
                                                             "120-300", "300-600", "600+"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "."-separated groups of 1..`max_digits` ASCII digits.
std::optional<std::vector<std::string_view>> digit_groups(std::string_view text, std::size_t max_digits) {
  std::vector<std::string_view> groups;
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = text.find('.', begin);
    const std::string_view group =
        text.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
    // An empty group refuses a leading, trailing or doubled dot, and also empty text: "1..2" and
    // "1." both give none. The groups are views into `text`, which must outlive them.
    if (group.empty() || group.size() > max_digits || !std::ranges::all_of(group, is_digit)) {
      return std::nullopt;
    }
    groups.push_back(group);
    if (dot == std::string_view::npos) return groups;
    begin = dot + 1;
  }
}

// "004" becomes "4", and a group of nothing but zeros becomes a single "0" instead of empty text.
std::string without_leading_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

bool two_digits_in(std::string_view text, int low, int high) {
  if (text.size() != 2 || !is_digit(text[0]) || !is_digit(text[1])) return false;
  const int value = (text[0] - '0') * 10 + (text[1] - '0');
  return value >= low && value <= high;
}

bool matches(FieldPattern pattern, std::string_view text) {
  switch (pattern) {
    case FieldPattern::none: return false;
    case FieldPattern::day:
      // The length is tested first, which keeps the fixed positions after it within the text.
      // Years run from 2000 to 2099, and the day from 1 to 31 whatever the month.
      return text.size() == 10 && text.starts_with("20") && is_digit(text[2]) && is_digit(text[3]) && text[4] == '-' &&
             text[7] == '-' && two_digits_in(text.substr(5, 2), 1, 12) && two_digits_in(text.substr(8, 2), 1, 31);
    case FieldPattern::reference:
      return text.size() == 32 &&
             std::ranges::all_of(text, [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); });
    case FieldPattern::version: {
      auto groups = digit_groups(text, 4);
      return groups && groups->size() == 3;
    }
    case FieldPattern::os: {
      auto groups = digit_groups(text, 5);
      return groups && groups->size() == 2;
    }
  }
  return false;
}

// NaN, infinite and negative lengths become 0 and so land in the first bucket.
double positive_or_zero(double value) { return std::isfinite(value) && value > 0 ? value : 0.0; }

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::ranges::find(words, text) != words.end();
}

}  // namespace

std::string_view usage_event_name(const UsageEvent& event) { return event_names[event.index()]; }

// The enum value is the index, so failure_code_names must keep the order of FailureCode;
// parse_failure_code relies on the same order in reverse.
std::string_view failure_code_name(FailureCode code) { return failure_code_names[static_cast<std::size_t>(code)]; }

std::optional<FailureCode> parse_failure_code(std::string_view text) {
  for (std::size_t i = 0; i < failure_code_names.size(); ++i) {
    if (failure_code_names[i] == text) return static_cast<FailureCode>(i);
  }
  return std::nullopt;
}

// A limit belongs to the bucket above it: 299 seconds is 4.98 minutes and gives "1-5", while 300
// seconds is exactly 5 and gives "5-15".
std::string_view minutes_bucket(double seconds) {
  const double m = positive_or_zero(seconds) / 60.0;
  if (m < 1) return minutes_buckets[0];
  if (m < 5) return minutes_buckets[1];
  if (m < 15) return minutes_buckets[2];
  if (m < 30) return minutes_buckets[3];
  if (m < 60) return minutes_buckets[4];
  if (m < 120) return minutes_buckets[5];
  return minutes_buckets[6];
}

std::string_view seconds_bucket(double seconds) {
  const double s = positive_or_zero(seconds);
  if (s < 10) return seconds_buckets[0];
  if (s < 30) return seconds_buckets[1];
  if (s < 60) return seconds_buckets[2];
  if (s < 120) return seconds_buckets[3];
  if (s < 300) return seconds_buckets[4];
  if (s < 600) return seconds_buckets[5];
  return seconds_buckets[6];
}

// Accepts exactly three groups of up to four digits and returns them as written, leading zeros
// included. "1.2" and "1.2.3-rc" give none.
std::optional<std::string> three_part_version(std::string_view text) {
  const std::string_view trimmed = trim_white_space_keeping_zwsp(text);
  auto groups = digit_groups(trimmed, 4);
  if (!groups || groups->size() != 3) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> os_version_short(std::string_view text) {
  // All groups must be digits, though only the first two are used: "10.0.19045" gives "10.0",
  // "22.04" gives "22.4" and a lone "15" gives "15.0".
  auto groups = digit_groups(trim_white_space_keeping_zwsp(text), 5);
  if (!groups) return std::nullopt;
  return without_leading_zeros((*groups)[0]) + "." +
         (groups->size() > 1 ? without_leading_zeros((*groups)[1]) : std::string("0"));
}

std::optional<std::string> device_kind(std::string_view platform, std::string_view device) {
  if (platform == "windows" || platform == "linux") return "pc";
  if (platform == "macos") return "mac";
  // The device text matters only here; whatever does not start with "iPad" counts as a phone.
  if (platform == "ios") return device.starts_with("iPad") ? "ipad" : "iphone";
  return std::nullopt;
}

// A rule with a pattern is tested by matches; one without is tested against its list of allowed
// values.
std::vector<FieldRule> common_field_rules() {
  return {
      {"event", {event_names.begin(), event_names.end()}, FieldPattern::none},
      {"day", {}, FieldPattern::day},
      {"reference", {}, FieldPattern::reference},
      {"platform", {"ios", "macos", "windows", "linux"}, FieldPattern::none},
      {"channel", {"beta", "preview", "release"}, FieldPattern::none},
      {"version", {}, FieldPattern::version},
      {"os", {}, FieldPattern::os},
      {"device", {"iphone", "ipad", "mac", "pc"}, FieldPattern::none},
  };
}

std::optional<std::vector<FieldRule>> event_field_rules(std::string_view event) {
  const std::vector<std::string_view> minutes(minutes_buckets.begin(), minutes_buckets.end());
  // An empty list means a known event without fields of its own, while none at the end means an
  // unknown event.
  if (event == "app_opened") return std::vector<FieldRule>{};
  if (event == "recording_saved") {
    return std::vector<FieldRule>{{"source", {"microphone", "call", "import"}}, {"minutes", minutes}};
  }
  if (event == "notes_written") {
    return std::vector<FieldRule>{{"minutes", minutes}, {"seconds", {seconds_buckets.begin(), seconds_buckets.end()}}};
  }
  if (event == "notes_failed") {
    std::vector<std::string_view> codes(failure_code_names.begin(), failure_code_names.end());
    // build_usage_event writes this word for a code that parse_failure_code does not know.
    codes.push_back("other");
    return std::vector<FieldRule>{{"code", codes}};
  }
  if (event == "models_ready") return std::vector<FieldRule>{{"minutes", minutes}};
  if (event == "note_shared") return std::vector<FieldRule>{{"way", {"copy", "share", "send"}}};
  return std::nullopt;
}

bool check_usage_event(const json::Value& row) {
  if (!row.is_object()) return false;
  const auto event = row.find("event");
  if (event == row.end() || !event->is_string()) return false;
  auto extra = event_field_rules(event->get_ref<const std::string&>());
  if (!extra) return false;
  auto rules = common_field_rules();
  rules.insert(rules.end(), extra->begin(), extra->end());
  // With equal counts, finding each rule's key below also proves that the row has no further key.
  // A recording_saved row has 8 common fields and 2 of its own, so one with 11 keys is refused
  // here.
  if (row.size() != rules.size()) return false;
  return std::ranges::all_of(rules, [&](const FieldRule& rule) {
    const auto it = row.find(std::string(rule.key));
    if (it == row.end() || !it->is_string()) return false;
    const auto& text = it->get_ref<const std::string&>();
    if (rule.pattern != FieldPattern::none) return matches(rule.pattern, text);
    return std::ranges::find(rule.allowed, std::string_view(text)) != rule.allowed.end();
  });
}

std::optional<json::Value> build_usage_event(const UsageEvent& event, const DiagnosticsSnapshot& snapshot,
                                             std::string_view day, std::string_view reference) {
  if (!one_of(snapshot.platform, {"ios", "macos", "linux", "windows"})) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> fields;
  bool usable = true;
  // An event that matches no branch, such as AppOpened, adds no fields and stays usable.
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, RecordingSaved>) {
          usable = one_of(e.source, {"call", "import", "microphone"});
          fields = {{"source", e.source}, {"minutes", std::string(minutes_bucket(e.length))}};
        } else if constexpr (std::is_same_v<E, NotesWritten>) {
          fields = {{"minutes", std::string(minutes_bucket(e.call_length))},
                    {"seconds", std::string(seconds_bucket(e.writing_time))}};
        } else if constexpr (std::is_same_v<E, NotesFailed>) {
          // An unknown code is replaced by "other", so its text does not enter the row.
          const auto code = parse_failure_code(trim_white_space_keeping_zwsp(e.code));
          fields = {{"code", code ? std::string(failure_code_name(*code)) : "other"}};
        } else if constexpr (std::is_same_v<E, ModelsReady>) {
          fields = {{"minutes", std::string(minutes_bucket(e.took))}};
        } else if constexpr (std::is_same_v<E, NoteShared>) {
          usable = one_of(e.way, {"share", "copy", "send"});
          fields = {{"way", e.way}};
        }
      },
      event);
  if (!usable) return std::nullopt;
  const auto version = three_part_version(snapshot.version);
  const auto os = os_version_short(snapshot.os);
  const auto device = device_kind(snapshot.platform, snapshot.device);
  if (!version || !os || !device) return std::nullopt;

  json::Value row = json::Value::object();
  row["event"] = std::string(usage_event_name(event));
  row["day"] = std::string(day);
  row["reference"] = std::string(reference);
  row["platform"] = snapshot.platform;
  row["channel"] = std::string(channel_name(channel_of_app_id(snapshot.app_id, snapshot.release_flag).channel));
  row["version"] = *version;
  row["os"] = *os;
  row["device"] = *device;
  for (auto& [key, value] : fields) row[key] = std::move(value);
  // The day, the reference and the channel have not been tested until now, so a malformed one
  // gives none here.
  if (!check_usage_event(row)) return std::nullopt;
  return row;
}

}  // namespace yolt::telemetry
