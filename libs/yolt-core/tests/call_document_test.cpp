/*
 * Checks how a call becomes a title, a duration, a document and speaker colours. Each test starts
 * from a fresh fixture call and takes away or replaces one field at a time, so the statements
 * within a test depend on their order. An empty word table leaves the English keys as they are.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "call_fixture.hpp"
#include "yolt/core/record/call_document.hpp"

namespace yolt {
namespace {

const qev::words::Words& french() {
  static const qev::words::Words fr = qev::words::load_strings("yolt", "fr");
  return fr;
}

TEST(CallDocument, TitleFallbacks) {
  const qev::words::Words english{};
  Meeting call = testing::fixture_call();
  // The tag in the notes title has to be replaced by the voice's name first, which
  // placeholder_notes does. The fallbacks then run from notes to event, app and a fixed text.
  // Notes and event give way only when absent, the app when empty.
  EXPECT_EQ(call_title(placeholder_notes(call), call.event, call.app, english), "Launch with Ana");
  call.notes->title = "";
  call.event = "Standup";
  EXPECT_EQ(call_title(placeholder_notes(call), call.event, call.app, english), "");  // notes win, even empty
  call.notes.reset();
  EXPECT_EQ(call_title_plain(call), "Standup");
  call.event = "";
  EXPECT_EQ(call_title_plain(call), "");
  call.event.reset();
  EXPECT_EQ(call_title_plain(call), "Call on Video Call");
  EXPECT_EQ(call_title(placeholder_notes(call), call.event, call.app, french()),
            qev::words::localize_base(french(), "Call on %@", {"Video Call"}));
  call.app = "";
  EXPECT_EQ(call_title_plain(call), "Untitled call");
}

TEST(CallDocument, DurationAndDocument) {
  Meeting call = testing::fixture_call();
  const double start = 1740996930.0;
  // Without an end, the duration runs to the given time and may be negative. A time that is not a
  // number counts as zero seconds, hence minus the start.
  EXPECT_EQ(call_duration_secs(call, start + 90.0004), 90.0);
  EXPECT_EQ(call_duration_secs(call, start - 2), -2.0);
  EXPECT_EQ(call_duration_secs(call, std::nan("")), -start);
  EXPECT_EQ(call_duration_secs(call, 1e300), 0.0);
  // This is the first second of the year 10000: it gives a duration of zero, and the second before
  // it is still used.
  EXPECT_EQ(call_duration_secs(call, 253402300800.0), 0.0);
  EXPECT_EQ(call_duration_secs(call, 253402300799.0), 253402300799.0 - start);
  call.ended_at = DateTime{2025, 3, 3, 10, 45, 30};
  EXPECT_EQ(call_duration_secs(call, start + 5), 1800.0);

  const qev::words::Words english{};
  CallDocument doc = call_document(call, "Kim", english, start);
  EXPECT_EQ(doc.title, "Launch with Ana");
  EXPECT_EQ(doc.date, "");
  EXPECT_EQ(doc.minutes, 30);
  EXPECT_EQ(doc.source, "Video Call");
  ASSERT_EQ(doc.lines.size(), 3u);
  ASSERT_TRUE(doc.notes);
  EXPECT_EQ(doc.notes->summary, std::vector<std::string>{"Ana wants to ship"});
  EXPECT_EQ(doc.people.front(), (CallPerson{"Kim", std::nullopt}));
  EXPECT_EQ(doc.people[1], (CallPerson{"Ana", "https://example.com/ana"}));

  call.imported = "call.m4a";
  EXPECT_FALSE(call_document(call, "Kim", english, start).source);
  call.imported.reset();
  // A blank and an em space: an app name of white space alone counts as no source.
  call.app = " \xE2\x80\x83";
  EXPECT_FALSE(call_document(call, "Kim", english, start).source);
}

TEST(CallDocument, SpeakerColours) {
  // The colour is the number minus one, wrapped into 0 to 7: 9 gives 0, 0 gives 7 and -1 gives 6.
  // A number that cannot be read or overflows gives 0. Only the exact label "Me" has no colour.
  struct Case {
    const char* label;
    std::optional<unsigned> colour;
  } cases[] = {{"Me", std::nullopt},
               {"me", 0},
               {"Speaker", 0},
               {"Speaker 1", 0},
               {"Speaker 8", 7},
               {"Speaker 9", 0},
               {"Speaker 0", 7},
               {"Speaker -1", 6},
               {"Speaker +8", 7},
               {"Speaker +-8", 0},
               {"Speaker 99999999999999999999", 0},
               {"Speaker -", 0},
               {"Speaker 2x", 0},
               {"", 0},
               {"12", 3}};
  for (const auto& c : cases) EXPECT_EQ(speaker_colour(c.label), c.colour) << c.label;
  EXPECT_EQ(default_call_labels().call_on, "Call on %@");
}

}  // namespace
}  // namespace yolt
