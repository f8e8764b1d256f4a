#pragma once

// The notes model's download, as the engine reports it in
// notes-download.json (read here, never written), and the notes pane's core
// record built from it and the preferences.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {

inline constexpr std::string_view notes_download_file_name = "notes-download.json";

enum class DownloadState { getting, failed, no_room };
template <>
struct EnumTexts<DownloadState> {
  static constexpr std::string_view name = "DownloadState";
  static constexpr std::array<std::string_view, 3> texts = {"getting", "failed", "noRoom"};
};

// The record of notes-download.json: {"model", "state", "share", "at"} or
// the array of those values in that order.
struct Said {
  ModelChoice model = ModelChoice::fast;
  DownloadState state = DownloadState::getting;
  double share = 0;  // part done, 0..1; 0 when absent
  double at = 0;     // when the engine last wrote it, seconds since 1970
};

// Strict: a missing model, state or at, a repeated key, a wrong type or
// trailing text refuses it.
json::Result<Said> read_said(std::string_view bytes);

// A getting record older than this counts as failed: the engine stopped.
inline constexpr double download_stalled_after_seconds = 30;

struct NotesDownload {
  DownloadState state = DownloadState::getting;
  double share = 0;  // with getting: clamped to 0..1 (NaN stays NaN)
};

// The download of `model` as of `now` (Clock::now); none when there is no
// readable record for that model. Never fails.
std::optional<NotesDownload> notes_download_state(const platform::Path& home, ModelChoice model, double now);

// The bytes each model takes on disk, and the gigabytes (10^9, rounded up)
// that the notes pane shows.
inline constexpr std::array<std::uint64_t, 3> model_bytes = {6335291936, 10001753376, 17547398784};
std::uint64_t model_gigabytes(ModelChoice model);

// What a larger model needs of this computer (memory or graphics memory).
inline constexpr std::uint64_t gib = std::uint64_t{1} << 30;
inline constexpr std::uint64_t balanced_memory = 24 * gib;
inline constexpr std::uint64_t balanced_graphics_memory = 10 * gib;
inline constexpr std::uint64_t precise_memory = 36 * gib;
inline constexpr std::uint64_t precise_graphics_memory = 20 * gib;

enum class ModelLine { no_room, failed, getting, fast_best, balanced_fits, precise_fits, balanced, precise };

// The notes pane before its texts are looked up. The API key itself is not
// carried, only whether there is one.
struct NotesPaneCore {
  ModelLine line = ModelLine::fast_best;
  std::optional<double> share;  // with getting only
  std::uint64_t amount = 0;     // gigabytes with no_room, whole percent with getting
  std::string your_name;
  std::vector<std::string> words;
  std::string cloud_model;  // empty when none
  std::optional<std::string> cloud_provider;
  bool failed = false;
  bool keep_audio = true;
  bool names_on = true;
  bool has_api_key = false;
  ModelChoice notes_model = ModelChoice::fast;
};

// `memory` and `graphics_memory` in bytes (0 when the probe found nothing).
NotesPaneCore notes_model_progress(const Prefs& prefs, const std::optional<NotesDownload>& download,
                                   std::uint64_t memory, std::uint64_t graphics_memory);

}  // namespace yolt
