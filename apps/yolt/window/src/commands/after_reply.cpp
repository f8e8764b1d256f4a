/*
 * Lets go of the kept things newest first, on release and before move assignment takes over
 * another's.
 */
#include "yolt/window/commands/after_reply.hpp"

namespace yolt::window {

AfterReply& AfterReply::operator=(AfterReply&& other) noexcept {
  if (this != &other) {
    release();
    kept_ = std::move(other.kept_);
    other.kept_.clear();
  }
  return *this;
}

void AfterReply::release() noexcept {
  while (!kept_.empty()) kept_.pop_back();
}

}  // namespace yolt::window
