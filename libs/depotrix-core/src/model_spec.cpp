/*
 * Translates model names, formats and addresses into the fields of a ModelSpec, without touching
 * disk or network. Two tables map enum values to names and accepted spellings, and classify_model
 * combines them with substring searches in the model's id and file names. What isn't recognised
 * becomes "other", an empty field or a fallback value, never an error. Comparisons run on a
 * lower-case copy, so the words in the tables must be lower case.
 */
#include <fmt/format.h>

#include <array>

#include "yolt/foundation/text.hpp"
#include "depotrix/model_spec.hpp"
#include "text.hpp"

namespace depotrix {

namespace {

// The name is what gets written out, and texts are the spellings accepted on reading. Each name
// must also be among its texts, or a stored value would come back as "other". Empty strings fill
// unused places.
struct ModalityName {
  Modality value;
  std::string_view name;
  std::array<std::string_view, 3> texts;
};
constexpr std::array<ModalityName, 6> kModalities{{
    {Modality::speech, "speech", {"asr", "stt", "speech"}},
    {Modality::text, "text", {"llm", "text", "chat"}},
    {Modality::diarization, "diarization", {"diar", "diarization", ""}},
    {Modality::voice, "voice", {"tts", "voice", ""}},
    {Modality::embedding, "embedding", {"embed", "embedding", "embeddings"}},
    {Modality::vision, "vision", {"vlm", "image", "vision"}},
}};

struct FormatName {
  ModelFormat value;
  std::string_view name;
  std::array<std::string_view, 2> texts;
};
constexpr std::array<FormatName, 5> kFormats{{
    {ModelFormat::gguf, "gguf", {"gguf", ""}},
    {ModelFormat::onnx, "onnx", {"onnx", ""}},
    {ModelFormat::coreml, "coreml", {"coreml", "mlmodelc"}},
    {ModelFormat::mlx, "mlx", {"mlx", ""}},
    {ModelFormat::safetensors, "safetensors", {"safetensors", ""}},
}};

// The order of this list decides when a name contains several of these words: the first one listed
// wins, wherever it stands in the name. "model-fp16-q4_k_m" gives "q4_k_m".
constexpr std::array<std::string_view, 13> kQuantWords{"q2_k", "q3_k_m", "q4_0", "q4_k_s", "q4_k_m", "q5_k_m", "q6_k",
                                                       "q8_0", "int8",   "int4", "fp16",   "bf16",   "fp32"};

bool revision_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Takes the last part of the address as the revision: one ending in "/resolve/abc123/" gives
// "abc123". A part that is too long or has other characters, such as "?" or ":", gives nothing,
// and the caller falls back to a file hash.
std::optional<std::string> revision_of_address(std::string_view address) {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  const auto slash = address.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? address : address.substr(slash + 1);
  if (last.empty() || last.size() > 40) return std::nullopt;
  for (char c : last) {
    if (!revision_character(c)) return std::nullopt;
  }
  return std::string(last);
}

}  // namespace

std::string_view modality_name(Modality modality) {
  for (const auto& row : kModalities) {
    if (row.value == modality) return row.name;
  }
  return "other";
}

std::string_view model_format_name(ModelFormat format) {
  for (const auto& row : kFormats) {
    if (row.value == format) return row.name;
  }
  return "other";
}

Modality parse_modality(std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (const auto& row : kModalities) {
    for (auto accepted : row.texts) {
      // Without the test for empty places, empty input would match the first filler and read as
      // diarization.
      if (!accepted.empty() && accepted == lower) return row.value;
    }
  }
  return Modality::other;
}

ModelFormat parse_model_format(std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (const auto& row : kFormats) {
    for (auto accepted : row.texts) {
      // The same guard as for modalities: empty input would otherwise read as gguf.
      if (!accepted.empty() && accepted == lower) return row.value;
    }
  }
  return ModelFormat::other;
}

std::optional<std::string> quant_of_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (auto word : kQuantWords) {
    if (lower.find(word) != std::string::npos) return std::string(word);
  }
  return std::nullopt;
}

ModelFormat format_of_file_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  const std::string_view n = lower;
  if (n.size() > 4 && n.ends_with(".gguf")) return ModelFormat::gguf;
  if (n.size() > 4 && n.ends_with(".onnx")) return ModelFormat::onnx;
  // Searched for anywhere in the name, because it can be a folder within a path, as in
  // "model.mlmodelc/weights.bin".
  if (n.find(".mlmodelc") != std::string_view::npos) return ModelFormat::coreml;
  if (n.size() > 9 && n.ends_with(".mlpackage")) return ModelFormat::coreml;
  if (n.size() >= 12 && n.ends_with(".safetensors")) return ModelFormat::safetensors;
  return ModelFormat::other;
}

