/*
 * Measures how far the first-run model files have arrived by comparing sizes on disk with the
 * expected sizes; contents are not read.
 */
#include "yolt/window/welcome/welcome_model_files.hpp"

#include <algorithm>

namespace yolt::window {

platform::Path home_model_folder(const platform::Path& home, std::string_view model) {
  return home / "Models" / platform::Path(std::string(model));
}

ModelReadiness model_files_ready(const ModelFolderOf& folder_of) {
  bool ready = true;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::string_view model;
  platform::Path folder;
  for (const ModelFileRow& file : first_run_model_files) {
    if (file.model != model) {  // one folder lookup per model
      model = file.model;
      folder = folder_of(model);
    }
    total += file.bytes;
    const platform::Path path = folder / platform::Path(std::string(file.name));
    const auto size = platform::size_of_file(path);
    if (size && *size == file.bytes) {
      done += file.bytes;
      continue;
    }
    // One missing or wrongly sized file makes the whole set unready. Its ".part" file still counts
    // towards progress, up to the expected size.
    ready = false;
    platform::Path partial = path;
    partial += ".part";
    if (const auto part = platform::size_of_file(partial)) done += std::min(*part, file.bytes);
  }
  if (ready) return {true, 100};
  const std::uint64_t percent = done * 100 / std::max<std::uint64_t>(total, 1);
  // 30 of 120 bytes give 25. The cap at 99 keeps 100 for ready, even when a ".part" file already
  // has its full size.
  return {false, static_cast<std::uint32_t>(std::min<std::uint64_t>(percent, 99))};
}

}  // namespace yolt::window
