/*
 * Runs a smoke test and prints its result. Checks go one after another, from default preferences
 * and settings tabs through the devices pane and a pairing link to the model fit, and the first
 * that fails returns its message. Only when all pass is the JSON report composed; finish_self_test
 * then turns the outcome into output and an exit code.
 */
#include "yolt/window/startup/self_test.hpp"

#include <fmt/format.h>

#include "qev/words/locale.hpp"
#include "qev/words/words.hpp"
#include "yolt/core/constants.hpp"
#include "yolt/core/prefs/notes_download.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/sync/identity.hpp"
#include "yolt/core/sync/pairing.hpp"
#include "yolt/window/settings/devices.hpp"
#include "yolt/window/settings/settings_general.hpp"
#include "yolt/window/startup/startup.hpp"

namespace yolt::window {
namespace {

// Fixed numbers of the report: the settings tabs and the features the
// window has in common with the other platforms.
constexpr int report_tabs = 6;
constexpr int report_parity_features = 14;

std::string report_text(std::string_view devices_title) {
  std::string title;
  // The template puts no quotes around the title, so write_text has to deliver it as a complete
  // JSON string.
  write_text(devices_title, title);
  return fmt::format(
      "{{\n"
      "  \"ok\": true,\n"
      "  \"os\": \"{}\",\n"
      "  \"version\": \"{}\",\n"
      "  \"tabs\": {},\n"
      "  \"parity_features\": {},\n"
      "  \"devices_title\": {},\n"
      "  \"qr_valid\": true,\n"
      "  \"gpu_unlocks_balanced\": true,\n"
      "  \"privacy_clean_defaults\": true\n"
      "}}\n",
      kDevicePlatform, program_version, report_tabs, report_parity_features, title);
}

}  // namespace

Outcome<std::string> self_test_report(const platform::Path& home, std::span<const std::string> args,
                                      const platform::Environment& env) {
  // The flag wins over the language detected from the environment.
  const std::string language = flag_value(args, "--language").value_or(std::string(qev::words::detect_language(env)));
  const qev::words::Words words = qev::words::load_strings("yolt", language);

  const Prefs prefs = default_prefs();
  if (prefs.share_diagnostics || prefs.cloud_provider || prefs.notes_model != ModelChoice::fast) {
    return std::unexpected("clean profile violated privacy-by-default contract");
  }
  const auto tabs = build_settings_tabs(words, prefs);
  // Ties the number printed in the report to the tabs really built; a change in the tab count must
  // also change report_tabs and the message's 6.
  if (tabs.tabs.size() != report_tabs) {
    return std::unexpected(fmt::format("expected 6 canonical Settings tabs, got {}", tabs.tabs.size()));
  }
  const auto pane = load_devices_pane(home, words, self_test_now, std::nullopt);
  if (pane.title.empty()) return std::unexpected("devices pane title was empty");
  // The identity and the code come from the OS random source, which ends
  // the process when it refuses: past these lines both have succeeded.
  const sync::Identity identity = sync::new_identity();
  // Time, host label and port are fixed, so only the random parts differ between runs.
  const sync::PairingCode code = sync::new_pairing_code(self_test_now, self_test_host_label, self_test_port);
  const std::string link = sync::format_pairing_link(sync::pairing_link_payload(code, identity));
  // A round trip: the link just formatted must be readable by the program's own parser.
  if (!sync::parse_pairing_link(link)) return std::unexpected("generated QR pairing link failed Qr::parse");
  const auto fit = notes_model_progress(prefs, std::nullopt, self_test_memory, self_test_graphics_memory);
  if (fit.line != ModelLine::balanced_fits) {
    return std::unexpected("12 GiB GPU VRAM did not unlock Balanced 9.0 GB on 16 GiB RAM PC");
  }
  // The report's fixed true values hold because this line is reached only after every check above
  // has passed.
  return report_text(pane.title);
}

// Failure writes one line to err, leaves out untouched and gives 1; success writes the report
// alone to out and gives 0, so a script can parse it directly.
int finish_self_test(const Outcome<std::string>& outcome, std::FILE* out, std::FILE* err) {
  if (!outcome) {
    fmt::print(err, "yolt-window --smoke failed: {}\n", outcome.error());
    return 1;
  }
  std::fwrite(outcome->data(), 1, outcome->size(), out);
  std::fflush(out);
  return 0;
}

}  // namespace yolt::window
