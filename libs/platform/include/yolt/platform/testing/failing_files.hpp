#pragma once

// File services for tests that fail on purpose: every operation goes to the
// real file services and is written down, except the chosen one, which
// fails with the chosen error and does nothing. A test first runs a save to
// count its steps, then fails step 1, 2, ... N in turn.

#include <cerrno>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "yolt/platform/file_system.hpp"

namespace yolt::platform {

enum class FileStep : std::uint8_t { open, read, write, flush, close, rename, remove, flush_folder };

inline std::string_view file_step_name(FileStep step) {
  switch (step) {
    case FileStep::open: return "open";
    case FileStep::read: return "read";
    case FileStep::write: return "write";
    case FileStep::flush: return "flush";
    case FileStep::close: return "close";
    case FileStep::rename: return "rename";
    case FileStep::remove: return "remove";
    case FileStep::flush_folder: return "flush folder";
  }
  return "?";
}

struct FileStepTaken {
  FileStep step;
  Path path;    // for a rename, the file moved
  bool failed;  // this is the step made to fail
};

// Steps taken on several threads are written down in the order they came;
// read `steps` once they are done.
class FailingFiles final : public FileSystem {
 public:
  // Fails the `nth` (from 1) step counted from now, of any kind or only of
  // `only`; the steps before and after it pass. 0: none fails.
  void fail_at(std::size_t nth, int code = EIO, std::optional<FileStep> only = std::nullopt) {
    const std::lock_guard hold(lock_);
    fail_at_ = nth;
    code_ = code;
    only_ = only;
    counted_ = 0;
  }
  // Every step tried since the start (or since `clear`).
  const std::vector<FileStepTaken>& steps() const { return steps_; }
  void clear() {
    const std::lock_guard hold(lock_);
    steps_.clear();
  }
  std::size_t count(FileStep step) const {
    std::size_t n = 0;
    for (const auto& s : steps_) n += s.step == step ? 1 : 0;
    return n;
  }
  bool failed_one() const {
    for (const auto& s : steps_) {
      if (s.failed) return true;
    }
    return false;
  }

  std::expected<std::unique_ptr<WritingFile>, SysError> open_for_writing(const Path& path, OpenFor how) const override {
    if (auto fail = take(FileStep::open, path)) return std::unexpected(*fail);
    auto file = real_files().open_for_writing(path, how);
    if (!file) return std::unexpected(file.error());
    return std::make_unique<File>(*this, path, std::move(*file));
  }
  std::expected<void, SysError> read_whole_file_into(const Path& path, std::string& out,
                                                     std::uint64_t limit) const override {
    if (auto fail = take(FileStep::read, path)) {
      out.clear();
      return std::unexpected(*fail);
    }
    return real_files().read_whole_file_into(path, out, limit);
  }
  std::expected<void, SysError> replace_file(const Path& from, const Path& to) const override {
    if (auto fail = take(FileStep::rename, from)) return std::unexpected(*fail);
    return real_files().replace_file(from, to);
  }
  std::expected<void, SysError> remove_file(const Path& path) const override {
    if (auto fail = take(FileStep::remove, path)) return std::unexpected(*fail);
    return real_files().remove_file(path);
  }
  std::expected<void, SysError> flush_folder(const Path& folder) const override {
    if (auto fail = take(FileStep::flush_folder, folder)) return std::unexpected(*fail);
    return real_files().flush_folder(folder);
  }

 private:
  class File final : public WritingFile {
   public:
    File(const FailingFiles& files, Path path, std::unique_ptr<WritingFile> real)
        : files_(files), path_(std::move(path)), real_(std::move(real)) {}
    std::expected<void, SysError> write_all(std::string_view bytes) override {
      if (auto fail = files_.take(FileStep::write, path_)) return std::unexpected(*fail);
      return real_->write_all(bytes);
    }
    std::expected<void, SysError> flush() override {
      if (auto fail = files_.take(FileStep::flush, path_)) return std::unexpected(*fail);
      return real_->flush();
    }
    // A failed close still lets the file go, as close(2) does.
    std::expected<void, SysError> close() override {
      auto fail = files_.take(FileStep::close, path_);
      auto closed = real_->close();
      if (fail) return std::unexpected(*fail);
      return closed;
    }

   private:
    const FailingFiles& files_;
    Path path_;
    std::unique_ptr<WritingFile> real_;
  };

  // The error for this step when it is the one chosen to fail.
  std::optional<SysError> take(FileStep step, const Path& path) const {
    const std::lock_guard hold(lock_);
    bool fail = false;
    if (!only_ || *only_ == step) fail = ++counted_ == fail_at_;
    steps_.push_back({step, path, fail});
    if (!fail) return std::nullopt;
    return sys_error(code_);
  }

  std::size_t fail_at_ = 0;
  int code_ = EIO;
  std::optional<FileStep> only_;
  mutable std::size_t counted_ = 0;
  mutable std::vector<FileStepTaken> steps_;
  mutable std::mutex lock_;
};

}  // namespace yolt::platform
