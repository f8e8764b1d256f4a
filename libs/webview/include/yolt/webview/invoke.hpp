#pragma once
// One page command as the framework hands it to the program: the name, the
// named arguments and the resolver that takes its single answer.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "yolt/foundation/json.hpp"
#include "yolt/webview/app.hpp"

namespace yolt::webview {

// Receives the one answer of a request. ok: `json_text` is the success value
// as JSON text; not ok: it is the error value, always a JSON string.
using AnswerSink = std::function<void(bool ok, std::string json_text)>;

// The text a page's promise is rejected with when a command was dropped
// without answering (a task that ended, a handler that gave up).
inline constexpr std::string_view dropped_answer_text = "the command ended without an answer";

// Takes a page command's single answer, from any thread. Move-only. Only the
// first answer reaches the page; a resolver destroyed unanswered rejects with
// `dropped_answer_text`, so no page promise is left waiting.
class Resolver {
 public:
  explicit Resolver(AnswerSink sink);
  Resolver(Resolver&&) noexcept;
  Resolver& operator=(Resolver&& other) noexcept;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver();

  // Success with a JSON text (a view model, a value or `null`).
  void resolve_json(std::string json_text);
  // Failure with a display text; the page receives it as a JSON string.
  void reject(std::string_view error_text);
  // True once an answer went out (or the resolver was moved from).
  bool answered() const;

 private:
  struct State;
  void answer(bool ok, std::string json_text);
  std::unique_ptr<State> state_;
};

struct InvokeRequest {
  std::string command;
  json::Value args = json::Value::object();  // the named arguments, a JSON object
  std::string window;                        // the calling window's label: "main", "notes", "welcome"
  Resolver resolver;
  AppHandle app;  // the application the request came through (its windows, state store, UI thread)
};

}  // namespace yolt::webview
