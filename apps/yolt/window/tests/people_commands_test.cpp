// The notes window's people, person and search commands and the changes of
// a person card, through the framework's bridge over a real data home and
// its real memory index.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_support.hpp"
#include "notes/people_commands.hpp"
#include "yolt/core/agents/grants.hpp"
#include "yolt/foundation/date.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/links.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/testing/calls.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/fake_desktop.hpp"
#include "yolt/platform/testing/time_zone.hpp"
#include "yolt/platform/testing/within.hpp"
#include "yolt/window/notes/people_views.hpp"

namespace yolt::window {
namespace {

using json::Value;
using testing::CommandWorld;

// A day of March 2025, 09:00 UTC.
DateTime march(int day) { return DateTime{2025, 3, static_cast<std::uint8_t>(day), 9}; }

// Every turn lasts four seconds, so a test states only the start, which is the time that search
// answers show.
Turn turn(std::string speaker, double start, std::string text) {
  return yolt::testing::make_turn(std::move(speaker), start, start + 4, std::move(text));
}

// A ready call in which "Speaker 1" is the person `person`.
Meeting call(std::string id, int day, std::optional<std::string> person, std::vector<Turn> turns,
             std::vector<Action> actions = {}) {
  // The day sets both the date and the notes title, so day 2 gives "Call 2" on March 2 at 09:00
  // UTC. The voice is tied to the turns by its label "Speaker 1", and it carries the name "Ada
  // Byron" even when no person is given.
  Meeting m = yolt::testing::make_call(std::move(id), "Chat", march(day));
  Voice v;
  v.label = "Speaker 1";
  v.name = "Ada Byron";
  v.person = std::move(person);
  m.voices = std::vector<Voice>{v};
  Notes notes;
  notes.title = "Call " + std::to_string(day);
  notes.actions = std::move(actions);
  m.notes = std::move(notes);
  m.turns = std::move(turns);
  return m;
}

// `last_heard` is a timestamp, not a day; callers convert a date from `march` first.
Stored person(std::string id, std::string name, double last_heard, std::vector<Link> links = {}) {
  Stored p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.last_heard = last_heard;
  p.links = std::move(links);
  return p;
}

// The notes window's world: a desktop that records what it opens, a notes
// window, and helpers for the library.
struct PeopleWorld : CommandWorld {
  // The services hold this same object, so a test can read what was opened, or change the
  // desktop's answer, while the app is running.
  std::shared_ptr<platform::FakeDesktop> desktop = std::make_shared<platform::FakeDesktop>();

  // `build`: the app state's rebuild lock, when the test holds one.
  explicit PeopleWorld(std::shared_ptr<std::mutex> build = nullptr) : CommandWorld(false) {
    // The app keeps its state as a shared const object, so the lock is set on a copy, and the copy
    // is then handed to the app as its state.
    Yolt yolt = state();
    yolt.index_build = std::move(build);
    app.handle().manage<Yolt>(std::make_shared<const Yolt>(std::move(yolt)));
    // Copied from the services already there, so that only the desktop is replaced and the others
    // stay as the base world set them up.
    auto services = std::make_shared<ShellServices>(*shell.services());
    services->desktop = desktop;
    app.handle().manage<ShellServices>(services);
  }

  const platform::Path& data() const { return home.path(); }
  void add(const Meeting& m) { ASSERT_TRUE(create_meeting(data(), m)); }
  // Writes the whole list. To change one person, a test loads all of them, edits the entry and
  // saves them again.
  void save(const std::vector<Stored>& people) { ASSERT_TRUE(save_people(data(), people)); }
  void settings(const std::string& text) { ASSERT_TRUE(platform::write_whole_file(data() / "settings.json", text)); }
  // A log that does not exist reads as empty, so a check that a line is absent also passes when
  // nothing was logged at all.
  std::string log() const { return platform::read_whole_file(data() / "yolt.log").value_or(""); }
  // Tells whether an index was ever made in this home, which is how the tests see that a command
  // left the memory alone.
  bool index_file() const { return std::filesystem::exists(memory_index_path(data())); }

