#pragma once

// The share menu's labels, the names of shared notes files and download
// size texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/share/send.hpp"

#include "yolt/core/telemetry/privacy.hpp"

namespace yolt::share {

struct ShareMenu {
  std::string title;
  bool notes = false;
  // "Share PDF" and "Share Markdown": with notes, when the share sheet is offered.
  std::optional<std::vector<std::string>> share;
  std::optional<std::string> save_pdf;
  std::string save_markdown;
  std::optional<std::string> transcript;
  std::string copy_markdown;
  std::string copy_chat;
  std::string copy_for;
  std::vector<std::string> apps;
  std::vector<std::string> drafts;
  std::string copied;
  double at = 0;
};

ShareMenu share_menu(const qev::words::Words& words, const ShareTargets& targets, double at, bool share_sheet);

struct CalendarDate {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;
};

// "<clean title> - YYYY-MM-DD.<extension>", safe on every file system; an
// empty title becomes "Yolt".
std::string share_file_name(std::string_view title, CalendarDate date, std::string_view extension);

// "999 MB", "1.2 GB", in the language's way of writing them: the one rule
// the privacy page's model sizes use too.
using yolt::size_text;

}  // namespace yolt::share
