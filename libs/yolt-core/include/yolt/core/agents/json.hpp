#pragma once

// The agents' own JSON form, shared byte for byte with the engine: it reads
// grants.json and writes log.jsonl. Kept apart from the library's JSON layer
// on purpose: its refusals and its writer's bytes differ from the library's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yolt::agents {

struct JsonMember;

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool flag = false;
  // A number's exact text as read, or a string's decoded UTF-8 text.
  std::string text;
  std::vector<JsonValue> items;
  // In the order read; a repeated key stays a separate member.
  std::vector<JsonMember> members;

  static JsonValue null_value() { return {}; }
  static JsonValue boolean(bool value);
  static JsonValue number(std::string text);
  static JsonValue string(std::string text);
  static JsonValue array(std::vector<JsonValue> items = {});
  static JsonValue object(std::vector<JsonMember> members = {});
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// One whole text: a file, or one line of log.jsonl. Any refusal, wherever
// it is, gives none and says nothing.
std::optional<JsonValue> parse_agent_json(std::string_view bytes);

// The first member of `key` (byte for byte); none when `value` is no object.
const JsonValue* json_lookup(const JsonValue& value, std::string_view key);

// Exact integers: 2.0, 1e2 and -3.00E+0 count, 2.5 does not.
std::optional<std::int64_t> json_integer(const JsonValue& value);
std::optional<double> json_float(const JsonValue& value);

// Sorted keys, two blanks a level, " : " between key and value, no final
// line feed. `escape_slash`: true for grants.json, false for the MCP text.
std::string write_json_sorted(const JsonValue& value, bool escape_slash);
void write_json_string(std::string& out, std::string_view text, bool escape_slash);

// The field rules shared by the grants and log readers, over a lookup's
// result. `failed` means the member is there but of a kind the rule refuses.
template <class T>
struct FieldRead {
  std::optional<T> value;
  bool failed = false;
};
FieldRead<std::string> optional_text(const JsonValue* member);
FieldRead<double> optional_date(const JsonValue* member);
// A missing member is reported as neither value nor failure: its meaning is
// the reader's.
FieldRead<std::vector<std::string>> text_list(const JsonValue* member);

}  // namespace yolt::agents
