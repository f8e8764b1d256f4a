/*
 * Turns page messages into calls and deliveries into JavaScript. The injected script numbers each
 * call and keeps its promise under that id; parse_page_call carries the id into the program, and
 * delivery_script brings it back with the answer, which settles the promise. Events have no call
 * id and go to the listeners registered under their name.
 */
#include "bridge.hpp"

#include <fmt/format.h>

#include "yolt/foundation/json_write.hpp"

namespace yolt::webview::bridge {

// A second run in the same window returns at once, so pending promises and listeners survive it.
// An answer removes its call from the map before parsing, so a second answer with the same id
// finds nothing and is ignored.
std::string_view page_script() {
  return R"JS((() => {
  if (window.__bridge) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.yolt;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  const bridge = {
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        try {
          handler.postMessage(JSON.stringify({ id, cmd: String(name), args: args === undefined ? {} : args }));
        } catch (error) {
          pending.delete(id);
          reject(String(error));
        }
      });
    },
    listen(event, callback, once) {
      const id = next++;
      listeners.set(id, { event: String(event), callback, once: !!once });
      return id;
    },
    unlisten(id) {
      listeners.delete(id);
    },
    __answer(id, ok, text) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      let value;
      try {
        value = JSON.parse(text);
      } catch (error) {
        call.reject(String(error));
        return;
      }
      (ok ? call.resolve : call.reject)(value);
    },
    __event(event, text) {
      const payload = JSON.parse(text);
      for (const [id, entry] of [...listeners]) {
        if (entry.event !== event) continue;
        if (entry.once) listeners.delete(id);
        try {
          entry.callback({ event, id, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  };
  Object.defineProperty(window, "__bridge", { value: Object.freeze(bridge), writable: false, configurable: false });
})();
)JS";
}

namespace {

// The id of a message that starts as our page script writes it: {"id":<digits>,
std::optional<std::uint64_t> leading_id(std::string_view text) {
  constexpr std::string_view head = R"({"id":)";
  if (!text.starts_with(head)) return std::nullopt;
  std::uint64_t id = 0;
  std::size_t at = head.size();
  const std::size_t first = at;
  // At most 19 digits are taken: the largest such number, 9999999999999999999, still fits in 64
  // bits. A 20th digit stops the loop on a digit instead of a comma, so the id is refused rather
  // than wrapped.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 19) {
    id = id * 10 + static_cast<std::uint64_t>(text[at] - '0');
    ++at;
  }
  if (at == first || at >= text.size() || text[at] != ',') return std::nullopt;
  return id;
}

}  // namespace

std::expected<PageCall, PageCallError> parse_page_call(std::string_view text) {
  auto value = json::parse_value(text);
  if (!value) {
    return std::unexpected(
        PageCallError{leading_id(text), "the page's message does not read: " + value.error().display()});
  }
  auto id = value->is_object() ? value->find("id") : value->end();
  auto command = value->is_object() ? value->find("cmd") : value->end();
  // The object test comes first, so the iterators are read only when they came from find. Negative
  // or fractional ids are refused with the rest.
  if (!value->is_object() || id == value->end() || !id->is_number_unsigned() || command == value->end() ||
      !command->is_string()) {
    return std::unexpected(PageCallError{std::nullopt, "not a page call"});
  }
  PageCall call;
  call.id = id->get<std::uint64_t>();
  call.command = command->get<std::string>();
  auto args = value->find("args");
  // Absent args become an empty object; args of another type pass through unchanged, for the
  // caller to reject under the call's id.
  call.args = args == value->end() ? json::Value::object() : *args;
  return call;
}

std::string delivery_script(const Delivery& delivery) {
  // JSON text is encoded a second time: {"a":1} goes into the script as "{\"a\":1}", and the
  // page's JSON.parse undoes it.
  const auto literal = [](const std::string& text) { return json::to_compact(json::Value(text)); };
  if (delivery.kind == Delivery::Kind::answer) {
    return fmt::format("window.__bridge && window.__bridge.__answer({}, {}, {});", delivery.call,
                       delivery.ok ? "true" : "false", literal(delivery.json));
  }
  return fmt::format("window.__bridge && window.__bridge.__event({}, {});", literal(delivery.event),
                     literal(delivery.json));
}

}  // namespace yolt::webview::bridge
