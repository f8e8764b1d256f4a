/*
 * Builds the key by which repeated actions are recognized.
 */
#include "notes/support.hpp"

namespace yolt::notes::detail {

std::string action_key(std::string_view owner, std::string_view task) {
  // The length keeps the parts apart: "ab" with "c" gives "2:abc", "a" with "bc" gives "1:abc".
  std::string key = std::to_string(owner.size());
  key += ':';
  key += owner;
  key += to_ascii_lower(trim_space(task));
  return key;
}

}  // namespace yolt::notes::detail
