#pragma once

// The writers of the call record's parts in the pretty form, straight from
// the records (json::PrettyWriter): each gives the bytes that its put_...
// helper's value gives through write_json_pretty.

#include <optional>
#include <string>
#include <vector>

#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/notes.hpp"
#include "yolt/core/record/turn.hpp"
#include "yolt/foundation/value_tree.hpp"
#include "yolt/core/record/voice.hpp"

namespace yolt::detail {

// What put_turns refuses: a time of a turn or an aside that is not finite.
std::optional<InvalidData> refuse_turns(const std::vector<Turn>& turns);
// The value of `turns`, once refuse_turns has passed them.
void write_turns(json::PrettyWriter& out, const std::vector<Turn>& turns);
void write_voices(json::PrettyWriter& out, const std::vector<Voice>& voices);
void write_notes(json::PrettyWriter& out, const Notes& notes);

inline void write_text_list(json::PrettyWriter& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const std::string& text : texts) {
    out.element();
    out.text(text);
  }
  out.end_array();
}

}  // namespace yolt::detail
