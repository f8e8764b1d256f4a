/*
 * Turns notes written as loose Markdown into a Notes value. parse_notes_output removes think
 * blocks and an outer code fence, feeds the rest to a Parser line by line, and then calls finish,
 * which uses the parser up. Headings choose the current block, and the bullets after them become
 * items, decisions or actions, so the order of lines matters. Repeated details, decisions and
 * actions are dropped by key, the first one staying. A transcript, when given, serves to drop
 * piped actions whose quote it doesn't contain.
 */
#include "yolt/core/notes/v2/parse.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "notes/support.hpp"
#include "yolt/core/notes/text.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt::notes {
namespace {

using detail::trim_space;

// Entries must have the form that normalized_heading returns, in lower case and with Latin accents
// folded, or they can never match: "Décisions:" is looked up as "decisions".
constexpr std::array<std::string_view, 7> kDecisionHeadings = {"decision",   "decisions",      "decisoes", "decisioni",
                                                               "decisiones", "entscheidungen", "決定事項"};
constexpr std::array<std::string_view, 14> kActionHeadings = {
    "actions",         "taches",          "next step",        "next steps",       "follow ups",
    "follow-ups",      "action items",    "proximos pasos",   "prossimi passi",   "prochaine etape",
    "actions a mener", "proximas etapas", "nachste schritte", "prochaines etapes"};
// Compared as prefixes, so "No final decision on pricing" is covered too. These need the folded
// lower-case form as well.
constexpr std::array<std::string_view, 6> kNoDecision = {"no decision",        "none decided",    "no final decision",
                                                         "no formal decision", "aucune decision", "pas de decision"};

constexpr std::string_view kEveryone = "everyone";

bool contains(auto const& table, std::string_view text) {
  return std::find(table.begin(), table.end(), text) != table.end();
}

bool keeps_heading_edge(char32_t cp) { return detail::is_alphanumeric(cp) || unicode::is_white_space(cp); }

// The heading folded, in lower case and stripped at both ends of everything
// that is neither alphanumeric nor white space.
std::string normalized_heading(std::string_view heading) {
  const std::string lower = unicode::lower_case(fold_for_match(trim_space(heading)));
  const std::string_view n = detail::strip_ends(lower, [](char32_t cp) { return !keeps_heading_edge(cp); });
  return std::string(n);
}

// The content of a bullet line (trimmed), or none when the line is no bullet.
std::optional<std::string_view> bullet_content(std::string_view line) {
  const auto rest = [&](std::size_t prefix) { return trim_space(line.substr(prefix)); };
  // Tested before the plain dash, which would match these lines too and leave the box in the
  // content.
  if (line.size() >= 6 && (line.starts_with("- [ ] ") || line.starts_with("- [x] ") || line.starts_with("- [X] "))) {
    return rest(6);
  }
  if (line.size() > 1 && (line.starts_with("- ") || line.starts_with("* "))) return rest(2);
  // Each of these bullet characters takes three bytes in UTF-8, four with the space.
  if (line.size() >= 4 && (line.starts_with("\u2022 ") || line.starts_with("\u25E6 ") || line.starts_with("\u25AA "))) {
    return rest(4);
  }
  // Counting goes up to four digits so that a longer number can be told from a list number: "12)
  // Ship" is a bullet, "2025. Ship" is not.
  std::size_t digits = 0;
  while (digits < line.size() && digits < 4 && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits >= 1 && digits <= 3 && line.size() >= digits + 2 && (line[digits] == '.' || line[digits] == ')') &&
      line[digits + 1] == ' ') {
    return rest(digits + 2);
  }
  return std::nullopt;
}

// Nested means indented by at least two columns, with a tab counting as two. It needs the line
// before trimming.
bool is_nested(std::string_view raw) {
  unsigned indent = 0;
  for (char c : raw) {
    if (c == ' ') {
      indent += 1;
    } else if (c == '\t') {
      indent += 2;
    } else {
      break;
    }
    if (indent >= 2) return true;
  }
  return false;
}

bool says_nothing(std::string_view text) { return text.empty() || is_empty_marker(text); }

enum class Block { items, decisions, actions };

class Parser {
 public:
  explicit Parser(std::optional<std::string_view> transcript) : transcript_(transcript) {}

