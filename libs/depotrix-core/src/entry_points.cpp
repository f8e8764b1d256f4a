#include <filesystem>
#include <system_error>

#include "depotrix/entry_points.hpp"

namespace depotrix {

namespace fs = std::filesystem;

StoreResult<ModelStore> open_store_registry(const Path& home) {
  if (home.empty()) {
    return std::unexpected(io_error(StoreError::Io::Kind::invalid_input, "cannot make an empty path absolute"));
  }
  std::error_code ec;
  // Absolute with "." and ".." resolved, as the system's full-path function does.
  const Path absolute = fs::absolute(home, ec).lexically_normal();
  if (ec) return std::unexpected(io_error(yolt::platform::sys_error(ec.value())));
  fs::create_directories(absolute, ec);
  if (ec) return std::unexpected(io_error(yolt::platform::sys_error(ec.value())));
  auto registry = open_registry(absolute / "registry.sqlite");
  if (!registry) return std::unexpected(registry.error());
  return ModelStore{absolute, std::move(*registry)};
}

Path model_folder(const ModelDescriptor& descriptor, const Path& base) { return base / descriptor.id; }

bool descriptor_files_present(const ModelDescriptor& descriptor, const Path& folder) {
  for (const auto& file : descriptor.files) {
    std::error_code ec;
    const auto size = fs::file_size(folder / file.name, ec);  // follows links
    if (ec || size != file.bytes) return false;
  }
  return true;
}

std::optional<Path> store_model_folder(const Path& home, const ModelDescriptor& descriptor) {
  const std::string reference = model_uid_text(classify_model(descriptor));
  auto store = open_store_registry(home);
  if (!store) return std::nullopt;
  auto model = resolve_model(store->registry, reference);
  if (!model || !check_model_row(*model)) return std::nullopt;
  if (!descriptor_files_present(descriptor, model->view_path)) return std::nullopt;
  return model->view_path;
}

bool delete_store_model(const Path& home, const ModelDescriptor& descriptor, std::string_view app_id,
                        const yolt::Clock& clock) {
  const std::string reference = model_uid_text(classify_model(descriptor));
  auto store = open_store_registry(home);
  if (!store) return false;
  auto removed = release_model(*store, reference, app_id, clock);
  return removed && *removed;
}

}  // namespace depotrix
