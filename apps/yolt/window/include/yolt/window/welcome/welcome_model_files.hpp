#pragma once
// Whether the first-run models are on disk, and how much of them: what the
// welcome window and the calls pane show while the engine downloads them.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "yolt/platform/files.hpp"

namespace yolt::window {

// One file of a model: the model's folder name, the file's name in it and
// its exact size.
struct ModelFileRow {
  std::string_view model;
  std::string_view name;
  std::uint64_t bytes = 0;
};

// The first-run set, in order: the speech model, the voices model and the
// fast notes model; 14 files, 6,389,434,448 bytes.
inline constexpr std::array<ModelFileRow, 14> first_run_model_files = {{
    {"parakeet-ultra-onnx", "config.json", 181},
    {"parakeet-ultra-onnx", "nemo128.onnx", 139'764},
    {"parakeet-ultra-onnx", "encoder-model.int8.onnx", 840'542'465},
    {"parakeet-ultra-onnx", "decoder_joint-model.int8.onnx", 53'636'405},
    {"parakeet-ultra-onnx", "vocab.txt", 93'939},
    {"yolt-voices-onnx", "Segmentation.onnx", 5'986'987},
    {"yolt-voices-onnx", "FBank.onnx", 1'787'628},
    {"yolt-voices-onnx", "Embedding.onnx", 26'835'439},
    {"yolt-voices-onnx", "EmbeddingTrunk.int8.onnx", 7'224'144},
    {"yolt-voices-onnx", "PldaRho.onnx", 202'781},
    {"yolt-voices-onnx", "plda-parameters.json", 89'416},
    {"yolt-voices-onnx", "Nemotron3Diarizer_fast128.int8.onnx", 117'601'315},
    {"yolt-voices-onnx", "learnable_sil_emb.bin", 2'048},
    {"gemma-4-e4b-it-gguf", "gemma-4-E4B-it-Q4_K_M.gguf", 5'335'291'936},
}};

// The folder that holds, or will hold, a model's files: the model store's
// folder when the store holds the model complete, else `Models/<id>` in the
// data home.
using ModelFolderOf = std::function<platform::Path(std::string_view model)>;

// `Models/<model>` in the data home.
platform::Path home_model_folder(const platform::Path& home, std::string_view model);

struct ModelReadiness {
  bool ready = false;
  std::uint32_t percent = 0;  // 100 when ready, else 0..99
  friend bool operator==(const ModelReadiness&, const ModelReadiness&) = default;
};

// A file counts whole when it is there with exactly its size; otherwise its
// partial download ("<path>.part") counts up to that size. A file that can't
// be examined counts as absent.
ModelReadiness model_files_ready(const ModelFolderOf& folder_of);

}  // namespace yolt::window
