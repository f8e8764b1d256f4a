// Builds the table of page files the program carries: gives each asset a
// content-hash name, points every reference in the scripts, style sheets and
// shells at those names, checks that every reference names a file of the
// table, and writes the table as a C++ source of Brotli-compressed bytes
// (and the served files into a folder, for the page tests).
//
// yolt-pack-pages --cpp OUT.cpp --dir OUT_DIR
//                 (--asset NAME=PATH | --shell NAME=PATH)...
// Assets come first, each after the assets it refers to; shells last.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One --asset or --shell argument. A shell keeps its name and is served from the root; an asset
// goes under /assets/ with a hash in its name.
struct Input {
  std::string name;  // as the sources refer to it: "core.js", "settings.html"
  fs::path path;
  bool shell = false;
};

// One finished table entry. The bytes are uncompressed, with the references in text files already
// rewritten, and are what both the folder and the C++ source are made from.
struct Packed {
  std::string served;  // "/assets/core-B1x2y3z4.js", "/settings.html"
  std::string content_type;
  std::string bytes;
};

// Ends the whole run with status 1, so callers go on without handling the error themselves.
[[noreturn]] void fail(const std::string& message) {
  std::cerr << "yolt-pack-pages: " << message << '\n';
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path.string());
}

// The part after the last dot, or an empty string for a name without one, which content_type_of
// then does not find.
std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// None for an extension outside the map, which main treats as an error. A new kind of page file
// needs a line here and, if it is text with references, in is_text.
std::optional<std::string> content_type_of(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> types = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"png", "image/png"},
      {"woff2", "font/woff2"},
  };
  const auto found = types.find(extension_of(name));
  if (found == types.end()) return std::nullopt;
  return found->second;
}

// Only these files have their references rewritten and checked; the others are packed byte for
// byte.
bool is_text(std::string_view name) {
  const std::string ext = extension_of(name);
  return ext == "html" || ext == "js" || ext == "css";
}

// Eight characters of URL-safe base64 from the content's SHA-256.
std::string content_hash(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Uses the first six digest bytes: each three make a 24-bit number, cut into four 6-bit indexes
  // from the top. The bytes 0, 0, 1 give "AAAB".
  for (int group = 0; group < 2; ++group) {
    const unsigned value = (digest[group * 3] << 16) | (digest[group * 3 + 1] << 8) | digest[group * 3 + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(value >> shift) & 63];
  }
  return out;
}

// Puts the hash before the extension: "core.js" becomes "core-AbCdEfGh.js". The name must have a
// dot; main has already refused names without a known extension.
std::string hashed_name(std::string_view name, std::string_view bytes) {
  const auto dot = name.rfind('.');
  return std::string(name.substr(0, dot)) + "-" + content_hash(bytes) + std::string(name.substr(dot));
}

// The characters that can carry a file name on, by which replace_reference tells a whole name from
// the start of a longer one. The cast matters because isalnum is undefined for negative values,
// which bytes above 127 can be.
bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '@' || c == '-';
}

// Replaces each whole reference `prefix + from` with `prefix + to`.
void replace_reference(std::string& text, const std::string& prefix, const std::string& from, const std::string& to) {
  const std::string needle = prefix + from;
  std::size_t at = 0;
  while ((at = text.find(needle, at)) != std::string::npos) {
    const std::size_t end = at + needle.size();
    // Without this check "./core.js" would also be replaced inside "./core.js.map".
    const bool whole = end == text.size() || !name_char(text[end]);
    if (whole) {
      text.replace(at + prefix.size(), from.size(), to);
      // Goes on after the new name, so that inserted text is not searched again.
      at += prefix.size() + to.size();
    } else {
      at = end;
    }
  }
}

// Every "./name.ext" (an asset) or "./assets/name.ext" (from a shell) that
// the text refers to.
std::vector<std::string> references(const std::string& text) {
  // The closing word boundary keeps "./data.json" from being taken for a reference to "./data.js".
  static const std::regex reference(R"(\./((?:assets/)?[A-Za-z0-9_@.\-]+\.(?:js|css|png|woff2|html))\b)");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

std::string brotli(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  // In: the room in the buffer, enough for the worst case. Out: the compressed length, to which
  // the string is then cut.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    fail("brotli refused the input");
  }
  out.resize(size);
  return out;
}

