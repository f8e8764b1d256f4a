/*
 * Renders a call document as chat text in the style of one app and shortens it towards that
 * style's budget, which is counted in UTF-16 units. chat_text builds a list of lines (title, date,
 * then blocks of notes) and joins them with line breaks. Titles and items are cut by grapheme
 * clusters before they are escaped, so a cut can't split an escape from its character.
 * chat_text_for_style calls chat_text again and again with tighter limits and measures each
 * result.
 */
#include "yolt/core/share/chat.hpp"

#include <algorithm>

#include "yolt/foundation/unicode.hpp"

namespace yolt::share {

namespace {

constexpr std::array<std::string_view, 1> kTelegramWords = {"telegram"};
constexpr std::array<std::string_view, 1> kWhatsAppWords = {"whatsapp"};
constexpr std::array<std::string_view, 1> kSlackWords = {"slack"};
constexpr std::array<std::string_view, 1> kDiscordWords = {"discord"};
constexpr std::string_view kBullet = "\xE2\x80\xA2 ";  // U+2022 and a blank

// The place of a row is its style index, repeated as the last number of the row, and the link
// parser and the share targets count on the same order. The table is made at first use because two
// rows hold addresses of links that are also made at first use.
const std::array<ChatStyle, 5>& styles() {
  static const std::array<ChatStyle, 5> rows = {{
      {4096, "Telegram", kTelegramWords, kBullet, "", std::nullopt, std::nullopt, std::nullopt, 4000,
       &telegram_chat_link(), 0},
      {4096, "WhatsApp", kWhatsAppWords, kBullet, "", "*", "_", "> ", 4000, &whatsapp_chat_link(), 1},
      {40000, "Slack", kSlackWords, kBullet, "", std::nullopt, std::nullopt, std::nullopt, 4000, nullptr, 2},
      {2000, "Discord", kDiscordWords, kBullet, "\\*_~`|", "**", "*", "> ", 1900, nullptr, 3},
      {std::nullopt, "", {}, kBullet, "", std::nullopt, std::nullopt, std::nullopt, 4000, nullptr, 4},
  }};
  return rows;
}

bool all_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = unicode::decode(text, i);
    if (!unicode::is_white_space(d.cp)) return false;
    i += d.length;
  }
  return true;
}

// Where the text ends once trailing white space is left off.
std::size_t end_without_white_space(std::string_view text) {
  // The end moves only past characters that aren't white space, so blanks inside the text stay: "a
  // b" with two blanks after it ends at 3.
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = unicode::decode(text, i);
    i += d.length;
    if (!unicode::is_white_space(d.cp)) end = i;
  }
  return end;
}

std::string_view trim_white_space(std::string_view text) {
  text = text.substr(0, end_without_white_space(text));
  std::size_t start = 0;
  while (start < text.size()) {
    const auto d = unicode::decode(text, start);
    if (!unicode::is_white_space(d.cp)) break;
    start += d.length;
  }
  return text.substr(start);
}

std::vector<std::string> item_lines(const std::vector<std::string>& texts, const ChatStyle& style,
                                    const ChatLimits& limits) {
  std::vector<std::string> lines;
  const std::size_t n = limits.items ? std::min<std::uint64_t>(*limits.items, texts.size()) : texts.size();
  for (std::size_t i = 0; i < n; ++i)
    lines.push_back(escape_chat_text(style.escaped, cut_graphemes(texts[i], limits.item_graphemes)));
  return lines;
}

bool fits(const std::string& text, const ChatStyle& style) {
  return text.empty() || utf16_length(text) <= style.budget;
}

}  // namespace

// An index past the table gives the plain row, so 200 reads row 4.
const ChatStyle& chat_style(std::uint8_t index) { return styles()[std::min<std::uint8_t>(index, 4)]; }

// Code points from 0x10000 up take two UTF-16 units: the emoji U+1F4DD counts as 2 though it has 4
// bytes in UTF-8, and the bullet U+2022 as 1 though it has 3.
std::uint64_t utf16_length(std::string_view text) {
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = unicode::decode(text, i);
    units += d.cp >= 0x10000 ? 2 : 1;
    i += d.length;
  }
  return units;
}