  // The trimmed line decides what kind of line this is, while the raw one is kept for its
  // indentation. The first "# " line with text gives the title and later ones are dropped. Second
  // and third level headings are treated alike.
  void line(std::string_view raw) {
    const std::string_view l = trim_space(raw);
    if (l.empty() || l == "---" || l == "***") return;
    if (l.starts_with("# ")) {
      if (notes_.title.empty()) notes_.title = std::string(strip_bold_wrap(l.substr(2)));
      return;
    }
    if (l.starts_with("## ")) return heading(l.substr(3));
    if (l.starts_with("### ")) return heading(l.substr(4));
    if (const auto content = bullet_content(l)) {
      if (content->empty()) return;
      switch (block_) {
        case Block::items: return item(*content, is_nested(raw));
        case Block::decisions: return decision(*content);
        case Block::actions: return action(*content);
      }
    }
    plain(l);
  }

  std::optional<Notes> finish() && {
    // Sections go first, because the summary is built from those that remain. Headings without
    // items therefore don't count as content, and a text of nothing else gives no notes.
    std::erase_if(notes_.sections, [](const Section& s) { return s.items.empty(); });
    notes_.summary = summary_from_sections(notes_.sections);
    if (notes_.title.empty() && notes_.summary.empty() && notes_.decisions.empty() && notes_.actions.empty()) {
      return std::nullopt;
    }
    return std::move(notes_);
  }

 private:
  void heading(std::string_view text) {
    const std::string_view h = strip_bold_wrap(text);
    if (h.empty()) return;
    const std::string n = normalized_heading(h);
    if (contains(kDecisionHeadings, n)) {
      block_ = Block::decisions;
    } else if (contains(kActionHeadings, n)) {
      block_ = Block::actions;
    } else {
      // detail_keys_ needs no clearing here: the new section has no items, so its first entry goes
      // through append_item even when nested.
      notes_.sections.push_back(Section{.heading = std::string(h), .items = {}});
      block_ = Block::items;
    }
  }

  Section& last_section() {
    // Items before the first heading get a section with an empty heading.
    if (notes_.sections.empty()) notes_.sections.emplace_back();
    return notes_.sections.back();
  }

  void append_item(TimedText entry) {
    last_section().items.push_back(Item{.text = std::move(entry.text), .details = {}, .at = entry.at});
    // The keys belong to the previous item; kept, they would suppress the same detail under this
    // one.
    detail_keys_.clear();
  }

  void item(std::string_view content, bool nested) {
    TimedText entry = split_item_time(content);
    if (says_nothing(entry.text)) return;
    Section& section = last_section();
    // A nested bullet with no item above it in its section becomes an item itself, so its text is
    // not lost.
    if (nested && !section.items.empty()) {
      Item& parent = section.items.back();
      // The parent takes over the first time found among its details, even from a detail that is
      // then dropped as a repeat.
      if (!parent.at) parent.at = entry.at;
      if (detail_keys_.insert(to_ascii_lower(entry.text)).second) parent.details.push_back(std::move(entry.text));
      return;
    }
    append_item(std::move(entry));
  }

  void decision(std::string_view content) {
    std::string text = split_item_time(content).text;
    if (says_nothing(text)) return;
    const std::string n = unicode::lower_case(fold_for_match(trim_space(text)));
    if (std::any_of(kNoDecision.begin(), kNoDecision.end(), [&](std::string_view p) { return n.starts_with(p); })) {
      return;
    }
    // The key is made before the text is moved away. "Ship Friday" followed by "ship friday"
    // leaves the first spelling.
    if (decision_keys_.insert(to_ascii_lower(text)).second) notes_.decisions.push_back(std::move(text));
  }

