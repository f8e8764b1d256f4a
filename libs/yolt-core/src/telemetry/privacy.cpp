/*
 * Builds the wording of the privacy page and of the diagnostics switch in the user's language. The
 * English sentences pass through localize with the given words, and size_text writes the size of
 * the models the way that language does. What the page and the switch say about diagnostics
 * depends on the channel, and has to agree with diagnostics_allowed: off by default in release, on
 * by default elsewhere.
 */
#include "yolt/core/telemetry/privacy.hpp"

#include <fmt/format.h>

#include <cmath>

namespace yolt {

using qev::words::localize;

namespace {

// Shared by the page and the switch, so both make the same promise. It must stay true of what the
// scrubber lets through.
constexpr std::string_view kDiagnosticsText =
    "Crash reports and counts, such as a recording's length: never audio, words or names.";

}  // namespace

std::string_view diagnostics_line_title(telemetry::Channel channel) {
  return channel == telemetry::Channel::release ? "Diagnostics, if you turn them on"
                                                : "Diagnostics, unless you turn them off";
}

std::string_view update_host() { return qev::words::maker_site(); }

PrivacyPage privacy_page(telemetry::Channel channel, std::uint64_t model_bytes, const qev::words::Words& words) {
  const std::string size = size_text(words.language, model_bytes);
  PrivacyPage page;
  page.overview = {localize(words, "All on this Mac"),
                   localize(words,
                            "Yolt hears the words, tells the voices apart and writes the notes on this Mac. "
                            "No account. Your calls never go to a server.")};
  // The host is put in before localize, so localize receives the finished sentence. A new host or
  // wording changes the text it is given.
  const std::string updates = fmt::format(
      "Yolt asks {} for a new version a minute after it opens, then every 6 hours. Nothing about you is sent.",
      update_host());
  page.online = {
      {localize(words, "Yolt's models, once"),
       localize(words, "%@ from Hugging Face, so Yolt works without the internet. Nothing about you is sent.", {size})},
      {localize(words, "Updates"), localize(words, updates)},
      {localize(words, diagnostics_line_title(channel)), localize(words, kDiagnosticsText)},
      {localize(words, "Agents, if you connect an app"),
       localize(words,
                "An AI app you connect reads the notes you allow, on this Mac. What it does with them is up to "
                "that app.")},
      {localize(words, "Links you open"),
       localize(words, "A person's Telegram, WhatsApp or email link opens in that app.")},
  };
  return page;
}

DiagnosticsRow diagnostics_row(telemetry::Channel channel, telemetry::Consent consent, const qev::words::Words& words) {
  const bool release = channel == telemetry::Channel::release;
  DiagnosticsRow row;
  row.lines.push_back(localize(words, kDiagnosticsText));
  if (!release) row.lines.push_back(localize(words, "On in the beta, to help fix Yolt."));
  row.title = localize(words, "Share Diagnostics Automatically");
  // With no choice stored the switch shows the channel's default: on in beta and preview, off in
  // release. A stored choice wins over it.
  row.on = consent == telemetry::Consent::unset ? !release : consent == telemetry::Consent::on;
  return row;
}

// Units are decimal: 487300000 bytes give "487 MB" and 1530000000 give "1.5 GB", or "1,5 GB" in
// German. A language not named here gets the English form.
std::string size_text(std::string_view language, std::uint64_t bytes) {
  const double megabytes = std::round(static_cast<double>(bytes) / 1e6);
  // Decided on the rounded megabytes, so 999600000 bytes show as "1.0 GB" and not as "1000 MB".
  const bool gigabytes = megabytes >= 1000;
  std::string number =
      gigabytes ? fmt::format("{:.1f}", static_cast<double>(bytes) / 1e9) : fmt::format("{:.0f}", megabytes);
  std::string_view separator = " ";
  std::string_view unit = gigabytes ? "GB" : "MB";
  bool comma = false;
  if (language == "de") {
    // German has a no-break space before GB and a plain one before MB.
    separator = gigabytes ? "\u00A0" : " ";
    comma = true;
  } else if (language == "es" || language == "it" || language == "pt") {
    comma = true;
  } else if (language == "fr") {
    // A narrow no-break space.
    separator = "\u202F";
    unit = gigabytes ? "Go" : "Mo";
    comma = true;
  } else if (language == "ko") {
    separator = "";
  }
  // The number has no thousands separators, so a dot can just be the decimal point. Whole
  // megabytes have none, and nothing changes.
  if (comma) {
    for (char& c : number) {
      if (c == '.') c = ',';
    }
  }
  return number + std::string(separator) + std::string(unit);
}

}  // namespace yolt
