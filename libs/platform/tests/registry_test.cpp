/*
 * Runs one set of rules against two registry stores, one in memory and one in a JSON file, then
 * checks what is peculiar to each. In the shared tests values go in through set() and are read
 * through reader(), which for the file store opens a new object so that the data must have reached
 * the disk. The typed getters take the caller's buffer size and fail with a kind: missing,
 * mistyped, too large or a system error. The file tests go on to look at the JSON itself, its
 * permissions, and what happens to damaged or foreign content.
 */
#include "yolt/platform/registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

constexpr std::string_view run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view approved_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr std::string_view consent_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";

using Bytes = std::vector<std::uint8_t>;

// For failed results: it reads the error without first asking whether there is one.
RegistryErrorKind kind_of(const auto& result) { return result.error().kind; }

// Every store must behave alike; the file one is also read back through a
// fresh object, as another process would.
class RegistryStores : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "memory") {
      registry_ = std::make_unique<MemoryRegistry>();
    } else {
      // Neither config nor yolt exists yet; the first write has to create both.
      registry_ = std::make_unique<FileRegistry>(dir_.path() / "config" / "yolt" / "registry.json");
    }
  }
  // For the file store each call replaces fresh_, so a reference from an earlier call is dead
  // after the next one. Take a new one after writing and drop the old.
  const Registry& reader() {
    if (GetParam() == "memory") return *registry_;
    fresh_ = std::make_unique<FileRegistry>(dir_.path() / "config" / "yolt" / "registry.json");
    return *fresh_;
  }
  // The assertion leaves just this helper when it fails; the calling test is marked as failed but
  // runs on.
  void set(std::string_view key, std::string_view name, const RegistryValue& value) {
    auto done = registry_->set_value(Hive::current_user, key, name, value);
    ASSERT_TRUE(done) << done.error().display();
  }

  TempFolder dir_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<Registry> fresh_;
};

TEST_P(RegistryStores, TypedValuesRoundTrip) {
  const Bytes enabled = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  set(run_key, "Yolt", std::string("\"C:\\Yolt\\Yolt.exe\" --background"));
  set(approved_key, "Yolt", enabled);
  set("Software\\Yolt", "count", std::uint32_t{0xFFFFFFFF});
  set("Software\\Yolt", "big", std::uint64_t{0xFFFFFFFFFFFFFFFF});
  set("Software\\Yolt", "empty", Bytes{});

  const Registry& r = reader();
  const auto cu = Hive::current_user;
  EXPECT_EQ(get_text(r, cu, run_key, "Yolt", 512).value(), "\"C:\\Yolt\\Yolt.exe\" --background");
  EXPECT_EQ(get_binary(r, cu, approved_key, "Yolt", 12).value(), enabled);
  EXPECT_EQ(get_dword(r, cu, "Software\\Yolt", "count").value(), 0xFFFFFFFFu);
  EXPECT_EQ(get_qword(r, cu, "Software\\Yolt", "big").value(), 0xFFFFFFFFFFFFFFFFull);
  // A value without data still exists: it reads back as empty, not as missing.
  EXPECT_EQ(get_binary(r, cu, "Software\\Yolt", "empty", 12).value(), Bytes{});

  // Names compare without regard to case, as in the registry.
  EXPECT_EQ(get_text(r, cu, "SOFTWARE\\microsoft\\WINDOWS\\currentversion\\run", "YOLT", 512).value(),
            "\"C:\\Yolt\\Yolt.exe\" --background");
}

TEST_P(RegistryStores, MissingAndMistypedValuesAreTold) {
  set(consent_key, "Value", std::string("Deny"));
  set(approved_key, "Yolt", Bytes{3});
  const Registry& r = reader();
  const auto cu = Hive::current_user;
  EXPECT_EQ(kind_of(get_text(r, cu, consent_key, "Other", 32)), RegistryErrorKind::not_found);
  EXPECT_EQ(kind_of(get_text(r, cu, std::string(consent_key) + "\\NonPackaged", "Value", 32)),
            RegistryErrorKind::not_found);
  EXPECT_EQ(kind_of(get_text(r, cu, approved_key, "Yolt", 512)), RegistryErrorKind::wrong_type);
  EXPECT_EQ(kind_of(get_dword(r, cu, consent_key, "Value")), RegistryErrorKind::wrong_type);
  EXPECT_EQ(kind_of(get_qword(r, cu, consent_key, "Value")), RegistryErrorKind::wrong_type);

  // A value replaced by one of another type is that type only.
  set(consent_key, "Value", std::uint32_t{1});
  // From here on r may refer to a destroyed object, so each read asks for a reader of its own.
  EXPECT_EQ(get_dword(reader(), cu, consent_key, "Value").value(), 1u);
  EXPECT_EQ(kind_of(get_text(reader(), cu, consent_key, "Value", 32)), RegistryErrorKind::wrong_type);
}