  void action(std::string_view content) {
    const TimedText entry = split_item_time(content);
    const std::string_view t = trim_space(entry.text);
    if (says_nothing(t)) return;

    Action a;
    a.at = entry.at;
    if (content.starts_with("[x] ") || content.starts_with("[X] ")) a.done = true;
    // Pipes are tested first, since a field may hold brackets of its own. Then come "[owner] -
    // task" and "task (owner)"; a text in neither form goes to everyone. The bracket helpers write
    // to the action only when they succeed, so a failed try leaves nothing behind.
    if (t.find('|') != std::string_view::npos) {
      if (!piped_action(t, a)) return;
    } else if (!bracket_owner(t, a) && !trailing_owner(t, a)) {
      a.owner = kEveryone;
      a.task = std::string(t);
    }

    // The key is built after the owner is settled. The same task for two owners stays twice; with
    // equal keys the first action keeps its deadline and time.
    if (action_keys_.insert(detail::action_key(a.owner, a.task)).second) notes_.actions.push_back(std::move(a));
  }

  // owner | task | deadline | quote; false when the action is dropped.
  bool piped_action(std::string_view t, Action& a) const {
    // The caller has seen a "|", so there are at least two fields and fields[1] exists. "Ana |
    // Send deck | Friday" gives owner, task and deadline.
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
      const std::size_t bar = t.find('|', start);
      fields.push_back(trim_space(t.substr(start, bar == std::string_view::npos ? t.npos : bar - start)));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    const std::string_view task = strip_bold_wrap(fields[1]);
    if (says_nothing(task)) return false;
    a.task = std::string(task);
    if (fields.size() >= 3) {
      const std::string_view deadline = strip_bold_wrap(fields[2]);
      if (!says_nothing(deadline)) a.deadline = std::string(deadline);
    }
    // A missing or blank quote keeps the action; a quote that the transcript doesn't bear out
    // drops it whole. Without a transcript the field is ignored.
    if (fields.size() >= 4 && transcript_) {
      const std::string_view quote = trim_quotes(trim_space(fields[3]));
      if (!says_nothing(quote) && !quote_in_transcript(quote, *transcript_)) return false;
    }
    // Bold comes off before the brackets, so "**[Ana]**" gives "Ana".
    const std::string_view owner = strip_bracket_wrap(strip_bold_wrap(fields[0]));
    a.owner = says_nothing(owner) ? std::string(kEveryone) : std::string(owner);
    return true;
  }

  // [owner] - task
  static bool bracket_owner(std::string_view t, Action& a) {
    if (!t.starts_with('[')) return false;
    const std::size_t close = t.find(']', 1);
    if (close == std::string_view::npos) return false;
    const std::string_view owner = trim_space(t.substr(1, close - 1));
    std::string_view task = trim_space(t.substr(close + 1));
    while (!task.empty() && (task.front() == ' ' || task.front() == '-' || task.front() == ':')) task.remove_prefix(1);
    task = trim_space(task);
    // An empty part means that this is not the owner form, and the caller goes on to the next one.
    if (owner.empty() || task.empty() || is_empty_marker(task)) return false;
    a.owner = std::string(owner);
    a.task = std::string(task);
    return true;
  }

  // task (owner)
  static bool trailing_owner(std::string_view t, Action& a) {
    if (!t.ends_with(')')) return false;
    // The last "(" counts, so "Send deck (v2) (Ana)" gives the owner "Ana" and the task "Send deck
    // (v2)".
    const std::size_t open = t.rfind('(');
    if (open == std::string_view::npos) return false;
    const std::string_view owner = strip_bracket_wrap(t.substr(open + 1, t.size() - 1 - (open + 1)));
    const std::string_view task = trim_space(t.substr(0, open));
    if (owner.empty() || task.empty() || is_empty_marker(task)) return false;
    a.owner = std::string(owner);
    a.task = std::string(task);
    return true;
  }

  void plain(std::string_view p) {
    // The first plain line serves as the title as long as nothing else has been found. Later ones
    // become items, or are ignored below a decision or action heading.
    if (notes_.title.empty() && notes_.sections.empty() && notes_.decisions.empty() && notes_.actions.empty()) {
      notes_.title = std::string(strip_bold_wrap(p));
      return;
    }
    if (block_ != Block::items) return;
    TimedText entry = split_item_time(p);
    if (entry.text.empty()) return;
    append_item(std::move(entry));
  }

