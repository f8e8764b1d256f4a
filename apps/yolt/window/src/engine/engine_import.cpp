/*
 * Turns an audio file picked by the user into a call of the library, and mixes a stored call's two
 * tracks into one WAV for playing. An import is decoded to PCM, checked by import_audio_file, then
 * written as a new call with its sound in others.pcm and the status processing. Mixing reads
 * mic.pcm and others.pcm back, lines them up by their start times and returns a data URL. Both run
 * to the end on the calling thread and report failures as text.
 */
#include "yolt/window/engine/engine_import.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "yolt/core/record/call_sound.hpp"
#include "yolt/core/record/import_checks.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/record/track_alignment.hpp"
#include "yolt/platform/process.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::window {
namespace {

// Lowercases ASCII letters only, so "TALK.WAV" matches. The shortest name accepted is like
// "a.wav".
bool named_wav(std::string_view name) {
  if (name.size() < 5) return false;  // ".wav" alone is a name without a stem
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".wav";
}

// A failed start, a failing exit status and empty output all give none, so the caller can try its
// own WAV reader.
std::optional<std::string> ffmpeg_pcm(const Path& file, const ToolEnvironment& tools) {
  platform::Command command;
  command.program = "ffmpeg";
  // Asks for bare samples on standard output: mono, 16,000 a second, signed 16-bit little-endian,
  // so one second is 32,000 bytes.
  command.args = {"-v", "error", "-i", file.string(), "-ac", "1", "-ar", "16000", "-f", "s16le", "pipe:1"};
  command.env = tools;
  command.input = platform::Stdio::null;
  command.output = platform::Stdio::pipe;
  command.error = platform::Stdio::pipe;
  auto run = platform::run_process(command);
  if (!run || !run->status.success() || run->out.empty()) return std::nullopt;
  return std::move(run->out);
}

// Seconds as whole milliseconds: rounded half away from zero, NaN as 0,
// saturating at the ends of the 64-bit range.
std::int64_t whole_millis(double seconds) {
  // NaN has to go first: it passes both range checks below, and casting it to an integer is
  // undefined.
  if (std::isnan(seconds)) return 0;
  const double millis = std::round(seconds * 1000.0);
  // As a double this limit is exactly 2^63, one past the largest 64-bit value, so >= is needed to
  // keep the cast in range.
  if (millis >= 9.223372036854775807e18) return std::numeric_limits<std::int64_t>::max();
  if (millis <= -9.223372036854775808e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(millis);
}

// Rounds the seconds down so that the nanoseconds are never negative: -1500 ms first splits into
// -1 s and -500 ms, then becomes -2 s and 500,000,000 ns.
platform::Instant instant_of(std::int64_t millis) {
  std::int64_t seconds = millis / 1000;
  std::int64_t rest = millis % 1000;
  if (rest < 0) {
    seconds -= 1;
    rest += 1000;
  }
  return {seconds, static_cast<std::uint32_t>(rest) * 1'000'000u};
}

}  // namespace

std::optional<std::string> decode_audio_file(const Path& file, const ToolEnvironment& tools) {
  // ffmpeg gets the first try for every file, WAV included; the built-in reader is the fallback
  // and takes only names ending in .wav.
  if (auto pcm = ffmpeg_pcm(file, tools)) return pcm;
  if (!named_wav(file.filename().string())) return std::nullopt;
  auto bytes = platform::read_whole_file(file);
  if (!bytes) return std::nullopt;
  return wav_to_library_pcm(*bytes);
}

std::vector<webview::FileFilter> import_dialog_filters() {
  return {{"Audio (*.wav;*.mp3;*.m4a;*.flac;*.ogg;*.mp4;*.mov)", "*.wav;*.mp3;*.m4a;*.flac;*.ogg;*.mp4;*.mov"},
          {"All files (*.*)", "*.*"}};
}

EngineResult<std::string> import_recording_task(const Path& home, const Path& file, double now,
                                                const ToolEnvironment& tools) {
  const auto size = platform::size_of_file(file);
  if (!size) return std::unexpected(size.error().display());
  const std::string file_name = file.filename().string();
  // A name that is not valid UTF-8 is replaced by "recording.wav", and the probe's title is then
  // left unset.
  const bool text_name = platform::is_valid_utf8(file_name);
  auto pcm = decode_audio_file(file, tools);
  if (!pcm) return std::unexpected(std::string(import_error_text(ImportError::Unreadable)));

  ImportProbe probe;
  // The length is worked out from the decoded bytes, not from what the file says about itself.
  probe.duration = library_pcm_seconds(pcm->size());
  probe.name = text_name ? file_name : "recording.wav";
  if (text_name) probe.title = std::string(file_stem(file_name));
  probe.size = *size;
  const auto outcome = import_audio_file(home, probe, now);
  if (const auto* refused = std::get_if<ImportRefused>(&outcome)) {
    return std::unexpected(std::string(import_error_text(refused->error)));
  }
  // A file imported before counts as success: the earlier call's id is returned and nothing is
  // written.
  if (const auto* earlier = std::get_if<ImportDuplicate>(&outcome)) return earlier->id;
  const auto& plan = std::get<ImportPlan>(outcome);

  Meeting call = new_meeting(plan.app, instant_of(whole_millis(plan.start)));
  call.event = plan.title;
  call.imported = plan.imported;
  // Only whole seconds are kept for the end: 100.9 becomes 100,900 ms and then 100 s.
  call.ended_at = timestamp_to_datetime(static_cast<double>(instant_of(whole_millis(plan.end)).seconds));
  call.status = MeetingStatus::processing;
  if (auto made = create_meeting(home, call); !made) return std::unexpected(made.error().display());
  // Nothing written before a failure is taken back: the engine copes with
  // a call folder without its track.
  if (auto written = platform::write_whole_file(meeting_folder(home, call.id) / "others.pcm", *pcm); !written) {
    return std::unexpected(written.error().display());
  }
  if (auto saved = save_meeting(home, call); !saved) return std::unexpected(saved.error().display());
  return call.id;
}

EngineResult<std::optional<std::string>> mix_call_audio(const Path& home, const std::string& id) {
  // Only the start times are needed; it loads exactly when the full record does.
  const auto call = load_meeting_without_word_timings(home, id);
  if (!call) return std::optional<std::string>();
  const Path folder = meeting_folder(home, id);
  auto mic = read_pcm16(folder / "mic.pcm");
  auto others = read_pcm16(folder / "others.pcm");
  if (mic.empty() && others.empty()) return std::optional<std::string>();
  const auto offsets = track_offset_samples(*call);
  // The cap needs both sizes, so it is computed before the tracks are moved into align_tracks.
  const auto cap = track_padding_cap(*call, std::max(mic.size(), others.size()));
  auto aligned = align_tracks(std::move(mic), std::move(others), offsets.mic, offsets.others, cap);
  if (!aligned) return std::unexpected(aligned.error().display());
  // Two bytes a sample, counted over the longer track: 16,000 and 24,000 samples give 48,000
  // bytes.
  std::string wav = wav_header(std::uint64_t{2} * std::max(aligned->mic.size(), aligned->others.size()));
  wav += mix_to_pcm16(aligned->mic, aligned->others);
  *aligned = {};  // the floats go before the Base64 text is made
  return wav_data_url(wav);
}

}  // namespace yolt::window
