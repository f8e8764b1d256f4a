/*
 * Builds the labels of the share menu and the file name of a shared call. share_menu translates
 * the labels and fills some entries only when there are notes, a transcript or a share sheet.
 * share_file_name runs in a fixed order: unwanted characters become blanks, runs of blanks shrink
 * to one, leading dots go, a long title is cut, and the date and extension are added. The folding
 * must follow the replacing, since it also removes the blanks that the replacing made.
 */
#include "yolt/core/share/menu.hpp"

#include <cmath>

#include <fmt/core.h>

#include "yolt/core/share/chat.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt::share {

namespace {

using qev::words::localize;

// Covers characters that file systems refuse or that don't show, among them control codes and
// format characters. "Q1/Q2: plan" ends up as "Q1 Q2 plan" once the blanks are folded. The zero
// width joiner is a format character too, so a joined emoji comes apart into its pieces.
bool becomes_blank(char32_t cp) {
  switch (cp) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    case 0x2028:
    case 0x2029: return true;
    default: break;
  }
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  return unicode::general_category(cp) == unicode::GeneralCategory::cf;
}

// The blanks cut from both ends of a title shortened to 100 clusters.
bool end_blank(char32_t cp) {
  return cp == '\t' || cp == ' ' || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200B) || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

char32_t first_char(std::string_view text) { return unicode::decode(text, 0).cp; }

}  // namespace

ShareMenu share_menu(const qev::words::Words& words, const ShareTargets& targets, double at, bool share_sheet) {
  ShareMenu menu;
  menu.title = localize(words, "Share");
  menu.notes = targets.has_notes;
  if (targets.has_notes && share_sheet)
    menu.share = std::vector<std::string>{localize(words, "Share PDF"), localize(words, "Share Markdown")};
  if (targets.has_notes) menu.save_pdf = localize(words, "Save as PDF\xE2\x80\xA6");
  menu.save_markdown = localize(words, "Save as Markdown\xE2\x80\xA6");
  if (targets.has_transcript) menu.transcript = localize(words, "Include the Transcript");
  menu.copy_markdown = localize(words, targets.has_notes ? "Copy as Markdown" : "Copy Transcript");
  menu.copy_chat = localize(words, "Copy for Chat");
  menu.copy_for = localize(words, "Copy For");
  // Only the label goes into the menu while the index stays in targets, so both lists must keep
  // the same order.
  for (const auto& [index, label] : targets.targets) menu.apps.push_back(localize(words, label));
  for (const auto& draft : targets.drafts)
    menu.drafts.push_back(localize(words, "Send to %@ on %@", {draft.name, std::string(chat_style(draft.style).name)}));
  menu.copied = localize(words, "Copied");
  menu.at = at;
  return menu;
}

std::string share_file_name(std::string_view title, CalendarDate date, std::string_view extension) {
  std::string cleaned;
  for (std::size_t i = 0; i < title.size();) {
    const auto d = unicode::decode(title, i);
    if (becomes_blank(d.cp)) cleaned += ' ';
    else cleaned.append(title.substr(i, d.length));
    i += d.length;
  }

  std::vector<std::string_view> clusters;
  // A blank is held back until another cluster follows. Leading and trailing blanks are therefore
  // never written, and a run of them gives one.
  bool pending_blank = false;
  for (const std::string_view cluster : unicode::grapheme_clusters(cleaned)) {
    if (unicode::is_white_space(first_char(cluster))) {
      pending_blank = !clusters.empty();
      continue;
    }
    if (pending_blank) clusters.push_back(" ");
    pending_blank = false;
    clusters.push_back(cluster);
  }
  // A leading dot would hide the file on Unix systems: "..plan" becomes "plan".
  std::size_t start = 0;
  while (start < clusters.size() && same_text_normalized(clusters[start], ".")) ++start;
  clusters.erase(clusters.begin(), clusters.begin() + static_cast<std::ptrdiff_t>(start));

  std::string text;
  if (clusters.size() > 100) {
    for (std::size_t i = 0; i < 100; ++i) text += clusters[i];
    // Cut end blanks character by character, from both ends.
    std::size_t from = 0, to = text.size();
    while (from < to) {
      const auto d = unicode::decode(text, from);
      if (!end_blank(d.cp)) break;
      from += d.length;
    }
    while (to > from) {
      // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last
      // character, so that it is decoded whole.
      std::size_t back = to - 1;
      while (back > from && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
      if (!end_blank(unicode::decode(text, back).cp)) break;
      to = back;
    }
    text = text.substr(from, to - from);
  } else {
    for (const auto cluster : clusters) text += cluster;
  }
  if (text.empty()) text = "Yolt";
  return fmt::format("{} - {:04}-{:02}-{:02}.{}", text, date.year, date.month, date.day, extension);
}

}  // namespace yolt::share
