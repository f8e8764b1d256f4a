#pragma once
// Call folders written into a test's data home as the engine leaves them.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace yolt::window::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::filesystem::path call_folder(const std::filesystem::path& home, std::string_view id) {
  return home / "Meetings" / std::string(id);
}

inline void write_call_record(const std::filesystem::path& home, std::string_view id, std::string_view record) {
  write_text_file(call_folder(home, id) / "meeting.json", record);
}

// A ready call of 30 minutes from 2023-11-14T22:13:20Z: notes by the fast
// model with a section, a decision and two steps; three voices (Ana named
// and linked, Speaker 2 unnamed with a suggestion, Speaker 3 unnamed); turns
// of Ana, the user and Speaker 2, the first with an aside of the user.
inline constexpr std::string_view ready_call_id = "1700000000000-0000000a";
inline constexpr std::string_view ready_call = R"({
  "app": "Video Call",
  "endedAt": "2023-11-14T22:43:20Z",
  "id": "1700000000000-0000000a",
  "model": "fast",
  "notes": {
    "actions": [
      {"owner": "Speaker 1", "task": "Send the deck", "at": 65},
      {"owner": "Me", "task": "Book the room", "done": true, "deadline": "Friday"}
    ],
    "decisions": ["Ship on Monday"],
    "names": [{"evidence": "said hi", "name": "Ana", "speaker": "Speaker 1"}],
    "sections": [{"heading": "Plan", "items": [{"text": "[Speaker 1] owns the launch", "details": ["soon"], "at": 12}]}],
    "summary": ["[Speaker 1] wants to ship"],
    "title": "Launch with [Speaker 1]"
  },
  "startedAt": "2023-11-14T22:13:20Z",
  "status": "ready",
  "turns": [
    {"speaker": "Speaker 1", "start": 5, "end": 9, "text": "we should ship it",
     "asides": [{"at": 3, "speaker": "Me", "text": "yes", "start": 7, "end": 7.5}]},
    {"speaker": "Me", "start": 75, "end": 80, "text": "I can draft the notes"},
    {"speaker": "Speaker 2", "start": 3725, "end": 3730, "text": "sounds good"}
  ],
  "voices": [
    {"label": "Speaker 1", "name": "Ana", "link": "https://t.me/ana_k"},
    {"label": "Speaker 2", "suggestion": "Bo", "why": "Known voice"},
    {"label": "Speaker 3"}
  ]
})";

// A call still being recorded, started at 2023-11-14T22:20:00Z.
inline constexpr std::string_view recording_call_id = "1700000400000-0000000b";
inline constexpr std::string_view recording_call = R"({
  "app": "Chat App",
  "id": "1700000400000-0000000b",
  "startedAt": "2023-11-14T22:20:00Z",
  "status": "recording"
})";

}  // namespace yolt::window::testing
