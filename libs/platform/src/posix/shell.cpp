#include "yolt/platform/shell.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "yolt/platform/files.hpp"
#include "yolt/platform/process.hpp"

namespace yolt::platform {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// The run gets PATH from `env` so that the caller decides where the tools
// are found; the rest of the environment is ours, which the desktop needs.
Command xdg_command(const Environment& env, std::string program, std::vector<std::string> args) {
  Command command;
  command.program = std::move(program);
  command.args = std::move(args);
  command.env.emplace_back("PATH", env.get("PATH"));
  command.input = Stdio::null;
  command.output = Stdio::null;
  command.error = Stdio::null;
  return command;
}

}  // namespace

std::string link_scheme(std::string_view link) {
  const auto colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = link.substr(0, colon);
  if (!is_ascii_letter(scheme.front())) return {};
  const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
  if (!valid) return {};
  std::string out(scheme);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

bool has_desktop_entry_name(const std::string& name) {
  constexpr std::string_view kEnding = ".desktop";
  if (name.size() < kEnding.size()) return false;
  const std::string_view tail = std::string_view(name).substr(name.size() - kEnding.size());
  return std::equal(tail.begin(), tail.end(), kEnding.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
}

// The desktop opener runs what it takes for a program: an executable file,
// or a desktop entry, whatever its file name says behind a link. So a path
// passes only when, links followed, it is a folder or a regular file that is
// neither.
bool is_openable_path(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return true;
  if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return false;
  if (has_desktop_entry_name(path)) return false;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return false;
  return !has_desktop_entry_name(resolved);
}

}  // namespace

bool is_openable_target(std::string_view target) {
  if (target.empty() || std::any_of(target.begin(), target.end(), is_control)) return false;
  if (target.front() == '/') return is_openable_path(std::string(target));

  if (target.find(' ') != std::string_view::npos) return false;
  const std::string scheme = link_scheme(target);
  const std::string_view rest = target.substr(std::min(target.size(), scheme.size() + 1));
  if (scheme == "http" || scheme == "https") {
    if (!rest.starts_with("//")) return false;
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    return !authority.empty();
  }
  if (scheme == "mailto") return !rest.empty();
  if (scheme == "tg") return rest.starts_with("//resolve?");
  return target == "ms-settings:privacy-microphone";
}

bool XdgDesktop::has_handler_for(const std::string& scheme) const {
  Command command = xdg_command(env_, "xdg-mime", {"query", "default", "x-scheme-handler/" + scheme});
  command.output = Stdio::pipe;
  auto done = run_process(command);
  if (!done || !done->status.success()) return false;
  return done->out.find_first_not_of(" \t\r\n") != std::string::npos;
}

bool XdgDesktop::hand_over(std::string_view target) const {
  return start_detached(xdg_command(env_, "xdg-open", {std::string(target)})).has_value();
}

}  // namespace yolt::platform
