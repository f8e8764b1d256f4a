#pragma once
// The self-test of `--smoke`: the pieces a window needs, built from fixed
// inputs without any window, each checked, and one report.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/window/commands/models_shapes.hpp"

namespace yolt::window {

// The fixed inputs.
inline constexpr double self_test_now = 1.76e9;
// The host label of the test's pairing offer (a setting of the build).
inline constexpr std::string_view self_test_host_label = "yolt-self-test.local";
inline constexpr std::uint16_t self_test_port = 52421;
inline constexpr std::uint64_t self_test_memory = 16ull << 30;
inline constexpr std::uint64_t self_test_graphics_memory = 12ull << 30;

// The report (pretty JSON and a line feed), or the first failure's text.
// The words are those of `--language`, else of the system; the devices
// pane is read from `home` as the settings window would.
Outcome<std::string> self_test_report(const platform::Path& home, std::span<const std::string> args,
                                      const platform::Environment& env);

// Writes the report to `out` (0), or "yolt-window --smoke failed: " and the
// failure to `err` (1): the exit code.
int finish_self_test(const Outcome<std::string>& outcome, std::FILE* out, std::FILE* err);

}  // namespace yolt::window
