#pragma once

// The rows of one synthetic person for the sync benchmarks: a name, when
// they were first and last heard, `prints` voice prints of `dims` numbers
// (with their blobs) and one web link. The person's id is P and four digits.

#include <fmt/format.h>

#include <string>
#include <vector>

#include "yolt/core/sync/prints.hpp"

namespace yolt::bench {

struct PersonRows {
  std::vector<sync::RowEdit> edits;
  std::vector<sync::Bytes> blobs;
};

inline std::string synthetic_person_id(int p) { return fmt::format("P{:04}", p); }

inline PersonRows synthetic_person_rows(int p, int prints, int dims, std::string_view model = "bench-model") {
  using namespace yolt::sync;
  const std::string id = synthetic_person_id(p);
  const std::string by(64, '0');
  PersonRows rows;
  auto add = [&](std::string_view field, json::Value value, std::string_view key = {}) {
    rows.edits.push_back(
        {std::nullopt, row_key("person", id, field, key), std::move(value), field_value_type("person", field)});
  };
  add("name", fmt::format("Person {}", p));
  add("since", static_cast<double>(p));
  add("lastHeard", 1700000000.0 + p);
  for (int i = 0; i < prints; ++i) {
    std::vector<float> print(static_cast<std::size_t>(dims));
    for (int d = 0; d < dims; ++d)
      print[static_cast<std::size_t>(d)] = static_cast<float>((p * 31 + i * 7 + d) % 97) / 97.0f;
    rows.blobs.push_back(print_blob_bytes(model, print));
    add("prints", print_row_value(model, static_cast<std::uint64_t>(dims), 1700000000.0 + i, by),
        blob_hash(rows.blobs.back()));
  }
  add("links", json::Value{{"order", 0}, {"link", {{"kind", "web"}, {"url", "https://x/"}, {"handle", "x"}}}},
      "https://x/");
  return rows;
}

}  // namespace yolt::bench
