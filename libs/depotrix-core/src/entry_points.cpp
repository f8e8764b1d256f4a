/*
 * Answers the window's questions about a fixed model by opening the store for that one call. A
 * descriptor is turned into a store reference, which the registry resolves to a record, and the
 * answer comes from that record and the files on disk. Store errors end here as no folder or
 * false, except in open_store_registry, which passes them on.
 */
#include "depotrix/entry_points.hpp"

#include "yolt/platform/files.hpp"

namespace depotrix {

namespace files = yolt::platform;

StoreResult<ModelStore> open_store_registry(const Path& home) {
  if (home.empty()) {
    return std::unexpected(io_error(StoreError::Io::Kind::invalid_input, "cannot make an empty path absolute"));
  }
  // Absolute with "." and ".." resolved, as the system's full-path function does.
  auto full = files::absolute_path(home);
  if (!full) return std::unexpected(io_error(full.error()));
  // Works on the text alone: "/a/../b" becomes "/b" even when "a" is a link.
  const Path absolute = full->lexically_normal();
  if (auto made = files::make_folder_tree(absolute); !made) return std::unexpected(io_error(made.error()));
  auto registry = open_registry(absolute / "registry.sqlite");
  if (!registry) return std::unexpected(registry.error());
  return ModelStore{absolute, std::move(*registry)};
}

Path model_folder(const ModelDescriptor& descriptor, const Path& base) { return base / descriptor.id; }

// Stops at the first file that is missing or differs in size; a descriptor without files counts as
// present.
bool descriptor_files_present(const ModelDescriptor& descriptor, const Path& folder) {
  for (const auto& file : descriptor.files) {
    const auto size = files::size_of_file(folder / file.name);  // follows links
    if (!size || *size != file.bytes) return false;
  }
  return true;
}

std::optional<Path> store_model_folder(const Path& home, const ModelDescriptor& descriptor) {
  const std::string reference = model_uid_text(classify_model(descriptor));
  auto store = open_store_registry(home);
  if (!store) return std::nullopt;
  auto model = resolve_model(store->registry, reference);
  if (!model || !check_model_row(*model)) return std::nullopt;
  // The check above uses the sizes in the registry, this one those in the descriptor, so both must
  // agree with the disk.
  if (!descriptor_files_present(descriptor, model->view_path)) return std::nullopt;
  return model->view_path;
}

bool delete_store_model(const Path& home, const ModelDescriptor& descriptor, std::string_view app_id,
                        const yolt::Clock& clock) {
  const std::string reference = model_uid_text(classify_model(descriptor));
  auto store = open_store_registry(home);
  if (!store) return false;
  auto removed = release_model(*store, reference, app_id, clock);
  // Both parts are needed: a successful release can still hold false, when the model was kept.
  return removed && *removed;
}

}  // namespace depotrix
