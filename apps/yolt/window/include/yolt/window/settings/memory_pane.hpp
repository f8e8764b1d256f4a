#pragma once
// The settings window's memory pane: its view model, the pause rule, the
// change request the page sends, and applying one change to the library.

#include <optional>
#include <string>
#include <variant>

#include "qev/words/words.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/json.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/commands/models_shapes.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

// ---- The view model --------------------------------------------------------

struct MemoryConfirm {
  std::string title;
  std::string message;
  std::string button;
  std::string cancel;
  friend bool operator==(const MemoryConfirm&, const MemoryConfirm&) = default;
};

struct MemoryVoices {
  std::string title;
  std::optional<std::string> text;  // only while no person is known
  std::string show;
  bool people = false;
  friend bool operator==(const MemoryVoices&, const MemoryVoices&) = default;
};

struct MemoryCalendar {
  std::string title;
  std::string hint;
  std::string brief_title;
  std::string value;  // calendarIcsUrl, empty when unset
  friend bool operator==(const MemoryCalendar&, const MemoryCalendar&) = default;
};

struct MemoryPane {
  std::string lang;
  TitleText remember;
  bool on = true;
  std::string pause_title;
  std::optional<PauseState> pause;  // none while memory is off
  std::string memory;
  std::optional<std::string> rebuild;  // none while memory is off
  std::string forget;
  MemoryConfirm confirm;
  std::string footer;
  MemoryVoices voices;
  MemoryCalendar calendar_ics;
  bool hour12 = false;
  friend bool operator==(const MemoryPane&, const MemoryPane&) = default;
};
void write_memory_pane(const MemoryPane& pane, std::string& out);

// What "Until I Resume" stores: 4001-01-01T00:00:00Z.
inline constexpr double pause_until_resumed = 64092211200.0;

// The pause block for a stored end of pause: the menu when there is none or
// it has passed, else "Until" the local date and time (`date_text`), or
// "Until you resume" for an end at 4001 or more than ten years ahead.
PauseState memory_pause_state(const qev::words::Words& words, std::optional<double> until, double now,
                              const DateText& date_text);

// Reads settings.json and people.json anew; never fails.
MemoryPane build_memory_pane(const Yolt& app);

// ---- The change request ----------------------------------------------------

enum class PauseChoice { hour, tomorrow, resume };

struct MemoryChange {
  struct On {
    bool on = false;
  };
  struct Pause {
    PauseChoice pause = PauseChoice::hour;
  };
  struct Resume {};
  struct Rebuild {};
  struct ForgetEverything {};
  std::variant<On, Pause, Resume, Rebuild, ForgetEverything> change;
};

// An object tagged by "change" ("on", "pause", "resume", "rebuild",
// "forgetEverything") with the variant's own field beside the tag; other
// keys are ignored. Fails with the JSON reader's message.
json::Result<MemoryChange> read_memory_change(const json::Value& value);

// ---- Applying a change -----------------------------------------------------

// The start of the local day after `now`'s local date: its earliest local
// midnight; in a daylight-saving gap 01:00, 02:00 or 03:00 of that date, the
// first that exists; `now` + one day when none does.
double tomorrow_start(double now);
// The start of the local day holding `at`, by the same rule; `at` itself
// when none of the four hours exists.
double local_day_start(double at);
// The memoryPausedUntil a pause choice stores.
double pause_end(PauseChoice choice, double now);

// Loads, changes and saves settings.json (and the agents' copy of the
// switch, the memory folder, the activity log) as the change asks. True
// when memory is on afterwards and the index should be rebuilt; the error's
// text when a save fails, the later steps then left undone.
Outcome<bool> apply_memory_change(const platform::Path& home, const MemoryChange& change, const Clock& clock);

}  // namespace yolt::window
