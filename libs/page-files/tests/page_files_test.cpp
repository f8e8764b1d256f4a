/*
 * Checks the generated page table against the built files on disk, then checks that the web view
 * context serves the same bytes. The table tests go through find_page_file and page_file_bytes,
 * with small helpers that turn a missing or damaged file into readable text. The hash is computed
 * here again instead of being shared with the packer, so a change of the naming rule on one side
 * shows up. The last test unpacks everything with ServedPages and asks for each page by address.
 */
#include "yolt/page/page_files.hpp"
#include "yolt/page/served_pages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace yolt::page {
namespace {

using ::testing::ElementsAreArray;

// A file that cannot be opened fails the calling test with its path and reads as empty, so the
// comparison after it still runs.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives a marker text instead of stopping when the path is missing or does not decode, so that a
// failed match prints what went wrong.
std::string bytes_at(std::string_view path) {
  const PageFile* file = find_page_file(path);
  if (file == nullptr) return "<missing " + std::string(path) + ">";
  return page_file_bytes(*file).value_or("<undecodable>");
}

std::vector<std::string> paths() {
  std::vector<std::string> out;
  for (const PageFile& file : page_files()) out.emplace_back(file.path);
  return out;
}

// The eight characters of URL-safe base64 from the SHA-256 of the bytes.
std::string expected_hash(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Two groups of three digest bytes, 24 bits each, give four characters of 6 bits apiece. The
  // bytes 0, 0, 1 give "AAAB".
  for (int group = 0; group < 2; ++group) {
    const unsigned v = (digest[group * 3] << 16) | (digest[group * 3 + 1] << 8) | digest[group * 3 + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
  }
  return out;
}

// The order counts as well as the names: path i is matched against pattern i, so a new page file
// needs its pattern at the place where the packer is given it.
TEST(PageFiles, HoldExactlyTheShellsAndTheirAssets) {
  const std::string hash = "-[A-Za-z0-9_-]{8}";
  const std::vector<std::string> patterns = {
      "/assets/128x128@2x" + hash + "\\.png",
      "/assets/Silkscreen-Regular" + hash + "\\.woff2",
      "/assets/128x128@2x" + hash + "\\.js",
      "/assets/core" + hash + "\\.js",
      "/assets/common" + hash + "\\.js",
      "/assets/qr" + hash + "\\.js",
      "/assets/common" + hash + "\\.css",
      "/assets/notes" + hash + "\\.css",
      "/assets/welcome" + hash + "\\.css",
      "/assets/settings_widgets" + hash + "\\.js",
      "/assets/settings_agents" + hash + "\\.js",
      "/assets/settings_calls" + hash + "\\.js",
      "/assets/settings_notes" + hash + "\\.js",
      "/assets/settings_general" + hash + "\\.js",
      "/assets/settings_memory" + hash + "\\.js",
      "/assets/settings_devices" + hash + "\\.js",
      "/assets/settings" + hash + "\\.js",
      "/assets/notes_text" + hash + "\\.js",
      "/assets/notes_print" + hash + "\\.js",
      "/assets/notes_share" + hash + "\\.js",
      "/assets/notes_player" + hash + "\\.js",
      "/assets/notes_transcript" + hash + "\\.js",
      "/assets/notes_naming" + hash + "\\.js",
      "/assets/notes_editor" + hash + "\\.js",
      "/assets/notes_question" + hash + "\\.js",
      "/assets/notes_call" + hash + "\\.js",
      "/assets/notes" + hash + "\\.js",
      "/assets/welcome" + hash + "\\.js",
      "/settings\\.html",
      "/notes\\.html",
      "/welcome\\.html",
  };
  const auto all = paths();
  // Stops the test here on a mismatch, because the loop below indexes both lists with one counter.
  ASSERT_EQ(all.size(), patterns.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_TRUE(std::regex_match(all[i], std::regex(patterns[i]))) << all[i];
  }
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), patterns.size());
}

// Needs the built page folder at YOLT_PAGE_DIST, whose layout mirrors the served paths: the path,
// with its leading slash, is simply appended.
TEST(PageFiles, EveryFileDecompressesToTheServedBytesAndIsNamedByThem) {
  // sodium_init gives 0 the first time and 1 when it has already run; only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  for (const PageFile& file : page_files()) {
    const auto bytes = page_file_bytes(file);
    ASSERT_TRUE(bytes.has_value()) << file.path;
    EXPECT_EQ(*bytes, read_file(std::string(YOLT_PAGE_DIST) + std::string(file.path))) << file.path;
    if (file.path.starts_with("/assets/")) {
      const std::string name(file.path);
      const auto dot = name.rfind('.');
      // The hash is the eight characters before the last dot. In "/assets/core-AbCdEfGh.js" the
      // dot is at 21, so the hash starts at 13.
      EXPECT_EQ(name.substr(dot - 8, 8), expected_hash(*bytes)) << name;
    }
  }
  // The binary assets are the source files as they are.
  const auto png = std::find_if(page_files().begin(), page_files().end(),
                                [](const PageFile& f) { return f.path.ends_with(".png"); });
  // YOLT_PAGE_SOURCE must be a string literal, as it is joined to the path at compile time.
  EXPECT_EQ(page_file_bytes(*png), read_file(YOLT_PAGE_SOURCE "/assets/128x128@2x.png"));
  const auto font = std::find_if(page_files().begin(), page_files().end(),
                                 [](const PageFile& f) { return f.path.ends_with(".woff2"); });
  EXPECT_EQ(page_file_bytes(*font), read_file(YOLT_PAGE_FONT));
  EXPECT_EQ(font->content_type, "font/woff2");
}

