#pragma once

// Test doubles for library writes: a change recorder that lists what it was
// told, and the sorted names of a folder.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "yolt/core/library/library_files.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::testing {

inline std::vector<std::string> names_in(const Path& folder) {
  std::vector<std::string> names;
  auto listing = platform::FolderListing::open(folder);
  if (!listing) return names;
  while (auto name = next_entry_name(*listing)) names.push_back(*name);
  std::sort(names.begin(), names.end());
  return names;
}

// Lists every path it is told, behaving as a recorder must (inside_recorder
// set for the call); `also` runs after, for recorders that write themselves.
class ListRecorder final : public Recorder {
 public:
  explicit ListRecorder(Path root, std::function<void(const Path&)> also = {})
      : root_(std::move(root)), also_(std::move(also)) {}
  Path library_root() const override { return root_; }
  void record_changed_path(const Path& path) override {
    InsideRecorderScope inside;
    {
      std::lock_guard guard(lock_);
      paths_.push_back(path);
    }
    if (also_) also_(path);
  }
  std::vector<Path> paths() const {
    std::lock_guard guard(lock_);
    return paths_;
  }

 private:
  Path root_;
  std::function<void(const Path&)> also_;
  mutable std::mutex lock_;
  std::vector<Path> paths_;
};

// A recorder for `root`, registered; it stays registered (weakly) and is
// skipped once the test drops it.
inline std::shared_ptr<ListRecorder> listen_to(const Path& root) {
  auto recorder = std::make_shared<ListRecorder>(root);
  register_change_recorder(recorder);
  return recorder;
}

}  // namespace yolt::testing
