// The call list checks a call's notes by quick steps over the bytes and
// gives way to the strict reader for anything they do not take: every
// one-byte change of a small call's notes is refused with the strict
// reader's message or read with the strict reader's title.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "yolt/core/record/meeting.hpp"

namespace yolt {
namespace {

std::string outcome(const json::Result<Meeting>& read) { return read ? "ok" : read.error().message; }

// The strict reading through the Reader interface, kept as the call list
// keeps a call: no turns, and of the notes the title alone.
json::Result<Meeting> strictly_listed(const std::string& text) {
  auto reader = json::byte_reader(text);
  auto read = read_meeting(*reader);
  if (!read) return read;
  if (auto f = json::finish(*reader); !f) return std::unexpected(f.error());
  read->turns.reset();
  if (read->notes) {
    Notes titled;
    titled.title = read->notes->title;
    read->notes = std::move(titled);
  }
  return read;
}

// Notes in the writer's layout with every part the reader knows, and a few
// forms it does not write but reads: nulls for the optional values, an
// exponent, a name guess without a name, an empty list, an escape.
constexpr std::string_view kCall = R"({
  "app" : "a",
  "id" : "i",
  "notes" : {
    "actions" : [
      {
        "at" : 12.5,
        "deadline" : "Friday",
        "done" : true,
        "owner" : "Me",
        "task" : "send the numbers"
      },
      {
        "at" : null,
        "deadline" : null,
        "done" : false,
        "owner" : "Speaker 1",
        "task" : "review"
      }
    ],
    "decisions" : [
      "ship it",
      "caf\u00e9"
    ],
    "names" : [
      {
        "evidence" : "said so",
        "name" : "Ana",
        "speaker" : "Speaker 1"
      },
      {
        "evidence" : "",
        "speaker" : "Speaker 2"
      }
    ],
    "sections" : [
      {
        "heading" : "Plan",
        "items" : [
          {
            "at" : 3e1,
            "details" : [
              "first",
              "second"
            ],
            "text" : "the plan"
          },
          {
            "text" : "bare"
          }
        ]
      },
      {
        "heading" : "Empty",
        "items" : []
      }
    ],
    "summary" : [
      "we met"
    ],
    "title" : "Weekly \"sync\""
  },
  "startedAt" : "2024-05-01T09:30:00Z",
  "status" : "ready"
})";

TEST(NotesCheck, EveryOneByteChangeOfTheNotesIsListedAsTheStrictReaderReadsIt) {
  const std::string base(kCall);
  const auto listed = parse_meeting_for_listing(base);
  ASSERT_EQ(outcome(listed), "ok");
  ASSERT_TRUE(listed->notes);
  EXPECT_EQ(listed->notes->title, "Weekly \"sync\"");
  EXPECT_EQ(*listed, *strictly_listed(base));

  // Each byte replaced by a few others, and deleted.
  constexpr std::string_view kBytes[] = {"", " ", "\"", "\\", ",", "}", "]", "{", "[", ":", "0", "n", "\xff"};
  const std::size_t from = kCall.find("\"notes\"");
  const std::size_t to = kCall.find("\"startedAt\"");
  int accepted = 0;
  for (std::size_t at = from; at < to; ++at) {
    for (std::string_view replacement : kBytes) {
      std::string text = base;
      text.replace(at, 1, replacement);
      SCOPED_TRACE(fmt::format("at {} {:?}", at, replacement));
      const auto quick = parse_meeting_for_listing(text);
      const auto strict = strictly_listed(text);
      ASSERT_EQ(outcome(quick), outcome(strict));
      if (quick) {
        EXPECT_EQ(*quick, *strict);
        ++accepted;
      }
    }
  }
  // Space for space, digit for digit, a deleted space and the like still
  // read.
  EXPECT_GT(accepted, 300);
}

// Notes that no one-byte change of the call above makes: keys missing,
// repeated, unknown or escaped, values of the wrong kind, records as
// arrays.
TEST(NotesCheck, NotesOffTheUsualFormAreListedAsTheStrictReaderReadsThem) {
  constexpr std::string_view kNotes[] = {
      R"({"actions":[],"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"summary":[]})",
      R"({"actions":[],"decisions":[],"title":"t"})",
      R"({"actions":[],"summary":[],"title":"t"})",
      R"({"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"summary":[],"title":"t","title":"u"})",
      R"({"actions":[],"actions":[],"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"summary":[],"title":"t","zz":1})",
      R"({"actions":[],"decisions":[],"summary":[],"ti\u0074le":"t"})",
      R"({"actions":[],"decisions":[],"summary":[],"title":"t\u00e9\ud83d\ude00"})",
      R"({"title":"t","summary":["a"],"decisions":["b"],"actions":[{"task":"x","owner":"y"}]})",
      R"({"actions":[{"owner":"y"}],"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[{"task":"x"}],"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[{"owner":"y","task":"x","task":"z"}],"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[{"owner":"y","task":"x","done":1}],"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[{"owner":"y","task":"x","at":"1"}],"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[{"owner":"y","task":"x","at":1e400}],"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[{"owner":"y","task":"x","at":-0.0}],"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[{"owner":null,"task":"x"}],"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[[1,"d",true,"y","x"]],"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":null,"decisions":[],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[null],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"summary":[],"title":null})",
      R"({"actions":[],"decisions":[],"names":null,"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"names":[{"evidence":"e"}],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"names":[{"speaker":"s"}],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"names":[{"evidence":"e","speaker":"s","name":1}],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"sections":null,"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"sections":[{"heading":"h"}],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"sections":[{"items":[]}],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"sections":[{"heading":"h","items":[{}]}],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"sections":[{"heading":"h","items":[{"text":"x","details":null}]}],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"sections":[{"heading":"h","items":[{"text":"x","at":null,"details":["d"]}]}],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"sections":[["h",[["x"]]]],"summary":[],"title":"t"})",
      R"({"actions":[],"decisions":[],"summary":[],"title":"t",})",
      R"({"actions":[],"decisions":[],"summary":[,],"title":"t"})",
      R"({"actions":[],"decisions":[],"summary":["a",],"title":"t"})",
      R"({"actions":[],"decisions":[],"summary":[],"title":"t\x"})",
      R"({"actions":[],"decisions":[],"summary":[],"title":"t)"
      "\xff"
      R"("})",
      R"({"actions":[],"decisions":[],"summary":["\x"],"title":"t"})",
      R"({"actions":[],"decisions":[],"summary":["a\u12"],"title":"t"})",
      R"({"actions":[],"decisions":[],"summary":[],"title":"t"}x)",
      R"({"actions":[],"decisions":[],"summary":[],"title":"t")",
      R"(["actions"])",
      R"([[],[],null,[],[],"t"])",
      R"(null)",
      R"(nul)",
      R"(1)",
  };
  for (std::string_view notes : kNotes) {
    SCOPED_TRACE(notes);
    const std::string text =
        fmt::format(R"({{"app":"a","id":"i","notes":{},"startedAt":"2024-05-01T09:30:00Z","status":"ready"}})", notes);
    const auto quick = parse_meeting_for_listing(text);
    const auto strict = strictly_listed(text);
    EXPECT_EQ(outcome(quick), outcome(strict));
    if (quick && strict) {
      EXPECT_EQ(*quick, *strict);
    }
  }
}

}  // namespace
}  // namespace yolt
