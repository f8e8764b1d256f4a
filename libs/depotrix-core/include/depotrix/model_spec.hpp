#pragma once

// The window's fixed model descriptors and the store identity derived from
// one: pure text rules, nothing read from disk.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace depotrix {

// One file of a descriptor: its name inside the model's folder, its SHA-256
// in 64 lower-case hex digits, its exact size.
struct ModelFileEntry {
  std::string_view name;
  std::string_view sha256;
  std::uint64_t bytes = 0;
};

// One of the window's fixed models, a constant record (the tables of
// descriptors live with the view models).
struct ModelDescriptor {
  std::string_view id;          // also its folder name under the data home's Models
  std::string_view provenance;  // where the files come from
  std::span<const ModelFileEntry> files;
  std::optional<std::string_view> base_address;  // the download address
};

enum class Modality { speech, text, diarization, voice, embedding, vision, other };
enum class ModelFormat { gguf, onnx, coreml, mlx, safetensors, other };

// "speech", "gguf", ...
std::string_view modality_name(Modality modality);
std::string_view model_format_name(ModelFormat format);
// From the registry's texts, ASCII case ignored; unknown texts give other.
Modality parse_modality(std::string_view text);
ModelFormat parse_model_format(std::string_view text);

struct FileSpec {
  std::string rel_path;
  std::string sha256;
  std::uint64_t bytes = 0;
  std::optional<std::string> source_url;
};

// A model's identity in the store.
struct ModelSpec {
  std::optional<std::string> uid;
  std::string slug;
  std::string family;
  Modality modality = Modality::other;
  ModelFormat format = ModelFormat::other;
  std::optional<std::string> quant;
  std::vector<std::string> backends;
  std::string pinned_rev;
  std::optional<std::string> source_uri;
  std::string provenance;
  std::vector<FileSpec> files;
};

ModelSpec classify_model(const ModelDescriptor& descriptor);
// The first quantisation word the name holds, in the table's order.
std::optional<std::string> quant_of_name(std::string_view name);
ModelFormat format_of_file_name(std::string_view name);
std::vector<std::string> backends_for_format(ModelFormat format);
// An address without credentials, query or fragment (file and bundle
// addresses only trimmed).
std::string redact_source_uri(std::string_view text);

// A ModelSpec's store reference: its uid trimmed, else "<slug>@<pinned_rev>".
std::string model_uid_text(const ModelSpec& spec);

}  // namespace depotrix