// A C++ string literal of any bytes: octal escapes, 32 bytes a line.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  int column = 0;
  for (unsigned char c : bytes) {
    char escape[5];
    // Three digits each time, as an octal escape takes at most three: a byte 10 followed by
    // another byte is "\012" and then a new escape, with nothing run together. The buffer holds
    // the backslash, the digits and the ending NUL.
    std::snprintf(escape, sizeof escape, "\\%03o", c);
    out += escape;
    if (++column == 32) {
      // Closes this piece and opens the next; the compiler joins neighbouring literals, and the sv
      // suffix after the last one applies to the whole.
      out += "\"\n    \"";
      column = 0;
    }
  }
  return out + "\"";
}

// Writes one constant per file, then the table that refers to them by index, in the order of the
// inputs. The size in each entry is the uncompressed one, which page_file_bytes needs to size its
// buffer.
std::string table_source(const std::vector<Packed>& files) {
  std::ostringstream out;
  out << "// Made by yolt-pack-pages from page/: every page file, Brotli-compressed.\n"
         "// Generated at build time; never edited by hand.\n\n"
         "#include \"yolt/page/page_files.hpp\"\n\n"
         "namespace yolt::page {\n\nnamespace {\n\n"
         "using namespace std::string_view_literals;\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string packed = brotli(files[i].bytes);
    out << "// " << files[i].served << ": " << files[i].bytes.size() << " bytes, " << packed.size()
        << " compressed\nconstexpr std::string_view file_" << i << " = " << literal(packed) << "sv;\n\n";
  }
  out << "constexpr PageFile table[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {\"" << files[i].served << "\", \"" << files[i].content_type << "\", file_" << i << ", "
        << files[i].bytes.size() << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
         "std::span<const PageFile> page_files() { return table; }\n\n"
         "}  // namespace yolt::page\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) fail("libsodium did not start");
  fs::path cpp_out;
  fs::path dir_out;
  std::vector<Input> inputs;
  // Arguments are read in pairs, a flag and its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--cpp") {
      cpp_out = value;
    } else if (flag == "--dir") {
      dir_out = value;
    } else if (flag == "--asset" || flag == "--shell") {
      // Splits at the first "=", so the path may contain one but the name cannot.
      const auto eq = value.find('=');
      if (eq == std::string::npos) fail("expected NAME=PATH, got " + value);
      inputs.push_back({value.substr(0, eq), value.substr(eq + 1), flag == "--shell"});
    } else {
      fail("unknown argument " + flag);
    }
  }
  if (cpp_out.empty() || dir_out.empty() || inputs.empty())
    fail("usage: --cpp OUT --dir DIR (--asset|--shell NAME=PATH)...");

  std::vector<Packed> packed;
  std::map<std::string, std::string> hashed;  // asset name -> its hashed name
  std::map<std::string, bool> served;         // served paths, for the reference check
  // Order matters: a file can only refer to files handled before it, since their hashed names are
  // not known earlier. This also rules out assets that refer to each other in a circle.
  for (const Input& input : inputs) {
    const auto type = content_type_of(input.name);
    if (!type) fail("no content type for " + input.name);
    std::string bytes = read_file(input.path);
    if (is_text(input.name)) {
      // Assets sit side by side and write "./core.js"; a shell sits one level above them and
      // writes "./assets/core.js".
      for (const auto& [from, to] : hashed) {
        replace_reference(bytes, input.shell ? "./assets/" : "./", from, to);
      }
      // Every reference must now name a file already in the table.
      for (const std::string& ref : references(bytes)) {
        // Both forms lead to the same served path: "assets/core-AbCdEfGh.js" from a shell and
        // "core-AbCdEfGh.js" from an asset give "/assets/core-AbCdEfGh.js".
        const std::string path = input.shell ? "/" + ref : "/assets/" + ref;
        if (!served.contains(path)) fail(input.name + " refers to " + ref + ", which is no page file");
      }
    }
    std::string path;
    if (input.shell) {
      path = "/" + input.name;
    } else {
      // Hashed after the references were rewritten, so a change in one asset also renames those
      // that import it, and a name keeps standing for the same content.
      const std::string name = hashed_name(input.name, bytes);
      hashed[input.name] = name;
      path = "/assets/" + name;
    }
    // Reached, for example, when the same shell is given twice.
    if (served.contains(path)) fail("two page files at " + path);
    served[path] = true;
    packed.push_back({path, *type, std::move(bytes)});
  }

  // Starts from an empty folder, or files under hashes from an earlier run would stay beside the
  // new ones. It comes after every input has been read and checked, so a bad input leaves the
  // earlier output in place.
  fs::remove_all(dir_out);
  // Without its leading slash the path is relative; with it, the join would drop dir_out and write
  // at the root of the file system.
  for (const Packed& file : packed) write_file(dir_out / file.served.substr(1), file.bytes);
  write_file(cpp_out, table_source(packed));
  return 0;
}
