/*
 * Pins the rules that derive a model's description from names and addresses alone, without a store
 * or a disk. classify_model joins most of them: it takes an id, a provenance, a file list and an
 * optional address, and yields format, modality, family, revision and quantisation. The smaller
 * parsers are also tested directly, mostly as tables of input and expected value, so a changed
 * rule shows up as one failing row.
 */
#include <gtest/gtest.h>

#include "depotrix/model_spec.hpp"

namespace depotrix {
namespace {

// 64 hex digits. When an address gives no revision, the first 12 of them are used: "abcdef012345".
const std::string kSha = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

TEST(ClassifyModel, FormatModalityAndFamilyFromTheNames) {
  struct Case {
    std::string_view id;
    std::string_view first_file;
    ModelFormat format;
    Modality modality;
    std::string family;
  };
  // A format word in the id outranks the file: "x-onnx-coreml" is coreml despite a.gguf, and also
  // despite onnx standing earlier in the id. The family is the id up to the first '-' or '_' with
  // its case kept, so "-lead" has an empty one.
  const Case cases[] = {
      {"x-onnx-coreml", "a.gguf", ModelFormat::coreml, Modality::other, "x"},
      {"gguf_mlx", "", ModelFormat::gguf, Modality::text, "gguf"},
      {"parakeet-ultra", "model.onnx", ModelFormat::onnx, Modality::speech, "parakeet"},
      {"yolt-voices", "config.json", ModelFormat::other, Modality::diarization, "yolt"},
      {"Gemma", "w.SAFETENSORS", ModelFormat::safetensors, Modality::text, "Gemma"},
      {"-lead", "", ModelFormat::other, Modality::other, ""},
  };
  for (const auto& c : cases) {
    // The second file is there to be ignored: "yolt-voices" stays ModelFormat::other although
    // later.gguf follows config.json.
    const ModelFileEntry files[] = {{c.first_file, kSha, 1}, {"later.gguf", kSha, 1}};
    // An empty first_file stands for no files at all, not for a file without a name.
    ModelDescriptor d{c.id, "prov", c.first_file.empty() ? std::span<const ModelFileEntry>() : files, std::nullopt};
    const ModelSpec spec = classify_model(d);
    EXPECT_EQ(spec.format, c.format) << c.id;
    EXPECT_EQ(spec.modality, c.modality) << c.id;
    EXPECT_EQ(spec.family, c.family) << c.id;
    EXPECT_EQ(spec.slug, c.id);
    EXPECT_EQ(spec.backends, backends_for_format(c.format));
  }
}

TEST(ClassifyModel, RevisionFromTheAddressElseTheFirstDigest) {
  const std::string commit(40, 'a');
  const ModelFileEntry files[] = {{"m.gguf", kSha, 5}};
  // The last path segment is the revision if it is acceptable, with a trailing slash skipped. 40
  // letters pass and 41 do not; a '%' or '+' also rejects the segment, and then the first file's
  // digest is used.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"https://host/org/repo/resolve/" + commit, commit},
      {"https://host/org/repo/main/", "main"},
      {"https://host/x/" + std::string(41, 'a'), "abcdef012345"},
      {"https://host/x/v1%2B", "abcdef012345"},
      {"https://host/x/v1+2", "abcdef012345"},
      {std::nullopt, "abcdef012345"},
  };
  for (const auto& [address, revision] : cases) {
    // The view points into the string held by the table, which outlives the call.
    std::optional<std::string_view> base;
    if (address) base = *address;
    const ModelSpec spec = classify_model({"qwen3-14b-gguf", "hub", files, base});
    EXPECT_EQ(spec.pinned_rev, revision) << address.value_or("none");
    EXPECT_EQ(spec.uid, "qwen3-14b-gguf@" + revision);
    EXPECT_EQ(spec.source_uri, address);
  }
  // With neither an address nor a file to take a revision from, the fixed word "pinned" is used.
  const ModelSpec bare = classify_model({"m", "p", {}, std::nullopt});
  EXPECT_EQ(bare.pinned_rev, "pinned");
  EXPECT_EQ(bare.files.size(), 0u);

