# cmake -DTABLES_DIR=<dir> -DOUTPUT=<file.cpp> -DMAKER_SITE=<address> -P embed_tables.cmake
#
# Writes a C++ source that holds every tables/<language>/{base,overlay}.json
# byte for byte, with "@YOLT_MAKER_SITE@" replaced by the maker's address.
# The bytes go through hex so that CR LF line ends survive (CMake's text
# reading drops the CR).
cmake_minimum_required(VERSION 3.25)

# "7b0d0a" -> "7b;0d;0a": a list of byte pairs, so that replacements stay
# aligned to whole bytes.
function(hex_bytes hex out_var)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1;" bytes "${hex}")
  string(REGEX REPLACE ";$" "" bytes "${bytes}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

# A list of byte pairs -> a C string literal, 32 bytes a line.
function(c_literal bytes out_var)
  set(text "\"")
  set(count 0)
  foreach(byte IN LISTS bytes)
    if(count EQUAL 32)
      string(APPEND text "\"\n    \"")
      set(count 0)
    endif()
    string(APPEND text "\\x${byte}")
    math(EXPR count "${count} + 1")
  endforeach()
  string(APPEND text "\"")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

string(HEX "@YOLT_MAKER_SITE@" token_hex)
hex_bytes("${token_hex}" token_bytes)
string(HEX "${MAKER_SITE}" site_hex)
hex_bytes("${site_hex}" site_bytes)

file(GLOB tables LIST_DIRECTORIES false "${TABLES_DIR}/*/base.json" "${TABLES_DIR}/*/overlay.json")
list(SORT tables)

set(body "")
set(rows "")
set(index 0)
foreach(path IN LISTS tables)
  get_filename_component(folder "${path}" DIRECTORY)
  get_filename_component(language "${folder}" NAME)
  get_filename_component(kind "${path}" NAME_WE)
  file(READ "${path}" hex HEX)
  hex_bytes("${hex}" bytes)
  # ";" separators on both sides keep the match on byte boundaries.
  string(REPLACE ";${token_bytes}" ";${site_bytes}" bytes ";${bytes}")
  string(SUBSTRING "${bytes}" 1 -1 bytes)
  c_literal("${bytes}" literal)
  string(APPEND body "constexpr char table_${index}[] =\n    ${literal};\n\n")
  string(APPEND rows "    {\"${language}\", \"${kind}\", {table_${index}, sizeof table_${index} - 1}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  message(FATAL_ERROR "no text tables in ${TABLES_DIR}")
endif()

c_literal("${site_bytes}" site_literal)

file(WRITE "${OUTPUT}" "// Generated from the text tables by embed_tables.cmake; do not edit.
#include <string_view>

#include \"qev/words/words.hpp\"
#include \"table_store.hpp\"

namespace qev::words {
namespace {
${body}constexpr EmbeddedTable tables[] = {
${rows}};
}  // namespace

std::span<const EmbeddedTable> embedded_tables() { return tables; }

std::string_view maker_site() { return ${site_literal}; }

}  // namespace qev::words
")