  // Ada (two calls together, links) and Bo (none), in one library.
  void ada_and_bo() {
    // Ada's time matches her later call on March 2. Bo is known but has no call, so he covers the
    // rows and cards without any history.
    save({person("P1", "Ada Byron", datetime_to_timestamp(march(2)),
                 {new_link("https://t.me/ada_byron", std::nullopt, datetime_to_timestamp(march(2)))}),
          person("P2", "Bo Chen", datetime_to_timestamp(march(1)))});
    // The start of 65 seconds shows as the clock "1:05". The action belongs to "Speaker 1", the
    // voice linked to P1, so it turns up on Ada's card among her own steps.
    add(call("c01", 1, "P1", {turn("Speaker 1", 65, "the budget for spring is tight")},
             {{std::nullopt, std::nullopt, std::nullopt, "Speaker 1", "send the deck"}}));
    // The word comes from "Me" this time, so a search must find the user's own turns too. The
    // start of 3725.9 seconds passes the hour and has a fraction: 1:02:05 on the clock.
    add(call("c02", 2, "P1", {turn("Me", 3725.9, "we keep the budget as it is")}));
  }

  // For effects that come after the command has answered. It gives up after a minute, and the
  // failed ASSERT then leaves only this helper, not the test.
  void wait_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "gave up waiting";
      std::this_thread::yield();
    }
  }
};

TEST(SearchCommand, GoldenFoundEntries) {
  // The answers contain local times, so the zone is fixed before the commands run; otherwise the
  // golden text would depend on the machine.
  const platform::ScopedTimeZone utc("UTC0");
  PeopleWorld world;
  world.ada_and_bo();
  // This call has no turns, so its only match lies in the notes, and a match there has no time:
  // `at` and `clock` are null. The quote and the backslash in the title test the escaping in the
  // answer.
  Meeting notes_only = call("c03", 3, std::nullopt, {});
  notes_only.notes->title = "Say \"hi\"\\now";
  notes_only.notes->summary = {"Budget talk, in short."};
  world.add(notes_only);

  const auto answer = world.run("search", {{"text", "  budget "}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"found":[)"
                         R"({"id":"c03","title":"Say \"hi\"\\now","day":"Mon, Mar 3 at 09:00","hits":[)"
                         R"({"at":null,"clock":null,"snippet":"\u0001Budget\u0002 talk, in short."}]},)"
                         R"({"id":"c01","title":"Call 1","day":"Sat, Mar 1 at 09:00","hits":[)"
                         R"({"at":65.0,"clock":"1:05","snippet":"the \u0001budget\u0002 for spring is tight"}]},)"
                         R"({"id":"c02","title":"Call 2","day":"Sun, Mar 2 at 09:00","hits":[)"
                         R"({"at":3725.9,"clock":"1:02:05","snippet":"we keep the \u0001budget\u0002 as it is"}]}],)"
                         R"("none":"Nothing in your calls says that.","notes":"Notes","hour12":false})");
}

TEST(SearchCommand, BlankTextAndMemoryOffFindNothing) {
  const std::string nothing =
      R"({"found":[],"none":"Nothing in your calls says that.","notes":"Notes","hour12":false})";
  PeopleWorld world;
  world.ada_and_bo();
  // The last text holds a no-break space and an ideographic space, so blank goes beyond the ASCII
  // spaces.
  for (const char* text : {"", " \t\u00a0\u3000 "}) {
    EXPECT_EQ(world.run("search", {{"text", text}}).json, nothing) << text;
  }
  EXPECT_FALSE(world.index_file());  // a blank search opens no index, memory on

  // The library does contain the word, so the empty answer can only come from the setting. It is
  // the same answer as for a blank search, and still no index file is made.
  world.settings(R"({"memory":false})");
  EXPECT_EQ(world.run("search", {{"text", "budget"}}).json, nothing);
  EXPECT_FALSE(world.index_file());

  // A blank text is a valid search that finds nothing, but an absent one is refused with an error.
  const auto missing = world.run("search");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value(), "command `search`: missing argument `text`");
}