  // A view: the transcript must outlive the parser.
  std::optional<std::string_view> transcript_;
  Notes notes_;
  Block block_ = Block::items;
  // ASCII-lower-case forms of what is held, so repeats cost one lookup.
  std::unordered_set<std::string> detail_keys_;  // of the last item of the last section
  std::unordered_set<std::string> decision_keys_;
  std::unordered_set<std::string> action_keys_;
};

}  // namespace

// Cuts out think blocks, also those that appear only once another is removed, and then takes off a
// code fence round the whole rest. "<th<think>x</think>ink>y</think>ok" gives "ok".
std::string strip_think_blocks(std::string_view text) {
  constexpr std::string_view open = "<think>";
  constexpr std::string_view close = "</think>";
  const std::string_view in = trim_space(text);
  std::string out;
  for (std::size_t i = 0;;) {
    // Removing a block joins the text around it, and an opening tag may
    // start in the last bytes kept and end in what follows.
    const std::size_t kept = std::min(out.size(), open.size() - 1);
    // Each side gives at most six bytes, one less than the tag, so a hit always spans the join. In
    // the example above, "<th" and "ink>y<" meet here.
    std::string probe = out.substr(out.size() - kept);
    probe.append(in.substr(i, open.size() - 1));
    if (const std::size_t hit = probe.find(open); hit != std::string::npos) {
      // Drops the start of the tag that was already copied to the output.
      out.resize(out.size() - kept + hit);
      const std::size_t c = in.find(close, i);  // the tag's tail in `in` holds no "<"
      // A block that is never closed swallows the rest of the text.
      if (c == std::string_view::npos) break;
      i = c + close.size();
      continue;
    }
    const std::size_t o = in.find(open, i);
    if (o == std::string_view::npos) {
      out.append(in.substr(i));
      break;
    }
    out.append(in.substr(i, o - i));
    const std::size_t c = in.find(close, o + open.size());
    if (c == std::string_view::npos) break;
    i = c + close.size();
  }

  std::string_view r = trim_space(out);
  if (r.starts_with("```")) {
    const std::size_t feed = r.find('\n', 3);
    // The rest of the opening fence line, such as a language name, goes with it. Without a line
    // feed only the backticks are removed.
    r.remove_prefix(feed == std::string_view::npos ? 3 : feed + 1);
    r = trim_space(r);
    if (r.ends_with("```")) r.remove_suffix(3);
    r = trim_space(r);
  }
  return std::string(r);
}

std::vector<std::string> summary_from_sections(const std::vector<Section>& sections) {
  std::vector<std::string> summary;
  for (const Section& section : sections) {
    for (const Item& item : section.items) {
      std::string s = strip_bold_markers(item.text);
      if (s.empty()) continue;
      // An item that ends in a colon says little alone, so its first detail is added: "Budget:"
      // with "cut by 10%" gives "Budget: cut by 10%".
      if (s.ends_with(':') && !item.details.empty()) {
        const std::string d = strip_bold_markers(item.details.front());
        if (!d.empty()) s += ' ' + d;
      }
      summary.push_back(std::move(s));
    }
  }
  return summary;
}

// Gives no notes when nothing is left after cleaning or when the parser found no content. Lines
// may end in a line feed with or without a carriage return, and the last one needs neither.
std::optional<Notes> parse_notes_output(std::string_view text, std::optional<std::string_view> transcript) {
  const std::string prepared = strip_think_blocks(text);
  if (prepared.empty()) return std::nullopt;
  Parser parser(transcript);
  const std::string_view all = prepared;
  for (std::size_t pos = 0; pos < all.size();) {
    const std::size_t feed = all.find('\n', pos);
    const bool fed = feed != std::string_view::npos;
    std::string_view raw = all.substr(pos, fed ? feed - pos : std::string_view::npos);
    if (fed && raw.ends_with('\r')) raw.remove_suffix(1);
    parser.line(raw);
    pos = fed ? feed + 1 : all.size();
  }
  return std::move(parser).finish();
}

}  // namespace yolt::notes
