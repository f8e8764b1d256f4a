// Texts in memory may hold any bytes; what the writers make of them must
// always read back, with each ill-formed sequence as U+FFFD.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "store_support.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt {
namespace {

using platform::lossy_utf8;

// Random bytes, weighted towards the ones that start or break sequences.
class Bytes {
 public:
  // The seed fixes the whole run of texts, so with the same standard library a failing round can
  // be repeated. The object keeps its generator's state, so each call moves on to new bytes.
  explicit Bytes(unsigned seed) : rng_(seed) {}
  // Makes one text of 0 to 12 bytes; each byte is picked from kTricky half of the time and from
  // all 256 values otherwise. Texts can thus be empty, hold zero bytes, or end in the middle of a
  // sequence.
  std::string operator()() {
    static constexpr unsigned char kTricky[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xE0, 0xED, 0xEF, 0xF0,
                                                0xF4, 0xF5, 0xFF, 0x00, 0x1F, '"',  '\\', '/',  'a'};
    std::string text(std::uniform_int_distribution<int>(0, 12)(rng_), '\0');
    for (char& c : text) {
      const bool tricky = std::uniform_int_distribution<int>(0, 1)(rng_) == 0;
      c = static_cast<char>(tricky
                                ? kTricky[std::uniform_int_distribution<std::size_t>(0, std::size(kTricky) - 1)(rng_)]
                                : std::uniform_int_distribution<int>(0, 255)(rng_));
    }
    return text;
  }
  std::vector<std::string> list() { return {(*this)(), (*this)()}; }

 private:
  std::mt19937 rng_;
};

// Every text draws from the same generator, so adding, removing or moving a line here changes all
// the texts after it. Two drawn map keys may be equal, both empty for example, and the map then
// holds one entry.
Meeting meeting_of_random_texts(Bytes& bytes) {
  Meeting m = testing::call_record("1718020800123-0000ab12");
  m.app = bytes();
  m.emails = std::map<std::string, std::string>{{bytes(), bytes()}, {bytes(), bytes()}};
  m.event = bytes();
  m.failure = bytes();
  m.imported = bytes();
  m.invitees = bytes.list();
  m.model = bytes();
  m.recorded_by = bytes();
  m.scratchpad = bytes();
  m.template_name = bytes();
  m.timings = std::map<std::string, double>{{bytes(), 1.5}, {bytes(), 2}};
  Turn turn{{Aside{1, 2, bytes(), 1, bytes(), {}}}, 3, bytes(), 0, bytes(), {}};
  m.turns = std::vector<Turn>{turn};
  m.voices = std::vector<Voice>{Voice{bytes(), bytes(), bytes(), bytes(), bytes(), bytes()}};
  Notes notes;
  notes.actions = {Action{1.0, bytes(), true, bytes(), bytes()}};
  notes.decisions = bytes.list();
  notes.names = std::vector<NameGuess>{NameGuess{bytes(), bytes(), bytes()}};
  notes.sections = {Section{bytes(), {Item{bytes(), bytes.list(), 2.0}}}};
  notes.summary = bytes.list();
  notes.title = bytes();
  m.notes = std::move(notes);
  m.you = bytes();
  return m;
}

Prefs prefs_of_random_texts(Bytes& bytes) {
  Prefs p;
  p.settings_tab = bytes();
  p.call_apps = {SeenApp{bytes(), bytes()}};
  p.call_policies = {{bytes(), CallPolicy::never}, {bytes(), CallPolicy::ask}};
  p.no_pill = {bytes(), bytes()};
  p.microphone = bytes();
  p.your_name = bytes();
  p.words = bytes.list();
  p.cloud_provider = bytes();
  p.cloud_api_key = bytes();
  p.cloud_model = bytes();
  p.calendar_ics_url = bytes();
  p.export_folder = bytes();
  return p;
}

TEST(IllFormedText, EverySavedCallLoadsAgain) {
  platform::TempFolder dir;
  Bytes bytes(12);
  for (int round = 0; round < 200; ++round) {
    const Meeting m = meeting_of_random_texts(bytes);
    // Each round passes the same id to call_record and saves in the same folder, so a save must
    // also work when an earlier round's record is there.
    ASSERT_TRUE(create_meeting(dir.path(), m));
    const auto loaded = load_meeting(dir.path(), m.id);
    ASSERT_TRUE(loaded) << "round " << round;
    // The expected text is the repaired one, not the one in memory: the bytes 61 FF are saved as
    // 61 EF BF BD, and that is what loads.
    EXPECT_EQ(loaded->app, lossy_utf8(m.app));
    EXPECT_EQ(loaded->turns->front().asides.front().text, lossy_utf8(m.turns->front().asides.front().text));
    EXPECT_EQ(loaded->notes->title, lossy_utf8(m.notes->title));
  }
}

TEST(IllFormedText, EverySavedSettingsFileReadsAgain) {
  platform::TempFolder dir;
  FakeClock clock;
  Bytes bytes(7);
  for (int round = 0; round < 200; ++round) {
    const Prefs p = prefs_of_random_texts(bytes);
    ASSERT_TRUE(save_prefs(dir.path(), p, clock));
    auto back = read_prefs(platform::read_whole_file(dir.path() / prefs_file_name).value());
    // A file that does not parse ends the test here, since the lines below reach into the result.
    ASSERT_TRUE(back) << "round " << round << ": " << back.error().message;
    // An empty key is drawn now and then and must come back as an empty text, not as a missing
    // value.
    EXPECT_EQ(back->cloud_api_key, lossy_utf8(*p.cloud_api_key));
    EXPECT_EQ(back->your_name, lossy_utf8(p.your_name));
  }
}

}  // namespace
}  // namespace yolt
