/*
 * Covers reading and writing the notes record of a meeting. Most JSON samples are wrapped into a
 * whole meeting and read twice, once from bytes and once from a parsed value, and the two readers
 * must agree except where a row gives a separate outcome for each. The writer is then checked on
 * notes that came from the byte reader, so reading and writing are tested as a pair. The last
 * tests call the list readers, the key lookup and the quote trimming directly, without a meeting
 * around them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "meeting_both.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/notes.hpp"

namespace yolt {
namespace {

using testing::meeting_with;
using testing::read_both;

// Notes with `members` and, for each required key they don't give, an
// empty value.
std::string notes_with(const std::string& members) {
  // With empty `members` this gives {"title":"T","summary":[],"decisions":[],"actions":[]}.
  std::string text = "{" + members;
  for (const char* key : {"title", "summary", "decisions", "actions"}) {
    // The search is for the quoted key with its colon right after it, at any depth of `members`. A
    // sample must therefore leave no space before the colon, and a nested key with one of these
    // four names would also keep the filler out.
    if (members.find(std::string("\"") + key + "\":") != std::string::npos) continue;
    // A length of 1 means only the opening brace is there, so the first member gets no comma
    // before it.
    if (text.size() > 1) text += ",";
    text += std::string("\"") + key + (std::string_view(key) == "title" ? "\":\"T\"" : "\":[]");
  }
  return text + "}";
}

TEST(Notes, ReaderRefusalsAndArrayForms) {
  // `bytes` is the outcome expected from the byte reader and `value` the one from the parsed
  // value: "ok" or the full error text.
  struct Case {
    std::string notes;
    const char* bytes;
    const char* value;  // nullptr: the same
  };
  // In the array form the order of elements matters. Notes, actions and name guesses take their
  // fields in alphabetical order, so [[],[],null,[],[],"T"] is actions, decisions, names,
  // sections, summary, title. An item is text, details, at, and may stop after the text. The
  // readers differ in two rows: a repeated key is refused only from bytes, and an item array that
  // is too long gets a different message from each.
  const Case cases[] = {
      {"null", "ok", nullptr},
      {notes_with(""), "ok", nullptr},
      {"{}", "missing field `actions`", nullptr},
      {R"({"actions":[],"decisions":[],"summary":[]})", "missing field `title`", nullptr},
      {R"({"actions":[],"decisions":[],"title":"T"})", "missing field `summary`", nullptr},
      {R"({"actions":[],"summary":[],"title":"T"})", "missing field `decisions`", nullptr},
      {R"({"title":null,"summary":[],"decisions":[],"actions":[]})", "invalid type: null, expected a string", nullptr},
      {notes_with(R"("sections":null)"), "invalid type: null, expected a sequence", nullptr},
      {notes_with(R"("names":null)"), "ok", nullptr},
      {R"({"title":"T","summary":[],"decisions":[],"actions":[],"title":"again"})", "duplicate field `title`", "ok"},
      {notes_with(R"("summary":["a",null])"), "invalid type: null, expected a string", nullptr},
      {notes_with(R"("unknown":{"deep":[[1]]})"), "ok", nullptr},
      // sections and items
      {notes_with(R"("sections":[{"items":[]}])"), "missing field `heading`", nullptr},
      {notes_with(R"("sections":[{"heading":"H"}])"), "missing field `items`", nullptr},
      {notes_with(R"("sections":[{"heading":"H","items":[{"details":[]}]}])"), "missing field `text`", nullptr},
      {notes_with(R"("sections":[{"heading":"H","items":[{"text":"t","details":null}]}])"),
       "invalid type: null, expected a sequence", nullptr},
      {notes_with(R"("sections":[{"heading":"H","items":[{"text":"t","at":"1:05"}]}])"),
       "invalid type: string \"1:05\", expected f64", nullptr},
      {notes_with(R"("sections":[["H",[]]])"), "ok", nullptr},
      {notes_with(R"("sections":[["H"]])"), "invalid length 1, expected struct Section with 2 elements", nullptr},
      {notes_with(R"("sections":[["H",[["t"],["t",["d"]],["t",[],7]]]])"), "ok", nullptr},
      {notes_with(R"("sections":[["H",[[]]]])"), "invalid length 0, expected struct Item with 3 elements", nullptr},
      {notes_with(R"("sections":[["H",[["t",[],1,2]]]])"), "trailing characters",
       "invalid length 4, expected fewer elements in array"},
      // actions
      {notes_with(R"("actions":[{"task":"x"}])"), "missing field `owner`", nullptr},
      {notes_with(R"("actions":[{"owner":"x"}])"), "missing field `task`", nullptr},
      {notes_with(R"("actions":[{"owner":"o","task":"t","done":"yes"}])"),
       "invalid type: string \"yes\", expected a boolean", nullptr},
      {notes_with(R"("actions":[{"owner":"o","task":"t","at":null,"deadline":null,"done":null,"x":1}])"), "ok",
       nullptr},
      {notes_with(R"("actions":[[null,null,null,"o","t"]])"), "ok", nullptr},
      {notes_with(R"("actions":[[null,null,null,"o"]])"), "invalid length 4, expected struct Action with 5 elements",
       nullptr},
      // name guesses
      {notes_with(R"("names":[{"evidence":"e"}])"), "missing field `speaker`", nullptr},
      {notes_with(R"("names":[{"speaker":"S"}])"), "missing field `evidence`", nullptr},
      {notes_with(R"("names":[["e",null]])"), "invalid length 2, expected struct NameGuess with 3 elements", nullptr},
      {notes_with(R"("names":[["e",null,"S"]])"), "ok", nullptr},
      // the record itself as an array
      {R"(["T",[],[],null,[],"x"])", "invalid type: string \"T\", expected a sequence", nullptr},
      {R"([[],[],null,[],[],"T"])", "ok", nullptr},
      {R"([[],[],null,[],[]])", "invalid length 5, expected struct Notes with 6 elements", nullptr},
      {R"("notes")", "invalid type: string \"notes\", expected struct Notes", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = read_both(meeting_with("\"notes\":" + c.notes));
    EXPECT_EQ(got.bytes, c.bytes) << c.notes;
    // A null `value` falls back to the text expected from bytes.
    EXPECT_EQ(got.value, c.value ? c.value : c.bytes) << c.notes;
    // The meetings are compared only when both reads gave one; a row such as the repeated title
    // has a result on one side alone.
    if (got.from_bytes && got.from_value) {
      EXPECT_EQ(*got.from_bytes, *got.from_value) << c.notes;
    }
  }
}

// Writes the notes into an empty object and prints just the "notes" member, so the expected texts
// need no meeting around them.
std::string written(const Notes& notes) {
  json::Value object = json::Value::object();
  put_notes(object, notes);
  return json::to_compact(object["notes"]);
}

TEST(Notes, WriterAndWhatReadsBack) {
  const auto got = read_both(meeting_with(
      "\"notes\":" + notes_with(R"("sections":[{"heading":"H","items":[{"text":"t","at":65,"details":[]}]}],)"
                                R"("actions":[{"owner":"o","task":"t","x":1}],"names":[])")));
  // Stops the test here on a failed read, because the next line dereferences the result.
  ASSERT_EQ(got.bytes, "ok");
  Notes notes = *got.from_bytes->notes;
  EXPECT_EQ(notes.sections[0].items[0].at, 65.0);
  // An empty list of names is not the same as no list: it is read as present and written back as
  // "names":[].
  EXPECT_EQ(notes.names, std::vector<NameGuess>());
  // The unknown member "x" is gone after the round trip, the empty "details" is left out, and the
  // time read from 65 is written as 65.0.
  EXPECT_EQ(written(notes),
            R"({"actions":[{"owner":"o","task":"t"}],"decisions":[],"names":[],)"
            R"("sections":[{"heading":"H","items":[{"at":65.0,"text":"t"}]}],"summary":[],"title":"T"})");

  // Ticked, with every optional value; the pretty form writes 65 as an integer.
  notes.actions[0].done = true;
  notes.actions[0].deadline = "Friday";
  notes.actions[0].at = 1.5;
  // With no list the "names" key disappears from the output. Cleared sections disappear too, while
  // empty decisions and summary are still written as [].
  notes.names = std::nullopt;
  notes.sections.clear();
  json::Value object = json::Value::object();
  put_notes(object, notes);
  EXPECT_EQ(json::to_compact(object["notes"]),
            R"({"actions":[{"at":1.5,"deadline":"Friday","done":true,"owner":"o","task":"t"}],)"
            R"("decisions":[],"summary":[],"title":"T"})");

  // A time that is not finite is written as null and reads back as absent.
  notes.actions[0].at = std::numeric_limits<double>::quiet_NaN();
  object = json::Value::object();
  put_notes(object, notes);
  auto back = notes_from_value(object["notes"]);
  // The result has two layers: the outer one says whether reading worked, the inner one holds the
  // notes.
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)->actions[0].at, std::nullopt);
}

TEST(Notes, ListReadersAndKeyLookup) {
  auto actions = actions_from_value(*json::parse_value(R"([{"owner":"o","task":"t","done":false}])"));
  ASSERT_TRUE(actions);
  EXPECT_EQ((*actions)[0].done, false);
  auto items = items_from_value(*json::parse_value(R"([["a",["b"],2]])"));
  ASSERT_TRUE(items);
  // The array ["a",["b"],2] fills text, details and time in that order.
  EXPECT_EQ((*items)[0], (Item{"a", {"b"}, 2.0}));
  // Null is refused as a list of sections but accepted as a list of name guesses, where it means
  // that there is none.
  EXPECT_FALSE(sections_from_value(json::Value(nullptr)));
  EXPECT_EQ(*name_guesses_from_value(json::Value(nullptr)), std::nullopt);
  auto reader = json::byte_reader(R"([{"heading":"h","items":[]}])");
  EXPECT_EQ(read_sections(*reader)->size(), 1u);

  // Indexes follow the alphabetical order of the fields. A key that is not found gives the number
  // of fields, 6 for notes and 5 for an action, and the match is exact: a capital or a trailing
  // space is enough to miss.
  EXPECT_EQ(notes_field_index("actions"), 0u);
  EXPECT_EQ(notes_field_index("title"), 5u);
  EXPECT_EQ(notes_field_index("Title"), 6u);
  EXPECT_EQ(action_field_index("at"), 0u);
  EXPECT_EQ(action_field_index("task"), 4u);
  EXPECT_EQ(action_field_index("owner "), 5u);
}

TEST(Notes, TrimQuotes) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  // Straight quotes and guillemets are cut from each end in any mix and need not pair up, so a
  // text made only of them becomes empty. Spaces are not cut: one in front protects the quote
  // behind it while the closing quote still goes. Curly quotes stay, as does an apostrophe inside
  // the text. The literals are split after \xAB because the "A" of "Ana" would otherwise be read
  // as part of the hex escape.
  const Case cases[] = {
      {"\"'Ana'\"", "Ana"},
      {"\xC2\xAB"
       "Ana\xC2\xBB",
       "Ana"},
      {"\"\xC2\xAB'Bo's\"\xC2\xBB", "Bo's"},
      {" \"Ana\"", " \"Ana"},
      {"\xE2\x80\x9C"
       "Ana\xE2\x80\x9D",
       "\xE2\x80\x9C"
       "Ana\xE2\x80\x9D"},
      {"\"'\xC2\xAB\xC2\xBB", ""},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_quotes(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace yolt
