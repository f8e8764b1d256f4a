#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace yolt::platform {

std::uint32_t process_id();
// True while a process of that id runs (or can't be told apart from one
// that does); false for 0.
bool process_is_running(std::uint32_t id);

struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// The monotonic clock; only differences mean anything.
Instant monotonic_now();
// The most precise wall clock, since 1970-01-01T00:00:00Z (negative before).
Instant wall_clock_now();

// Fills `out` from the operating system's cryptographically secure source.
// False only when the system refuses, which callers treat as fatal.
bool fill_random(std::span<std::uint8_t> out);

// The process environment, handed in so that tests can give their own.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The real environment of this process.
const Environment& process_environment();

// A fixed set of variables, for tests and for children given their own.
class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}
  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
  void unset(const std::string& name) { vars_.erase(name); }
  std::optional<std::string> get(std::string_view name) const override {
    auto it = vars_.find(std::string(name));
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace yolt::platform
