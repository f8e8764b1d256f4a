#pragma once
// What a handler's answer was built from (records, connections, locks),
// kept past its reply and freed, the last kept first, when the bag goes:
//
//   AfterReply after;
//   reply_with(request.resolver, build(app, after), write);  // `after` goes at the handler's end
//
// The page does not wait for the freeing; it still runs on the handler's
// thread before its next command.

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace yolt::window {

class AfterReply {
 public:
  AfterReply() = default;
  AfterReply(AfterReply&&) noexcept = default;
  AfterReply& operator=(AfterReply&& other) noexcept;
  AfterReply(const AfterReply&) = delete;
  AfterReply& operator=(const AfterReply&) = delete;
  ~AfterReply() { release(); }

  // Takes `value` over until the bag is released.
  template <class T>
  void keep(T&& value) {
    kept_.push_back(std::make_unique<Holding<std::decay_t<T>>>(std::forward<T>(value)));
  }
  // Frees what was kept, the last kept first (as a scope frees its locals).
  void release() noexcept;
  bool empty() const { return kept_.empty(); }

 private:
  struct Kept {
    virtual ~Kept() = default;
  };
  template <class T>
  struct Holding final : Kept {
    explicit Holding(T&& held) : value(std::move(held)) {}
    explicit Holding(const T& held) : value(held) {}
    T value;
  };
  std::vector<std::unique_ptr<Kept>> kept_;
};

}  // namespace yolt::window
