/*
 * Checks how a chosen recording becomes a stored call, and how a stored call's audio and notes
 * come back to the page. The byte builders at the top make PCM and WAV input with known samples,
 * so that lengths, times and sample values can be worked out by hand. The decoding test calls the
 * decoder directly; the later ones run page commands in a CommandWorld, then look at the answer,
 * the folders on disk and the messages posted to the tray. Fake programs are scripted before a
 * command runs and their recorded runs are read afterwards.
 */
#include "yolt/window/engine/engine_import.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

#include "yolt/core/record/meeting_store.hpp"
#include "yolt/platform/testing/fake_program.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

#include "command_support.hpp"

namespace yolt::window {
namespace {

using platform::FakeAnswer;
using platform::FakeProgram;
using platform::TempFolder;

// Low byte first. The casts keep the bit pattern, so negative samples and unsigned header fields
// above 32767 both work: 44100 is 0xAC44 and gives the bytes 44 AC.
std::string le16(int v) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}
// Built from two 16-bit halves, low half first, to keep the same byte order.
std::string le32(std::uint32_t v) { return le16(static_cast<int>(v & 0xFFFF)) + le16(static_cast<int>(v >> 16)); }

// A 16-bit PCM WAV file of `frames` frames, every sample `value`.
std::string wav_bytes(std::uint16_t channels, std::uint32_t rate, std::size_t frames, int value = 1000) {
  std::string data;
  for (std::size_t i = 0; i < frames * channels; ++i) data += le16(value);
  // The rate and size fields follow from 2 bytes a sample: 44.1 kHz stereo is 44,100 * 2 * 2 =
  // 176,400 bytes a second, 4 bytes a frame.
  const std::string fmt =
      le16(1) + le16(channels) + le32(rate) + le32(rate * channels * 2) + le16(channels * 2) + le16(16);
  const std::string chunks = "fmt " + le32(16) + fmt + "data" + le32(static_cast<std::uint32_t>(data.size())) + data;
  // The RIFF size also counts the 4 bytes of "WAVE". The samples start at byte 44: 12 for RIFF, 24
  // for the fmt chunk, 8 for the data chunk's head.
  return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

// Library PCM of that many seconds.
std::string seconds_of_pcm(double seconds, int value = 1000) {
  std::string out;
  // 16,000 mono samples of 2 bytes make 32,000 bytes a second; a fraction of a sample is cut off.
  for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * 16'000); ++i) out += le16(value);
  return out;
}

// The tools' PATH is the one folder bin_, so a real ffmpeg elsewhere is not found and a test
// decides when a fake one appears. bin_ has to be declared before tools_, whose initialiser reads
// its path.
class Decoding : public ::testing::Test {
 protected:
  Path file(const std::string& name, const std::string& bytes) {
    const Path path = files_.path() / name;
    EXPECT_TRUE(platform::write_whole_file(path, bytes));
    return path;
  }
  TempFolder bin_;
  TempFolder files_;
  ToolEnvironment tools_{{"PATH", bin_.path().string()}};
};

// Runs the same files twice, first with no ffmpeg on the PATH and then with a scripted one, to
// show which results come from which decoder.
TEST_F(Decoding, FfmpegFirstThenOurWavReaderForWavNamesOnly) {
  const std::string stereo = wav_bytes(2, 44'100, 44'100);  // one second at 44.1 kHz
  const Path wav = file("Talk.WAV", stereo);
  const Path mp3 = file("talk.mp3", "ID3 not really");
  const Path dot_wav = file(".wav", stereo);

  // No ffmpeg: WAV names are read here, the rest fails.
  const auto own = decode_audio_file(wav, tools_);
  ASSERT_TRUE(own);
  // One second in stays one second out: 16,000 mono samples, 32,000 bytes.
  EXPECT_EQ(own->size(), 32'000u);
  EXPECT_EQ(own->substr(0, 2), le16(1000));  // the mean of the two channels, re-quantised
  EXPECT_FALSE(decode_audio_file(mp3, tools_));
  // The bytes are the same valid WAV as above. The name alone makes it fail, since ".wav" is a
  // bare dot name without an extension.
  EXPECT_FALSE(decode_audio_file(dot_wav, tools_));
  EXPECT_FALSE(decode_audio_file(files_.path() / "missing.wav", tools_));
  EXPECT_FALSE(
      decode_audio_file(file("noise.wav", "RIFF....WAVE but nothing else at all, not even one chunk"), tools_));

  // Placed in bin_ only now, so the calls above ran without it.
  FakeProgram ffmpeg(bin_.path(), "ffmpeg");
  struct Case {
    FakeAnswer answer;
    const Path& file;
    std::optional<std::string> pcm;
  };
  // Output counts only when ffmpeg exits with 0 and printed something; messages on its error
  // stream do no harm. Otherwise a WAV name falls back to our own reader, giving the same bytes as
  // before, and other names give nothing.
  const Case cases[] = {
      {FakeAnswer().prints("\x01\x02\x03"), mp3, std::string("\x01\x02\x03")},  // taken unchanged
      {FakeAnswer().prints("\x01\x02").complains("noise"), wav, std::string("\x01\x02")},
      {FakeAnswer().prints("\x01\x02").exits(1), mp3, std::nullopt},
      {FakeAnswer(), mp3, std::nullopt},
      {FakeAnswer().exits(1), wav, *own},
      {FakeAnswer(), wav, *own},
  };
  for (const auto& c : cases) {
    ffmpeg.answer(c.answer);
    EXPECT_EQ(decode_audio_file(c.file, tools_), c.pcm) << c.file << " " << c.answer.out;
  }
  const auto runs = ffmpeg.runs();
  // One run for each case, the WAV ones included: our reader does not spare the ffmpeg start.
  ASSERT_EQ(runs.size(), std::size(cases));
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-v", "error", "-i", mp3.string(), "-ac", "1", "-ar", "16000", "-f",
                                                    "s16le", "pipe:1"}));
  EXPECT_EQ(runs[0].input, "");
}

