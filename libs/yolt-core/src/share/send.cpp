/*
 * Prepares a call for sending: drafts with filled links for the people who have a chat link, and
 * the targets and flags that the share menu shows. For each draft, send_links parses the link,
 * renders the chat text in the style that matched, percent-encodes it and puts it into that
 * style's templates.
 */
#include "yolt/core/share/send.hpp"

#include <set>

#include "yolt/core/share/chat.hpp"
#include "yolt/core/share/chat_links.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt::share {

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text
// isn't replaced again. The searched text must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// Works on bytes, so a character outside ASCII gives several escapes: U+2022 becomes %E2%80%A2 and
// a line break %0A.
std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

std::optional<SendDraft> send_links(const CallDocument& document, const qev::words::Words& words,
                                    std::string_view person, std::string_view link) {
  const auto match = parse_chat_link(link);
  if (!match) return std::nullopt;
  const std::string encoded = percent_encode(chat_text_for_style(document, words, match->style));
  SendDraft draft{std::string(person), {}, match->style};
  for (const std::string_view pattern : match->link->templates) {
    std::string filled(pattern);
    // Neither value can bring in a new placeholder: a handle has only letters, digits and
    // underscores, and braces in the text are already %7B and %7D.
    replace_all(filled, "{id}", match->handle);
    replace_all(filled, "{text}", encoded);
    draft.links.push_back(std::move(filled));
  }
  return draft;
}

std::vector<SendDraft> send_drafts(const CallDocument& document, const qev::words::Words& words) {
  std::vector<SendDraft> drafts;
  std::set<std::string, std::less<>> used;
  for (const auto& person : document.people) {
    // Two people with the same link give one draft, under the name that comes first.
    if (!person.link || !parse_chat_link(*person.link) || used.contains(*person.link)) continue;
    used.insert(*person.link);
    if (auto draft = send_links(document, words, person.name, *person.link)) drafts.push_back(std::move(*draft));
  }
  return drafts;
}

// The first row with a keyword inside the lowered name wins, so "Slack Beta" gives 2. Row 4 has no
// keywords and is the answer when none is found.
std::uint8_t chat_style_for_app(std::string_view app) {
  const std::string lower = unicode::lower_case(app);
  for (std::uint8_t index = 0; index < 4; ++index)
    for (const std::string_view keyword : chat_style(index).keywords)
      if (lower.find(keyword) != std::string::npos) return index;
  return 4;
}

ShareTargets share_targets(const Meeting& meeting, const CallDocument& document, const qev::words::Words& words) {
  ShareTargets targets;
  targets.targets = {{0, "Telegram"}, {1, "WhatsApp"}, {2, "Slack"}, {3, "Discord"}, {4, "Plain Text"}};
  targets.has_notes = meeting.status == MeetingStatus::ready && meeting.notes.has_value();
  // A failed meeting can still offer its transcript, while notes need a ready one. A list of turns
  // that is there but empty counts as no transcript.
  targets.has_transcript = (meeting.status == MeetingStatus::ready || meeting.status == MeetingStatus::failed) &&
                           meeting.turns && !meeting.turns->empty();
  targets.app_style = chat_style_for_app(meeting.app);
  targets.drafts = send_drafts(document, words);
  return targets;
}

}  // namespace yolt::share
