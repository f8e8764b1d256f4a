// The second start of the real program while a first instance runs: the
// first instance is this test process, holding the mutex (and the event).

#include <gtest/gtest.h>

#include "yolt/platform/process.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/user_folders.hpp"
#include "yolt/window/startup/startup.hpp"

namespace yolt::window {
namespace {

using platform::TempFolder;

class SecondStart : public ::testing::Test {
 protected:
  SecondStart() {
    env_.set("XDG_RUNTIME_DIR", runtime_.path().string());
    objects_.emplace(*platform::NamedObjects::for_session(env_));
    mutex_.emplace(*objects_->create_mutex(instance_mutex_name()));
  }

  std::optional<platform::ExitStatus> start_second(std::vector<std::string> args) {
    platform::Command command;
    command.program = YOLT_WINDOW_EXE;
    command.args = std::move(args);
    command.env = {{"YOLT_HOME", home_.path().string()},
                   {"XDG_RUNTIME_DIR", runtime_.path().string()},
                   {"DISPLAY", std::nullopt}};  // a second start needs no screen
    auto output = platform::run_process(command);
    if (!output) return std::nullopt;
    return output->status;
  }

  TempFolder runtime_, home_;
  platform::MapEnvironment env_;
  std::optional<platform::NamedObjects> objects_;
  std::optional<platform::NamedMutex> mutex_;
};

TEST_F(SecondStart, HandsItsRequestOverAndExits) {
  ASSERT_FALSE(mutex_->already_exists());
  auto event = objects_->create_event(open_event_name());
  ASSERT_TRUE(event);

  const auto status = start_second({"--notes", "--call", "1700000000000-0a1b2c3d"});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(*platform::read_whole_file(home_.path() / "window-asked"), "notes 1700000000000-0a1b2c3d");
  EXPECT_TRUE(event->try_wait());  // signalled after the file was written
}

TEST_F(SecondStart, WithoutTheEventWritesNothing) {
  const auto status = start_second({"--welcome"});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_FALSE(platform::path_exists(home_.path() / "window-asked"));
}

}  // namespace
}  // namespace yolt::window
