#pragma once

// The call page of the notes window: one call with its facts, speaker chips,
// notes state, notices, notes, transcript and every text of its editor and
// buttons, built from one call record. The window adds the share menu, the
// upgrade nudge, the audio flag and the clock flag, and writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/record/call_document.hpp"
#include "yolt/core/views/call_list.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/share/menu.hpp"

namespace yolt {

struct ChipAsk {
  std::string title;  // the naming popover's question
  std::optional<std::string> why;
  std::string draft;  // what the name field starts with
  friend bool operator==(const ChipAsk&, const ChipAsk&) = default;
};

enum class ChipKind : std::uint8_t { me, you, voice, offered };
// "me", "you", "voice", "offered".
std::string_view chip_kind_text(ChipKind kind);

struct CallChip {
  ChipKind kind = ChipKind::voice;
  std::string text;
  std::optional<unsigned> colour;
  std::optional<std::string> label;
  std::optional<std::string> person;
  std::optional<std::string> help;
  std::optional<ChipAsk> ask;
  std::optional<std::string> offer;
  friend bool operator==(const CallChip&, const CallChip&) = default;
};

struct CallNotice {
  std::string_view kind;  // "memory", "agents", "sound": the page's icon
  std::string text;
  friend bool operator==(const CallNotice&, const CallNotice&) = default;
};

struct IdeaGroup {
  std::optional<std::string> topic;
  std::vector<std::size_t> lines;  // into `summary`
  friend bool operator==(const IdeaGroup&, const IdeaGroup&) = default;
};

struct SectionItem {
  std::string text;
  std::vector<std::string> details;
  std::optional<double> at;
  std::optional<std::string> clock;
  friend bool operator==(const SectionItem&, const SectionItem&) = default;
};

struct CallSection {
  std::string heading;
  std::vector<SectionItem> items;
  friend bool operator==(const CallSection&, const CallSection&) = default;
};

struct CallStep {
  std::string task;
  std::string owner;
  std::optional<unsigned> colour;  // none for the user
  bool done = false;
  std::optional<std::string> deadline;
  std::optional<double> at;
  std::optional<std::string> clock;
  friend bool operator==(const CallStep&, const CallStep&) = default;
};

struct CallLineAside {
  std::size_t from = 0;  // UTF-16 offsets into the line's text, `to` exclusive
  std::size_t to = 0;
  std::optional<unsigned> colour;  // none for the user
  std::string name;
  friend bool operator==(const CallLineAside&, const CallLineAside&) = default;
};

struct CallLine {
  std::string name;
  std::optional<unsigned> colour;
  std::string clock;
  std::string text;  // the turn's words with its asides' laid in
  std::vector<CallLineAside> asides;
  double start = 0;
  friend bool operator==(const CallLine&, const CallLine&) = default;
};

struct NamingTexts {
  std::string name, cancel, save, learns, rename, failed;
  friend bool operator==(const NamingTexts&, const NamingTexts&) = default;
};

struct CallToggle {
  bool out = false;   // the call is left out now
  std::string title;  // what pressing it does
  friend bool operator==(const CallToggle&, const CallToggle&) = default;
};

struct CallButtons {
  std::optional<share::ShareMenu> share;
  std::optional<CallToggle> memory;
  std::optional<CallToggle> agents;
  std::optional<std::string> delete_call;
  std::string delete_ask;
  std::string delete_says;
  std::string cancel;
  std::optional<std::string> try_again;
};

// A template or recipe id the page sends back, and its title.
using IdTitle = std::pair<std::string_view, std::string>;

struct EditorTexts {
  std::string edit_notes, editing_notes, save, cancel, rewrite, rewriting, rewrite_title;
  std::vector<IdTitle> templates;
  std::string my_notes, scratchpad_hint, anchored, ask_title, ask_placeholder, ask_failed;
  std::vector<IdTitle> recipes;
  std::string local, cloud, choose_model, upgrade_text, upgrade_btn, dismiss, play_from;
  friend bool operator==(const EditorTexts&, const EditorTexts&) = default;
};

struct CallPage {
  std::string lang;
  std::string id;
  std::string title;
  std::string day;
  std::string minutes;
  std::string app;
  std::vector<CallChip> chips;
  std::optional<std::string> state;
  bool writing = false;
  std::optional<std::string> draft;
  std::vector<CallNotice> notices;
  std::string summary_title;
  std::vector<std::string> summary;
  std::vector<IdeaGroup> idea_groups;  // only for the "phone-ideas" model
  std::vector<CallSection> sections;
  std::string decisions_title;
  std::vector<std::string> decisions;
  std::string steps_title;
  std::vector<CallStep> steps;
  std::string transcript_title;
  std::vector<CallLine> transcript;
  bool transcript_open = false;
  std::optional<std::string> no_notes;
  NamingTexts naming;
  std::optional<CallButtons> buttons;  // the window's
  std::optional<std::string> model_id;
  std::optional<std::string> model_badge;
  bool upgrade_nudge = false;  // the window's
  bool has_audio = false;      // the window's
  double duration = 0;
  std::string scratchpad;
  std::string template_name;
  EditorTexts v2;
  bool hour12 = false;  // the window's
};

// What the builder needs beside the record; everything is borrowed.
struct CallPageContext {
  std::string_view your_name;  // the settings' yourName, untrimmed
  const std::vector<Stored>* people = nullptr;
  const DayText* day_text = nullptr;
  double now = 0;
  const qev::words::Words* words = nullptr;
  bool memory_on = true;
  bool agents_on = false;
};

CallPage build_call_page(const Meeting& meeting, const CallPageContext& context);
// The same over the call's document (call_document of the record with the
// context's name and `now`), for a caller that shares it with the share menu.
CallPage build_call_page(const Meeting& meeting, const CallDocument& document, const CallPageContext& context);

// The chips of the call's speakers: the user, the name the call app showed
// for the user, and each voice with its naming offer.
std::vector<CallChip> call_chips(const Meeting& meeting, std::string_view display_name, std::string_view raw_name,
                                 const std::vector<Stored>& people, const qev::words::Words& words);

struct CallActionContext {
  std::optional<CallToggle> memory;  // title filled by the builder
  std::optional<CallToggle> agents;
  bool not_recording = false;
  bool failed_with_audio = false;
};
// The buttons without the share menu.
CallButtons build_call_actions(const qev::words::Words& words, const CallActionContext& context);

// The call is shareable: ready with notes or a turn, or failed with a turn.
bool call_is_shareable(const Meeting& meeting);

}  // namespace yolt
