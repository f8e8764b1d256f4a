#pragma once
// Taking removed people and forgotten names out of a call rebuilt from rows,
// so that no device's rows bring them back.
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/sync/meeting/files.hpp"
#include "yolt/core/sync/people_directory.hpp"

namespace yolt::sync {

// Cleans the call's voices, invitees, emails, name guesses, event and context
// in place; the transcript and voice prints are not touched. A context left
// as it was keeps its exact text.
void apply_people_to_meeting(MeetingFiles& call, const PeopleDirectory& directory);
// True when a run of one to four words of `text` is a forgotten name.
bool forget_in_meeting(const PeopleDirectory& directory, std::string_view text);
// The words of `text`: pieces between runs of white space, each trimmed of
// what is neither alphanumeric nor "-" at its ends (possibly to nothing).
std::vector<std::string_view> trim_word(std::string_view text);

}  // namespace yolt::sync
