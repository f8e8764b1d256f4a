#pragma once

// What the window asks of the model store. Each call opens the store anew
// and turns every store error into a plain answer.

#include <optional>
#include <string_view>

#include "depotrix/model_spec.hpp"
#include "depotrix/registry.hpp"

namespace depotrix {

// The absolute home (created with its parents) and its registry.
StoreResult<ModelStore> open_store_registry(const Path& home);

// `base`/<descriptor id>; never looks at the disk.
Path model_folder(const ModelDescriptor& descriptor, const Path& base);
// Every file of the descriptor lies in `folder` with its size.
bool descriptor_files_present(const ModelDescriptor& descriptor, const Path& folder);

// The view folder of the descriptor's model when the store has it complete;
// none otherwise, also when the store cannot be opened. Opening may wait for
// another process's first opening of the store.
std::optional<Path> store_model_folder(const Path& home, const ModelDescriptor& descriptor);
// Releases the model for `app_id` (see `release_model`): true only when it
// was removed from the store. Can wait while another program holds the
// maintenance lock for an installation, so commands run it on the blocking
// pool, never on the user-interface thread.
bool delete_store_model(const Path& home, const ModelDescriptor& descriptor, std::string_view app_id,
                        const yolt::Clock& clock);

}  // namespace depotrix
