#pragma once

// The crash event scrubber. It never deletes from an event: it builds a new
// one and copies in only the keys named here, each only when its value
// passes its check, so whatever else an event carries (messages,
// breadcrumbs, user, request, extra data, paths' folders) never leaves.
// Pure functions; lengths are UTF-8 bytes and every character class is ASCII.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "yolt/foundation/json.hpp"

namespace yolt::telemetry {

using MaybeValue = std::optional<json::Value>;

// An object of the pairs whose value is present; none when none is.
MaybeValue object_of_present(std::initializer_list<std::pair<std::string_view, MaybeValue>> pairs);

// "0x" and 1 to 16 hex digits.
MaybeValue keep_hex_address(const json::Value* value);
// An "app:///" path whole when every segment passes; otherwise the file
// name alone when it passes; otherwise none.
MaybeValue keep_path_name(const json::Value* value);

json::Value scrub_frame(const json::Value& frame);
MaybeValue scrub_debug_image(const json::Value& image);
MaybeValue scrub_stacktrace(const json::Value* value);
json::Value scrub_exception(const json::Value& item);
MaybeValue scrub_thread(const json::Value& item);
// {"values": [...]} of the items that survive, or none.
MaybeValue scrub_value_list(const json::Value* value, const std::function<MaybeValue(const json::Value&)>& item);

// None when the event is not an object or its type is a text other than
// "event"; otherwise the new event (empty when nothing passed).
MaybeValue scrub_crash_event(const json::Value& event);

}  // namespace yolt::telemetry