std::vector<std::string> backends_for_format(ModelFormat format) {
  switch (format) {
    case ModelFormat::gguf: return {"metal", "cuda", "rocm", "vulkan", "cpu"};
    case ModelFormat::onnx: return {"cpu", "cuda", "directml", "coreml"};
    case ModelFormat::coreml: return {"coreml", "metal"};
    case ModelFormat::mlx: return {"metal"};
    case ModelFormat::safetensors:
    case ModelFormat::other: break;
  }
  return {"cuda", "rocm", "metal", "cpu"};
}

std::string redact_source_uri(std::string_view text) {
  const std::string_view t = yolt::trim_white_space_keeping_zwsp(text);
  const auto separator = t.find("://");
  if (separator == std::string_view::npos) return std::string(t);
  const std::string_view scheme = t.substr(0, separator);
  const std::string lower_scheme = ascii_lower(scheme);
  if (lower_scheme == "file" || lower_scheme == "bundle") return std::string(t);
  std::string_view rest = t.substr(separator + 3);
  // Cut off before the host is looked for, so that a "/" or "@" inside the query can't be taken
  // for part of the address.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  // The last "@" counts, so user information that itself contains one is removed whole: "a@b@host"
  // leaves "host".
  const auto at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return fmt::format("{}://{}{}", scheme, host, path);
}

// The id outranks the file names, and in each chain the first match wins. The id
// "Whisper-base-GGUF" gives format gguf, modality speech and family "Whisper".
ModelSpec classify_model(const ModelDescriptor& descriptor) {
  const std::string id = ascii_lower(descriptor.id);
  const auto has = [&](std::string_view word) { return id.find(word) != std::string::npos; };
  ModelSpec spec;

  if (has("coreml")) spec.format = ModelFormat::coreml;
  else if (has("onnx")) spec.format = ModelFormat::onnx;
  else if (has("gguf")) spec.format = ModelFormat::gguf;
  else if (has("mlx")) spec.format = ModelFormat::mlx;
  else if (!descriptor.files.empty()) spec.format = format_of_file_name(descriptor.files.front().name);

  // "gguf" comes last as a weak hint: it suggests text only when no word for speech or diarization
  // was found.
  if (has("parakeet") || has("whisper")) spec.modality = Modality::speech;
  else if (has("voices") || has("diar")) spec.modality = Modality::diarization;
  else if (has("qwen") || has("gemma") || has("gguf")) spec.modality = Modality::text;

  spec.quant = quant_of_name(descriptor.id);
  // The files are searched only while no quantisation is known, so the first file that names one
  // settles it.
  for (std::size_t i = 0; !spec.quant && i < descriptor.files.size(); ++i) {
    spec.quant = quant_of_name(descriptor.files[i].name);
  }

  // The revision comes from the address if possible, otherwise from the first 12 characters of the
  // first file's hash. With neither an address revision nor files it is "pinned".
  std::optional<std::string> revision;
  if (descriptor.base_address) revision = revision_of_address(*descriptor.base_address);
  if (!revision && !descriptor.files.empty()) {
    revision = std::string(descriptor.files.front().sha256.substr(0, 12));
  }
  spec.pinned_rev = revision.value_or("pinned");

  spec.uid = fmt::format("{}@{}", descriptor.id, spec.pinned_rev);
  spec.slug = std::string(descriptor.id);
  spec.family = std::string(descriptor.id.substr(0, descriptor.id.find_first_of("-_")));
  spec.backends = backends_for_format(spec.format);
  if (descriptor.base_address) spec.source_uri = std::string(*descriptor.base_address);
  spec.provenance = std::string(descriptor.provenance);
  for (const auto& file : descriptor.files) {
    spec.files.push_back(FileSpec{std::string(file.name), std::string(file.sha256), file.bytes, std::nullopt});
  }
  return spec;
}

// A uid that is absent or only white space is replaced by slug and revision, the same form that
// classify_model builds.
std::string model_uid_text(const ModelSpec& spec) {
  if (spec.uid) {
    const std::string_view trimmed = yolt::trim_white_space_keeping_zwsp(*spec.uid);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return fmt::format("{}@{}", spec.slug, spec.pinned_rev);
}

}  // namespace depotrix