TEST_P(RegistryStores, DataMustFitTheCallersBuffer) {
  struct Case {
    const char* what;
    RegistryValue value;
    RegistryType type;
    std::size_t buffer;
    bool fits;
  };
  const std::string smile = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  // Text is measured as UTF-16 with its closing NUL, whatever its length in UTF-8. So 255 letters
  // need (255 + 1) * 2 = 512 bytes and fit, while 256 need 514. Seven pairs take 7 * 2 + 1 = 15 of
  // 16 units, eight take 17. Binary data and numbers count their own bytes, with nothing added.
  const Case cases[] = {
      {"255 characters in 512 bytes", std::string(255, 'x'), RegistryType::sz, 512, true},
      {"256 characters in 512 bytes", std::string(256, 'x'), RegistryType::sz, 512, false},
      {"Allow in 16 units", std::string("Allow"), RegistryType::sz, utf16_units(16), true},
      {"15 characters in 16 units", std::string(15, 'a'), RegistryType::sz, utf16_units(16), true},
      {"16 characters in 16 units", std::string(16, 'a'), RegistryType::sz, utf16_units(16), false},
      {"7 pairs in 16 units",
       [&] {
         std::string s;
         for (int i = 0; i < 7; ++i) s += smile;
         return s;
       }(),
       RegistryType::sz, utf16_units(16), true},
      {"8 pairs in 16 units",
       [&] {
         std::string s;
         for (int i = 0; i < 8; ++i) s += smile;
         return s;
       }(),
       RegistryType::sz, utf16_units(16), false},
      {"12 bytes in 12", Bytes(12, 2), RegistryType::binary, 12, true},
      {"13 bytes in 12", Bytes(13, 2), RegistryType::binary, 12, false},
      {"a number in its own size", std::uint64_t{7}, RegistryType::qword, 8, true},
      {"a number in less", std::uint64_t{7}, RegistryType::qword, 4, false},
  };
  for (const auto& c : cases) {
    set("Software\\Yolt", "v", c.value);
    // The value is always stored whole; the limit applies to the reader's buffer. Data that does
    // not fit is refused, never cut short.
    auto read = get_value(reader(), Hive::current_user, "Software\\Yolt", "v", c.type, c.buffer);
    if (c.fits) {
      ASSERT_TRUE(read) << c.what;
      EXPECT_EQ(*read, c.value) << c.what;
    } else {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error().kind, RegistryErrorKind::more_data) << c.what;
    }
  }
}

TEST_P(RegistryStores, TextEndsAtItsFirstNulAndBrokenTextIsMended) {
  set("Software\\Yolt", "nul", std::string("Deny\0Allow", 10));
  // The whole value counts against the buffer, NUL and all.
  EXPECT_EQ(get_text(reader(), Hive::current_user, "Software\\Yolt", "nul", 22).value(), "Deny");
  // Ten characters, the inner NUL among them, and the closing NUL make 11 units or 22 bytes. So 20
  // is too small, even though the text returned is just four letters long.
  EXPECT_EQ(kind_of(get_text(reader(), Hive::current_user, "Software\\Yolt", "nul", 20)), RegistryErrorKind::more_data);

  set("Software\\Yolt", "broken",
      std::string("a\xFF"
                  "b"));
  // The byte FF cannot occur in UTF-8 and comes back as U+FFFD, three bytes long. The literals are
  // split because b is a hex digit and would otherwise be taken into the escape.
  EXPECT_EQ(get_text(reader(), Hive::current_user, "Software\\Yolt", "broken", 512).value(),
            "a\xEF\xBF\xBD"
            "b");
}

// Each TEST_P above runs once per name, and the name also becomes the suffix of the test, so it
// must stay a plain word.
INSTANTIATE_TEST_SUITE_P(Registry, RegistryStores, testing::Values("memory", "file"),
                         [](const auto& info) { return info.param; });

