#pragma once

#include <string>
#include <string_view>

#include "yolt/platform/system.hpp"

namespace yolt::platform {

// Whether `target` may be handed to the desktop at all. Links come from
// people's contact links and call records, so only these pass: http and
// https links with a host, mailto links, the Telegram app's "tg://resolve?"
// links, the microphone privacy page, and absolute paths that, links
// followed, are folders or regular files that the desktop would not run:
// not executable and not a desktop entry (".desktop", by the given name or
// the resolved one). Nothing with a control character or (in a link) a
// blank passes.
bool is_openable_target(std::string_view target);

// The part of `link` before its first ":" when it is a well-formed scheme,
// lower-cased; empty otherwise.
std::string link_scheme(std::string_view link);

// The desktop's handlers for links and files.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // True when the link's scheme can be opened: http and https always,
  // any other scheme when a handler is registered for it.
  bool scheme_has_handler(std::string_view link) const {
    const std::string scheme = link_scheme(link);
    if (scheme.empty()) return false;
    if (scheme == "http" || scheme == "https") return true;
    return has_handler_for(scheme);
  }

  // Opens an openable target with its handler, without waiting for it; true
  // when the handler was started. Anything else is refused (false).
  bool shell_open(std::string_view target) const { return is_openable_target(target) && hand_over(target); }

 protected:
  virtual bool has_handler_for(const std::string& scheme) const = 0;
  virtual bool hand_over(std::string_view target) const = 0;
};

// The freedesktop tools: xdg-mime for the handler of "x-scheme-handler/"
// and the scheme, xdg-open (detached) for opening; both found on the PATH
// of `env`, each target passed as one argument.
class XdgDesktop final : public Desktop {
 public:
  explicit XdgDesktop(const Environment& env) : env_(env) {}

 protected:
  bool has_handler_for(const std::string& scheme) const override;
  bool hand_over(std::string_view target) const override;

 private:
  const Environment& env_;
};

}  // namespace yolt::platform
