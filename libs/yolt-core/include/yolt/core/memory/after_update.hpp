#pragma once

// A memory command's reading of the index as its update leaves it, with the
// update (bringing the index up to date) run on a thread beside the reading,
// which goes through a connection of its own. The early answer stands when
// no connection committed to the index in the meantime; else the reading
// runs again on the index afterwards. Whatever else the reading reads (the
// library's files) the update must leave alone, or the early answer could
// differ from the one after it.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "yolt/core/memory/index.hpp"

namespace yolt {

// Runs `update` on a thread beside `early`, which gets a second connection
// to `index` (none opened: `early` is not run). Whether the update
// succeeded, and whether `early` ran, returned true and saw the index as
// the update left it; and that connection, still open: closing it is the
// caller's, who can answer first.
struct BesideUpdate {
  bool updated = false;
  bool early_stands = false;
  std::optional<MemoryIndex> reader;
};
BesideUpdate run_beside_update(MemoryIndex& index, const std::function<bool()>& update,
                               const std::function<bool(MemoryIndex&)>& early);

// `work` (MemoryIndex& -> IndexResult<T>) on the index as `update` leaves
// it. None when `update` returns false (it failed, and the command answers
// with its failure). With `reader`, the reading's connection is left open
// there for the caller to close, else it is closed before the return.
template <class Update, class Work>
auto after_update(MemoryIndex& index, Update&& update, Work&& work, std::optional<MemoryIndex>* reader = nullptr)
    -> std::optional<std::invoke_result_t<Work&, MemoryIndex&>> {
  std::optional<std::invoke_result_t<Work&, MemoryIndex&>> early;
  BesideUpdate run = run_beside_update(index, std::ref(update), [&](MemoryIndex& on) {
    early.emplace(work(on));
    return early->has_value();
  });
  if (reader) *reader = std::move(run.reader);
  run.reader.reset();
  if (!run.updated) return std::nullopt;
  if (run.early_stands) return early;
  early.reset();
  return work(index);
}

}  // namespace yolt
