/*
 * Gives a page call a single answer: the first resolve or reject passes its text to the sink and
 * later ones do nothing. A Resolver destroyed or overwritten while unanswered rejects its call, so
 * the page is not left waiting.
 */
#include "yolt/webview/invoke.hpp"

#include <atomic>
#include <utility>

#include "yolt/foundation/json_write.hpp"

namespace yolt::webview {

struct Resolver::State {
  AnswerSink sink;
  std::atomic<bool> answered{false};
};

Resolver::Resolver(AnswerSink sink) : state_(std::make_unique<State>()) { state_->sink = std::move(sink); }

Resolver::Resolver(Resolver&&) noexcept = default;

Resolver& Resolver::operator=(Resolver&& other) noexcept {
  if (this != &other) {
    if (state_ && !state_->answered.load())
      answer(false, json::to_compact(json::Value(std::string(dropped_answer_text))));
    state_ = std::move(other.state_);
  }
  return *this;
}

Resolver::~Resolver() {
  if (state_ && !state_->answered.load())
    answer(false, json::to_compact(json::Value(std::string(dropped_answer_text))));
}

void Resolver::resolve_json(std::string json_text) { answer(true, std::move(json_text)); }

void Resolver::reject(std::string_view error_text) {
  answer(false, json::to_compact(json::Value(std::string(error_text))));
}

// A moved-from Resolver has no state and counts as answered.
bool Resolver::answered() const { return !state_ || state_->answered.load(); }

void Resolver::answer(bool ok, std::string json_text) {
  // exchange tests and sets in one step, so of two threads answering at once only one reaches the
  // sink.
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) state_->sink(ok, std::move(json_text));
}

}  // namespace yolt::webview