  const ModelSpec full = classify_model({"m", "prov", files, std::nullopt});
  ASSERT_EQ(full.files.size(), 1u);
  EXPECT_EQ(full.files[0].rel_path, "m.gguf");
  EXPECT_EQ(full.files[0].bytes, 5u);
  EXPECT_EQ(full.provenance, "prov");
}

TEST(ClassifyModel, QuantisationPrefersEarlierWords) {
  // The rank of the word decides, not its place in the name: "q4_k_m-q4_0" gives q4_0 although
  // q4_k_m is read first. Results come back in lower case.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"m-q8_0-fp16", "q8_0"},
      {"M-Q4_K_M", "q4_k_m"},
      {"q4_k_m-q4_0", "q4_0"},
      {"plain", std::nullopt},
  };
  for (const auto& [name, quant] : cases) EXPECT_EQ(quant_of_name(name), quant) << name;
  // The id first, then the files in order.
  const ModelFileEntry files[] = {{"a.bin", kSha, 1}, {"B-INT8.onnx", kSha, 1}, {"c-fp16.onnx", kSha, 1}};
  // The id and a.bin name no quantisation, so B-INT8.onnx settles it before c-fp16.onnx is
  // reached.
  EXPECT_EQ(classify_model({"model", "", files, std::nullopt}).quant, "int8");
}

TEST(FormatOfFileName, Suffixes) {
  // Case is ignored and the dot is required: ".gguf" counts, a bare "safetensors" does not. Core
  // ML models can be folders, so a file below x.mlmodelc counts as coreml too.
  const std::pair<std::string_view, ModelFormat> cases[] = {
      {"a.gguf", ModelFormat::gguf},        {".gguf", ModelFormat::gguf},
      {"A.ONNX", ModelFormat::onnx},        {"x.mlmodelc/weights", ModelFormat::coreml},
      {"m.mlpackage", ModelFormat::coreml}, {"m.safetensors", ModelFormat::safetensors},
      {"safetensors", ModelFormat::other},  {"config.json", ModelFormat::other},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(format_of_file_name(name), format) << name;
}

TEST(RedactSourceUri, DropsCredentialsQueryAndFragment) {
  const std::pair<std::string_view, std::string> cases[] = {
      {" https://user:pw@host.example/a/b?token=1#frag ", "https://host.example/a/b"},
      {"https://a@b@host", "https://host"},
      {"s3://bucket#x/y", "s3://bucket"},
      {"FILE://user:pw@/tmp/x?q", "FILE://user:pw@/tmp/x?q"},
      {"bundle://x?y", "bundle://x?y"},
      {" no scheme?q ", "no scheme?q"},
      {"https://", "https://"},
  };
  for (const auto& [text, redacted] : cases) EXPECT_EQ(redact_source_uri(text), redacted) << text;
}

TEST(ModelUidText, TrimmedUidElseSlugAndRevision) {
  ModelSpec spec;
  spec.slug = "s";
  spec.pinned_rev = "r";
  // U+3000 is the ideographic space, so trimming has to know more than ASCII blanks.
  spec.uid = "  s@x \u3000";
  EXPECT_EQ(model_uid_text(spec), "s@x");
  // A uid of blanks alone counts as no uid and falls back to slug@revision.
  spec.uid = " \t";
  EXPECT_EQ(model_uid_text(spec), "s@r");
  spec.uid.reset();
  EXPECT_EQ(model_uid_text(spec), "s@r");
}

TEST(ParseNames, ModalityAndFormatTexts) {
  // Case is ignored but blanks are not trimmed: "ASR" is speech, while "speech " with its trailing
  // space is other. Unknown text gives other and no error.
  const std::pair<std::string_view, Modality> modalities[] = {
      {"ASR", Modality::speech},
      {"chat", Modality::text},
      {"diar", Modality::diarization},
      {"TTS", Modality::voice},
      {"embeddings", Modality::embedding},
      {"vlm", Modality::vision},
      {"", Modality::other},
      {"speech ", Modality::other},
  };
  for (const auto& [text, value] : modalities) EXPECT_EQ(parse_modality(text), value) << text;
  const std::pair<std::string_view, ModelFormat> formats[] = {
      {"GGUF", ModelFormat::gguf}, {"mlmodelc", ModelFormat::coreml},         {"mlx", ModelFormat::mlx},
      {"onnx", ModelFormat::onnx}, {"safetensors", ModelFormat::safetensors}, {"bin", ModelFormat::other},
  };
  for (const auto& [text, value] : formats) EXPECT_EQ(parse_model_format(text), value) << text;
}

}  // namespace
}  // namespace depotrix
