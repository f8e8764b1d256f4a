/*
 * Gathers what the welcome page shows and writes it as one JSON object. build_welcome_status reads
 * the model files, capture devices, microphone consent and saved preferences, and chooses the
 * localized labels from what it finds. write_welcome_status then only serializes that result,
 * without looking anything up. The remaining functions act on the user's choices: they save a
 * name, leave the marker file and open the microphone settings.
 */
#include "yolt/window/welcome/welcome.hpp"

#include "qev/audio/windows.hpp"
#include "qev/words/clock.hpp"
#include "qev/words/words.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/prefs/settings_changes.hpp"
#include "yolt/foundation/text.hpp"

namespace yolt::window {

namespace {

using qev::words::localize;
using qev::words::localize_base;

constexpr std::string_view welcome_version = "0.2.5";
constexpr std::string_view welcome_os = "Windows";
// Used for both the privacy title and the footer, so the two keep the same wording.
constexpr std::string_view all_on_this_mac = "All on this Mac";
constexpr std::string_view mic_and_sound =
    "Yolt hears your microphone and the Mac's sound. Nobody joins the call; tell the others you take notes.";

// The first capture device with a name that is not blank, trimmed.
std::optional<std::string> first_named_device(const platform::AudioEndpoints& endpoints) {
  for (const auto& device : qev::audio::list_capture_devices(endpoints)) {
    const std::string_view name = trim_whitespace(device.name);
    if (!name.empty()) return std::string(name);
  }
  return std::nullopt;
}

// Appends `"key":` with the comma before every member but the first.
class Object {
 public:
  // Opens the brace at once and writes straight into the caller's string, which must outlive this
  // object. No destructor closes the brace, so close() has to be called.
  explicit Object(std::string& out) : out_(out) { out_ += '{'; }
  // The caller must append exactly one value to the same string before asking for the next key.
  // The parameter hides the method's name, which is why the other methods write this->key.
  void key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    json::write_compact_string(key, out_);
    out_ += ':';
  }
  void text(std::string_view key, std::string_view value) {
    this->key(key);
    json::write_compact_string(value, out_);
  }
  // The value goes in unescaped, so it must already be valid JSON, such as true or null.
  void raw(std::string_view key, std::string_view value) {
    this->key(key);
    out_ += value;
  }
  void close() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

// Takes a fresh snapshot on each call and keeps nothing, so a page that asks again sees the
// download's progress.
WelcomeStatus build_welcome_status(const Yolt& app, const WelcomeSources& sources) {
  const auto& words = app.words;
  const ModelReadiness models = model_files_ready(sources.model_folder);
  const std::optional<std::string> mic_name = first_named_device(sources.endpoints);
  const bool mic_allowed = qev::audio::microphone_consent(sources.registry);
  // Formatted once, because the detail line and the badge both show it while the models are
  // incomplete.
  const std::string percent = qev::words::format_percent(words.language, models.percent);

  WelcomeStatus status;
  status.lang = words.language;
  status.version = welcome_version;
  status.os = welcome_os;
  status.models_ready = models.ready;
  status.models_percent = models.percent;
  status.mic_allowed = mic_allowed;
  status.mic_name = mic_name;
  status.your_name = load_prefs(app.home).your_name;

  WelcomeLabels& l = status.labels;
  l.heading = localize_base(words, "HI, I'M YOLT");
  l.lead = localize(words, "Notes of your calls, on this Mac");
  l.privacy_title = localize(words, all_on_this_mac);
  l.privacy_text = localize(words,
                            "Yolt hears the words, tells the voices apart and writes the notes on this Mac. No "
                            "account. Your calls never go to a server.");
  l.models_title = localize(words, "Yolt's models, once");
  l.models_detail = models.ready ? localize(words, "The voice models are ready.")
                                 : localize(words, "Downloading the model, %@", {percent});
  l.models_bg_hint = localize(words,
                              "You can go on: it keeps downloading in the background, and you'll get a "
                              "notification when it's ready.");
  l.models_badge = models.ready ? localize(words, "Done") : percent;
  l.mic_title = localize(words, "Microphone");
  // Consent is tested before the device name, so a named microphone that is not allowed still
  // shows as off. When it is allowed but no device has a usable name, the general hint stands in.
  if (!mic_allowed) {
    l.mic_detail = localize(words, "Microphone off: allow it in Settings");
  } else if (mic_name) {
    l.mic_detail = localize(words, "System Default (%@)", {*mic_name});
  } else {
    l.mic_detail = localize(words, mic_and_sound);
  }
  l.mic_badge = localize(words, mic_allowed ? "Done" : "Open Settings");
  l.mic_button = localize(words, "Open Settings");
  l.name_title = localize(words, "Your name");
  l.name_detail = localize(words, "In place of “Me” in your notes and in what you share.");
  l.name_placeholder = localize(words, "Me");
  l.settings_btn = localize(words, "Settings…");
  l.done_btn = localize(words, "Done");
  // Starts with "Yolt 0.2.5 · Windows · "; only the last part is localized.
  l.footer = "Yolt " + std::string(welcome_version) + " · " + std::string(welcome_os) + " · " +
             localize(words, all_on_this_mac);
  return status;
}

// The keys form the contract with whatever reads this JSON, so a renamed field here needs the same
// change there.
std::string write_welcome_status(const WelcomeStatus& s) {
  std::string out;
  Object o(out);
  o.text("lang", s.lang);
  o.text("version", s.version);
  o.text("os", s.os);
  o.raw("models_ready", s.models_ready ? "true" : "false");
  o.key("models_percent");
  json::write_integer(static_cast<std::uint64_t>(s.models_percent), out);
  // An empty optional becomes null. build_welcome_status stores a plain bool, so its results give
  // true or false.
  o.raw("mic_allowed", !s.mic_allowed ? "null" : *s.mic_allowed ? "true" : "false");
  if (s.mic_name) {
    o.text("mic_name", *s.mic_name);
  } else {
    o.raw("mic_name", "null");
  }
  o.text("your_name", s.your_name);
  o.key("labels");
  const WelcomeLabels& l = s.labels;
  // Writes into the same string as the outer object, as the value of the key just written. It must
  // be closed before the outer one, or the braces would no longer enclose the right members.
  Object labels(out);
  // The first row spells out the pair type, from which the list's element type is deduced; the
  // other rows convert to it. The pairs hold references, so the label texts are not copied.
  for (const auto& [key, value] : {
           std::pair<std::string_view, const std::string&>{"heading", l.heading},
           {"lead", l.lead},
           {"privacy_title", l.privacy_title},
           {"privacy_text", l.privacy_text},
           {"models_title", l.models_title},
           {"models_detail", l.models_detail},
           {"models_bg_hint", l.models_bg_hint},
           {"models_badge", l.models_badge},
           {"mic_title", l.mic_title},
           {"mic_detail", l.mic_detail},
           {"mic_badge", l.mic_badge},
           {"mic_button", l.mic_button},
           {"name_title", l.name_title},
           {"name_detail", l.name_detail},
           {"name_placeholder", l.name_placeholder},
           {"settings_btn", l.settings_btn},
           {"done_btn", l.done_btn},
           {"footer", l.footer},
       }) {
    labels.text(key, value);
  }
  labels.close();
  o.close();
  return out;
}

// The name is passed on as given, with no trimming or blank check here. Of the save's outcome only
// an error reaches the caller.
std::expected<void, platform::SysError> set_welcome_name(const platform::Path& home, std::string_view name,
                                                         const Clock& clock) {
  auto saved = apply_notes_change(home, NotesChange{NotesChange::YourName{std::string(name)}}, clock);
  if (!saved) return std::unexpected(saved.error());
  return {};
}

// The folder is created first, since on a first run it may not exist and the write would then
// fail. Both results are dropped, so a marker that cannot be written does not stop the caller.
void leave_welcome_marker(const platform::Path& home) {
  (void)create_folders(home);
  (void)platform::write_whole_file(home / platform::Path(std::string(welcome_marker_name)), "1\n");
}

bool open_mic_settings(const platform::Desktop& desktop) { return desktop.shell_open(microphone_privacy_address); }

}  // namespace yolt::window