// A text over the limit keeps at most limit - 1 clusters, which leaves one for the ellipsis. The
// cut moves back to a blank where it can, but only within the last third: with a limit of 140, end
// is 139 and floor is 92, so the last blank among clusters 92 to 138 is taken, and without one the
// cut stays at 139.
std::string cut_graphemes(std::string_view text, std::optional<std::uint64_t> limit) {
  if (!limit) return std::string(text);
  const auto clusters = unicode::grapheme_clusters(text);
  if (clusters.size() <= *limit) return std::string(text);
  // The test for 0 keeps the unsigned subtraction from wrapping around.
  const std::size_t end = *limit == 0 ? 0 : static_cast<std::size_t>(*limit - 1);
  const std::size_t floor = 2 * end / 3;
  std::size_t keep = end;
  for (std::size_t at = end; at-- > floor;) {
    if (all_white_space(clusters[at])) {
      keep = at;
      break;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < keep; ++i) out += clusters[i];
  // More blanks may stand before the cut, and they go too, so the ellipsis follows a word
  // directly.
  out.resize(end_without_white_space(out));
  out += "\xE2\x80\xA6";
  return out;
}

// Going byte by byte is enough: the escaped sets in the table are ASCII, and the bytes of longer
// UTF-8 sequences all lie at 0x80 or above.
std::string escape_chat_text(std::string_view escaped, std::string_view text) {
  if (escaped.empty()) return std::string(text);
  std::string out;
  for (const char c : text) {
    if (escaped.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Trimming comes first so that the markers touch the text, and escaping comes before the markers
// so that they stay live. A blank text gets no markers, else a blank title would show as a bare
// pair of them.
std::string emphasize_chat_text(std::string_view escaped, std::optional<std::string_view> marker,
                                std::string_view text) {
  std::string out = escape_chat_text(escaped, trim_white_space(text));
  if (marker && !out.empty()) return std::string(*marker) + out + std::string(*marker);
  return out;
}

// The items must arrive escaped, since only the heading is escaped here. An empty list adds
// neither the blank line nor the heading.
void add_chat_block(std::vector<std::string>& lines, const ChatStyle& style, const qev::words::Words& words,
                    std::string_view emoji, std::string_view heading, const std::vector<std::string>& items) {
  if (items.empty()) return;
  lines.emplace_back();
  lines.push_back(std::string(emoji) + " " +
                  emphasize_chat_text(style.escaped, style.bold, qev::words::localize_base(words, heading)));
  for (const auto& item : items) lines.push_back(std::string(style.bullet) + item);
}

std::string chat_text(const CallDocument& document, const qev::words::Words& words, const ChatStyle& style,
                      const ChatLimits& limits) {
  std::optional<std::uint64_t> title_limit;
  // The title keeps room for at least 200 clusters: an item limit of 140 gives 200, one of 500
  // gives 500.
  if (limits.item_graphemes) title_limit = std::max<std::uint64_t>(*limits.item_graphemes, 200);
  std::vector<std::string> lines;
  lines.push_back(emphasize_chat_text(style.escaped, style.bold, cut_graphemes(document.title, title_limit)));
  lines.push_back(emphasize_chat_text(
      style.escaped, style.italic,
      document.date + " \xC2\xB7 " + qev::words::localize_base(words, "%@ min", {document.minutes})));
  if (document.notes) {
    const auto& notes = *document.notes;
    add_chat_block(lines, style, words, "\xF0\x9F\x93\x9D", "Summary", item_lines(notes.summary, style, limits));
    add_chat_block(lines, style, words, "\xE2\x9C\x85", "Decisions", item_lines(notes.decisions, style, limits));
    std::vector<std::string> steps;
    const std::size_t n =
        limits.items ? std::min<std::uint64_t>(*limits.items, notes.actions.size()) : notes.actions.size();
    for (std::size_t i = 0; i < n; ++i) {
      const auto& step = notes.actions[i];
      steps.push_back(std::string(step.done ? "\xE2\x9C\x93 " : "") +
                      escape_chat_text(style.escaped, cut_graphemes(step.task, limits.item_graphemes)) + " (" +
                      escape_chat_text(style.escaped, cut_graphemes(step.owner, limits.item_graphemes)) + ")");
    }
    add_chat_block(lines, style, words, "\xF0\x9F\x91\x89", "Next steps", steps);
  }
  // A set limit is enough for this line, whether or not it cut something, since
  // chat_text_for_style sets limits only once the full text was too long.
  if (limits.item_graphemes || limits.items) {
    lines.emplace_back();
    lines.push_back("\xF0\x9F\x93\x84 " +
                    emphasize_chat_text(style.escaped, style.italic,
                                        qev::words::localize_base(words, "The full notes are in the PDF")));
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string chat_text_for_style(const CallDocument& document, const qev::words::Words& words, std::uint8_t index) {
  const ChatStyle& style = chat_style(index);
  std::string full = chat_text(document, words, style, {});
  if (fits(full, style)) return full;
  // Shorter items are tried first, with all of them kept; items are dropped only after that.
  for (const std::uint64_t l : {500, 300, 200, 140}) {
    std::string t = chat_text(document, words, style, {l, std::nullopt});
    if (fits(t, style)) return t;
  }
  std::uint64_t high = 1;
  if (document.notes) {
    const auto& notes = *document.notes;
    // One past the longest list, a count the search never tries, so the whole list stays within
    // reach.
    high = 1 + std::max({notes.summary.size(), notes.decisions.size(), notes.actions.size()});
  }
  const std::string probe = chat_text(document, words, style, {140, 1});
  const std::uint64_t e = utf16_length(probe) > style.budget ? 50 : 140;
  std::uint64_t low = 1;
  // Binary search for the largest item count that fits: low is the last count that fitted, or the
  // starting 1, and high is a count ruled out. With a longest list of 7, high starts at 8, the
  // first try is 4, and 6 follows if 4 fits.
  while (low + 1 < high) {
    const std::uint64_t mid = (low + high) / 2;
    if (fits(chat_text(document, words, style, {e, mid}), style)) low = mid;
    else high = mid;
  }
  return chat_text(document, words, style, {e, low});
}

}  // namespace yolt::share
