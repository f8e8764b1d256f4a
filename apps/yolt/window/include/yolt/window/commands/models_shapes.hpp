#pragma once
// The small shapes every view model is built from, the compact writer that
// puts members in a fixed order, and the replies that hand a command's result
// to its resolver. Output is compact JSON: no white space, keys in the order
// the writer gives them, texts as their UTF-8 bytes.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "yolt/foundation/button.hpp"
#include "yolt/foundation/json_members.hpp"
#include "yolt/webview/invoke.hpp"

namespace yolt::window {

// ---- The member writer ----------------------------------------------------

// The compact member writer of the core (json_members.hpp).
using Members = json::Members;

void write_text(std::string_view text, std::string& out);

// ---- Shapes ----------------------------------------------------------------

// How the page writes the date of a dated run.
enum class DateStyle : std::uint8_t { year_month_day, weekday, day_month };
// "yMMMd", "EEE", "d MMM".
std::string_view date_style_text(DateStyle style);

// Display text the page finishes: plain, or a date between two texts.
struct TextRun {
  struct Plain {
    std::string text;
    friend bool operator==(const Plain&, const Plain&) = default;
  };
  struct Day {
    std::string before;
    std::string after;
    double at = 0;  // seconds since 1970
    DateStyle style = DateStyle::year_month_day;
    friend bool operator==(const Day&, const Day&) = default;
  };
  std::variant<Plain, Day> run;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// An entry of a menu that the page sends back by id.
struct Choice {
  std::string_view id;  // a constant of the builder
  std::string title;
  friend bool operator==(const Choice&, const Choice&) = default;
};

// An entry of a select whose value is a settings key; only the system
// microphone has none (null).
struct KeyedChoice {
  std::optional<std::string> key;
  std::string title;
  friend bool operator==(const KeyedChoice&, const KeyedChoice&) = default;
};

// The pause block of the memory and agents panes.
struct PauseState {
  struct Menu {
    std::string title;
    std::vector<Choice> choices;
    friend bool operator==(const Menu&, const Menu&) = default;
  };
  struct Paused {
    TextRun until;
    std::string resume;
    friend bool operator==(const Paused&, const Paused&) = default;
  };
  std::variant<Menu, Paused> state;
  friend bool operator==(const PauseState&, const PauseState&) = default;
};

// A switch row; a row without `text` has no `text` key at all.
struct Toggle {
  std::string title;
  std::optional<std::string> text;
  bool on = false;
  friend bool operator==(const Toggle&, const Toggle&) = default;
};

struct TitleText {
  std::string title;
  std::string text;
  friend bool operator==(const TitleText&, const TitleText&) = default;
};

// The button shape is the core's (button.hpp).
using yolt::Button;
using yolt::button_role_text;
using yolt::ButtonRole;
using yolt::write_button;

// Each appends one JSON value.
void write_text_run(const TextRun& run, std::string& out);
void write_pause_state(const PauseState& state, std::string& out);
void write_toggle(const Toggle& toggle, std::string& out);
void write_title_text(const TitleText& line, std::string& out);
// `key` and an array of `items`, each appended by `write(item, out)`, as a
// member of the object being written.
template <class T, class Write>
void write_array(Members& members, std::string_view key, std::span<const T> items, Write&& write) {
  members.value(key, [&](std::string& out) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : items) {
      if (!first) out.push_back(',');
      first = false;
      write(item, out);
    }
    out.push_back(']');
  });
}

// Each writes `key` and the array as a member of the object being written.
void write_choices(Members& members, std::string_view key, std::span<const Choice> choices);
void write_keyed_choices(Members& members, std::string_view key, std::span<const KeyedChoice> choices);
void write_title_texts(Members& members, std::string_view key, std::span<const TitleText> lines);

// ---- Replies ---------------------------------------------------------------

// A command's result: its value, or the one error text the page is given.
template <class T>
using Outcome = std::expected<T, std::string>;

// The value written by `write` as success, or the error text as failure.
template <class T, class Write>
void reply_with(webview::Resolver& resolver, const Outcome<T>& result, Write&& write) {
  if (!result) {
    resolver.reject(result.error());
    return;
  }
  std::string out;
  write(*result, out);
  resolver.resolve_json(std::move(out));
}

void reply_bool(webview::Resolver& resolver, const Outcome<bool>& result);
void reply_null(webview::Resolver& resolver, const Outcome<void>& result);
void reply_optional_text(webview::Resolver& resolver, const Outcome<std::optional<std::string>>& result);
void reply_number(webview::Resolver& resolver, const Outcome<double>& result);
void reply_count(webview::Resolver& resolver, const Outcome<std::uint64_t>& result);

}  // namespace yolt::window
