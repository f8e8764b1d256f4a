#pragma once

// "Another process" for tests: the test binary runs itself again in a named
// role. A forked copy of a process that has threads can deadlock on a lock
// another thread held at the fork (the allocator's among them), so the child
// starts afresh through exec instead of running on after fork().
//
// A role is a function registered with CHILD_ROLE; the re-run binary finds
// it from YOLT_TEST_ROLE in a global test environment, before any test, and
// exits with its result. Arguments travel in YOLT_TEST_ROLE_ARGS.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "yolt/platform/files.hpp"
#include "yolt/platform/machine.hpp"
#include "yolt/platform/process.hpp"

namespace yolt::platform::testing {

using RoleFunction = int (*)(const std::vector<std::string>& args);

inline std::map<std::string, RoleFunction>& child_roles() {
  static std::map<std::string, RoleFunction> roles;
  return roles;
}

inline constexpr char kRoleArgSeparator = '\x1f';

class ChildRoleRunner final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* role = std::getenv("YOLT_TEST_ROLE");
    if (role == nullptr) return;
    std::vector<std::string> args;
    if (const char* joined = std::getenv("YOLT_TEST_ROLE_ARGS"); joined != nullptr && *joined != '\0') {
      std::string current;
      for (const char* p = joined; *p != '\0'; ++p) {
        if (*p == kRoleArgSeparator) {
          args.push_back(std::move(current));
          current.clear();
        } else {
          current.push_back(*p);
        }
      }
      args.push_back(std::move(current));
    }
    auto it = child_roles().find(role);
    ::_exit(it == child_roles().end() ? 120 : it->second(args));
  }
};

inline const bool child_role_runner_added = (::testing::AddGlobalTestEnvironment(new ChildRoleRunner), true);

struct ChildRole {
  ChildRole(const char* name, RoleFunction function) { child_roles()[name] = function; }
};

#define CHILD_ROLE(name, function) \
  const ::yolt::platform::testing::ChildRole child_role_##function { name, function }

// Starts this test binary in `role`; its output goes nowhere.
inline Child start_role(const std::string& role, const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined.push_back(kRoleArgSeparator);
    joined += args[i];
  }
  Command command;
  command.program = current_exe_path().value();
  // Environments are set up only when some test is to run; the role exits
  // during that set-up, before the first test.
  command.args = {"--gtest_filter=*"};
  command.env = {{"YOLT_TEST_ROLE", role}, {"YOLT_TEST_ROLE_ARGS", joined}};
  command.output = Stdio::null;
  auto child = start_process(command);
  if (!child) std::abort();
  return std::move(*child);
}

inline int run_role(const std::string& role, const std::vector<std::string>& args) {
  auto status = start_role(role, args).wait();
  return status && status->code ? *status->code : -1;
}

// Waits, boundedly, for a file another process makes.
inline bool wait_for_file(const Path& path, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!path_exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace yolt::platform::testing