// The index's connections are closed once the answer has gone, not
// before: the last one's closing folds the log back and removes it, so
// the log is there while the answer is written and gone after the command.
// The rebuild lock is held until they are closed (a rebuild that removed
// the files of an open connection would lose its new log when that one
// closes).
TEST(MemoryCommands, TheIndexIsClosedAfterTheAnswer) {
  const platform::ScopedTimeZone utc("UTC0");
  const auto build = std::make_shared<std::mutex>();
  PeopleWorld world(build);
  world.ada_and_bo();
  // Whether another thread could take the rebuild lock now.
  const auto lock_free = [&] {
    // The attempt is made on another thread because the handler runs on this one and may hold the
    // lock: trying a std::mutex again on the thread that owns it is undefined. `get` waits for the
    // result, and a lock that was taken is released before the lambda ends.
    return std::async(std::launch::async,
                      [&] {
                        std::unique_lock lock(*build, std::try_to_lock);
                        return lock.owns_lock();
                      })
        .get();
  };
  using Handler = void (*)(webview::InvokeRequest, const CommandEnv&);
  const struct {
    std::string command;
    Handler handler;
    Value args;
  } cases[] = {{"search", search_command, {{"text", "budget"}}},
               {"people", people_command, Value::object()},
               {"person", person_command, {{"id", "P1"}, {"from", "c01"}}}};
  // SQLite puts its write-ahead log beside the database under the same name with "-wal", and
  // removes it when the last connection closes properly. Its presence therefore shows whether a
  // connection is still open.
  const platform::Path log = memory_index_path(world.data()).string() + "-wal";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The normal run gives the answer to compare with. It must leave no log behind, or the log
    // seen during the second run would say nothing about that run's own connections.
    const std::string expected = world.run(c.command, c.args).json;
    ASSERT_FALSE(std::filesystem::exists(log));

    // Optional, so that a resolver that was never called differs from one that saw "false".
    std::optional<bool> open_at_answer, lock_free_at_answer;
    std::string answered;
    // Runs inside the handler at the moment it answers, so both observations are made before the
    // handler returns. A test that waited for the finished command could see only the state after
    // the close.
    webview::Resolver resolver([&](bool ok, std::string text) {
      open_at_answer = std::filesystem::exists(log);
      lock_free_at_answer = lock_free();
      answered = ok ? std::move(text) : "refused: " + text;
    });
    // The handler is called directly instead of through the bridge, because the test needs its own
    // resolver to look at the log and the lock while the answer is given.
    c.handler(webview::InvokeRequest{c.command, c.args, "main", std::move(resolver), world.app.handle()}, *world.env);
    EXPECT_EQ(answered, expected);
    EXPECT_EQ(open_at_answer, std::optional<bool>(true));
    EXPECT_EQ(lock_free_at_answer, std::optional<bool>(false));
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_TRUE(lock_free());
  }
}

