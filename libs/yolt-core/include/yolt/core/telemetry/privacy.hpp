#pragma once

// The privacy texts of the general pane: what stays on the computer, what
// goes online, and the switch that shares diagnostics. Every text is looked
// up by its English source text, so the platform's overlay wording ("this
// PC") replaces the source's where it has one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/telemetry/identity.hpp"

namespace yolt {

struct PrivacyRow {
  std::string title;
  std::string text;
  friend bool operator==(const PrivacyRow&, const PrivacyRow&) = default;
};

struct PrivacyPage {
  PrivacyRow overview;             // all on this computer
  std::vector<PrivacyRow> online;  // what goes online: models, updates, diagnostics, agents, links
};

struct DiagnosticsRow {
  std::string title;
  std::vector<std::string> lines;  // the explanation; a second line in the test channels
  bool on = false;
};

// The title of the diagnostics line of the privacy page in that channel.
std::string_view diagnostics_line_title(telemetry::Channel channel);

// `model_bytes` is the size of the models the page speaks of.
PrivacyPage privacy_page(telemetry::Channel channel, std::uint64_t model_bytes, const qev::words::Words& words);

// `consent` is `shareDiagnostics`: when unset the switch is on only outside
// the release channel.
DiagnosticsRow diagnostics_row(telemetry::Channel channel, telemetry::Consent consent, const qev::words::Words& words);

// A download size in the language's way: "999 MB", "1.2 GB", "1,2 Go" with a
// narrow no-break space in French.
std::string size_text(std::string_view language, std::uint64_t bytes);

// The host the engine asks for updates, a setting of the build.
std::string_view update_host();

}  // namespace yolt
