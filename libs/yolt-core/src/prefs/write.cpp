// The text form of settings.json: keys in field order, ": " after a key,
// empty lists and maps on the key's line. Unlike the library's pretty form
// (sorted keys, " : ", the slash escaped) it is read by the engine as is.

#include "yolt/foundation/json_write.hpp"
#include "prefs/prefs_internal.hpp"
#include "yolt/core/prefs/prefs.hpp"

namespace yolt {
namespace {

// Appends indented JSON to a string the caller owns, which must outlive it. Brackets must be
// opened and closed in pairs, and each value needs a key() or element() before it, since those two
// place the comma, line break and indent. The value writers add the bare value alone.
class Layout {
 public:
  explicit Layout(std::string& out) : out_(out) {}

  void open_object() { open('{'); }
  void close_object() { close('}'); }
  void open_array() { open('['); }
  void close_array() { close(']'); }

  // The next member of the open object: its key and ": ".
  void key(std::string_view name) {
    next();
    json::write_compact_string(name, out_);
    out_ += ": ";
  }
  // The next element of the open array.
  void element() { next(); }

  void text(std::string_view value) { json::write_compact_string(value, out_); }
  void boolean(bool value) { out_ += value ? "true" : "false"; }
  void number(double value) { json::write_float64(value, out_); }

  template <class E>
  void enumeration(E value) {
    text(enum_text(value));
  }

  template <class Range, class Each>
  void array(const Range& range, Each each) {
    // An empty range is written whole here because open_array and close_array would put a line
    // break between the brackets.
    if (range.empty()) {
      out_ += "[]";
      return;
    }
    open_array();
    // The callback writes just the value; the separator before it is already placed by element().
    for (const auto& item : range) {
      element();
      each(item);
    }
    close_array();
  }

 private:
  void open(char bracket) {
    out_ += bracket;
    // The new level starts with nothing written, so its first member gets no comma.
    first_.push_back(true);
  }
  void close(char bracket) {
    // The level is dropped before indenting, so the closing bracket lines up with the line that
    // opened it rather than with the members.
    first_.pop_back();
    out_ += '\n';
    indent();
    out_ += bracket;
  }
  void next() {
    // The comma goes before a member, not after one, so the last member never leaves a trailing
    // comma. After "{" the first key gives a line break and two spaces; the second gives a comma
    // first.
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    out_ += '\n';
    indent();
  }
  // Two spaces for each open level: a key of an object inside the callApps array is at depth three
  // and gets six.
  void indent() { out_.append(2 * first_.size(), ' '); }

  std::string& out_;
  std::vector<bool> first_;  // per open level: nothing written in it yet
};

}  // namespace

// Writes the preferences as one object with no line break after the last brace. Members that are
// always written sit among ones left out when unset, so a missing key stands for "not set" and not
// for an empty value. The order of the calls below is the order of the keys in the file.
std::string prefs_text(const Prefs& p) {
  std::string out;
  out.reserve(128);
  Layout w(out);
  auto optional_text = [&](std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    w.key(key);
    w.text(*value);
  };
  // A boolean that was never set is left out, which keeps it apart from an explicit false.
  auto optional_boolean = [&](std::string_view key, std::optional<bool> value) {
    if (!value) return;
    w.key(key);
    w.boolean(*value);
  };
  auto text = [&](const std::string& value) { w.text(value); };

  w.open_object();
  w.key("muted");
  w.boolean(p.muted);
  w.key("noAutoUpdate");
  w.boolean(p.no_auto_update);
  optional_boolean("shareDiagnostics", p.share_diagnostics);
  optional_text("settingsTab", p.settings_tab);
  w.key("start");
  w.enumeration(p.start);
  w.key("callApps");
  w.array(p.call_apps, [&](const SeenApp& app) {
    w.open_object();
    w.key("id");
    w.text(app.id);
    w.key("name");
    w.text(app.name);
    w.close_object();
  });
  w.key("callPolicies");
  if (p.call_policies.empty()) {
    // Goes straight to the string, past Layout, for the same reason as the empty array:
    // open_object and close_object would split the braces over two lines.
    out += "{}";
  } else {
    w.open_object();
    for (const auto& [app, policy] : p.call_policies) {
      w.key(app);
      w.enumeration(policy);
    }
    w.close_object();
  }
  w.key("otherApps");
  w.enumeration(p.other_apps);
  w.key("recordingPill");
  w.enumeration(p.recording_pill);
  w.key("noPill");
  w.array(p.no_pill, text);
  optional_text("microphone", p.microphone);
  w.key("toldConsent");
  w.boolean(p.told_consent);
  optional_boolean("memory", p.memory);
  if (p.memory_paused_until) {
    w.key("memoryPausedUntil");
    w.number(*p.memory_paused_until);
  }
  // your_name isn't optional, so emptiness plays the part of "not set" here, as it does for words
  // below. call_apps and no_pill, by contrast, are written even when empty.
  if (!p.your_name.empty()) {
    w.key("yourName");
    w.text(p.your_name);
  }
  w.key("notesModel");
  w.enumeration(p.notes_model);
  w.key("keepAudio");
  w.boolean(p.keep_audio);
  w.key("noCallContext");
  w.boolean(p.no_call_context);
  if (!p.words.empty()) {
    w.key("words");
    w.array(p.words, text);
  }
  optional_text("cloudProvider", p.cloud_provider);
  optional_text("cloudApiKey", p.cloud_api_key);
  optional_text("cloudModel", p.cloud_model);
  optional_text("calendarIcsUrl", p.calendar_ics_url);
  optional_text("exportFolder", p.export_folder);
  w.close_object();
  return out;
}

}  // namespace yolt