TEST(SearchCommand, ManyPassagesOfOneCallAreOneEntryAndTheLimitHolds) {
  PeopleWorld world;
  std::vector<Turn> turns;
  // One hundred matching turns, a minute apart, in a single call: more than the limit by
  // themselves.
  for (int i = 0; i < 100; ++i) turns.push_back(turn("Me", i * 60.0, "budget line " + std::to_string(i)));
  world.add(call("c01", 1, std::nullopt, turns));
  world.add(call("c02", 2, std::nullopt, {turn("Me", 5, "budget once")}));
  const auto answer = world.run("search", {{"text", "budget"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto found = answer.value()["found"];
  std::size_t hits = 0;
  for (const auto& entry : found) hits += entry["hits"].size();
  // The limit counts passages, not calls: 101 turns match and 80 come back.
  EXPECT_EQ(hits, 80u);
  // The hits of one call are gathered in one entry, so two calls give at most two. There may be
  // only one, since the 80 passages can all come from the first call.
  EXPECT_LE(found.size(), 2u);
}

TEST(MemoryIndexErrors, AnsweredWithTheIndexText) {
  PeopleWorld world;
  world.ada_and_bo();
  // A file where the memory folder belongs: the index cannot be made.
  ASSERT_TRUE(platform::write_whole_file(world.data() / "memory", "not a folder"));
  // All three commands read the index, so each has to pass on the same error text instead of an
  // empty answer.
  for (const auto& [command, args] : std::vector<std::pair<std::string, Value>>{
           {"search", {{"text", "budget"}}}, {"people", Value::object()}, {"person", {{"id", "P1"}}}}) {
    const auto answer = world.run(command, args);
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.value(), "sqlite: unable to open database file") << command;
  }
}

TEST(PeopleCommand, GoldenRowsWithAndWithoutMemory) {
  const platform::ScopedTimeZone utc("UTC0");
  PeopleWorld world;
  world.ada_and_bo();
  const std::string tail = R"(],"hour12":false})";
  // The text around the rows is the same with memory on and off, so both golden answers share it
  // and differ only in the rows.
  const std::string head =
      R"({"empty":"Name a voice in your notes, and Yolt knows it next time.","pick":"Pick someone","rows":[)";
  // `calls` is text for display, "2", and null instead of "0" when there was no call together. Bo
  // is listed all the same, because the rows follow the saved people and not the calls.
  EXPECT_EQ(world.run("people").json,
            head +
                R"({"id":"P1","name":"Ada Byron","calls":"2","line":"Last call Sun, Mar 2 at 09:00",)"
                R"("last_call":"c02"},{"id":"P2","name":"Bo Chen","calls":null,)"
                R"("line":"No call together yet","last_call":null})" +
                tail);

  // The run above has already used the index, yet with memory off its counts must not appear. Ada
  // stays in the list but looks like someone never met.
  world.settings(R"({"memory":false})");
  EXPECT_EQ(world.run("people").json, head +
                                          R"({"id":"P1","name":"Ada Byron","calls":null,"line":"No call together yet",)"
                                          R"("last_call":null},{"id":"P2","name":"Bo Chen","calls":null,)"
                                          R"("line":"No call together yet","last_call":null})" +
                                          tail);
}

// A named pipe as people.json once held `people` at its open for ever.
TEST(PeopleCommand, APipeAsPeopleListsNobodyAtOnce) {
  PeopleWorld world;
  // Opening a named pipe for reading normally waits until someone opens it for writing, and nobody
  // does here. The command has to notice that this is not a regular file.
  ASSERT_EQ(::mkfifo((world.data() / "people.json").c_str(), 0600), 0);
  PeopleWorld* at = &world;
  // Run under a time limit, so that a command that waits makes this test fail instead of holding
  // up the whole run. The result is empty when the limit has passed.
  const auto answer = platform::result_within(platform::kNeverBlocksLimit, [at] { return at->run("people"); });
  ASSERT_TRUE(answer) << "the command waited";
  ASSERT_TRUE(answer->ok) << answer->json;
  EXPECT_TRUE(answer->value()["rows"].empty());
}

TEST(PersonCommand, CardFromACallAndTheAgentsSwitch) {
  const platform::ScopedTimeZone utc("UTC0");
  PeopleWorld world;
  world.ada_and_bo();
  // An unknown person is not an error: the command succeeds and answers null.
  EXPECT_EQ(world.run("person", {{"id", "nobody"}}).json, "null");

  // A null `from` means the card was not opened from a call, so nothing on it offers to send
  // notes, not even the link that could carry them.
  const auto plain = world.run("person", {{"id", "P1"}, {"from", nullptr}}).value();
  EXPECT_EQ(plain["name"], "Ada Byron");
  EXPECT_TRUE(plain["send_help"].is_null());
  EXPECT_TRUE(plain["send_at"].is_null());
  EXPECT_TRUE(plain["links"][0]["send"].is_null());
  EXPECT_TRUE(plain["agents_out"].is_null());
  EXPECT_TRUE(plain["actions"]["agents"].is_null());  // agents are off without grants.json
  EXPECT_EQ(plain["together"]["lines"][0], "2 calls, the last on Mar 2");
  EXPECT_EQ(plain["together"]["theirs"]["steps"][0]["text"], "send the deck");
  EXPECT_EQ(plain["hour12"], false);
  EXPECT_FALSE(plain.contains("lang"));

  // Opened from a call, the same card offers that call's notes: the help text has its title,
  // `send_at` its date in Unix seconds, and the link gets its button text.
  const auto from = world.run("person", {{"id", "P1"}, {"from", "c01"}}).value();
  EXPECT_EQ(from["send_help"], "The notes of Call 1, ready in the chat");
  EXPECT_EQ(from["send_at"], datetime_to_unix_seconds(march(1)));
  EXPECT_EQ(from["links"][0]["send"], "Send notes");
  // A call that no longer reads offers nothing to send.
  EXPECT_TRUE(world.run("person", {{"id", "P1"}, {"from", "gone"}}).value()["send_help"].is_null());

  // Agents have to be switched on first, because the card shows nothing about them while they are
  // off.
  ASSERT_TRUE(agents::set_agents_on(world.data(), true, *world.clock));
  EXPECT_EQ(world.run("set_agents_out", {{"id", "P1"}, {"out", true}}).value()["agents_out"],
            "Not for agents: calls with them never reach an agent.");
  EXPECT_EQ(load_people(world.data())[0].agents_out, true);
  // Passing `from` again keeps the send texts, since each change answers with a newly made card
  // for the same place.
  const auto back = world.run("set_agents_out", {{"id", "P1"}, {"out", false}, {"from", "c01"}}).value();
  EXPECT_TRUE(back["agents_out"].is_null());
  EXPECT_EQ(back["actions"]["agents"], "Not for agents");  // the overlay's wording
  EXPECT_EQ(back["send_help"], "The notes of Call 1, ready in the chat");
  // "Not kept from agents" is the default and is stored by leaving the key out, so switching it on
  // and off again leaves no trace in the file.
  const auto bytes = platform::read_whole_file(world.data() / "people.json").value();
  EXPECT_THAT(bytes, ::testing::Not(::testing::HasSubstr("agentsOut")));
  EXPECT_EQ(world.run("set_agents_out", {{"id", "nobody"}, {"out", true}}).json, "null");
}

TEST(PersonCommands, RenameOnlyWhenTheNameChanges) {
  PeopleWorld world;
  world.ada_and_bo();
  // None of these is an error: the same name, a name of nothing but blanks, and a person who does
  // not exist. The first two answer with the card as it was, the last with null.
  const struct {
    const char* id;
    const char* name;
    const char* shown;  // the answer's name, or none
  } unchanged[] = {{"P1", "Ada Byron", "Ada Byron"}, {"P1", "  \t ", "Ada Byron"}, {"nobody", "Ada", nullptr}};
  for (const auto& c : unchanged) {
    const auto answer = world.run("rename_person", {{"id", c.id}, {"name", c.name}});
    ASSERT_TRUE(answer.ok) << answer.json;
    if (c.shown) {
      EXPECT_EQ(answer.value()["name"], c.shown);
    } else {
      EXPECT_EQ(answer.json, "null");
    }
  }
  // A real rename looks for matching voices and logs what it finds, so the missing line shows that
  // these three did not get that far.
  EXPECT_THAT(world.log(), ::testing::Not(::testing::HasSubstr("known voice")));

  // The name is trimmed before it is saved. It then has to reach the saved person and also the
  // voices in the calls, as the check on "c01" shows, a call other than the one the card came
  // from.
  const auto renamed = world.run("rename_person", {{"id", "P1"}, {"name", " Ada Lovelace "}, {"from", "c02"}});
  ASSERT_TRUE(renamed.ok) << renamed.json;
  EXPECT_EQ(renamed.value()["name"], "Ada Lovelace");
  EXPECT_EQ(renamed.value()["send_help"], "The notes of Call 2, ready in the chat");
  EXPECT_EQ(load_people(world.data())[0].name, "Ada Lovelace");
  EXPECT_EQ(load_meeting(world.data(), "c01")->voices->front().name, "Ada Lovelace");
}

TEST(PersonCommands, ARenameOffersTheNameForVoicesThatSoundLikeThem) {
  PeopleWorld world;
  world.ada_and_bo();
  auto people = load_people(world.data());
  // Bo gets a voice print of {1, 0}. The stranger's {0.99, 0.05} points almost the same way, so
  // the two count as one voice.
  people[1].prints = {{1.0f, 0.0f}};
  world.save(people);
  Meeting stranger = call("c04", 4, std::nullopt, {turn("Speaker 1", 1, "hello there")});
  // `call` names every voice "Ada Byron", so the name is cleared to make this a voice nobody has
  // named yet.
  stranger.voices->front().name.reset();
  world.add(stranger);
  ASSERT_TRUE(
      platform::write_whole_file(meeting_folder(world.data(), "c04") / "voices.json", R"({"Speaker 1":[0.99,0.05]})"));

  // No change of name: no voice is matched.
  ASSERT_TRUE(world.run("rename_person", {{"id", "P2"}, {"name", "Bo Chen "}}).ok);
  EXPECT_FALSE(load_meeting(world.data(), "c04")->voices->front().name);

  ASSERT_TRUE(world.run("rename_person", {{"id", "P2"}, {"name", "Bo Chen-Li"}}).ok);
  // The match sets three things together: the new name, the person's id and the reason shown for
  // it. The log counts one call and one voice, so Ada's calls were left as they were.
  const Voice voice = load_meeting(world.data(), "c04")->voices->front();
  EXPECT_EQ(voice.name, "Bo Chen-Li");
  EXPECT_EQ(voice.person, "P2");
  EXPECT_EQ(voice.why, "Known voice");
  EXPECT_THAT(world.log(), ::testing::HasSubstr("known voice calls=1 voices=1\n"));
}

// A rename has to reach the calls even without the index, so the voice in "c02" changes. What the
// index would supply, the history together, is null on the card.
TEST(PersonCommands, RenameWithMemoryOffMakesNoIndex) {
  PeopleWorld world;
  world.ada_and_bo();
  world.settings(R"({"memory":false})");
  const auto renamed = world.run("rename_person", {{"id", "P1"}, {"name", "Ada L"}});
  ASSERT_TRUE(renamed.ok) << renamed.json;
  EXPECT_EQ(renamed.value()["name"], "Ada L");
  EXPECT_TRUE(renamed.value()["together"].is_null());
  EXPECT_EQ(load_meeting(world.data(), "c02")->voices->front().name, "Ada L");
  EXPECT_FALSE(world.index_file());
}

TEST(PersonCommands, RemoveLinkAndForget) {
  PeopleWorld world;
  world.ada_and_bo();
  const auto removed = world.run("remove_link", {{"id", "P1"}, {"url", "https://t.me/ada_byron"}});
  ASSERT_TRUE(removed.ok) << removed.json;
  EXPECT_TRUE(removed.value()["links"].empty());
  // With its last link gone, the card explains where links come from instead of showing an empty
  // list.
  EXPECT_EQ(removed.value()["no_links"],
            "No link yet. Yolt keeps the profile a call app shows, and the address of a calendar invitation.");
  EXPECT_TRUE(load_people(world.data())[0].links.empty());

  // Forgetting answers null whether or not the person exists, so only the number of saved people
  // tells the two apart.
  EXPECT_EQ(world.run("forget_person", {{"id", "nobody"}}).json, "null");
  EXPECT_EQ(load_people(world.data()).size(), 2u);
  EXPECT_EQ(world.run("forget_person", {{"id", "P1"}}).json, "null");
  EXPECT_EQ(world.run("person", {{"id", "P1"}}).json, "null");
  const auto people = load_people(world.data());
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].id, "P2");
  // Forgetting also takes the name off the voices in the calls, so the transcript no longer says
  // who spoke.
  EXPECT_FALSE(load_meeting(world.data(), "c01")->voices->front().name);
  // Their words stay in the transcript, but the card's calls go with them.
  EXPECT_EQ(world.run("people").value()["rows"].size(), 1u);
}

