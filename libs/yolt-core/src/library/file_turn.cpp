/*
 * Gives each temporary path a mutex of its own, kept in a process-wide map under a normalized
 * absolute path. The constructor counts itself in, then waits; the destructor unlocks, counts
 * itself out and erases the entry at zero.
 */
#include "library/file_turn.hpp"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace yolt {
namespace {

// Entries live only while somebody holds or waits for them.
struct Entry {
  std::mutex lock;
  std::size_t users = 0;
};

struct Turns {
  std::mutex lock;
  std::unordered_map<std::string, Entry> entries;  // node-based: addresses stay put
};

Turns& turns() {
  static Turns instance;
  return instance;
}

std::string turn_key(const Path& temp) {
  std::error_code ec;
  Path absolute = std::filesystem::absolute(temp, ec);
  return path_text((ec ? temp : absolute).lexically_normal());
}

}  // namespace

FileTurn::FileTurn(const Path& temp) : key_(turn_key(temp)) {
  Turns& t = turns();
  Entry* entry = nullptr;
  {
    std::lock_guard guard(t.lock);
    // Counted before waiting, and waited for outside the map's lock: the entry can't be erased
    // meanwhile, and turns on other files go on.
    entry = &t.entries[key_];
    ++entry->users;
  }
  entry->lock.lock();
  entry_ = entry;
}

FileTurn::~FileTurn() {
  auto* entry = static_cast<Entry*>(entry_);
  entry->lock.unlock();
  Turns& t = turns();
  std::lock_guard guard(t.lock);
  if (--entry->users == 0) t.entries.erase(key_);
}

}  // namespace yolt