// The notes window's page over a real data home; ffmpeg and the engine's
// tray host are fakes.
class Importing : public ::testing::Test {
 protected:
  Importing() { world_.open("notes"); }

  // The dialog's answer has to be set before the command runs, because the command opens the
  // dialog itself. No path stands for a cancelled dialog.
  webview::PageAnswer import(std::optional<Path> chosen) {
    world_.page().answer_open_dialog(chosen ? std::optional<std::string>(chosen->string()) : std::nullopt);
    return world_.run("import_recording", json::Value::object(), "notes");
  }
  Path file(const std::string& name, const std::string& bytes) {
    const Path path = files_.path() / name;
    EXPECT_TRUE(platform::write_whole_file(path, bytes));
    return path;
  }
  // Messages posted to the tray so far; they add up over a test.
  std::size_t nudges() const { return world_.shell.tray->posted().size(); }
  std::vector<std::string> call_ids() const { return list_meeting_ids(world_.home.path()); }

  TempFolder files_;
  testing::CommandWorld world_;
};

// Follows one import through the stored record, the audio file, the nudge and the dialog, then
// imports the same file again.
TEST_F(Importing, ANewCallFromTheChosenFile) {
  // A post is recorded only if the tray window exists; without this line there would be no nudge
  // to count.
  world_.shell.tray->add_window(std::string(platform::tray_host_class));
  FakeProgram ffmpeg(world_.shell.folder.path(), "ffmpeg");
  ffmpeg.answer(FakeAnswer().prints(seconds_of_pcm(60)));
  const Path chosen = file("Weekly  sync.mp3", "not decoded here");

  const auto answer = import(chosen);
  ASSERT_TRUE(answer.ok) << answer.json;
  const std::string id = answer.value().get<std::string>();
  const auto call = load_meeting(world_.home.path(), id);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->app, "Recording");
  EXPECT_EQ(call->status, MeetingStatus::processing);
  // The title is the file name without its extension and with the run of spaces made one; the
  // imported name keeps both spaces.
  EXPECT_EQ(call->event, "Weekly sync");
  EXPECT_EQ(call->imported, "Weekly  sync.mp3");
  // The recording is taken to end now, so its start is now less its length: 1,700,000,000 - 60 =
  // 1,699,999,940. The id begins with that start in milliseconds.
  EXPECT_EQ(date_text(call->started_at), timestamp_text(1'700'000'000.0 - 60));
  ASSERT_TRUE(call->ended_at);
  EXPECT_EQ(date_text(*call->ended_at), timestamp_text(1'700'000'000.0));
  EXPECT_TRUE(id.starts_with("1699999940000-")) << id;
  // 60 seconds * 32,000 bytes. An import has one track, stored as the others' side, and no
  // microphone file.
  EXPECT_EQ(platform::size_of_file(meeting_folder(world_.home.path(), id) / "others.pcm"), 1'920'000u);
  EXPECT_FALSE(platform::path_exists(meeting_folder(world_.home.path(), id) / "mic.pcm"));
  EXPECT_EQ(world_.shell.tray->posted(),
            (std::vector<platform::RecordingMessageWindows::Posted>{
                {std::string(platform::tray_host_class), platform::WindowMessage{platform::wm_app + 5, 0, 0}}}));

  const auto dialogs = world_.page().open_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].owner, "notes");
  EXPECT_EQ(dialogs[0].title, "Import Recording\u2026");
  EXPECT_EQ(dialogs[0].filters, import_dialog_filters());

  // The same file again: the first call, no second folder, nudged again.
  ffmpeg.answer(FakeAnswer().prints(seconds_of_pcm(61.5)));
  // A start worked out afresh would be 1,700,000,030 - 61.5 = 1,699,999,968.5, and the decoded
  // length differs too. The first id still comes back, so neither value may be what recognises the
  // file.
  world_.clock->advance(30);
  const auto again = import(chosen);
  EXPECT_EQ(again.json, answer.json);
  EXPECT_EQ(call_ids().size(), 1u);
  EXPECT_EQ(nudges(), 2u);
}

// Goes through the refusals first, checking that they leave nothing behind, and ends with a file
// that is accepted despite its name.
TEST_F(Importing, CancelledRefusedAndUnreadableFiles) {
  world_.shell.tray->add_window(std::string(platform::tray_host_class));
  const Path ogg = file("talk.ogg", "OggS");
  const Path short_wav = file("short.wav", wav_bytes(1, 16'000, 8'000));

  // Cancelling answers null and not an error text.
  EXPECT_EQ(import(std::nullopt).json, "null");
  // Without ffmpeg only WAV files can be read.
  EXPECT_EQ(import(ogg).json, R"("Yolt couldn't read the sound in this file")");
  // 8,000 frames at 16 kHz are half a second. The samples are not zero, yet the clip gets the same
  // text as a file without sound.
  EXPECT_EQ(import(short_wav).json, R"("There's no sound in this file")");
  // The raw string needs the x delimiter because the text itself contains a closing bracket
  // followed by a quote.
  EXPECT_EQ(import(files_.path() / "gone.mp3").json, R"x("No such file or directory (os error 2)")x");

  FakeProgram ffmpeg(world_.shell.folder.path(), "ffmpeg");
  ffmpeg.answer(FakeAnswer().prints(seconds_of_pcm(5)));
  // ffmpeg decodes the file this time, so the refusal is about its kind.
  EXPECT_EQ(import(ogg).json, R"("Yolt can't import this kind of file")");
  // Decoded first, then refused by its size (a sparse file of 5 GB).
  const Path video = file("big.mp4", "");
  std::filesystem::resize_file(video, 5'000'000'000);
  EXPECT_EQ(import(video).json, R"("Yolt imports files up to 4 GB")");
  // Both the ogg and the video reached ffmpeg, which shows that these two refusals come after
  // decoding.
  EXPECT_EQ(ffmpeg.runs().size(), 2u);
  EXPECT_TRUE(call_ids().empty());
  EXPECT_EQ(nudges(), 0u);

  // A name that is not text: the call is named by the stand-in name.
  ffmpeg.answer(FakeAnswer().exits(1));
  // The byte FF cannot occur in UTF-8. 16,000 frames at 8 kHz last 2 seconds, hence the start 2
  // seconds before now; ffmpeg fails here, so our own reader supplies the samples.
  const Path odd = file("rec\xff.wav", wav_bytes(2, 8'000, 16'000));
  const auto answer = import(odd);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto call = load_meeting(world_.home.path(), answer.value().get<std::string>());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->imported, "recording.wav");
  EXPECT_EQ(call->event, "recording");
  EXPECT_EQ(date_text(call->started_at), timestamp_text(1'700'000'000.0 - 2));
}

// No tray window is added, so nothing can be posted; the call must be stored and answered all the
// same.
TEST_F(Importing, NoEngineRunningStillMakesTheCall) {
  const Path wav = file("talk.wav", wav_bytes(1, 16'000, 32'000));
  const auto answer = import(wav);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(call_ids(), std::vector<std::string>{answer.value().get<std::string>()});
  EXPECT_EQ(nudges(), 0u);
}

// The samples of a call_audio answer, after its WAV header.
std::string wav_of_answer(const webview::PageAnswer& answer) {
  // The returned bytes include the header, so callers add 44 to reach a sample.
  const std::string url = answer.value().get<std::string>();
  constexpr std::string_view prefix = "data:audio/wav;base64,";
  EXPECT_TRUE(url.starts_with(prefix));
  // Base64 text is longer than what it encodes, so the text's length is room enough; the real
  // length is set after decoding.
  std::string bytes(url.size(), '\0');
  std::size_t length = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), url.data() + prefix.size(),
                              url.size() - prefix.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  bytes.resize(length);
  return bytes;
}

// Uses a different level on each track, so that a sample in the answer tells which tracks went
// into it.
TEST(CallAudio, BothTracksLinedUpAndMixed) {
  testing::CommandWorld world;
  world.open("notes");
  const Path home = world.home.path();
  Meeting call = new_meeting("Video Call", platform::Instant{1'700'000'000, 0});
  call.status = MeetingStatus::ready;
  call.others_started_at = DateTime{2023, 11, 14, 22, 13, 20};
  // The two whole-second times are equal, so only the microsecond fields can give the offset:
  // 500,000 microseconds at 16 kHz are 8,000 samples.
  call.others_started_at_micros = 1'700'000'000'000'000;
  call.mic_started_at = DateTime{2023, 11, 14, 22, 13, 20};
  call.mic_started_at_micros = 1'700'000'000'500'000;  // half a second later
  ASSERT_TRUE(create_meeting(home, call));
  const Path folder = meeting_folder(home, call.id);
  const auto audio = [&](const std::string& id) { return world.run("call_audio", {{"id", id}}, "notes"); };

  EXPECT_EQ(audio(call.id).json, "null");  // no tracks yet
  // An empty track file counts as no track.
  ASSERT_TRUE(platform::write_whole_file(folder / "mic.pcm", ""));
  EXPECT_EQ(audio(call.id).json, "null");

  ASSERT_TRUE(platform::write_whole_file(folder / "mic.pcm", seconds_of_pcm(1, 16384)));
  // The extra byte is half a sample and must not lengthen the result or shift it.
  ASSERT_TRUE(platform::write_whole_file(folder / "others.pcm", seconds_of_pcm(1, 32767) + "\x01"));
  const std::string wav = wav_of_answer(audio(call.id));
  // 8,000 zeros before the microphone: 1.5 seconds in all.
  ASSERT_EQ(wav.size(), 44u + 48'000u);
  // 48,000 bytes of samples plus the 36 header bytes after the size field.
  EXPECT_EQ(wav.substr(4, 4), le32(48'036));
  // The values fit reading by 32768 and writing by 32767: 32767 / 32768 * 32767 rounds to 32766,
  // and 16384 comes back as 16384. Where both tracks sound, the sum is about 1.5 and is cut to 1,
  // which gives 32767.
  EXPECT_EQ(wav.substr(44, 2), le16(32766));           // the others alone, re-quantised
  EXPECT_EQ(wav.substr(44 + 16'000, 2), le16(32767));  // both: clamped
  EXPECT_EQ(wav.substr(44 + 47'998, 2), le16(16384));  // the microphone alone

  // An id without a call and an id that is a path both answer null; only a missing argument is an
  // error.
  EXPECT_EQ(audio("1700000000000-00000000").json, "null");
  EXPECT_EQ(audio("../x").json, "null");
  const auto missing = world.run("call_audio", json::Value::object(), "notes");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json, R"("command `call_audio`: missing argument `id`")");
}

}  // namespace
}  // namespace yolt::window

namespace yolt::window {
namespace {

// The fake engine changes the stored call while it runs, so the answer shows whether the call is
// read again afterwards.
TEST(RewriteNotes, AnswersTheCallAsTheEngineLeftIt) {
  testing::CommandWorld world;
  world.open("notes");
  Meeting call = new_meeting("Video Call", platform::Instant{1'700'000'000, 0});
  call.status = MeetingStatus::ready;
  call.event = "Old title";
  call.ended_at = DateTime{2023, 11, 14, 22, 43, 20};
  ASSERT_TRUE(create_meeting(world.home.path(), call));
  const auto rewrite = [&] { return world.run("rewrite_notes", {{"id", call.id}, {"template", "1:1"}}, "notes"); };

  // In the script $2 is the call's id, since $1 is the verb. The title is edited in place, as a
  // real rewrite would leave a changed file.
  world.shell.engine.answer(
      "--rewrite", FakeAnswer().does(R"(sed -i 's/Old title/New title/' "$YOLT_HOME/Meetings/$2/meeting.json")"));
  const auto answer = rewrite();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.value()["id"], call.id);
  EXPECT_NE(answer.json.find("New title"), std::string::npos) << answer.json;

  // A failing run answers with the engine's own error text, without the line end.
  world.shell.engine.answer("--rewrite", FakeAnswer().complains("the notes model is not installed\n").exits(2));
  EXPECT_EQ(rewrite().json, R"("the notes model is not installed")");

  // The engine succeeds but the call is gone, so there is nothing to load and the answer is null.
  world.shell.engine.answer("--rewrite", FakeAnswer().does(R"(rm -r "$YOLT_HOME/Meetings/$2")"));
  EXPECT_EQ(rewrite().json, "null");

  const auto runs = world.shell.engine.runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--rewrite", call.id, "1:1"}));
  EXPECT_EQ(runs[0].yolt_home, world.home.path().string());
}

}  // namespace
}  // namespace yolt::window
