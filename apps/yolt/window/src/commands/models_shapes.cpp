/*
 * Writes the reply shapes that several commands share as JSON text, and answers requests with
 * simple values. An object is built through a Members writer and closed after its last member;
 * nested shapes are written by callbacks into the same string. The reply functions take an
 * outcome, so a wrapper can pass on a result without first testing it for failure.
 */
#include "yolt/window/commands/models_shapes.hpp"

#include "yolt/foundation/json_write.hpp"

namespace yolt::window {

void write_text(std::string_view text, std::string& out) { json::write_compact_string(text, out); }

// The last style breaks out of the switch, so a value outside the enum also gives "yMMMd".
std::string_view date_style_text(DateStyle style) {
  switch (style) {
    case DateStyle::weekday: return "EEE";
    case DateStyle::day_month: return "d MMM";
    case DateStyle::year_month_day: break;
  }
  return "yMMMd";
}

// The kind member tells the reader which members follow. A day goes out as a number and a style
// between two texts, not as a finished date.
void write_text_run(const TextRun& run, std::string& out) {
  Members m(out);
  if (const auto* plain = std::get_if<TextRun::Plain>(&run.run)) {
    m.text("kind", "text");
    m.text("text", plain->text);
  } else {
    // std::get throws on an alternative other than Day, so a third sort of run needs its own
    // branch before this one.
    const auto& day = std::get<TextRun::Day>(run.run);
    m.text("kind", "day");
    m.text("before", day.before);
    m.text("after", day.after);
    m.number("at", day.at);
    m.text("style", date_style_text(day.style));
  }
  m.close();
}

void write_pause_state(const PauseState& state, std::string& out) {
  Members m(out);
  if (const auto* menu = std::get_if<PauseState::Menu>(&state.state)) {
    m.text("kind", "menu");
    m.text("title", menu->title);
    write_choices(m, "choices", menu->choices);
  } else {
    const auto& paused = std::get<PauseState::Paused>(state.state);
    m.text("kind", "paused");
    m.value("until", [&](std::string& o) { write_text_run(paused.until, o); });
    m.text("resume", paused.resume);
  }
  m.close();
}

void write_toggle(const Toggle& toggle, std::string& out) {
  Members m(out);
  m.text("title", toggle.title);
  // Without a text the member is left out altogether.
  if (toggle.text) m.text("text", *toggle.text);
  m.boolean("on", toggle.on);
  m.close();
}

void write_title_text(const TitleText& line, std::string& out) {
  Members m(out);
  m.text("title", line.title);
  m.text("text", line.text);
  m.close();
}

void write_choices(Members& members, std::string_view key, std::span<const Choice> choices) {
  write_array(members, key, choices, [](const Choice& choice, std::string& out) {
    Members m(out);
    m.text("id", choice.id);
    m.text("title", choice.title);
    m.close();
  });
}

void write_keyed_choices(Members& members, std::string_view key, std::span<const KeyedChoice> choices) {
  write_array(members, key, choices, [](const KeyedChoice& choice, std::string& out) {
    Members m(out);
    m.optional_text("key", choice.key);
    m.text("title", choice.title);
    m.close();
  });
}

void write_title_texts(Members& members, std::string_view key, std::span<const TitleText> lines) {
  write_array(members, key, lines, [](const TitleText& line, std::string& out) { write_title_text(line, out); });
}

void reply_bool(webview::Resolver& resolver, const Outcome<bool>& result) {
  reply_with(resolver, result, [](bool value, std::string& out) { out += value ? "true" : "false"; });
}

// Success carries no value, so it is answered with JSON null. The return after the rejection keeps
// the resolver from being used twice.
void reply_null(webview::Resolver& resolver, const Outcome<void>& result) {
  if (!result) {
    resolver.reject(result.error());
    return;
  }
  resolver.resolve_json("null");
}

// Failure and absence stay apart: an error goes through the outcome, while a success without text
// is written as null.
void reply_optional_text(webview::Resolver& resolver, const Outcome<std::optional<std::string>>& result) {
  reply_with(resolver, result, [](const std::optional<std::string>& value, std::string& out) {
    if (value) {
      write_text(*value, out);
    } else {
      out += "null";
    }
  });
}

void reply_number(webview::Resolver& resolver, const Outcome<double>& result) {
  reply_with(resolver, result, [](double value, std::string& out) { json::write_float64(value, out); });
}

// Kept apart from reply_number because a double is exact only up to 2^53: 9007199254740993 would
// turn into 9007199254740992.
void reply_count(webview::Resolver& resolver, const Outcome<std::uint64_t>& result) {
  reply_with(resolver, result, [](std::uint64_t value, std::string& out) { json::write_integer(value, out); });
}

}  // namespace yolt::window