TEST(PersonCommands, BadArgumentsChangeNothing) {
  PeopleWorld world;
  world.ada_and_bo();
  // Each row has one wrong or absent argument. In the `remove_link` row the id and the link are
  // right and only the optional `from` is not a string; the link must still be there afterwards,
  // so all arguments are read before anything is changed.
  const struct {
    const char* command;
    Value args;
    const char* error;
  } cases[] = {
      {"rename_person", {{"id", "P1"}}, "command `rename_person`: missing argument `name`"},
      {"set_agents_out",
       {{"id", "P1"}, {"out", "yes"}},
       "command `set_agents_out`: invalid argument `out`: invalid type: string \"yes\", expected a boolean"},
      {"remove_link",
       {{"id", "P1"}, {"url", "https://t.me/ada_byron"}, {"from", 3}},
       "command `remove_link`: invalid argument `from`: invalid type: integer `3`, expected a string"},
      {"forget_person", Value::object(), "command `forget_person`: missing argument `id`"},
      {"person", {{"from", "c01"}}, "command `person`: missing argument `id`"},
  };
  for (const auto& c : cases) {
    const auto answer = world.run(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.value(), c.error);
  }
  const auto people = load_people(world.data());
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0].links.size(), 1u);
  EXPECT_FALSE(people[0].agents_out);
}

