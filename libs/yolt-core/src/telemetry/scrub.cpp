/*
 * Rebuilds a crash event from a list of allowed fields, so that anything not named here is left
 * behind. Small checks each return the value or nothing, and object_of_present gathers what
 * passed. It gives nothing when no field is left, so an emptied branch disappears from its parent
 * as well. scrub_crash_event walks the event and calls the helpers for frames, images, exceptions
 * and threads. The input is never changed; the result is a new value.
 */
#include "yolt/core/telemetry/scrub.hpp"

#include <algorithm>
#include <array>

#include "yolt/core/telemetry/usage_event.hpp"

namespace yolt::telemetry {
namespace {

using Value = json::Value;

// These checks compare ASCII ranges directly. The standard functions depend on the locale and are
// undefined for negative chars, which UTF-8 bytes can be. A letter such as é therefore fails them.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_version_char(char c) { return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.' || c == '_'; }
// Has no space, slash, quote or at sign, so "yolt::run<int>" passes while a sentence or a path
// doesn't.
bool is_symbol_char(char c) {
  return is_letter(c) || is_digit(c) || std::string_view("$-.:<>?[]_").find(c) != std::string_view::npos;
}

// True for an empty text, so length_in goes with it where an empty one must fail.
template <class Pred>
bool all_of(std::string_view text, Pred pred) {
  return std::ranges::all_of(text, pred);
}

// Counts bytes, and both limits are included.
bool length_in(std::string_view text, std::size_t low, std::size_t high) {
  return text.size() >= low && text.size() <= high;
}

// The member `key` of an object, or null.
const Value* member(const Value* object, std::string_view key) {
  // Null is accepted, so lookups can be chained: when "debug_meta" is missing, looking for
  // "images" in it gives null too. The pointer returned points into the object and lives no longer
  // than it does.
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(std::string(key));
  return it == object->end() ? nullptr : &*it;
}

const std::string* text_of(const Value* value) {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The value unchanged when it is a text that passes `check`.
template <class Check>
MaybeValue text_if(const Value* value, Check check) {
  const std::string* text = text_of(value);
  if (text == nullptr || !check(std::string_view(*text))) return std::nullopt;
  return *value;
}

// Words must match exactly, so "windows" is refused where "Windows" is listed.
MaybeValue one_of(const Value* value, std::initializer_list<std::string_view> words) {
  return text_if(value, [&](std::string_view t) { return std::ranges::find(words, t) != words.end(); });
}

// Accepts JSON numbers alone; the text "12" is refused.
MaybeValue number(const Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return *value;
}

MaybeValue boolean(const Value* value) {
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return *value;
}

// One bad character refuses the whole text; it isn't cut or repaired.
MaybeValue symbol_text(const Value* value, std::size_t high) {
  return text_if(value, [&](std::string_view t) { return length_in(t, 1, high) && all_of(t, is_symbol_char); });
}

// Wide enough for a UUID with hyphens, which has 36 characters.
MaybeValue hex_id(const Value* value) {
  return text_if(value, [](std::string_view t) {
    return length_in(t, 8, 48) && all_of(t, [](char c) { return is_hex(c) || c == '-'; });
  });
}

constexpr std::array<std::string_view, 7> arches = {"x86", "x86_64", "arm64", "arm64e", "armv7", "aarch64", "arm64_32"};

// A separate overload, because an array doesn't convert to an initializer_list.
MaybeValue one_of(const Value* value, const std::array<std::string_view, 7>& words) {
  return text_if(value, [&](std::string_view t) { return std::ranges::find(words, t) != words.end(); });
}

// A leading dot is refused, which rules out "." and "..". "yolt-core.cpp" passes, and "my
// file.txt" fails on its space. The length check comes first, as front() needs at least one
// character.
bool plain_segment(std::string_view segment) {
  return length_in(segment, 1, 80) && all_of(segment, is_version_char) && segment.front() != '.';
}

bool release_passes(std::string_view text) {
  if (text.size() > 100) return false;
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  if (!all_of(text.substr(0, at),
              [](char c) { return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.'; })) {
    return false;
  }
  const std::string_view after = text.substr(at + 1);
  // Without a plus sign, find gives npos and the whole text is the version.
  const std::string_view version = after.substr(0, after.find('+'));
  return three_part_version(version).has_value() && all_of(after, is_version_char);
}

// Accepts a name and a number joined by "#", such as "io.Error#-5", where the minus is taken off
// before the digits are counted. Other texts, including those that fail this form, are left to
// parse_failure_code.
bool code_passes(std::string_view text) {
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    const std::string_view name = text.substr(0, hash);
    std::string_view number = text.substr(hash + 1);
    if (number.starts_with('-')) number.remove_prefix(1);
    if (length_in(name, 1, 48) &&
        all_of(name, [](char c) { return is_letter(c) || is_digit(c) || c == '.' || c == '_'; }) &&
        length_in(number, 1, 12) && all_of(number, is_digit)) {
      return true;
    }
  }
  return parse_failure_code(text).has_value();
}

// Looks at length and characters, not at whether the text is a real date.
bool timestamp_text_passes(std::string_view t) {
  return t.size() <= 40 &&
         all_of(t, [](char c) { return is_digit(c) || std::string_view("+-.:TZ").find(c) != std::string_view::npos; });
}

MaybeValue exception_type(const Value& item) { return symbol_text(member(&item, "type"), 160); }

// Known endings and beginnings of type names, plus the exact word "panic". scrub_exception
// replaces other types with "Error".
bool accepted_exception_type(std::string_view type) {
  return type.ends_with("Error") || type.ends_with("Exception") || type.ends_with("Rejection") ||
         type.ends_with("Panic") || type.starts_with("SIG") || type.starts_with("EXC_") || type == "panic";
}

MaybeValue scrub_mechanism(const Value* mechanism) {
  if (mechanism == nullptr || !mechanism->is_object()) return std::nullopt;
  const Value* meta = member(mechanism, "meta");
  // Each stays empty unless its object is there and at least one field in it passes. With both
  // empty, meta is left out below.
  MaybeValue signal, mach;
  if (const Value* s = member(meta, "signal"); s != nullptr && s->is_object()) {
    signal = object_of_present({
        {"number", number(member(s, "number"))},
        {"code", number(member(s, "code"))},
        {"name", text_if(member(s, "name"),
                         [](std::string_view t) {
                           // Lets "SIGSEGV" through; lower case or a space fails.
                           return length_in(t, 3, 12) && t.starts_with("SIG") &&
                                  all_of(t, [](char c) { return is_upper(c) || is_digit(c); });
                         })},
        {"code_name", text_if(member(s, "code_name"),
                              [](std::string_view t) {
                                return t.size() <= 32 &&
                                       all_of(t, [](char c) { return is_upper(c) || is_digit(c) || c == '_'; });
                              })},
    });
  }
  if (const Value* m = member(meta, "mach_exception"); m != nullptr && m->is_object()) {
    mach = object_of_present({
        {"exception", number(member(m, "exception"))},
        {"code", number(member(m, "code"))},
        {"subcode", number(member(m, "subcode"))},
        {"name", text_if(member(m, "name"),
                         [](std::string_view t) {
                           return length_in(t, 4, 36) && t.starts_with("EXC_") &&
                                  all_of(t, [](char c) { return is_upper(c) || c == '_'; });
                         })},
    });
  }
  return object_of_present({
      {"type", symbol_text(member(mechanism, "type"), 40)},
      {"handled", boolean(member(mechanism, "handled"))},
      {"synthetic", boolean(member(mechanism, "synthetic"))},
      {"meta", object_of_present({{"signal", signal}, {"mach_exception", mach}})},
  });
}

}  // namespace

// Given a = 1 and b with no value, it makes an object with a alone. With no values at all it
// returns nothing instead of an empty object, and nested calls rely on this. Callers that
// dereference the result must pass at least one value that is always there.
MaybeValue object_of_present(std::initializer_list<std::pair<std::string_view, MaybeValue>> pairs) {
  Value out = Value::object();
  for (const auto& [key, value] : pairs) {
    if (value) out[std::string(key)] = *value;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The prefix and 1 to 16 hex digits, enough for a 64-bit address.
MaybeValue keep_hex_address(const Value* value) {
  return text_if(value, [](std::string_view t) {
    return length_in(t, 3, 18) && t.starts_with("0x") && all_of(t.substr(2), is_hex);
  });
}

MaybeValue keep_path_name(const Value* value) {
  const std::string* text = text_of(value);
  if (text == nullptr) return std::nullopt;
  const std::string_view path = *text;
  constexpr std::string_view app_prefix = "app:///";
  if (path.starts_with(app_prefix)) {
    const std::string_view rest = path.substr(app_prefix.size());
    // The limit leaves out the prefix.
    if (rest.size() > 120) return std::nullopt;
    std::size_t begin = 0;
    while (true) {
      const std::size_t slash = rest.find('/', begin);
      // For the last segment npos serves as the count, which takes the rest of the text.
      const std::string_view segment = rest.substr(begin, slash == std::string_view::npos ? slash : slash - begin);
      if (!plain_segment(segment)) return std::nullopt;
      if (slash == std::string_view::npos) return *value;
      begin = slash + 1;
    }
  }
  // Looks for both separators, as the path may come from any system.
  const std::size_t cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (!plain_segment(name)) return std::nullopt;
  return Value(std::string(name));
}

// Returns a frame for any input: one that isn't an object becomes just in_app = false. The stack
// so keeps its depth and order.
Value scrub_frame(const Value& frame) {
  const Value* f = &frame;
  const Value* in_app_value = member(f, "in_app");
  const bool in_app = in_app_value != nullptr && in_app_value->is_boolean() && in_app_value->get<bool>();
  // Names, files and line numbers are kept for the app's own frames alone. Other frames keep
  // addresses, package and platform.
  const auto only_in_app = [&](MaybeValue v) { return in_app ? std::move(v) : std::nullopt; };
  // in_app always has a value, so there is a result to dereference.
  return *object_of_present({
      {"in_app", Value(in_app)},
      {"instruction_addr", keep_hex_address(member(f, "instruction_addr"))},
      {"symbol_addr", keep_hex_address(member(f, "symbol_addr"))},
      {"image_addr", keep_hex_address(member(f, "image_addr"))},
      {"package", keep_path_name(member(f, "package"))},
      {"platform", one_of(member(f, "platform"), {"native", "cocoa", "rust", "javascript", "other"})},
      {"function", only_in_app(symbol_text(member(f, "function"), 160))},
      {"module", only_in_app(symbol_text(member(f, "module"), 160))},
      {"filename", only_in_app(keep_path_name(member(f, "filename")))},
      {"abs_path", only_in_app(keep_path_name(member(f, "abs_path")))},
      {"lineno", only_in_app(number(member(f, "lineno")))},
      {"colno", only_in_app(number(member(f, "colno")))},
  });
}

// Has no "name" or "id", which is why crash_event_processor renames those of symbolic images
// beforehand. An unknown type loses its "type" field, but the image stays if another field passes.
MaybeValue scrub_debug_image(const Value& image) {
  const Value* i = &image;
  return object_of_present({
      {"type", one_of(member(i, "type"), {"pe", "elf", "macho", "apple", "symbolic", "sourcemap"})},
      {"debug_id", hex_id(member(i, "debug_id"))},
      {"code_id", hex_id(member(i, "code_id"))},
      {"uuid", hex_id(member(i, "uuid"))},
      {"image_addr", keep_hex_address(member(i, "image_addr"))},
      {"image_vmaddr", keep_hex_address(member(i, "image_vmaddr"))},
      {"image_size", number(member(i, "image_size"))},
      {"code_file", keep_path_name(member(i, "code_file"))},
      {"debug_file", keep_path_name(member(i, "debug_file"))},
      {"arch", one_of(member(i, "arch"), arches)},
  });
}

// Missing, malformed or empty frames give nothing, and the owner then has no stacktrace.
MaybeValue scrub_stacktrace(const Value* value) {
  const Value* frames = member(value, "frames");
  if (frames == nullptr || !frames->is_array()) return std::nullopt;
  Value kept = Value::array();
  for (const auto& frame : *frames) kept.push_back(scrub_frame(frame));
  if (kept.empty()) return std::nullopt;
  return Value{{"frames", std::move(kept)}};
}

// The type also replaces the value, so the exception's message is never passed on. "IoError" stays
// as it is; "Foo" has allowed characters but no known ending, and becomes "Error".
Value scrub_exception(const Value& item) {
  const MaybeValue candidate = exception_type(item);
  const std::string type = candidate && accepted_exception_type(candidate->get_ref<const std::string&>())
                               ? candidate->get<std::string>()
                               : std::string("Error");
  return *object_of_present({
      {"type", Value(type)},
      {"value", Value(type)},
      {"mechanism", scrub_mechanism(member(&item, "mechanism"))},
      {"stacktrace", scrub_stacktrace(member(&item, "stacktrace"))},
      {"thread_id", number(member(&item, "thread_id"))},
  });
}

MaybeValue scrub_thread(const Value& item) {
  if (!item.is_object()) return std::nullopt;
  const Value* id = member(&item, "id");
  MaybeValue kept_id = number(id);
  if (!kept_id) {
    // An id may also be digits in a text. 20 digits are enough for the largest unsigned 64-bit
    // number.
    kept_id = text_if(id, [](std::string_view t) { return t.size() <= 20 && all_of(t, is_digit); });
  }
  return object_of_present({
      {"id", kept_id},
      {"crashed", boolean(member(&item, "crashed"))},
      {"current", boolean(member(&item, "current"))},
      {"main", boolean(member(&item, "main"))},
      {"stacktrace", scrub_stacktrace(member(&item, "stacktrace"))},
  });
}

// Expects an object with a "values" array; a bare array gives nothing. Elements for which item
// returns nothing are left out, and the others keep their order.
MaybeValue scrub_value_list(const Value* value, const std::function<MaybeValue(const Value&)>& item) {
  const Value* values = member(value, "values");
  if (values == nullptr || !values->is_array()) return std::nullopt;
  Value kept = Value::array();
  for (const auto& element : *values) {
    if (auto scrubbed = item(element)) kept.push_back(std::move(*scrubbed));
  }
  if (kept.empty()) return std::nullopt;
  return Value{{"values", std::move(kept)}};
}

// Returns nothing just for input that isn't an object or whose type is a text other than "event".
// crash_event_processor drops the event in that case. A missing type counts as an event.
MaybeValue scrub_crash_event(const Value& event) {
  if (!event.is_object()) return std::nullopt;
  if (const std::string* type = text_of(member(&event, "type")); type != nullptr && *type != "event") {
    return std::nullopt;
  }
  const Value* e = &event;
  // A number is tried first, then a text with the characters of a timestamp.
  MaybeValue timestamp = number(member(e, "timestamp"));
  if (!timestamp) timestamp = text_if(member(e, "timestamp"), timestamp_text_passes);

  const Value* sdk = member(e, "sdk");
  MaybeValue sdk_out;
  if (sdk != nullptr && sdk->is_object()) {
    sdk_out = object_of_present({
        {"name", text_if(member(sdk, "name"),
                         [](std::string_view t) {
                           return length_in(t, 7, 60) && t.starts_with("sentry.") && all_of(t, is_version_char);
                         })},
        {"version", text_if(member(sdk, "version"),
                            [](std::string_view t) {
                              // The length check goes first, because front() needs a character.
                              return length_in(t, 1, 32) && is_digit(t.front()) && all_of(t, is_version_char);
                            })},
    });
  }

  MaybeValue debug_meta;
  if (const Value* images = member(member(e, "debug_meta"), "images"); images != nullptr && images->is_array()) {
    Value kept = Value::array();
    for (const auto& image : *images) {
      if (auto scrubbed = scrub_debug_image(image)) kept.push_back(std::move(*scrubbed));
    }
    if (!kept.empty()) debug_meta = Value{{"images", std::move(kept)}};
  }

  MaybeValue contexts;
  if (const Value* c = member(e, "contexts"); c != nullptr && c->is_object()) {
    MaybeValue os, device, app;
    if (const Value* o = member(c, "os"); o != nullptr && o->is_object()) {
      MaybeValue version;
      if (const std::string* text = text_of(member(o, "version"))) {
        // The shortened version goes out in place of the original; if there is none, the field is
        // left out.
        if (auto shortened = os_version_short(*text)) version = Value(*shortened);
      }
      os = object_of_present({
          {"name", one_of(member(o, "name"), {"iOS", "iPadOS", "macOS", "Linux", "Windows"})},
          {"version", version},
      });
    }
    if (const Value* d = member(c, "device"); d != nullptr && d->is_object()) {
      MaybeValue model;
      if (const std::string* text = text_of(member(d, "model"))) {
        // Reduces the model to its family: "iPhone15,2" becomes "iPhone" and "MacBookPro18,3"
        // becomes "Mac". Other models are left out.
        for (std::string_view word : {"iPhone", "iPad", "Mac"}) {
          if (text->starts_with(word)) {
            model = Value(std::string(word));
            break;
          }
        }
      }
      device = object_of_present({
          {"family", one_of(member(d, "family"), {"iOS", "iPad", "iPhone", "Mac", "macOS", "Linux", "Windows"})},
          {"model", model},
          {"arch", one_of(member(d, "arch"), arches)},
          {"simulator", boolean(member(d, "simulator"))},
      });
    }
    if (const Value* a = member(c, "app"); a != nullptr && a->is_object()) {
      MaybeValue version;
      if (const std::string* text = text_of(member(a, "app_version"))) {
        // What three_part_version returns is sent, not the text that came in.
        if (auto trimmed = three_part_version(*text)) version = Value(*trimmed);
      }
      app = object_of_present({
          {"app_version", version},
          {"app_build", text_if(member(a, "app_build"),
                                [](std::string_view t) { return length_in(t, 1, 10) && all_of(t, is_digit); })},
      });
    }
    contexts = object_of_present({{"os", os}, {"device", device}, {"app", app}});
  }

  MaybeValue tags;
  if (const Value* t = member(e, "tags"); t != nullptr && t->is_object()) {
    // Tags other than these two are left behind, whatever they hold.
    tags = object_of_present({
        {"channel", one_of(member(t, "channel"), {"beta", "preview", "release"})},
        {"code", text_if(member(t, "code"), code_passes)},
    });
  }

  // Starts as an object, so an event with no passing field gives an empty object, not the missing
  // result that means refusal.
  Value out = Value::object();
  // The complete list of top-level fields. A message, user or breadcrumbs entry has no line here
  // and so never gets out; a new field needs its own check.
  const std::pair<std::string_view, MaybeValue> fields[] = {
      {"event_id",
       text_if(member(e, "event_id"), [](std::string_view t) { return t.size() == 32 && all_of(t, is_hex); })},
      {"timestamp", timestamp},
      {"platform", one_of(member(e, "platform"), {"native", "cocoa", "rust", "node", "javascript", "other"})},
      {"level", one_of(member(e, "level"), {"debug", "info", "warning", "error", "fatal"})},
      {"release", text_if(member(e, "release"), release_passes)},
      {"dist", text_if(member(e, "dist"),
                       [](std::string_view t) {
                         return length_in(t, 1, 32) && all_of(t, [](char c) { return is_digit(c) || c == '.'; });
                       })},
      {"environment", one_of(member(e, "environment"), {"beta", "preview", "release"})},
      {"sdk", sdk_out},
      {"exception",
       scrub_value_list(member(e, "exception"), [](const Value& item) -> MaybeValue { return scrub_exception(item); })},
      {"threads", scrub_value_list(member(e, "threads"), scrub_thread)},
      {"debug_meta", debug_meta},
      {"contexts", contexts},
      {"tags", tags},
  };
  for (const auto& [key, value] : fields) {
    if (value) out[std::string(key)] = *value;
  }
  return out;
}

}  // namespace yolt::telemetry
