#pragma once

// The facts of one person's card: the person from people.json, what the
// user has together with them from the memory index, the e-mail addresses
// of calendar invitations in those calls, and the call whose notes could be
// sent to them. The texts are made later (person_card_text.hpp), so the
// send path can use the facts without localising anything.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/index_search.hpp"
#include "yolt/core/memory/links.hpp"

namespace yolt {

// A text still to be localised: its English source text and what fills it.
struct TextRequest {
  std::optional<std::uint64_t> count;
  std::optional<double> date;  // seconds since 1970
  std::string key;
  friend bool operator==(const TextRequest&, const TextRequest&) = default;
};

// The card shows this many calls and actions of each side.
inline constexpr std::size_t kCardListed = 5;

struct Together {
  std::vector<TextRequest> lines;  // one or two
  std::vector<PersonCall> calls;   // the newest kCardListed
  std::vector<PersonAction> theirs;
  std::vector<PersonAction> mine;
  std::uint64_t calls_count = 0;  // before cutting
  std::uint64_t left_out_count = 0;
  std::uint64_t theirs_more = 0;  // actions beyond the listed ones
  std::uint64_t mine_more = 0;
  friend bool operator==(const Together&, const Together&) = default;
};

struct PersonCardData {
  std::string id;
  std::string name;
  std::vector<CardLink> links;       // in display order
  std::optional<Together> together;  // only with a memory index
  std::optional<std::string> send_call;
  bool voice_known = false;
  bool agents_out = false;
  // The send call's record as the card read it (without its turns), so
  // that a caller showing its title need not read it again. Not part of
  // the value.
  std::shared_ptr<const Meeting> send_record;
  friend bool operator==(const PersonCardData& a, const PersonCardData& b) {
    return a.id == b.id && a.name == b.name && a.links == b.links && a.together == b.together &&
           a.send_call == b.send_call && a.voice_known == b.voice_known && a.agents_out == b.agents_out;
  }
};

// What a call's meeting.json says of its invitation: invitee name -> address.
// Every other member is passed over unread.
struct Invitations {
  std::optional<std::map<std::string, std::string>> emails;
  friend bool operator==(const Invitations&, const Invitations&) = default;
};

// A whole meeting.json, object or one-value array form, only white space
// after it; a bad `emails` refuses it.
json::Result<Invitations> read_invitations(std::string_view bytes);

// The lines of the Together section: the calls together (with the start of
// the newest) and those left out of memory.
std::vector<TextRequest> calls_together_text(std::uint64_t calls, std::optional<double> newest, std::uint64_t left_out);

// The card's facts, or none when no person has the id. Without an index
// (memory off) there is no Together and no invitation is read. `me_label`
// names the user in titles and actions; `from_call` is the call the card was
// opened from, which is the send call when it is ready with notes.
IndexResult<std::optional<PersonCardData>> build_person_card(const Path& home, std::string_view person_id,
                                                             MemoryIndex* index, std::string_view me_label,
                                                             std::optional<std::string_view> from_call);

}  // namespace yolt
