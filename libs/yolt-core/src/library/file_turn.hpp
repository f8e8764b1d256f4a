#pragma once

// Writers of this process that share one temporary file take turns on it:
// write_file_atomic (one temporary name per target and process) and
// save_meeting (meeting.json.tmp, one per call folder).

#include <string>

#include "library/library_files_internal.hpp"
#include "yolt/core/library/library_files.hpp"

namespace yolt {

// Holds the turn of one temporary file for its lifetime. Two spellings of
// one path (a.json, ./a.json) share the turn.
class FileTurn {
 public:
  explicit FileTurn(const Path& temp);
  ~FileTurn();
  FileTurn(const FileTurn&) = delete;
  FileTurn& operator=(const FileTurn&) = delete;

 private:
  std::string key_;
  void* entry_;
};

}  // namespace yolt
