#pragma once

#include <optional>
#include <string_view>

#include "yolt/core/memory/forget.hpp"

namespace yolt::testing {

// Leaves no name out.
class NoNames final : public NameFilter {
 public:
  bool leaves_out(std::optional<std::string_view>) const override { return false; }
};

}  // namespace yolt::testing