TEST(MemoryRegistry, KeepsTheHivesApart) {
  MemoryRegistry registry;
  const std::string_view version = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  ASSERT_TRUE(registry.set_value(Hive::local_machine, version, "UBR", std::uint32_t{3880}));
  EXPECT_EQ(get_dword(registry, Hive::local_machine, version, "UBR").value(), 3880u);
  // The same key and name under the other hive must not be found. Unlike the file store, this one
  // accepts writes to the machine hive, so tests can set such values up.
  EXPECT_EQ(kind_of(get_dword(registry, Hive::current_user, version, "UBR")), RegistryErrorKind::not_found);
}

nlohmann::json read_json(const Path& path) { return nlohmann::json::parse(read_whole_file(path).value()); }

TEST(FileRegistry, IsOneJsonFileOfTheUser) {
  TempFolder dir;
  const Path file = dir.path() / "config" / "yolt" / "registry.json";
  FileRegistry registry(file);
  EXPECT_EQ(kind_of(get_text(registry, Hive::current_user, run_key, "Yolt", 512)),
            RegistryErrorKind::not_found);  // no file yet
  ASSERT_TRUE(registry.set_value(Hive::current_user, run_key, "Yolt", std::string("yolt --background")));
  ASSERT_TRUE(registry.set_value(Hive::current_user, approved_key, "Yolt", Bytes{0x03, 0xAB}));
  ASSERT_TRUE(registry.set_value(Hive::current_user, "software\\microsoft\\windows\\currentversion\\run", "yolt",
                                 std::string("second")));

  // The third write spelled both key and value name differently, yet it must replace the first
  // one's data and keep the first spelling. Binary data is stored as two lowercase hex digits per
  // byte: 03 AB becomes "03ab".
  const auto doc = read_json(file);
  const auto& user = doc.at("HKEY_CURRENT_USER");
  EXPECT_EQ(user.size(), 2u);  // the run key was found again under its first spelling
  EXPECT_EQ(user.at(std::string(run_key)).at("Yolt"), (nlohmann::json{{"type", "REG_SZ"}, {"data", "second"}}));
  EXPECT_EQ(user.at(std::string(approved_key)).at("Yolt"), (nlohmann::json{{"type", "REG_BINARY"}, {"data", "03ab"}}));

  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file and its folder are for the owner alone, whatever the umask would have allowed.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No temporary sibling may be left once the writes are done.
  EXPECT_FALSE(path_exists(Path(file) += ".tmp"));
}

TEST(FileRegistry, HasNoMachineHive) {
  TempFolder dir;
  FileRegistry registry(dir.path() / "registry.json");
  auto write = registry.set_value(Hive::local_machine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                  "CurrentBuild", std::string("22631"));
  ASSERT_FALSE(write);
  // A write to the machine hive is refused as a lack of permission, while a read below merely
  // finds nothing. Neither may create the file.
  EXPECT_EQ(write.error().system.code, EACCES);
  EXPECT_EQ(kind_of(get_text(registry, Hive::local_machine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                             "CurrentBuild", 512)),
            RegistryErrorKind::not_found);
  EXPECT_FALSE(path_exists(dir.path() / "registry.json"));
}

