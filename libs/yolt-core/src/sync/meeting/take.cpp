/*
 * Reads a take from its JSON bytes into a Take. read_take walks the record once, handing each
 * field to a reader chosen by its position in kTakeKeys, and passes on the first error it meets.
 * parse_take is the same read for callers that need no reason for a failure.
 */
#include "yolt/core/sync/meeting/take.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "yolt/foundation/json/typed_read.hpp"

namespace yolt::sync {
namespace {

// The order is tied to the switch in read_take: 0 is turns, 1 is labels, and context falls to the
// default case. Reordering or inserting a key means changing the cases as well.
constexpr std::array<std::string_view, 3> kTakeKeys{"turns", "labels", "context"};
constexpr std::array<std::string_view, 1> kTakeRequired{"turns"};
constexpr json::RecordShape kTakeShape{"Take", kTakeKeys, kTakeRequired, 0};

// One element that is not a string fails the whole list; labels read before it are dropped.
json::Result<std::vector<std::string>> read_labels(json::Reader& reader) {
  std::vector<std::string> labels;
  auto read = json::typed::read_array(reader, [&](json::Reader& element) -> json::Result<void> {
    auto label = json::typed::read_string(element);
    if (!label) return std::unexpected(std::move(label.error()));
    labels.push_back(std::move(*label));
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return labels;
}

}  // namespace

json::Result<Take> read_take(std::string_view bytes) {
  auto reader = json::byte_reader(bytes);
  Take take;
  auto read = json::typed::read_record(
      *reader, kTakeShape, [&](std::size_t position, json::Reader& field) -> json::Result<void> {
        switch (position) {
          case 0: {
            // Turns are kept as a raw JSON value, so their inner shape is not checked here.
            auto turns = field.read_value();
            if (!turns) return std::unexpected(std::move(turns.error()));
            take.turns = std::move(*turns);
            return {};
          }
          case 1: {
            auto labels = json::typed::read_optional(field, read_labels);
            if (!labels) return std::unexpected(std::move(labels.error()));
            take.labels = std::move(*labels);
            return {};
          }
          default: {
            auto context =
                json::typed::read_optional(field, [](json::Reader& r) { return json::typed::read_string(r); });
            if (!context) return std::unexpected(std::move(context.error()));
            take.context = std::move(*context);
            return {};
          }
        }
      });
  if (!read) return std::unexpected(std::move(read.error()));
  // Runs after the record is complete, and an error here rejects a take whose fields were all
  // read.
  if (auto end = json::finish(*reader); !end) return std::unexpected(std::move(end.error()));
  return take;
}

std::optional<Take> parse_take(std::string_view bytes) {
  auto take = read_take(bytes);
  if (!take) return std::nullopt;
  return std::move(*take);
}

}  // namespace yolt::sync
