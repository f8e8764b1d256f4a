/*
 * Keeps the current user's registry in one JSON file, nested as hive, key and value name, with a
 * type and data for each value. A query loads the whole file and takes no lock. A write holds a
 * lock file while it loads the document, changes one entry, writes a complete temporary file and
 * moves that over the old one, so a failed write leaves the old file in place. FileRegistry holds
 * the path, and an empty path means that no config folder was found.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>

#include "registry_names.hpp"
#include "write_all.hpp"
#include "yolt/platform/file_lock.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::platform {
namespace {

using nlohmann::json;

std::unexpected<RegistryError> fail(RegistryErrorKind kind) { return std::unexpected(RegistryError{kind, {}}); }

std::unexpected<RegistryError> fail(SysError error) {
  return std::unexpected(RegistryError{RegistryErrorKind::system, std::move(error)});
}

// The flag separates content that set_value may move aside from a failed read, after which the
// file must stay as it is. A missing file is no failure at all.
struct LoadFailure {
  bool unreadable = false;  // the file is there but not a registry document
  SysError error;
};

// The nesting limit of the library's JSON reader (the core's JSON layer,
// which this layer sits below): the 128th level of arrays and objects is
// refused, before anything is built, so that a hostile file costs no more
// than its bytes. Only brackets outside strings count; the parser checks
// the rest.
constexpr int kMostNesting = 127;

bool within_nesting_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" doesn't count as the end of the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMostNesting) return false;
    } else if (c == ']' || c == '}') {
      // Stray closing brackets can take the depth below zero; the parser then refuses the text at
      // the first of them.
      --depth;
    }
  }
  return true;
}

// The document, none when the file is missing, or the failure. A document
// must be an object of hives, each an object of keys, each an object of
// values; a malformed value alone does not spoil the file.
std::expected<std::optional<json>, LoadFailure> load(const Path& file) {
  auto text = read_whole_file(file);
  if (!text) {
    if (text.error().code == ENOENT) return std::optional<json>();
    return std::unexpected(LoadFailure{false, text.error()});
  }
  const auto unreadable = [&] {
    return std::unexpected(LoadFailure{true, SysError{EINVAL, "registry file is not readable: " + file.string()}});
  };
  if (!within_nesting_limit(*text)) return unreadable();
  // With exceptions off, a syntax error comes back as a discarded value, which is tested next.
  json doc = json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return unreadable();
  for (const auto& [hive, keys] : doc.items()) {
    if (!keys.is_object()) return unreadable();
    for (const auto& [key, values] : keys.items()) {
      if (!values.is_object()) return unreadable();
    }
  }
  return std::optional<json>(std::move(doc));
}

// The member of `object` whose name matches `name` without regard to case.
template <typename Json>
auto find_member(Json& object, std::string_view name) -> decltype(object.begin()) {
  // A plain scan, since an exact lookup would miss a name stored in another case; the first match
  // wins.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (same_registry_name(it.key(), name)) return it;
  }
  return object.end();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Gives nothing when the entry has an unknown type or data that doesn't fit its type; query
// reports that as wrong_type.
std::optional<RegistryValue> decode_value(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto type_it = entry.find("type");
  auto data_it = entry.find("data");
  if (type_it == entry.end() || data_it == entry.end() || !type_it->is_string()) return std::nullopt;
  auto type = parse_registry_type(type_it->get<std::string>());
  if (!type) return std::nullopt;
  const json& data = *data_it;
  switch (*type) {
    case RegistryType::sz:
      if (!data.is_string()) return std::nullopt;
      return RegistryValue(data.get<std::string>());
    case RegistryType::dword:
      // The parser marks whole numbers from zero up as unsigned, so negatives and fractions fail
      // here. 4294967296 is refused because the cast would turn it into 0.
      if (!data.is_number_unsigned() || data.get<std::uint64_t>() > 0xFFFFFFFFu) return std::nullopt;
      return RegistryValue(static_cast<std::uint32_t>(data.get<std::uint64_t>()));
    case RegistryType::qword:
      if (!data.is_number_unsigned()) return std::nullopt;
      return RegistryValue(data.get<std::uint64_t>());
    case RegistryType::binary: {
      if (!data.is_string()) return std::nullopt;
      const std::string& hex = data.get_ref<const std::string&>();
      // Two digits make a byte, so an even length also keeps hex[i + 1] in range below.
      if (hex.size() % 2 != 0) return std::nullopt;
      std::vector<std::uint8_t> bytes;
      bytes.reserve(hex.size() / 2);
      for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "0aff" gives 0 * 16 + 10 = 10 and then 15 * 16 + 15 = 255.
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
      }
      return RegistryValue(std::move(bytes));
    }
  }
  return std::nullopt;
}

// Writes the form that decode_value reads: numbers as numbers, bytes as two lowercase hex digits
// each. Text is made valid UTF-8 first, since JSON can't hold other bytes.
json encode_value(const RegistryValue& value) {
  json entry = json::object();
  entry["type"] = std::string(registry_type_name(registry_type_of(value)));
  switch (registry_type_of(value)) {
    case RegistryType::sz: entry["data"] = lossy_utf8(std::get<std::string>(value)); break;
    case RegistryType::dword: entry["data"] = std::get<std::uint32_t>(value); break;
    case RegistryType::qword: entry["data"] = std::get<std::uint64_t>(value); break;
    case RegistryType::binary: {
      static constexpr char digits[] = "0123456789abcdef";
      std::string hex;
      for (std::uint8_t b : std::get<std::vector<std::uint8_t>>(value)) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
      }
      entry["data"] = hex;
      break;
    }
  }
  return entry;
}

// Creates the folder and any missing parents, each private to the user, as
// the base-directory convention asks of a config folder it creates.
std::expected<void, SysError> make_folders(const Path& folder) {
  if (folder.empty() || is_folder(folder)) return {};
  // Parents come first. The recursion ends at a folder that exists, at an empty path, or at the
  // root, which is its own parent.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = make_folders(folder.parent_path()); !parent) return parent;
  }
  // EEXIST is accepted because another process may have created the folder since the check.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(sys_error(errno));
  return {};
}

std::expected<void, SysError> write_private_file(const Path& path, std::string_view bytes) {
  // The mode applies only when the file is created, and a symbolic link in its place is refused
  // instead of followed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(sys_error(errno));
  if (auto written = posix::write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  // The data must reach the disk before the file takes the real name, or a crash could leave that
  // name on incomplete content.
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    return std::unexpected(sys_error(code));
  }
  // A close can still report a failed write, so its result counts here.
  if (::close(fd) != 0) return std::unexpected(sys_error(errno));
  return {};
}

Path with_suffix(const Path& file, std::string_view suffix) {
  // The suffix is added after the extension: registry.json becomes registry.json.lock, in the same
  // folder.
  Path out = file;
  out += std::string(suffix);
  return out;
}

}  // namespace

FileRegistry FileRegistry::for_user(const Environment& env) {
  Path config;
  // A relative path is passed over as if the variable were unset, and HOME decides.
  if (auto xdg = env.get("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    config = *xdg;
  } else if (auto home = env.get("HOME"); home && !home->empty()) {
    config = Path(*home) / ".config";
  } else {
    return FileRegistry(Path());
  }
  return FileRegistry(config / "yolt" / "registry.json");
}

std::expected<RegistryValue, RegistryError> FileRegistry::query(Hive hive, std::string_view raw_key,
                                                                std::string_view raw_name) const {
  // Names are stored as UTF-8; a broken name finds what a write of it made.
  const std::string key = lossy_utf8(raw_key), name = lossy_utf8(raw_name);
  // Other hives have nothing stored here, so reading one finds nothing, while set_value refuses it
  // with an error.
  if (file_.empty() || hive != Hive::current_user) return fail(RegistryErrorKind::not_found);
  auto doc = load(file_);
  // An unreadable document is a system error for a reader; only a writer moves it aside.
  if (!doc) return fail(doc.error().error);
  if (!*doc) return fail(RegistryErrorKind::not_found);
  const json& root = **doc;
  auto keys = root.find(std::string(hive_name(hive)));
  if (keys == root.end()) return fail(RegistryErrorKind::not_found);
  auto values = find_member(*keys, key);
  if (values == keys->end()) return fail(RegistryErrorKind::not_found);
  auto entry = find_member(*values, name);
  if (entry == values->end()) return fail(RegistryErrorKind::not_found);
  auto value = decode_value(*entry);
  if (!value) return fail(RegistryErrorKind::wrong_type);
  return std::move(*value);
}

std::expected<void, RegistryError> FileRegistry::set_value(Hive hive, std::string_view raw_key,
                                                           std::string_view raw_name, const RegistryValue& value) {
  const std::string key = lossy_utf8(raw_key), name = lossy_utf8(raw_name);
  if (file_.empty()) return fail(SysError{ENOENT, "no config folder for the registry"});
  if (hive != Hive::current_user) return fail(SysError{EACCES, "Access is denied."});
  // The lock file sits in this folder too, so the folder must exist before the lock is taken.
  if (auto made = make_folders(file_.parent_path()); !made) return fail(made.error());

  // One writer at a time across processes, so no change is lost between a
  // load and its rename.
  auto lock = take_file_lock(with_suffix(file_, ".lock"), LockMode::exclusive, LockWait::wait);
  if (!lock) return fail(lock.error().error);

  json doc = json::object();
  // Loaded only under the lock; a copy read earlier could lack another writer's change. A missing
  // file leaves the empty object.
  auto loaded = load(file_);
  if (loaded && *loaded) {
    doc = std::move(**loaded);
  } else if (!loaded) {
    if (!loaded.error().unreadable) return fail(loaded.error().error);
    // Keep an unreadable file rather than write over whatever it holds.
    const Instant now = wall_clock_now();
    // Nanoseconds since the clock's start, so each kept file gets its own name: 5 s and 7 ns give
    // 5000000007.
    const auto stamp = static_cast<long long>(now.seconds) * 1'000'000'000LL + now.nanoseconds;
    if (auto kept = replace_file(file_, with_suffix(file_, ".unreadable-" + std::to_string(stamp))); !kept) {
      return fail(kept.error());
    }
  }

  // A missing hive is added as null, which the search treats as empty and the assignment below
  // turns into an object.
  json& keys = doc[std::string(hive_name(hive))];
  auto values_it = find_member(keys, key);
  if (values_it == keys.end()) {
    keys[key] = json::object();
    // Searched again to get an iterator to the new member.
    values_it = find_member(keys, key);
  }
  json& values = *values_it;
  auto entry = find_member(values, name);
  // An existing entry is changed in place, so it keeps the spelling it was first stored under.
  if (entry != values.end()) {
    *entry = encode_value(value);
  } else {
    values[name] = encode_value(value);
  }

  // Names kept from the loaded file are written as UTF-8, not escaped; the replace handler puts a
  // substitute for invalid bytes where dump would otherwise throw.
  const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  // One fixed name is enough, as the lock admits a single writer at a time.
  const Path temp = with_suffix(file_, ".tmp");
  if (auto written = write_private_file(temp, text); !written) {
    (void)remove_file(temp);
    return fail(written.error());
  }
  if (auto moved = replace_file(temp, file_); !moved) {
    (void)remove_file(temp);
    return fail(moved.error());
  }
  return {};
}

}  // namespace yolt::platform
