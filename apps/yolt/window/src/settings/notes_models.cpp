/*
 * Holds the table of downloadable models and decides where the files of each live and which notes
 * models a machine has the memory for. The rows of the settings window point at the descriptors,
 * so one lookup by choice yields the label, the files and the memory gates together. A folder is
 * found in two steps: the store home is picked first, then the store is asked for the model, with
 * the home's own Models folder as the fallback. The readiness check reaches its folders through
 * the same path, by model id. The tables are constant, and no function keeps state between calls.
 */
#include "yolt/window/settings/notes_models.hpp"

#include <string>

#include "depotrix/entry_points.hpp"
#include "depotrix/store_files.hpp"
#include "yolt/core/prefs/notes_download.hpp"
#include "yolt/platform/user_folders.hpp"

namespace yolt::window {

namespace {

// Placeholder digests: the engine checks what it downloads against its own
// manifest; the window only hands these to the store's identity.
constexpr std::string_view kNoDigest = "0000000000000000000000000000000000000000000000000000000000000000";

constexpr std::array<depotrix::ModelFileEntry, 5> kSpeechFiles = {{
    {"config.json", kNoDigest, 181},
    {"nemo128.onnx", kNoDigest, 139'764},
    {"encoder-model.int8.onnx", kNoDigest, 840'542'465},
    {"decoder_joint-model.int8.onnx", kNoDigest, 53'636'405},
    {"vocab.txt", kNoDigest, 93'939},
}};
constexpr std::array<depotrix::ModelFileEntry, 8> kVoicesFiles = {{
    {"Segmentation.onnx", kNoDigest, 5'986'987},
    {"FBank.onnx", kNoDigest, 1'787'628},
    {"Embedding.onnx", kNoDigest, 26'835'439},
    {"EmbeddingTrunk.int8.onnx", kNoDigest, 7'224'144},
    {"PldaRho.onnx", kNoDigest, 202'781},
    {"plda-parameters.json", kNoDigest, 89'416},
    {"Nemotron3Diarizer_fast128.int8.onnx", kNoDigest, 117'601'315},
    {"learnable_sil_emb.bin", kNoDigest, 2'048},
}};
// The notes models have one file each. The pane's installed check and speed tier read only the
// first entry, so a second file added here would not be counted by either. The byte size must
// match the file on disk exactly; it is also the source of the rounded size in the row's title,
// 5'335'291'936 bytes giving "5.3 GB".
constexpr std::array<depotrix::ModelFileEntry, 1> kFastFiles = {{
    {"gemma-4-E4B-it-Q4_K_M.gguf", kNoDigest, 5'335'291'936},
}};
constexpr std::array<depotrix::ModelFileEntry, 1> kBalancedFiles = {{
    {"Qwen3-14B-Q4_K_M.gguf", kNoDigest, 9'001'753'376},
}};
constexpr std::array<depotrix::ModelFileEntry, 1> kPreciseFiles = {{
    {"Qwen3.6-27B-Q4_K_M.gguf", kNoDigest, 16'547'398'784},
}};

}  // namespace

const depotrix::ModelDescriptor speech_model{
    "parakeet-ultra-onnx",
    "hub.models.example/moondream/parakeet-ultra@73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b, "
    "scripts/models/export_parakeet_ultra.py",
    kSpeechFiles,
    "https://files.yolt.example/models/parakeet-ultra-onnx/a6f2ff75d0bb",
};
const depotrix::ModelDescriptor voices_model{
    "yolt-voices-onnx",
    "hub.models.example/FluidInference/speaker-diarization-coreml (local df2625ac) and "
    "FluidInference/nemotron-3-diarization-coreml (monolithic/v2, ga-2026-09-23), scripts/yolt-voices-onnx.sh, "
    "scripts/models/quantize_wespeaker.py, scripts/models/quantize_nemotron.py",
    kVoicesFiles,
    "https://files.yolt.example/models/yolt-voices-onnx/382816264d4c",
};
const depotrix::ModelDescriptor fast_notes_model{
    "gemma-4-e4b-it-gguf",
    "hub.models.example/lmstudio-community/gemma-4-E4B-it-GGUF@99210a71094c6aa8559f764e0cadedd7d89de94d",
    kFastFiles,
    "https://hub.models.example/lmstudio-community/gemma-4-E4B-it-GGUF/resolve/"
    "99210a71094c6aa8559f764e0cadedd7d89de94d",
};
const depotrix::ModelDescriptor balanced_notes_model{
    "qwen3-14b-gguf",
    "hub.models.example/lmstudio-community/Qwen3-14B-GGUF@0e50c01ee999871cc2b0021a02bbd9ee3379507a",
    kBalancedFiles,
    "https://hub.models.example/lmstudio-community/Qwen3-14B-GGUF/resolve/0e50c01ee999871cc2b0021a02bbd9ee3379507a",
};
const depotrix::ModelDescriptor precise_notes_model{
    "qwen3.6-27b-gguf",
    "hub.models.example/lmstudio-community/Qwen3.6-27B-GGUF@58c6607d9c4cae8b071b3781c73be633fb3dee36",
    kPreciseFiles,
    "https://hub.models.example/lmstudio-community/Qwen3.6-27B-GGUF/resolve/"
    "58c6607d9c4cae8b071b3781c73be633fb3dee36",
};

// The order matters twice: the pane lists the rows as they stand here, and the first row is the
// fallback for an unknown choice. The two gates are in bytes, while the last number is the whole
// gigabytes shown to the user, so a changed gate needs a changed number too.
const std::array<NotesModelRow, 3> notes_model_rows = {{
    {ModelChoice::fast, "Fast (5.3 GB)", "Fast", &fast_notes_model, 8 * gib, 6 * gib, 8},
    {ModelChoice::balanced, "Balanced (9.0 GB)", "Balanced", &balanced_notes_model, balanced_memory,
     balanced_graphics_memory, 24},
    {ModelChoice::precise, "Precise (16.5 GB)", "Precise", &precise_notes_model, precise_memory,
     precise_graphics_memory, 36},
}};

const NotesModelRow& notes_model_row(ModelChoice choice) {
  for (const auto& row : notes_model_rows) {
    if (row.choice == choice) return row;
  }
  // A choice with no row gets the Fast one, so callers can use the reference without a check. It
  // refers to the constant table and stays valid after the call.
  return notes_model_rows[0];
}

// Only these ids are resolved through their descriptors in first_run_folder_of. The two larger
// notes models are left out and take the plain home folder there.
const std::array<const depotrix::ModelDescriptor*, 3> first_run_models = {&speech_model, &voices_model,
                                                                          &fast_notes_model};

namespace {

// `path` lies in `folder` or is it, compared component by component.
bool lies_in(const platform::Path& path, const platform::Path& folder) {
  // Normalizing works on the text alone and reads no disk, so links are not followed. It does fold
  // "..": "/tmp/a/../../etc" becomes "/etc" and is not taken to lie in "/tmp".
  const platform::Path inner = path.lexically_normal();
  const platform::Path outer = folder.lexically_normal();
  auto at = inner.begin();
  for (auto part = outer.begin(); part != outer.end(); ++part) {
    if (part->empty()) continue;  // the empty last part of "/tmp/"
    // Whole components are compared, so "/tmpfiles/x" does not lie in "/tmp", which a plain prefix
    // test would accept.
    if (at == inner.end() || *at != *part) return false;
    ++at;
  }
  // With an empty folder the loop checks nothing, and without this test every path would count as
  // lying in it.
  return !outer.empty();
}

}  // namespace

// A home in the temp folder keeps its models beside its other data and ignores the environment's
// store setting, so a throwaway home does not touch the shared store.
platform::Path model_store_home(const platform::Path& home, const platform::Environment& env) {
  if (lies_in(home, platform::system_temp_folder(env))) return home / "Depotrix";
  return depotrix::store_home(env);  // DEPOTRIX_HOME first
}

platform::Path models_folder(const platform::Path& home, const platform::Path& store_home,
                             const depotrix::ModelDescriptor& descriptor) {
  // An empty store home means there is no store to ask. A store that does not know the model also
  // leads to the home's Models folder, so a path comes back either way.
  if (!store_home.empty()) {
    if (auto stored = depotrix::store_model_folder(store_home, descriptor)) return *stored;
  }
  return depotrix::model_folder(descriptor, home / "Models");
}

ModelFolderOf first_run_folder_of(const platform::Path& home, const platform::Path& store_home) {
  // Both paths are captured by value because the returned function can outlive the arguments of
  // this call.
  return [home, store_home](std::string_view id) {
    for (const auto* descriptor : first_run_models) {
      if (descriptor->id == id) return models_folder(home, store_home, *descriptor);
    }
    return home_model_folder(home, id);
  };
}

ModelReadiness model_files_ready(const platform::Path& home, const platform::Path& store_home) {
  return model_files_ready(first_run_folder_of(home, store_home));
}

// Either gate is enough, and both bounds are inclusive: Fast passes with 8 GiB of memory and no
// graphics memory, or with 4 GiB of memory and 6 GiB of graphics memory.
bool fits_memory(ModelChoice choice, const depotrix::MemoryBudget& budget) {
  const NotesModelRow& row = notes_model_row(choice);
  return budget.ram_bytes >= row.ram_gate || budget.gpu_bytes >= row.graphics_gate;
}

}  // namespace yolt::window
