/*
 * Reads, checks and writes the notes of a call. One set of templated readers serves both Reader
 * and ByteReader, and their Keep switch decides whether texts are stored or only checked. The
 * title-only read tries the yes-or-no steps in the quick namespace first and falls back on those
 * strict readers. Two writers, write_notes for text and put_notes for a value tree, leave out the
 * same unset fields. The key arrays tie the parts together: a key's index there is its case number
 * in the readers and the quick checks.
 */
#include "yolt/core/record/notes.hpp"

#include <array>
#include <type_traits>

#include "record/record_read.hpp"
#include "record/record_write.hpp"
#include "yolt/foundation/value_tree.hpp"

namespace yolt {
namespace {

using detail::into;
using detail::read_text_list;
using json::Reader;
using json::Result;

// The switches in read_notes_record and quick::notes go by these positions, and notes_field_index
// returns them: actions is 0 and title is 5. Moving a key means moving its case in both switches.
constexpr std::array<std::string_view, 6> kNotesKeys = {"actions",  "decisions", "names",
                                                        "sections", "summary",   "title"};
// names and sections can't be required: write_notes leaves out names when unset and sections when
// empty.
constexpr std::array<std::string_view, 4> kNotesRequired = {"actions", "decisions", "summary", "title"};
const json::RecordShape kNotesShape{"Notes", kNotesKeys, kNotesRequired, 0};

constexpr std::array<std::string_view, 2> kSectionKeys = {"heading", "items"};
// The key list serves as the required list too, so a section without items has to say so with an
// empty array.
const json::RecordShape kSectionShape{"Section", kSectionKeys, kSectionKeys, 0};

// Not in alphabetical order like the other key arrays: text is 0, details 1 and at 2, and the
// cases in read_item and quick::item follow that. The keys of a record may come in another order;
// write_notes puts at first.
constexpr std::array<std::string_view, 3> kItemKeys = {"text", "details", "at"};
constexpr std::array<std::string_view, 1> kItemRequired = {"text"};
const json::RecordShape kItemShape{"Item", kItemKeys, kItemRequired, 0b110};

constexpr std::array<std::string_view, 5> kActionKeys = {"at", "deadline", "done", "owner", "task"};
constexpr std::array<std::string_view, 2> kActionRequired = {"owner", "task"};
const json::RecordShape kActionShape{"Action", kActionKeys, kActionRequired, 0};

constexpr std::array<std::string_view, 3> kGuessKeys = {"evidence", "name", "speaker"};
constexpr std::array<std::string_view, 2> kGuessRequired = {"evidence", "speaker"};
const json::RecordShape kGuessShape{"NameGuess", kGuessKeys, kGuessRequired, 0};

template <class R>
Result<std::optional<double>> read_time(R& in) {
  return json::typed::read_optional(in, detail::f64);
}

// With `Keep` false the record's texts are checked by the same rules and
// not kept, nor the lists they make up: the same values are refused with the
// same messages, and no text is copied.
template <bool Keep, class R>
Result<void> text_into(std::string& field, R& in) {
  if constexpr (Keep) {
    return into(field, json::typed::read_string(in));
  } else {
    // Reading a view still runs the reader's checks on the string. Only an error gets out of this
    // branch; field stays as it was.
    auto text = json::typed::read_string_view(in);
    if (!text) return std::unexpected(std::move(text.error()));
    return {};
  }
}

template <bool Keep, class R>
Result<void> optional_text_into(std::optional<std::string>& field, R& in) {
  if constexpr (Keep) {
    return into(field, detail::read_opt_text(in));
  } else {
    auto text = json::typed::read_optional(in, [](R& value) { return json::typed::read_string_view(value); });
    if (!text) return std::unexpected(std::move(text.error()));
    return {};
  }
}

template <bool Keep, class R>
Result<void> text_list_into(std::vector<std::string>& field, R& in) {
  if constexpr (Keep) {
    return into(field, read_text_list(in));
  } else {
    return json::typed::read_array(in, [](R& text) -> Result<void> {
      // text_into needs a string to fill but doesn't touch it when Keep is false, so an empty one
      // will do.
      std::string unused;
      return text_into<false>(unused, text);
    });
  }
}

// The element reader returns a Result, and the list holds that Result's value type. The first
// refused element ends the read with its error. With Keep false each element is still read and
// checked, but the vector that comes back is empty.
template <bool Keep, class R, class F>
auto read_list(R& reader, F element) -> Result<std::vector<typename std::invoke_result_t<F&, R&>::value_type>> {
  std::vector<typename std::invoke_result_t<F&, R&>::value_type> list;
  auto r = json::typed::read_array(reader, [&](R& in) -> Result<void> {
    auto value = element(in);
    if (!value) return std::unexpected(std::move(value.error()));
    if constexpr (Keep) list.push_back(std::move(*value));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return list;
}

template <bool Keep, class R>
Result<Item> read_item(R& reader) {
  Item item;
  auto r = json::typed::read_record(reader, kItemShape, [&](std::size_t position, R& in) -> Result<void> {
    switch (position) {
      case 0: return text_into<Keep>(item.text, in);
      case 1: return text_list_into<Keep>(item.details, in);
      // The time is stored whatever Keep is; with Keep false it goes when read_list drops the
      // whole item.
      default: return into(item.at, read_time(in));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return item;
}

// Keep defaults to true so that read_items can call this with the reader alone.
template <bool Keep = true, class R>
Result<std::vector<Item>> read_item_list(R& reader) {
  return read_list<Keep>(reader, [](R& in) { return read_item<Keep>(in); });
}

template <bool Keep, class R>
Result<Section> read_section(R& reader) {
  Section section;
  auto r = json::typed::read_record(reader, kSectionShape, [&](std::size_t position, R& in) -> Result<void> {
    if (position == 0) return text_into<Keep>(section.heading, in);
    return into(section.items, read_item_list<Keep>(in));
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return section;
}

template <bool Keep, class R>
Result<Action> read_action(R& reader) {
  Action action;
  auto r = json::typed::read_record(reader, kActionShape, [&](std::size_t position, R& in) -> Result<void> {
    switch (position) {
      case 0: return into(action.at, read_time(in));
      case 1: return optional_text_into<Keep>(action.deadline, in);
      case 2: return into(action.done, json::typed::read_optional(in, detail::boolean));
      case 3: return text_into<Keep>(action.owner, in);
      default: return text_into<Keep>(action.task, in);
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return action;
}

template <bool Keep, class R>
Result<NameGuess> read_guess(R& reader) {
  NameGuess guess;
  auto r = json::typed::read_record(reader, kGuessShape, [&](std::size_t position, R& in) -> Result<void> {
    switch (position) {
      case 0: return text_into<Keep>(guess.evidence, in);
      case 1: return optional_text_into<Keep>(guess.name, in);
      default: return text_into<Keep>(guess.speaker, in);
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return guess;
}

template <bool Keep = true, class R>
Result<std::vector<Action>> read_action_list(R& reader) {
  return read_list<Keep>(reader, [](R& in) { return read_action<Keep>(in); });
}
template <bool Keep, class R>
Result<std::vector<Section>> read_section_list(R& reader) {
  return read_list<Keep>(reader, [](R& in) { return read_section<Keep>(in); });
}
template <bool Keep, class R>
Result<std::optional<std::vector<NameGuess>>> read_guess_list(R& reader) {
  // The two layers differ in meaning: null gives no list at all, an empty array gives a list with
  // nothing in it. write_notes keeps them apart too.
  return json::typed::read_optional(
      reader, [](R& in) { return read_list<Keep>(in, [](R& e) { return read_guess<Keep>(e); }); });
}

// With `Keep` false only the title is kept; everything else is checked.
template <bool Keep, class R>
Result<Notes> read_notes_record(R& reader) {
  Notes notes;
  auto r = json::typed::read_record(reader, kNotesShape, [&](std::size_t position, R& in) -> Result<void> {
    switch (position) {
      case 0: return into(notes.actions, read_action_list<Keep>(in));
      case 1: return text_list_into<Keep>(notes.decisions, in);
      case 2: {
        auto names = read_guess_list<Keep>(in);
        if (!names) return std::unexpected(std::move(names.error()));
        // With Keep false a names array of any length arrives here as a set but empty list.
        // Storing it would make the notes claim an empty list of guesses, so names stays unset.
        if constexpr (Keep) notes.names = std::move(*names);
        return {};
      }
      case 3: return into(notes.sections, read_section_list<Keep>(in));
      case 4: return text_list_into<Keep>(notes.summary, in);
      default: return into(notes.title, json::typed::read_string(in));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return notes;
}

// Runs a stream reader over a value tree, so a tree is held to the same rules as a parsed record.
// T comes from the function pointer, which is why the read functions passed in take a plain
// Reader&. The reader made here has to live until read returns.
template <class T>
Result<T> from_value(const json::Value& value, Result<T> (*read)(Reader&)) {
  auto reader = json::value_reader(value);
  return read(*reader);
}

// A key that isn't there gives keys.size(), one past the last position; quick::object tests for
// that, and callers of the field lookups get the same answer.
std::size_t index_of(std::span<const std::string_view> keys, std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  return keys.size();
}

// ---- The call list's check of the notes ----
// Over the bytes the listing checks the notes by quick steps that say only
// yes or no (ByteReader::quick_*), with no error built and no Result per
// token: objects of known keys each once, in any order, and values in the
// forms the strict readers above take. On any no the caller goes back to
// the notes' first byte and reads them by those strict readers, which give
// the refusal and its message; so notes taken here are notes the strict
// reader takes, with the same title.
namespace quick {

using json::ByteReader;

// A bit for each of `keys` that `required` names.
template <std::size_t N, std::size_t M>
constexpr unsigned needed(const std::array<std::string_view, N>& keys,
                          const std::array<std::string_view, M>& required) {
  // Bit p stands for keys[p]. For an action the required owner and task are at 3 and 4, so the
  // result is 8 + 16 = 24.
  unsigned bits = 0;
  for (std::string_view name : required) {
    for (std::size_t p = 0; p < N; ++p) {
      if (keys[p] == name) bits |= 1u << p;
    }
  }
  return bits;
}

// actions, decisions, summary and title are at 0, 1, 4 and 5, which makes 1 + 2 + 16 + 32 = 51.
constexpr unsigned kNotesNeeded = needed(kNotesKeys, kNotesRequired);
constexpr unsigned kActionNeeded = needed(kActionKeys, kActionRequired);
constexpr unsigned kItemNeeded = needed(kItemKeys, kItemRequired);
constexpr unsigned kSectionNeeded = needed(kSectionKeys, kSectionKeys);
constexpr unsigned kGuessNeeded = needed(kGuessKeys, kGuessRequired);

// Callables rather than functions, so that the lists and objects below
// take them inline.
constexpr auto text = [](ByteReader& in) { return in.quick_check_string(); };

constexpr auto number = [](ByteReader& in) {
  // quick_f64 wants somewhere to put a value; only its yes or no is used here.
  double unused = 0;
  return in.quick_f64<false>(unused);
};

const ByteReader::Literal kTrue = ByteReader::literal_of("true");
const ByteReader::Literal kFalse = ByteReader::literal_of("false");
const ByteReader::Literal kNull = ByteReader::literal_of("null");

constexpr auto boolean = [](ByteReader& in) {
  // The first byte picks the literal, and any other byte is a no. null is not taken here: optional
  // deals with it before calling this.
  if (in.quick_at('t')) return in.quick_literal(kTrue);
  return in.quick_at('f') && in.quick_literal(kFalse);
};

template <class F>
bool optional(ByteReader& in, F value) {
  // No string, number, boolean or array starts with n, so one byte is enough to choose between
  // null and the value.
  if (in.quick_at('n')) return in.quick_literal(kNull);
  return value(in);
}

// An array of values each taken by `element`.
template <class F>
bool list(ByteReader& in, F element) {
  if (!in.quick_enter('[')) return false;
  // An empty array has to be caught before the loop, which starts by demanding an element.
  if (in.quick_empty(']')) return true;
  for (;;) {
    if (!element(in)) return false;
    // Above 0 means another element follows, 0 that the array closed, and below 0 that neither was
    // found, which is a no.
    const int next = in.quick_after(']');
    if (next <= 0) return next == 0;
  }
}

// An object of `keys`, each at most once and those of `required` all
// there, each value taken by `member(position)`. An unknown key says no:
// the strict reader skips it.
template <std::size_t N, class F>
bool object(ByteReader& in, const std::array<std::string_view, N>& keys, unsigned required, F member) {
  // seen has one bit per key, so the shifts below need positions under 32.
  static_assert(N <= 32);
  if (!in.quick_enter('{')) return false;
  unsigned seen = 0;
  if (!in.quick_empty('}')) {
    // Writers put keys in order: the one after the last found is tried
    // first.
    std::size_t expected = 0;
    for (;;) {
      std::string_view key;
      if (!in.quick_key(key)) return false;
      // Take an action with keys at, owner, task. After at (0) the guess is deadline (1), which
      // fails, and index_of finds owner at 3; the next guess, 4, is task and hits without a
      // search. After the last key expected is N, and the bound check keeps it from indexing the
      // array.
      const std::size_t position = expected < N && keys[expected] == key ? expected : index_of(keys, key);
      // The test for an unknown key comes first, so the shift never sees position N. A key whose
      // bit is already set is a repeat and says no as well.
      if (position == N || (seen >> position & 1) != 0) return false;
      seen |= 1u << position;
      expected = position + 1;
      if (!member(position, in)) return false;
      const int next = in.quick_after('}');
      if (next < 0) return false;
      if (next == 0) break;
    }
  }
  // An empty object arrives here with seen at 0 and fails if any key is required. Extra optional
  // bits don't matter, as the mask drops them.
  return (seen & required) == required;
}

constexpr auto action = [](ByteReader& in) {
  return object(in, kActionKeys, kActionNeeded, [](std::size_t position, ByteReader& value) {
    switch (position) {
      case 0: return optional(value, number);
      case 1: return optional(value, text);
      case 2: return optional(value, boolean);
      default: return text(value);
    }
  });
};

constexpr auto item = [](ByteReader& in) {
  return object(in, kItemKeys, kItemNeeded, [](std::size_t position, ByteReader& value) {
    switch (position) {
      case 0: return text(value);
      // Only the time may be null in an item; a null details or text is a no here and goes to the
      // strict reader.
      case 1: return list(value, text);
      default: return optional(value, number);
    }
  });
};

constexpr auto section = [](ByteReader& in) {
  return object(in, kSectionKeys, kSectionNeeded, [](std::size_t position, ByteReader& value) {
    return position == 0 ? text(value) : list(value, item);
  });
};

constexpr auto guess = [](ByteReader& in) {
  return object(in, kGuessKeys, kGuessNeeded, [](std::size_t position, ByteReader& value) {
    return position == 1 ? optional(value, text) : text(value);
  });
};

// The notes object, its title into `title`, the rest checked.
bool notes(ByteReader& in, std::string& title) {
  return object(in, kNotesKeys, kNotesNeeded, [&](std::size_t position, ByteReader& value) {
    switch (position) {
      case 0: return list(value, action);
      case 2: return optional(value, [](ByteReader& names) { return list(names, guess); });
      case 3: return list(value, section);
      case 5: {
        std::string_view kept;
        if (!value.quick_string(kept)) return false;
        // The title is copied out at once, though a later member may still say no. The caller must
        // then ignore it, as read_optional_notes_title does.
        title.assign(kept);
        return true;
      }
      default: return list(value, quick::text);  // decisions, summary
    }
  });
}

}  // namespace quick

// Needs at to be inside text. length is set only on a yes, to the bytes the quote takes: 1 for the
// ASCII quotes, 2 for the angle ones.
bool is_quote(std::string_view text, std::size_t at, std::size_t& length) {
  const char c = text[at];
  if (c == '"' || c == '\'') {
    length = 1;
    return true;
  }
  // U+00AB and U+00BB: C2 AB, C2 BB.
  if (c == '\xC2' && at + 1 < text.size() && (text[at + 1] == '\xAB' || text[at + 1] == '\xBB')) {
    length = 2;
    return true;
  }
  return false;
}

// Needs a text that isn't empty, because it looks at the last byte straight away.
bool ends_with_quote(std::string_view text, std::size_t& length) {
  const char c = text.back();
  if (c == '"' || c == '\'') {
    length = 1;
    return true;
  }
  // The byte before has to be C2: the letter ë is C3 AB and ends in the same byte as a left angle
  // quote, so going by the last byte alone would cut it in half.
  if (text.size() >= 2 && text[text.size() - 2] == '\xC2' && (c == '\xAB' || c == '\xBB')) {
    length = 2;
    return true;
  }
  return false;
}

}  // namespace

namespace detail {

template <class R>
Result<std::optional<Notes>> read_optional_notes(R& reader) {
  return json::typed::read_optional(reader, [](R& in) { return read_notes_record<true>(in); });
}

template <class R>
Result<std::optional<Notes>> read_optional_notes_title(R& reader) {
  // Only ByteReader has the quick steps and the mark to go back to; with another reader this block
  // isn't compiled.
  if constexpr (std::is_same_v<R, json::ByteReader>) {
    const auto mark = reader.mark();
    Notes notes;
    if (quick::notes(reader, notes.title)) return std::optional<Notes>(std::move(notes));
    // The quick steps have moved the reader on by now, so without this the strict read would start
    // in the middle of the notes. Notes that are null also come this way, since quick::notes wants
    // an object, and the strict read turns them into nullopt.
    reader.rewind(mark);
  }
  return json::typed::read_optional(reader, [](R& in) { return read_notes_record<false>(in); });
}

// The templates are defined in this source file, so other files can link only to the versions
// named here. A new reader type needs its own line.
template Result<std::optional<Notes>> read_optional_notes(Reader&);
template Result<std::optional<Notes>> read_optional_notes(json::ByteReader&);
template Result<std::optional<Notes>> read_optional_notes_title(json::ByteReader&);

// Keys go out in the order of these calls, alphabetical within each object. What is left out here
// must stay optional in the readers, or a saved record could not be read back.
void write_notes(json::PrettyWriter& out, const Notes& notes) {
  auto at = [&](const std::optional<double>& seconds) {
    if (!seconds) return;
    out.key("at");
    out.number(*seconds);
  };
  out.begin_object();

  out.key("actions");
  out.begin_array();
  for (const Action& action : notes.actions) {
    out.element();
    out.begin_object();
    at(action.at);
    if (action.deadline) {
      out.key("deadline");
      out.text(*action.deadline);
    }
    // A done of false is written, so it stays distinct from an action that was never ticked.
    if (action.done) {
      out.key("done");
      out.boolean(*action.done);
    }
    out.key("owner");
    out.text(action.owner);
    out.key("task");
    out.text(action.task);
    out.end_object();
  }
  out.end_array();

  out.key("decisions");
  write_text_list(out, notes.decisions);

  // A list that is set but empty is still written, as an empty array, and so reads back as set.
  if (notes.names) {
    out.key("names");
    out.begin_array();
    for (const NameGuess& guess : *notes.names) {
      out.element();
      out.begin_object();
      out.key("evidence");
      out.text(guess.evidence);
      if (guess.name) {
        out.key("name");
        out.text(*guess.name);
      }
      out.key("speaker");
      out.text(guess.speaker);
      out.end_object();
    }
    out.end_array();
  }

  // Sections are a plain vector with no unset state, so leaving out an empty one loses nothing: a
  // missing key reads back as empty.
  if (!notes.sections.empty()) {
    out.key("sections");
    out.begin_array();
    for (const Section& section : notes.sections) {
      out.element();
      out.begin_object();
      out.key("heading");
      out.text(section.heading);
      out.key("items");
      out.begin_array();
      for (const Item& item : section.items) {
        out.element();
        out.begin_object();
        at(item.at);
        if (!item.details.empty()) {
          out.key("details");
          write_text_list(out, item.details);
        }
        out.key("text");
        out.text(item.text);
        out.end_object();
      }
      out.end_array();
      out.end_object();
    }
    out.end_array();
  }

  out.key("summary");
  write_text_list(out, notes.summary);
  out.key("title");
  out.text(notes.title);
  out.end_object();
}

}  // namespace detail

// These named functions fix the reader type to Reader, which gives from_value something it can
// take the address of.
Result<std::optional<Notes>> read_notes(Reader& reader) { return detail::read_optional_notes(reader); }
Result<std::vector<Action>> read_actions(Reader& reader) { return read_action_list(reader); }
Result<std::vector<Section>> read_sections(Reader& reader) { return read_section_list<true>(reader); }
Result<std::vector<Item>> read_items(Reader& reader) { return read_item_list(reader); }
Result<std::optional<std::vector<NameGuess>>> read_name_guesses(Reader& reader) {
  return read_guess_list<true>(reader);
}

Result<std::optional<Notes>> notes_from_value(const json::Value& value) { return from_value(value, read_notes); }
Result<std::vector<Action>> actions_from_value(const json::Value& value) { return from_value(value, read_actions); }
Result<std::vector<Section>> sections_from_value(const json::Value& value) { return from_value(value, read_sections); }
Result<std::vector<Item>> items_from_value(const json::Value& value) { return from_value(value, read_items); }
Result<std::optional<std::vector<NameGuess>>> name_guesses_from_value(const json::Value& value) {
  return from_value(value, read_name_guesses);
}

// Both lookups return the position in the key array, and its size for an unknown key: 6 for notes,
// 5 for an action.
std::size_t notes_field_index(std::string_view key) { return index_of(kNotesKeys, key); }
std::size_t action_field_index(std::string_view key) { return index_of(kActionKeys, key); }

// Builds as a value tree what write_notes writes as text, with the same rules for what is left
// out: unset times, deadlines, done values and names, and empty sections and details. A field
// added to one has to be added to the other, and to the strict and quick readers.
void put_notes(json::Value& object, const Notes& notes) {
  json::Value n = json::Value::object();

  json::Value actions = json::Value::array();
  for (const Action& action : notes.actions) {
    json::Value a = json::Value::object();
    if (action.at) put_at(a, *action.at);
    if (action.deadline) put_text(a, "deadline", *action.deadline);
    if (action.done) put_opt_bool(a, "done", *action.done);
    put_text(a, "owner", action.owner);
    put_text(a, "task", action.task);
    actions.push_back(std::move(a));
  }
  n["actions"] = std::move(actions);

  put_text_list(n, "decisions", notes.decisions);

  if (notes.names) {
    json::Value names = json::Value::array();
    for (const NameGuess& guess : *notes.names) {
      json::Value g = json::Value::object();
      put_text(g, "evidence", guess.evidence);
      if (guess.name) put_text(g, "name", *guess.name);
      put_text(g, "speaker", guess.speaker);
      names.push_back(std::move(g));
    }
    n["names"] = std::move(names);
  }

  if (!notes.sections.empty()) {
    json::Value sections = json::Value::array();
    for (const Section& section : notes.sections) {
      json::Value s = json::Value::object();
      put_text(s, "heading", section.heading);
      json::Value items = json::Value::array();
      for (const Item& item : section.items) {
        json::Value i = json::Value::object();
        put_text(i, "text", item.text);
        if (!item.details.empty()) put_text_list(i, "details", item.details);
        if (item.at) put_at(i, *item.at);
        items.push_back(std::move(i));
      }
      s["items"] = std::move(items);
      sections.push_back(std::move(s));
    }
    n["sections"] = std::move(sections);
  }

  put_text_list(n, "summary", notes.summary);
  put_text(n, "title", notes.title);
  object["notes"] = std::move(n);
}

// Takes off every quote at either end, whether or not they pair up, and leaves those inside alone.
// With a straight quote and an angle quote on each side of Hi, begin goes 0, 1, 3, then 1 and 2
// bytes come off the end, leaving Hi. The result is a view of the caller's bytes and lasts no
// longer than they do.
std::string_view trim_quotes(std::string_view text) {
  std::size_t length = 0;
  std::size_t begin = 0;
  while (begin < text.size() && is_quote(text, begin, length)) begin += length;
  // The front is cut first, so a text of nothing but quotes is empty by now and the loop below
  // stops before ends_with_quote would look at a last byte.
  text.remove_prefix(begin);
  while (!text.empty() && ends_with_quote(text, length)) text.remove_suffix(length);
  return text;
}

}  // namespace yolt
