/*
 * Builds the text of a person's card in two stages: localize_person_card turns PersonCardData into
 * a PersonCard of finished strings, and person_card_json writes that card out. Sentences with
 * placeholders pass through an argument list first: person_text_args and seen_text pick typed
 * values for a key, and localize_with_args formats them and fills the sentence. The English text
 * is itself the lookup key, so the keys compared here must match the ones the data carries,
 * character for character. localize_person_card leaves send_at and hour12 as PersonCard starts
 * them, while person_card_json writes whatever they then hold.
 */
#include "yolt/core/memory/person_card_text.hpp"

#include <algorithm>
#include <limits>

#include "yolt/foundation/json_members.hpp"
#include "yolt/foundation/json_write.hpp"

namespace yolt {
namespace {

using qev::words::localize;
using qev::words::TextArg;
using qev::words::Words;

// Keeps the raw time and only marks how it is to be shown. The formatting waits for
// localize_with_args, so argument lists can be built without any formatters at hand.
CardTextArg short_date(double at) { return {CardTextArg::ShortDate{at}}; }
CardTextArg text_arg(std::string text) { return {std::move(text)}; }

// Counts of calls and actions; the filler's integers are signed.
TextArg count_arg(std::uint64_t count) {
  // A count above 9223372036854775807 is held at that value, since a plain cast would turn it into
  // a negative number. The min is taken while both sides are unsigned, before the cast.
  constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return TextArg(static_cast<std::int64_t>(std::min(count, top)));
}

std::string local(const Words& words, std::string_view key) { return localize(words, key); }
std::string local(const Words& words, std::string_view key, std::string_view arg) {
  return localize(words, key, {TextArg(arg)});
}

// ---- JSON -------------------------------------------------------------------

using json::write_list;

// Passed as it stands to write_list by person_card_json, so its signature has to stay item first,
// output second.
void write_link(const PersonCardLink& link, std::string& out) {
  json::Members m(out);
  m.text("kind", link_kind_text(link.kind));
  m.text("label", link.label);
  m.text("handle", link.handle);
  m.text("url", link.url);
  m.text("seen", link.seen);
  m.text("copy", link.copy);
  m.text("remove_title", link.remove_title);
  m.text("remove_message", link.remove_message);
  m.optional_text("send", link.send);
  m.close();
}

void write_group(const ToDoGroup& group, std::string& out) {
  json::Members m(out);
  m.text("title", group.title);
  m.value("steps", [&](std::string& o) {
    write_list(group.steps, o, [](const ToDoStep& step, std::string& s) {
      json::Members sm(s);
      sm.text("text", step.text);
      sm.text("call", step.call);
      sm.text("from", step.from);
      sm.close();
    });
  });
  m.optional_text("more", group.more);
  m.close();
}

void write_together(const PersonCardTogether& together, std::string& out) {
  json::Members m(out);
  m.value("lines", [&](std::string& o) {
    write_list(together.lines, o, [](const std::string& line, std::string& s) { json::write_compact_string(line, s); });
  });
  m.value("calls", [&](std::string& o) {
    write_list(together.calls, o, [](const PersonCardCall& call, std::string& s) {
      json::Members cm(s);
      cm.text("id", call.id);
      cm.text("title", call.title);
      cm.text("day", call.day);
      cm.close();
    });
  });
  // Both groups go through write_group, so "theirs" and "yours" have the same members and a reader
  // can treat them alike.
  m.value("theirs", [&](std::string& o) { write_group(together.theirs, o); });
  m.value("yours", [&](std::string& o) { write_group(together.yours, o); });
  m.close();
}

void write_actions(const PersonCardActions& a, std::string& out) {
  json::Members m(out);
  m.text("rename", a.rename);
  m.text("rename_title", a.rename_title);
  m.text("name", a.name);
  m.text("save", a.save);
  m.text("every_call", a.every_call);
  // Set only when agents are on, which is why it is the one optional member among the actions.
  m.optional_text("agents", a.agents);
  m.text("forget", a.forget);
  m.text("forget_title", a.forget_title);
  m.text("forget_message", a.forget_message);
  m.text("forget_button", a.forget_button);
  m.close();
}

// The card's plain words: JSON key, English source text, member.
struct WordRow {
  // The key is the JSON name, while the English text is what the translation is looked up by.
  // Rewording the English therefore changes the lookup, but not the JSON.
  std::string_view key;
  std::string_view english;
  std::string PersonCardWords::*member;
};
// localize_person_card and write_words both walk this table, so a new row is translated and
// written without further code. "remove_link" and "remove" differ in their English only by the
// ellipsis, which makes them two separate lookups.
constexpr WordRow kWordRows[] = {
    {"links", "Links", &PersonCardWords::links},
    {"together", "Together", &PersonCardWords::together},
    {"to_do", "To Do", &PersonCardWords::to_do},
    {"open", "Open", &PersonCardWords::open},
    {"copy", "Copy", &PersonCardWords::copy},
    {"close", "Close", &PersonCardWords::close},
    {"more", "More", &PersonCardWords::more},
    {"cancel", "Cancel", &PersonCardWords::cancel},
    {"remove_link", "Remove Link\u2026", &PersonCardWords::remove_link},
    {"remove", "Remove Link", &PersonCardWords::remove},
};

void write_words(const PersonCardWords& w, std::string& out) {
  json::Members m(out);
  for (const WordRow& row : kWordRows) m.text(row.key, w.*row.member);
  m.close();
}

}  // namespace

// Chooses arguments by key, because a request may carry a count or date its sentence has no place
// for. The order follows the placeholders: "%@ calls, the last on %@" with a count of 12 and a
// date gives 12 first, then the short date. That key needs both values, as arguments are matched
// by position alone. An unlisted key gives an empty list.
std::vector<CardTextArg> person_text_args(const TextRequest& request) {
  std::vector<CardTextArg> args;
  const std::string_view key = request.key;
  if (request.count && (key == "%@ calls with them are left out of memory" || key == "And %@ left out of memory" ||
                        key == "%@ calls, the last on %@")) {
    args.push_back({*request.count});
  }
  // The date goes in after the count, to land in the second placeholder. "Last call %@" is the one
  // sentence here that shows the time of day as well.
  if (request.date) {
    if (key == "1 call, on %@" || key == "%@ calls, the last on %@") {
      args.push_back(short_date(*request.date));
    } else if (key == "Last call %@") {
      args.push_back({CardTextArg::DateAndTime{*request.date}});
    }
  }
  return args;
}

// Resolves each typed argument to a TextArg in the order given, then fills the sentence once.
// Counts stay numbers up to the fill, whereas dates become text here through the caller's
// formatters.
std::string localize_with_args(const Words& words, std::string_view key, std::span<const CardTextArg> args,
                               const CardFormatters& formatters) {
  std::vector<TextArg> filled;
  filled.reserve(args.size());
  for (const CardTextArg& arg : args) {
    if (const auto* text = std::get_if<std::string>(&arg.value)) {
      filled.emplace_back(*text);
    } else if (const auto* number = std::get_if<std::uint64_t>(&arg.value)) {
      filled.push_back(count_arg(*number));
    } else if (const auto* day = std::get_if<CardTextArg::ShortDate>(&arg.value)) {
      filled.emplace_back(formatters.short_date_text(day->at));
    } else {
      // The last branch takes whatever the three tests above did not match as a DateAndTime. A
      // further alternative in the variant needs its own branch, because std::get throws when the
      // value holds another type.
      filled.emplace_back(formatters.date_time_text(std::get<CardTextArg::DateAndTime>(arg.value).at));
    }
  }
  return localize(words, key, filled);
}

// Gives the arguments for a link's seen_key, with the app before the date as the sentence has
// them. An app or date that is not set is left out of the list, so a two-placeholder key relies on
// the link having both. A key that is not listed gets no arguments.
std::vector<CardTextArg> seen_text(const CardLink& link) {
  std::vector<CardTextArg> args;
  const std::string_view key = link.seen_key;
  if (key == "Seen in a %@ call on %@" || key == "Seen in a %@ call") {
    if (link.seen_app) args.push_back(text_arg(*link.seen_app));
    if (key == "Seen in a %@ call on %@" && link.seen) args.push_back(short_date(*link.seen));
  } else if (key == "Seen in a call on %@" || key == "In a calendar invitation on %@") {
    if (link.seen) args.push_back(short_date(*link.seen));
  }
  return args;
}

// Builds one to-do group from the actions given plus the number left out. With a title "Budget"
// and a date text "3 May", a step's last part reads "Budget · 3 May". A `more` of 3 fills "And %@
// more", while 0 leaves the member unset so that no such line is written.
ToDoGroup and_more_text(const Words& words, const std::function<std::string(double)>& short_date_text,
                        std::string_view title_key, std::span<const PersonAction> actions, std::uint64_t more) {
  ToDoGroup group;
  group.title = local(words, title_key);
  for (const PersonAction& action : actions) {
    // The joining is the card's own, in every language.
    group.steps.push_back({action.text, action.meeting, action.title + " \u00b7 " + short_date_text(action.started)});
  }
  if (more != 0) {
    group.more = localize(words, "And %@ more", {count_arg(more)});
  }
  return group;
}

PersonCard localize_person_card(const Words& words, const PersonCardData& data, bool agents_on,
                                std::optional<std::string_view> send_title, const CardFormatters& formatters) {
  // Sending needs both a call to send and its title. This one flag controls the links' send button
  // and the help line below, so neither appears without the conditions of the other.
  const bool sending = data.send_call && send_title;
  PersonCard card;
  card.id = data.id;
  card.name = data.name;
  card.voice_known = data.voice_known;
  card.voice = local(words, data.voice_known ? "Yolt knows their voice" : "Yolt doesn't know their voice yet");
  // The notice depends on the agents setting too: with agents off, a person kept from them gets no
  // notice, and further down no action to change it.
  if (data.agents_out && agents_on) {
    card.agents_out = local(words, "Not for agents: calls with them never reach an agent.");
  }
  for (const CardLink& link : data.links) {
    PersonCardLink shown;
    shown.kind = link.kind;
    // Only these two labels are words to translate. Any other label is shown as stored, so a name
    // is not looked up as if it were a sentence.
    shown.label = link.label == "Email" || link.label == "Link" ? local(words, link.label) : link.label;
    shown.handle = link.handle;
    shown.url = link.url;
    // The same seen_key selects the sentence and its arguments, which keeps the number of values
    // in step with the placeholders.
    shown.seen = localize_with_args(words, link.seen_key, seen_text(link), formatters);
    shown.copy = link.copy;
    shown.remove_title = local(words, "Remove %@?", link.handle);
    shown.remove_message = local(words, "Yolt forgets this link for %@, in every call.", data.name);
    // A link offers sending only if it is sendable itself as well; otherwise `send` stays unset.
    if (sending && link.sendable) shown.send = local(words, "Send Notes");
    card.links.push_back(std::move(shown));
  }
  // Tested after the loop, on the links actually added, so the card has either links or this
  // explanation, not both.
  if (card.links.empty()) {
    card.no_links =
        local(words, "No link yet. Yolt keeps the profile a call app shows, and the address of a calendar invitation.");
  }
  // Without shared history the card's `together` stays unset. With it, the whole block is built
  // first and moved into the card at the end.
  if (data.together) {
    const Together& together = *data.together;
    PersonCardTogether shown;
    for (const TextRequest& line : together.lines) {
      shown.lines.push_back(localize_with_args(words, line.key, person_text_args(line), formatters));
    }
    for (const PersonCall& call : together.calls) {
      shown.calls.push_back({call.id, call.title, formatters.date_time_text(call.started)});
    }
    shown.theirs =
        and_more_text(words, formatters.short_date_text, "They said they would", together.theirs, together.theirs_more);
    shown.yours =
        and_more_text(words, formatters.short_date_text, "You said you would", together.mine, together.mine_more);
    card.together = std::move(shown);
  }
  // `sending` already implies that send_title holds a value, which makes the dereference valid.
  if (sending) card.send_help = local(words, "The notes of %@, ready in the chat", *send_title);

  PersonCardActions& a = card.actions;
  a.rename = local(words, "Rename\u2026");
  a.rename_title = local(words, "Rename %@", data.name);
  a.name = local(words, "Name");
  a.save = local(words, "Save");
  a.every_call = local(words, "In every call with them.");
  // The label names the change the action would make, not the present state: a person kept from
  // agents gets "Let Agents Read It", others get "Not for Agents". With agents off there is no
  // such action.
  if (agents_on) a.agents = local(words, data.agents_out ? "Let Agents Read It" : "Not for Agents");
  a.forget = local(words, "Forget\u2026");
  a.forget_title = local(words, "Forget %@?", data.name);
  a.forget_message = local(words,
                           "Their voice and name leave Yolt. Their words stay in the transcripts of past calls: "
                           "delete those calls to remove them.");
  a.forget_button = local(words, "Forget");

  for (const WordRow& row : kWordRows) card.words.*row.member = local(words, row.english);
  return card;
}

// Writes the finished card without translating or formatting anything, so wording is decided
// before this call. The optional writers handle members that may be unset, and the nested
// callbacks append their objects to the string they are handed.
std::string person_card_json(const PersonCard& card) {
  std::string out;
  json::Members m(out);
  m.text("id", card.id);
  m.text("name", card.name);
  m.boolean("voice_known", card.voice_known);
  m.text("voice", card.voice);
  m.optional_text("agents_out", card.agents_out);
  m.value("links", [&](std::string& o) { write_list(card.links, o, write_link); });
  m.optional_text("no_links", card.no_links);
  m.optional_value("together", card.together, write_together);
  m.value("actions", [&](std::string& o) { write_actions(card.actions, o); });
  m.optional_text("send_help", card.send_help);
  m.optional_number("send_at", card.send_at);
  m.value("words", [&](std::string& o) { write_words(card.words, o); });
  m.boolean("hour12", card.hour12);
  m.close();
  return out;
}

}  // namespace yolt
