#pragma once
// Importing a recording as a new call, and a call's two tracks mixed for
// the page's player: the jobs the notes window's `import_recording` and
// `call_audio` run on the blocking pool.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "yolt/platform/files.hpp"
#include "yolt/window/engine/engine.hpp"

namespace yolt::window {

// Changes to the inherited environment for the system tools (ffmpeg); tests
// give a PATH that names their fakes.
using ToolEnvironment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The file's sound in library PCM (16-bit mono 16 kHz, no header). ffmpeg,
// found by its bare name, decodes every kind; when it is missing, fails or
// gives nothing, a file named *.wav (any case) is read by our own reader.
// None for everything else, without detail.
std::optional<std::string> decode_audio_file(const Path& file, const ToolEnvironment& tools = {});

// Decodes the chosen file, checks it and, unless it was imported before,
// makes a new call: meeting.json in status processing with the file's name
// and length, and the sound as others.pcm. The new call's id, or the earlier
// import's; else the error's text. `now`: seconds since 1970.
EngineResult<std::string> import_recording_task(const Path& home, const Path& file, double now,
                                                const ToolEnvironment& tools = {});

// The dialog of the import: its title's source text and the file types it offers.
inline constexpr std::string_view import_dialog_title = "Import Recording\u2026";
std::vector<webview::FileFilter> import_dialog_filters();

// The call's mic.pcm and others.pcm lined up, mixed and written as a WAV
// data URL; none when the call doesn't load or has no sound. The error is
// a mix that didn't fit in memory.
EngineResult<std::optional<std::string>> mix_call_audio(const Path& home, const std::string& id);

}  // namespace yolt::window