// Reads each shell as a browser would, following its src and href values, and compares the assets
// it names in the order they stand in the HTML.
TEST(PageFiles, ShellsNameTheirHashedAssetsAndEveryOneIsServed) {
  struct Shell {
    std::string path;
    std::string title;
    std::vector<std::string> names;  // script, preloads, style sheets
  };
  // The names carry no extension, so one can stand twice in a shell, as "common" and "notes" do.
  const std::vector<Shell> shells = {
      {"/settings.html", "<title>Yolt</title>", {"settings", "core", "common", "qr", "128x128@2x", "common"}},
      {"/notes.html", "<title>Yolt</title>", {"notes", "core", "common", "notes_call", "common", "notes"}},
      {"/welcome.html", "<title>Welcome to Yolt</title>", {"welcome", "core", "128x128@2x", "welcome"}},
  };
  // Group 1 leaves out the "./", so putting a "/" before it gives the path in the table.
  const std::regex reference(R"re((?:src|href)="\./(assets/[^"]+)")re");
  for (const Shell& shell : shells) {
    const std::string html = bytes_at(shell.path);
    EXPECT_THAT(html, ::testing::HasSubstr(shell.title));
    EXPECT_THAT(html, ::testing::HasSubstr(R"(<main id="app"></main>)"));
    EXPECT_EQ(find_page_file(shell.path)->content_type, "text/html; charset=utf-8");
    std::vector<std::string> stems;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
      const std::string asset = "/" + (*it)[1].str();
      EXPECT_NE(find_page_file(asset), nullptr) << shell.path << " names " << asset;
      const std::string file = asset.substr(8);              // past "/assets/"
      // For "core-AbCdEfGh.js" the dot is at 13; taking off 9, the hash and its hyphen, leaves the
      // 4 characters of "core".
      stems.push_back(file.substr(0, file.rfind('.') - 9));  // before "-" and the hash
    }
    EXPECT_THAT(stems, ElementsAreArray(shell.names)) << shell.path;
  }
  // The scripts import the hashed modules, never the source names.
  const auto all = paths();
  // The hyphen in the prefix keeps out settings_widgets and the other modules whose names begin
  // with "settings_".
  const auto settings =
      std::find_if(all.begin(), all.end(), [](const std::string& p) { return p.starts_with("/assets/settings-"); });
  ASSERT_NE(settings, all.end());
  EXPECT_THAT(bytes_at(*settings), ::testing::Not(::testing::HasSubstr("\"./core.js\"")));
  // Index 3 is the place of the core module in the pattern list of the first test; if the order of
  // the table changes, both must change.
  const std::string core = "./" + all[3].substr(8);  // the hashed core module, past "/assets/"
  EXPECT_THAT(bytes_at(*settings), ::testing::HasSubstr("\"" + core + "\""));
}

// Lookup is an exact comparison: case, a missing slash, a query or ".." in the path are not
// normalised, and an asset is not found under its source name.
TEST(PageFiles, OtherPathsAreNotFound) {
  for (const char* path : {"/", "", "settings.html", "/settings.html?theme=dark", "/assets/core.js",
                           "/../settings.html", "/Settings.html", "/assets/"}) {
    EXPECT_EQ(find_page_file(path), nullptr) << path;
  }
}

// Each case alters a copy of the table entry, so the table itself stays as it was for the other
// tests.
TEST(PageFiles, DamagedBytesDoNotDecode) {
  const PageFile& shell = *find_page_file("/welcome.html");
  PageFile longer = shell;
  // The stream still decodes whole, one byte short of the stated size, so this reaches the length
  // check and not a decoder error.
  longer.size += 1;
  PageFile cut = shell;
  cut.brotli = shell.brotli.substr(0, shell.brotli.size() / 2);
  EXPECT_EQ(page_file_bytes(longer), std::nullopt);
  EXPECT_EQ(page_file_bytes(cut), std::nullopt);
  ASSERT_GT(shell.size, 1u);
  PageFile shorter = shell;
  // Now the output buffer is a byte too small for the stream, and the decoder itself does not
  // report success.
  shorter.size -= 1;
  EXPECT_EQ(page_file_bytes(shorter), std::nullopt);
}

}  // namespace
}  // namespace yolt::page

namespace yolt::page {
namespace {

TEST(ServedPages, TheFrameworkServesEveryFileByteForByteUnderThePolicy) {
  auto unpacked = ServedPages::unpack();
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
  const ServedPages served = std::move(*unpacked);  // the views survive a move
  // The context is declared after the object that owns the bytes, so it is destroyed first.
  const webview::Context context(served.files());
  ASSERT_EQ(context.page_count(), page_files().size());
  for (const PageFile& file : page_files()) {
    // The path goes in without its leading slash, as in "settings.html?theme=dark"; the query must
    // not keep the page from being found.
    const auto response = context.serve(webview::page_address(std::string(file.path.substr(1)) + "?theme=dark"));
    EXPECT_EQ(response.status, 200) << file.path;
    EXPECT_EQ(response.content_type, file.content_type) << file.path;
    EXPECT_EQ(response.bytes, read_file(std::string(YOLT_PAGE_DIST) + std::string(file.path))) << file.path;
    ASSERT_FALSE(response.headers.empty());
    EXPECT_EQ(response.headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(response.headers[0].second, webview::content_security_policy);
  }
  // The root, an asset's source name without its hash, and a page that does not exist.
  for (const char* unknown : {"yolt://localhost/", "yolt://localhost/assets/settings.js", "yolt://localhost/x.html"}) {
    EXPECT_EQ(context.serve(unknown).status, 404) << unknown;
  }
}

}  // namespace
}  // namespace yolt::page