TEST(OpenLinkCommand, OpensOnlyMailAddressesAndChatLinks) {
  // Everything is compared exactly: "MAILTO:" and "T.me" are refused for their capitals, and
  // "t.me.example.com" is a different host although it begins alike. A user name and port 443 do
  // not change the host, so that link opens. A mail address needs one "@", a name before it, a dot
  // in the domain, and no spaces or query.
  const struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"mailto:ada@example.com", true},
      {"https://t.me/ada", true},
      {"https://wa.me/4915112345678", true},
      {"https://t.me/ada/12?x=1#top", true},
      {"https://user@t.me:443/ada", true},
      {"MAILTO:ada@example.com", false},
      {"mailto:ada@@example.com", false},
      {"mailto:a@b@example.com", false},
      {"mailto:@example.com", false},
      {"mailto:ada@example", false},
      {"mailto:ada @example.com", false},
      {"mailto:ada@example.com?subject=x", false},
      {"http://t.me/ada", false},
      {"https://T.me/ada", false},
      {"https://example.com/", false},
      {"https://t.me.example.com/ada", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  PeopleWorld world;
  std::vector<std::string> opened;
  // All links go to the same desktop and the list is compared at the end, so a refused link must
  // not only answer false but also never reach the desktop.
  for (const auto& c : cases) {
    EXPECT_EQ(world.run("open_link", {{"url", c.url}}, "main").json, c.opens ? "true" : "false") << c.url;
    if (c.opens) opened.emplace_back(c.url);
  }
  EXPECT_EQ(world.desktop->opened, opened);

  // This link was accepted above, so the false here comes from the desktop failing to open it and
  // not from the check of the address.
  world.desktop->opens = false;  // the desktop's own answer is passed on
  EXPECT_EQ(world.run("open_link", {{"url", "https://t.me/ada"}}).json, "false");
}

TEST(ShowPeopleCommand, OpensTheNotesWindowOnItsPeopleTab) {
  PeopleWorld world;
  EXPECT_EQ(world.run("show_people").json, "null");
  // The command's answer does not promise that the window is there yet, so the test waits for it
  // before reading its page.
  world.wait_until([&] { return world.page().open_window("notes").has_value(); });
  EXPECT_THAT(world.page().open_window("notes")->options.page, ::testing::HasSubstr("tab=people"));
}

}  // namespace
}  // namespace yolt::window
