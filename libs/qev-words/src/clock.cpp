/*
 * Writes dates, times, percentages and durations in the wording of one language. A language code
 * selects a constant record of patterns and names, and a small interpreter walks a pattern byte by
 * byte, appending to the caller's string. A full date and time is two such walks into one string,
 * the date prefix first. Percentages and units need no pattern and choose their suffix directly.
 * The 12 or 24-hour choice is found separately from the system's own pattern and handed in by the
 * caller.
 */
#include "qev/words/clock.hpp"

#include <fmt/format.h>

#include <iterator>

#include "yolt/platform/locale.hpp"

namespace qev::words {

namespace {

// "\u202F" is NARROW NO-BREAK SPACE, "\u00A0" NO-BREAK SPACE.

constexpr std::array<std::string_view, 12> cjk_months = {"1月", "2月", "3月", "4月",  "5月",  "6月",
                                                         "7月", "8月", "9月", "10月", "11月", "12月"};
constexpr std::array<std::string_view, 12> korean_months = {"1월", "2월", "3월", "4월",  "5월",  "6월",
                                                            "7월", "8월", "9월", "10월", "11월", "12월"};

// An entry holds from its hour until the next one starts, and the last until midnight. Starting at
// 0 gives every hour a period, and the ascending order is what the lookup for B relies on.
constexpr DayPeriod hans_periods[] = {{0, "凌晨"}, {5, "早上"}, {8, "上午"}, {12, "中午"}, {13, "下午"}, {19, "晚上"}};
constexpr DayPeriod hant_periods[] = {{0, "凌晨"}, {5, "清晨"}, {8, "上午"}, {12, "中午"}, {13, "下午"}, {19, "晚上"}};

// The values are positional and must follow the field order of ClockLocale. The word at is quoted
// because a bare a would be written as AM or PM. The empty last field means that B would write
// nothing.
const ClockLocale english{"h:mm\u202Fa",
                          "EEE h:mm\u202Fa",
                          "HH:mm",
                          "EEE HH:mm",
                          "EEE, MMM d 'at' ",
                          "MMM d",
                          {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
                          {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
                          "AM",
                          "PM",
                          {}};

// Names carry their own full stops, so the patterns add one only after the day: "Di. 5. März, ".
const ClockLocale german{
    "h:mm\u202Fa",
    "EEE h:mm\u202Fa",
    "HH:mm",
    "EEE HH:mm",
    "EEE d. MMM, ",
    "d. MMM",
    {"So.", "Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa."},
    {"Jan.", "Feb.", "März", "Apr.", "Mai", "Juni", "Juli", "Aug.", "Sept.", "Okt.", "Nov.", "Dez."},
    "AM",
    "PM",
    {}};

// A single H leaves the hour unpadded, so five past seven is 7:05 here and 07:05 in the records
// with HH.
const ClockLocale spanish{"h:mm\u202Fa",
                          "EEE, h:mm\u202Fa",
                          "H:mm",
                          "EEE, H:mm",
                          "EEE, d MMM, ",
                          "d MMM",
                          {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"},
                          {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept", "oct", "nov", "dic"},
                          "a.\u202Fm.",
                          "p.\u202Fm.",
                          {}};

const ClockLocale french{
    "h:mm\u202Fa",
    "EEE h:mm\u202Fa",
    "HH:mm",
    "EEE HH:mm",
    "EEE d MMM 'à' ",
    "d MMM",
    {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."},
    {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
    "AM",
    "PM",
    {}};

const ClockLocale italian{"h:mm\u202Fa",
                          "EEE h:mm\u202Fa",
                          "HH:mm",
                          "EEE HH:mm",
                          "EEE d MMM, ",
                          "d MMM",
                          {"dom", "lun", "mar", "mer", "gio", "ven", "sab"},
                          {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
                          "AM",
                          "PM",
                          {}};

// The day half stands before the hour, as in 午後2:07. The month is a plain number followed by a
// literal 月, giving "3月5日(火) ".
const ClockLocale japanese{
    "ah:mm",    "EEE ah:mm", "H:mm", "EEE H:mm", "M月d日(EEE) ", "M月d日", {"日", "月", "火", "水", "木", "金", "土"},
    cjk_months, "午前",      "午後", {}};

// MMM already brings 월 with it, so only the day needs its 일 in the pattern: "3월 5일 (화) ".
const ClockLocale korean{"a h:mm",
                         "(EEE) a h:mm",
                         "HH:mm",
                         "(EEE) HH:mm",
                         "MMM d일 (EEE) ",
                         "MMM d일",
                         {"일", "월", "화", "수", "목", "금", "토"},
                         korean_months,
                         "오전",
                         "오후",
                         {}};

// Without the quotes, the d of "de" would be replaced by the day number.
const ClockLocale portuguese{
    "h:mm\u202Fa",
    "EEE, h:mm\u202Fa",
    "HH:mm",
    "EEE, HH:mm",
    "EEE, d 'de' MMM, ",
    "d 'de' MMM",
    {"dom.", "seg.", "ter.", "qua.", "qui.", "sex.", "sáb."},
    {"jan.", "fev.", "mar.", "abr.", "mai.", "jun.", "jul.", "ago.", "set.", "out.", "nov.", "dez."},
    "AM",
    "PM",
    {}};

// B takes the place of a, so 14:07 reads 下午2:07 and 12:07 reads 中午12:07. The am and pm texts are
// filled in but not reached by these patterns.
const ClockLocale simplified_chinese{"Bh:mm",
                                     "EEE Bh:mm",
                                     "HH:mm",
                                     "EEE HH:mm",
                                     "M月d日 EEE ",
                                     "M月d日",
                                     {"周日", "周一", "周二", "周三", "周四", "周五", "周六"},
                                     cjk_months,
                                     "上午",
                                     "下午",
                                     hans_periods};

// The weekday is joined to its neighbour without a space in the 12-hour pattern and the date
// prefix, but not in the 24-hour one.
const ClockLocale traditional_chinese{"Bh:mm",
                                      "EEEBh:mm",
                                      "HH:mm",
                                      "EEE HH:mm",
                                      "M月d日EEE ",
                                      "M月d日",
                                      {"週日", "週一", "週二", "週三", "週四", "週五", "週六"},
                                      cjk_months,
                                      "上午",
                                      "下午",
                                      hant_periods};

void append_number(std::string& out, std::uint64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }

// Pads 7 to "07". Two is a minimum width, so callers reduce the value first.
void append_two_digits(std::string& out, std::uint32_t value) {
  fmt::format_to(std::back_inserter(out), "{:02}", value);
}

}  // namespace

// Codes are compared exactly, so a tag such as de_DE has to be normalized first or it gets
// English. The records have static lifetime, so the reference stays valid.
const ClockLocale& clock_locale(std::string_view language) {
  if (language == "de") return german;
  if (language == "es") return spanish;
  if (language == "fr") return french;
  if (language == "it") return italian;
  if (language == "ja") return japanese;
  if (language == "ko") return korean;
  if (language == "pt") return portuguese;
  if (language == "zh-Hans") return simplified_chinese;
  if (language == "zh-Hant") return traditional_chinese;
  return english;
}

// The pattern letters are ASCII, so runs are taken over bytes: a run of the
// bytes of some other character is copied unchanged all the same.
void format_clock_pattern(const ClockLocale& locale, std::string_view pattern, const ClockTime& time,
                          std::string& out) {
  // Reduced once, so that H, h, a and B agree on the same hour; 26 counts as 2.
  const std::uint32_t hour = time.hour % 24;
  bool quoted = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\'') {
      // A doubled quote writes one quote, inside quoted text as well as outside, and must be
      // tested before the toggle. A quote that is never closed makes the rest of the pattern
      // literal.
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        out += '\'';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    if (quoted) {
      out += c;
      ++i;
      continue;
    }
    // The whole run of one letter is a single field, and its length selects the form where there
    // is more than one.
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    switch (c) {
      case 'E': out += locale.weekdays[time.weekday % 7]; break;
      case 'M':
        // The number is written as given, while the name's index wraps: 1 gives 0, 12 gives 11,
        // and 0 gives 11 as well.
        if (run <= 2) append_number(out, time.month);
        else out += locale.months[(time.month + 11) % 12];
        break;
      case 'd': append_number(out, time.day); break;
      case 'H':
        if (run == 1) append_number(out, hour);
        else append_two_digits(out, hour);
        break;
      // Hours 0 and 12 both show as 12, and 14 as 2.
      case 'h': append_number(out, hour % 12 == 0 ? 12 : hour % 12); break;
      // Minutes are padded even for a single m.
      case 'm': append_two_digits(out, time.minute % 60); break;
      case 'a': out += hour < 12 ? locale.am : locale.pm; break;
      case 'B': {
        const DayPeriod* period = nullptr;
        // The last period that has begun wins: for hour 14 the entries 0, 5, 8, 12 and 13 match in
        // turn and 19 doesn't, leaving the one from 13.
        for (const DayPeriod& p : locale.day_periods)
          if (p.from_hour <= hour) period = &p;
        if (period != nullptr) out += period->text;
        break;
      }
      // Spaces, punctuation and the bytes of non-ASCII text end up here and are copied.
      default: out.append(pattern.substr(i, run)); break;
    }
    i += run;
  }
}

// For German, a Tuesday 5 March at 14:07 with clock24 gives "Di. 5. März, 14:07". The weekday is
// taken from time as it stands and isn't checked against the date.
std::string format_date_time(std::string_view language, const ClockTime& time, bool clock24) {
  const ClockLocale& locale = clock_locale(language);
  std::string out;
  format_clock_pattern(locale, locale.date_prefix, time, out);
  format_clock_pattern(locale, clock24 ? locale.time24 : locale.time12, time, out);
  return out;
}

std::string format_percent(std::string_view language, std::int64_t value) {
  // The value is neither clamped nor scaled. The no-break spaces keep number and sign on one line.
  std::string_view sign = "%";
  if (language == "de" || language == "es") sign = "\u00A0%";
  else if (language == "fr") sign = "\u202F%";
  return fmt::format("{}{}", value, sign);
}

std::string format_time_unit(std::string_view language, std::int64_t value, bool hours) {
  // These short units serve English and unknown codes. The flag only selects the unit and converts
  // nothing: 90 with hours set is "90h".
  std::string_view unit = hours ? "h" : "m";
  if (language == "de" || language == "fr" || language == "pt") unit = hours ? "h" : "min";
  else if (language == "es" || language == "it") unit = hours ? " h" : " min";
  else if (language == "ja") unit = hours ? "時間" : "分";
  else if (language == "ko") unit = hours ? "시간" : "분";
  else if (language == "zh-Hans") unit = hours ? "小时" : "分钟";
  else if (language == "zh-Hant") unit = hours ? "時" : "分";
  return fmt::format("{}{}", value, unit);
}

bool is_24_hour_pattern(std::optional<std::string_view> pattern) {
  if (!pattern || pattern->empty()) return true;
  bool quoted = false;
  for (char c : *pattern) {
    // A doubled quote toggles twice and so needs no case of its own. In "HH 'h' mm" the h is
    // quoted, so the pattern still counts as 24-hour.
    if (c == '\'') quoted = !quoted;
    else if (c == 'h' && !quoted) return false;
  }
  return true;
}

bool uses_24_hour_clock() {
  const auto pattern = yolt::platform::user_short_time_format();
  if (!pattern) return true;
  // The view refers to the local pattern, which outlives the call.
  return is_24_hour_pattern(std::string_view(*pattern));
}

}  // namespace qev::words
