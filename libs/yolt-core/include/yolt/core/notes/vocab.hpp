#pragma once

// Words learned from the user's edits of a call's notes: short phrases typed
// in place of others (a name, a product, a term the transcript got wrong),
// found by comparing the notes before and after the edit line by line and
// word by word. The caller adds each to the settings' dictionary (`words`).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace yolt::notes {

inline constexpr std::size_t kMostWordsLearnedPerEdit = 5;

// The phrases worth learning, as written in the new text, that the
// dictionary does not hold in any case: at most five, in the order found.
std::vector<std::string> learn_words_from_edit(std::string_view old_text, std::string_view new_text,
                                               const std::vector<std::string>& dictionary);

// A text split at runs of Unicode White_Space, each piece without the
// punctuation and quotation marks at its ends (inside it they stay: don't,
// e-mail, 0:42); pieces of the text itself, none empty.
std::vector<std::string_view> text_words(std::string_view text);

// One of the common English and French short words, in any ASCII case.
bool is_stopword(std::string_view word);

}  // namespace yolt::notes
