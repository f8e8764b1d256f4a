#pragma once

#include <pthread.h>

#include <cstddef>

namespace yolt::platform {

// While it lives, the system refuses every thread started without a stack
// size of its own (std::thread's): the default stack is made larger than
// any address space. For tests of what a caller does when a thread can't be
// had. One at a time; the earlier default comes back when it goes.
class RefusedThreads {
 public:
  RefusedThreads() {
    saved_ = ::pthread_getattr_default_np(&previous_) == 0;
    pthread_attr_t huge;
    ::pthread_attr_init(&huge);
    ::pthread_attr_setstacksize(&huge, std::size_t{1} << 62);
    ::pthread_setattr_default_np(&huge);
    ::pthread_attr_destroy(&huge);
  }
  RefusedThreads(const RefusedThreads&) = delete;
  RefusedThreads& operator=(const RefusedThreads&) = delete;
  ~RefusedThreads() {
    if (!saved_) return;
    ::pthread_setattr_default_np(&previous_);
    ::pthread_attr_destroy(&previous_);
  }

 private:
  pthread_attr_t previous_{};
  bool saved_ = false;
};

}  // namespace yolt::platform
