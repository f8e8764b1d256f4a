#pragma once

#include <type_traits>

#include "yolt/core/memory/index.hpp"

namespace yolt::index_detail {

// A result of the SQLite layer as an index result.
template <class T>
IndexResult<T> sql(sqlite::Result<T> result) {
  if (!result) return std::unexpected(IndexError::from(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace yolt::index_detail