TEST(FileRegistry, AnUnreadableFileIsKeptBesideBeforeANewOneIsWritten) {
  TempFolder dir;
  const Path file = dir.path() / "registry.json";
  const std::string garbage = "{\"HKEY_CURRENT_USER\": [1, 2";
  ASSERT_TRUE(write_whole_file(file, garbage));
  FileRegistry registry(file);
  auto read = get_text(registry, Hive::current_user, run_key, "Yolt", 512);
  ASSERT_FALSE(read);
  // Damage is reported as a system error, not as a missing value, so a caller can tell a broken
  // file from an empty store.
  EXPECT_EQ(read.error().kind, RegistryErrorKind::system);

  ASSERT_TRUE(registry.set_value(Hive::current_user, run_key, "Yolt", std::string("x")));
  EXPECT_EQ(get_text(registry, Hive::current_user, run_key, "Yolt", 512).value(), "x");
  auto listing = FolderListing::open(dir.path());
  ASSERT_TRUE(listing);
  int kept = 0;
  while (auto entry = listing->next()) {
    // The rest of the name varies, so the folder is searched by prefix. Exactly one copy must hold
    // the original bytes.
    if (entry->value().starts_with("registry.json.unreadable-")) {
      ++kept;
      EXPECT_EQ(read_whole_file(dir.path() / entry->value()).value(), garbage);
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST(FileRegistry, NestingBeyondTheJsonLimitMakesTheFileUnreadable) {
  // The library's JSON reader refuses the 128th level; so does this file,
  // before it builds anything of a hostile document.
  struct Case {
    int levels;
    bool readable;
  };
  // 127 levels are the four of the document and 123 nested arrays; 128 is the first depth refused.
  // The million would exhaust the stack of a reader that calls itself once per level.
  for (const Case c : {Case{127, true}, Case{128, false}, Case{1'000'000, false}}) {
    SCOPED_TRACE(c.levels);
    TempFolder dir;
    const Path file = dir.path() / "registry.json";
    // Four levels are the document's own: the hives, a key, its values, a value.
    const std::string deep = std::string(c.levels - 4, '[') + std::string(c.levels - 4, ']');
    // The brackets inside the data string must not count as nesting. If they did, the readable
    // case would reach 4 + 2 + 123 = 129 levels and be refused.
    ASSERT_TRUE(write_whole_file(file,
                                 "{\"HKEY_CURRENT_USER\": {\"Software\\\\Yolt\": {\"a\": "
                                 "{\"type\": \"REG_SZ\", \"data\": \"x[{\", \"more\": " +
                                     deep + "}}}}"));
    FileRegistry registry(file);
    auto read = get_text(registry, Hive::current_user, "Software\\Yolt", "a", 512);
    EXPECT_EQ(read.has_value(), c.readable);
    if (!c.readable) {
      EXPECT_EQ(kind_of(read), RegistryErrorKind::system);
    }
  }
}

TEST(FileRegistry, ValuesItCannotReadAreMistypedAndKept) {
  TempFolder dir;
  const Path file = dir.path() / "registry.json";
  const auto multi = nlohmann::json{{"type", "REG_MULTI_SZ"}, {"data", nlohmann::json::array({"a", "b"})}};
  nlohmann::json doc = {{"HKEY_CURRENT_USER",
                         {{"Software\\Yolt",
                           {{"multi", multi},
                            {"big", {{"type", "REG_DWORD"}, {"data", 4294967296ull}}},
                            {"hex", {{"type", "REG_BINARY"}, {"data", "0g"}}}}}}}};
  ASSERT_TRUE(write_whole_file(file, doc.dump()));
  FileRegistry registry(file);
  // Each entry fails in its own way: a type the store does not read, a number one above the
  // largest 32-bit value (4294967295), and a g among hex digits. Each spoils just itself, not the
  // file.
  for (const char* name : {"multi", "big", "hex"}) {
    EXPECT_EQ(kind_of(registry.query(Hive::current_user, "Software\\Yolt", name)), RegistryErrorKind::wrong_type)
        << name;
  }
  ASSERT_TRUE(registry.set_value(Hive::current_user, "Software\\Yolt", "new", std::uint32_t{1}));
  // Writing a neighbour must carry over entries the store does not understand, exactly as they
  // were.
  EXPECT_EQ(read_json(file).at("HKEY_CURRENT_USER").at("Software\\Yolt").at("multi"), multi);
}

TEST(FileRegistry, LivesInTheUsersConfigFolder) {
  struct Case {
    MapEnvironment env;
    Path expected;
  };
  // A relative or empty XDG_CONFIG_HOME is ignored in favour of .config under HOME. With neither
  // variable set there is no place for a file, and the path is empty.
  const Case cases[] = {
      {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/cfg/yolt/registry.json"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.config/yolt/registry.json"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/yolt/registry.json"},
      {{}, Path()},
  };
  for (const auto& c : cases) EXPECT_EQ(FileRegistry::for_user(c.env).file(), c.expected);

  // A store without a path still answers: reads find nothing and writes fail, so callers need no
  // special case for a missing home.
  FileRegistry nowhere = FileRegistry::for_user(MapEnvironment{});
  EXPECT_EQ(kind_of(get_text(nowhere, Hive::current_user, run_key, "Yolt", 512)), RegistryErrorKind::not_found);
  EXPECT_FALSE(nowhere.set_value(Hive::current_user, run_key, "Yolt", std::string("x")));
}

}  // namespace
}  // namespace yolt::platform
