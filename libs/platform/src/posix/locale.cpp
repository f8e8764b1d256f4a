#include "yolt/platform/locale.hpp"

#include <langinfo.h>
#include <locale.h>

#include <utility>

namespace yolt::platform {

UserLanguages user_languages() { return {}; }

namespace {

// Builds a pattern; letters are pattern letters there, so literal ones go
// between quotes (a quote itself is doubled).
class PatternWriter {
 public:
  void literal(char c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == '\'') {
      out_ += "''";
    } else if (letter) {
      if (!quoted_) out_ += '\'';
      quoted_ = true;
      out_ += c;
    } else {
      close();
      out_ += c;
    }
  }
  void field(std::string_view letters) {
    close();
    out_ += letters;
  }
  std::string finish() {
    close();
    return std::move(out_);
  }

 private:
  void close() {
    if (quoted_) out_ += '\'';
    quoted_ = false;
  }
  std::string out_;
  bool quoted_ = false;
};

void convert(PatternWriter& out, std::string_view format, std::string_view ampm, int depth) {
  std::size_t i = 0;
  while (i < format.size()) {
    char c = format[i++];
    if (c != '%') {
      out.literal(c);
      continue;
    }
    // Flags, width and the E/O modifiers change nothing about the clock.
    while (i < format.size() && std::string_view("_-0^#").find(format[i]) != std::string_view::npos) ++i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    if (i < format.size() && (format[i] == 'E' || format[i] == 'O')) ++i;
    if (i >= format.size()) return;
    switch (format[i++]) {
      case 'H': out.field("HH"); break;
      case 'k': out.field("H"); break;
      case 'I': out.field("hh"); break;
      case 'l': out.field("h"); break;
      case 'M': out.field("mm"); break;
      case 'S': out.field("ss"); break;
      case 'p':
      case 'P': out.field("tt"); break;
      case 'R': out.field("HH:mm"); break;
      case 'T': out.field("HH:mm:ss"); break;
      case 'r':
        if (depth == 0) convert(out, ampm, {}, depth + 1);
        else out.field("hh:mm:ss tt");
        break;
      case 'n': out.literal('\n'); break;
      case 't': out.literal('\t'); break;
      case '%': out.literal('%'); break;
      default: break;  // a date field in a time format: nothing to show
    }
  }
}

}  // namespace

std::string time_pattern_from_strftime(std::string_view format, std::string_view ampm_format) {
  PatternWriter out;
  convert(out, format, ampm_format, 0);
  return out.finish();
}

std::optional<std::string> user_short_time_format() {
  // "" takes the user's locale from LC_ALL, LC_TIME and LANG, as any program does.
  locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
  std::string format = ::nl_langinfo_l(T_FMT, locale);
  std::string ampm = ::nl_langinfo_l(T_FMT_AMPM, locale);
  ::freelocale(locale);
  if (format.empty()) return std::nullopt;
  return time_pattern_from_strftime(format, ampm);
}

}  // namespace yolt::platform
