/*
 * Turns the failure held in a StoreError into one line of text, the lambda being picked by the
 * type of the alternative in `kind`. There is no catch-all lambda, so an alternative added to the
 * variant without one here stops the build.
 */
#include <fmt/format.h>

#include "depotrix/store_error.hpp"

namespace depotrix {

namespace {

// Gathers the call operators of several lambdas in one object, so that ordinary overload
// resolution chooses between them; std::visit needs all of them to return the same type, here
// std::string.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the closure types, which have no names to write, from the braced list.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string StoreError::display() const {
  return std::visit(
      Overloaded{
          [](const Io& e) { return e.kind == Io::Kind::os ? e.error.display() : e.message; },
          [](const Sqlite& e) { return fmt::format("sqlite: {}", e.error.display()); },
          [](const Incompatible& e) {
            return fmt::format("store version {} requires readers of version {}, this reader supports {}", e.found,
                               e.required, e.supported);
          },
          [](const NotFound& e) { return fmt::format("no model matches '{}'", e.query); },
          [](const Ambiguous& e) {
            return fmt::format("'{}' matches {} models, name one by its uid", e.query, e.count);
          },
          [](const Invalid& e) { return e.message; },
          [](const BadInput& e) { return e.message; },
          [](const Missing& e) { return fmt::format("missing: {}", e.path.string()); },
          [](const SizeMismatch& e) {
            return fmt::format("{} is {} bytes, expected {}", e.path.string(), e.actual, e.expected);
          },
          [](const Leased& e) { return fmt::format("model {} is in use", e.uid); },
          [](const Pinned& e) { return fmt::format("model {} is pinned by {}", e.uid, e.by); },
          [](const HasDependents& e) { return fmt::format("model {} is needed by {}", e.uid, e.children); },
      },
      kind);
}

}  // namespace depotrix
