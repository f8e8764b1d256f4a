#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/platform/shell.hpp"

namespace yolt::platform {

// A desktop that knows the handlers it is told and records what it opens
// (only targets that pass `is_openable_target` reach it). For tests.
class FakeDesktop final : public Desktop {
 public:
  std::set<std::string> schemes;  // lower-case schemes with a handler
  bool opens = true;              // what handing over answers
  mutable std::vector<std::string> opened;

 protected:
  bool has_handler_for(const std::string& scheme) const override { return schemes.contains(scheme); }
  bool hand_over(std::string_view target) const override {
    opened.emplace_back(target);
    return opens;
  }
};

}  // namespace yolt::platform
