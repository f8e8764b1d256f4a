#include "yolt/core/memory/person_card.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <bit>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define YOLT_EMAILS_KEY_AVX2 1
#endif

#include "index_internal.hpp"
#include "yolt/foundation/find_bytes.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/names.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/memory/person_calls.hpp"
#include "yolt/core/share/chat_links.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/machine.hpp"
#include "yolt/platform/thread.hpp"

namespace yolt {
namespace {

using json::Reader;
using json::Result;

constexpr std::array<std::string_view, 1> kEmailsKey = {"emails"};
const json::RecordShape kInvitationsShape{"Invitations", kEmailsKey, {}, 0};

Result<std::map<std::string, std::string>> read_email_map(Reader& reader) {
  std::map<std::string, std::string> map;
  auto r = json::read_map(reader, [&](std::string key, Reader& in) -> Result<void> {
    auto address = json::read_string(in);
    if (!address) return std::unexpected(std::move(address.error()));
    map[std::move(key)] = std::move(*address);
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return map;
}

std::string_view seen_app(LinkKind kind) {
  switch (kind) {
    case LinkKind::telegram: return "Telegram";
    case LinkKind::whatsapp: return "WhatsApp";
    case LinkKind::email:
    case LinkKind::web: break;
  }
  return {};
}

std::string_view kind_label(LinkKind kind) {
  switch (kind) {
    case LinkKind::telegram: return "Telegram";
    case LinkKind::whatsapp: return "WhatsApp";
    case LinkKind::email: return "Email";
    case LinkKind::web: break;
  }
  return "Link";
}

CardLink card_link(const Link& stored) {
  CardLink link;
  link.kind = link_kind(stored.url);
  link.url = stored.url;
  link.handle = link_handle(stored.url);
  link.label = kind_label(link.kind);
  if (auto app = seen_app(link.kind); !app.empty()) link.seen_app = std::string(app);
  link.copy = link.kind == LinkKind::email ? link.handle : link.url;
  link.seen = stored.seen;
  link.call = stored.call;
  link.sendable = share::parse_chat_link(link.url).has_value();
  const bool chat = link.kind == LinkKind::telegram || link.kind == LinkKind::whatsapp;
  if (chat) {
    link.seen_key = link.seen ? "Seen in a %@ call on %@" : "Seen in a %@ call";
  } else {
    link.seen_key = link.seen ? "Seen in a call on %@" : "Seen in a call";
  }
  return link;
}

// Newest first; undated after every dated one; stable.
std::vector<const Link*> by_seen(const std::vector<Link>& links) {
  std::vector<const Link*> order;
  for (const Link& link : links) order.push_back(&link);
  std::stable_sort(order.begin(), order.end(), [](const Link* a, const Link* b) {
    if (!a->seen || !b->seen) return a->seen.has_value() && !b->seen;
    return std::strong_order(*a->seen, *b->seen) == std::strong_ordering::greater;
  });
  return order;
}

// The invitations of a call read only as far as its `emails` member:
// `whole` false when the reading stopped there, the rest of the record
// unread; true when it read everything, as read_invitations does.
struct InvitationsHead {
  Invitations invitations;
  bool whole = false;
};

Result<InvitationsHead> read_invitations_head(std::string_view bytes) {
  auto reader = json::byte_reader(bytes);
  InvitationsHead out;
  bool stopped = false;
  auto r = json::read_record(*reader, kInvitationsShape, [&](std::size_t, Reader& in) -> Result<void> {
    auto emails = json::read_optional(in, read_email_map);
    if (!emails) return std::unexpected(std::move(emails.error()));
    out.invitations.emails = std::move(*emails);
    stopped = true;
    return std::unexpected(json::Error{"stopped at the emails member"});
  });
  if (stopped) return out;
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto f = json::finish(*reader); !f) return std::unexpected(std::move(f.error()));
  out.whole = true;
  return out;
}

// A record's head is most often in its first few KiB (the pretty writer
// puts `emails` among the first members): the rest of a call whose head
// reads there is left unread.
constexpr std::size_t kHeadBytes = 16 * 1024;
// A reader's buffer from its start: more than a one-hour call's record
// (some 400 KB), of which only the pages a record fills are touched. Grown
// with the records instead (to each one a little longer than the longest
// so far, now and then), it took fresh memory each time and gave the old
// back, and every such change of the process's memory map held up the
// other readers' page faults.
constexpr std::size_t kReadingRoom = 1024 * 1024;
// The stack of each of the card's own threads, which read records and ask
// the index, nothing deep. With the system's 8 MiB a thread took a fresh
// mapping (the process keeps only a few stacks that size for reuse, and
// the update's threads beside take them too) and its join gave it back,
// each a change of the memory map that the other threads' page faults
// wait on: beside four busy threads, six took 0.28 ms to start and 0.06 ms
// to join, at this size 0.11 ms and nothing.
constexpr std::size_t kCardThreadStack = 512 * 1024;
constexpr std::string_view kRecordFile = "meeting.json";
constexpr std::string_view kEmailsNeedle = "\"emails\"";

// Where the key's 'a' and 's' stand: the vector searches below compare
// only the places of a block that hold both.
constexpr std::size_t kEmailsA = 3, kEmailsS = 6;
static_assert(kEmailsNeedle[kEmailsA] == 'a' && kEmailsNeedle[kEmailsS] == 's');

// Whether the key starts at one of the places from `at` whose bit is set
// in `candidates`.
inline bool key_among(std::string_view bytes, std::size_t at, unsigned candidates) {
  for (; candidates != 0; candidates &= candidates - 1) {
    const auto place = at + static_cast<std::size_t>(std::countr_zero(candidates));
    if (bytes.substr(place, kEmailsNeedle.size()) == kEmailsNeedle) return true;
  }
  return false;
}

#if defined(YOLT_EMAILS_KEY_AVX2)
// The places of the thirty-two from `at` whose 'a' and 's' stand where
// the key's do.
__attribute__((target("avx2"))) inline __m256i emails_key_candidates(std::string_view bytes, std::size_t at) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data() + at + kEmailsA));
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data() + at + kEmailsS));
  return _mm256_and_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('a')), _mm256_cmpeq_epi8(y, _mm256_set1_epi8('s')));
}

// holds_emails_key thirty-two places at a time, for a processor with AVX2
// (the search, beside the read, is nearly all of a busy card's reading
// time; this halves it) and `bytes` of at least 40 bytes. Two such steps
// are tested for a candidate at once (most have none), which takes a
// third off the search again.
__attribute__((target("avx2"))) bool holds_emails_key_avx2(std::string_view bytes) {
  const std::size_t last = bytes.size() - kEmailsNeedle.size();  // the last place the key can start
  std::size_t at = 0;
  for (; at + 63 <= last; at += 64) {
    const __m256i low = emails_key_candidates(bytes, at), high = emails_key_candidates(bytes, at + 32);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any)) continue;
    if (key_among(bytes, at, static_cast<unsigned>(_mm256_movemask_epi8(low))) ||
        key_among(bytes, at + 32, static_cast<unsigned>(_mm256_movemask_epi8(high)))) {
      return true;
    }
  }
  for (; at + 31 <= last; at += 32) {
    if (key_among(bytes, at, static_cast<unsigned>(_mm256_movemask_epi8(emails_key_candidates(bytes, at))))) {
      return true;
    }
  }
  return contains_bytes(bytes.substr(at), kEmailsNeedle);
}
#endif

// Whether `bytes` hold kEmailsNeedle. Most records don't, so the whole
// record is searched: memmem's search for these eight bytes, in text full
// of quotes, goes at about a third of the speed of this one, which takes
// sixteen places at a time whose 'a' and 's' stand where the key's do and
// compares only there.
bool holds_emails_key(std::string_view bytes) {
  constexpr std::string_view needle = kEmailsNeedle;
#if defined(YOLT_EMAILS_KEY_AVX2)
  if (bytes.size() >= needle.size() + 32 && __builtin_cpu_supports("avx2")) return holds_emails_key_avx2(bytes);
#endif
#if defined(__SSE2__) || defined(_M_X64)
  if (bytes.size() >= needle.size() + 16) {
    const __m128i as = _mm_set1_epi8('a'), ss = _mm_set1_epi8('s');
    const std::size_t last = bytes.size() - needle.size();  // the last place the key can start
    std::size_t at = 0;
    for (; at + 15 <= last; at += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at + kEmailsA));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at + kEmailsS));
      const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(x, as), _mm_cmpeq_epi8(y, ss));
      if (key_among(bytes, at, static_cast<unsigned>(_mm_movemask_epi8(both)))) return true;
    }
    return contains_bytes(bytes.substr(at), needle);
  }
#endif
  return contains_bytes(bytes, needle);
}

// The invitation head of a call with an `emails` member, read from the
// record's first bytes when they hold the whole member, else from the whole
// record (into `bytes`); none for a call without one, or that can't be read.
// The rest is read on from where the first bytes stopped, not from a second
// open: of a record rewritten in place meanwhile, the reading then holds its
// first bytes from before and the rest from after, as one whole read racing
// the writer would (a whole read is no snapshot either), and of one replaced
// by a rename, all of the old file. Any failure of that reading is met with
// a whole read afresh, which refuses as a whole read does (and logs a record
// too large).
std::optional<InvitationsHead> invitation_head(const Path& home, std::string_view id, std::string& bytes) {
  if (!is_plain_call_id(id)) return std::nullopt;
  bytes.clear();
  auto file = platform::ReadingFile::open(meeting_folder(home, id) / kRecordFile);
  std::size_t scan_from = 0;  // where `bytes` may hold the key
  if (!file || !file->read_next(bytes, kHeadBytes)) {
    if (!read_meeting_record_into(home, id, bytes)) return std::nullopt;
  } else if (bytes.size() == kHeadBytes) {
    // A shorter first step is the whole file, read as a record would be.
    const bool key_first = holds_emails_key(bytes);
    if (key_first) {
      auto head = read_invitations_head(bytes);
      if (head && !head->whole) return head->invitations.emails ? std::optional(std::move(*head)) : std::nullopt;
    }
    if (file->read_rest(bytes, max_record_bytes)) {
      // The first bytes were searched already: only a key across their end
      // is still to be found there.
      if (!key_first) scan_from = kHeadBytes - (kEmailsNeedle.size() - 1);
    } else if (!read_meeting_record_into(home, id, bytes)) {
      return std::nullopt;
    }
  }
  if (!holds_emails_key(std::string_view(bytes).substr(scan_from))) return std::nullopt;
  auto head = read_invitations_head(bytes);
  if (!head || !head->invitations.emails) return std::nullopt;
  return std::move(*head);
}

// The call's record when its notes can be sent: it must be ready and have
// notes.
std::optional<Meeting> sendable(std::string_view bytes) {
  auto meeting = parse_meeting_without_turns(bytes);
  if (!meeting || meeting->status != MeetingStatus::ready || !meeting->notes) return std::nullopt;
  return std::move(*meeting);
}

// What the card reads of the call folders: the invitation heads of the
// calls together (when addresses are taken by name), by call id, how many
// of the calls left out name the person, and the send call when it can be
// sent.
struct FolderReads {
  std::unordered_map<std::string, std::optional<InvitationsHead>> heads;
  std::uint64_t left_out = 0;
  std::shared_ptr<const Meeting> send;
};

// How many readers a card starts: one for each processor this process may
// use but two, at most eight. The command's thread (which reads too once
// it is done with the index), the open actions' thread and the index's
// update run beside them, and with a reader for every processor the
// command's thread, whose walk hands the readers their calls, was kept
// waiting for a processor while they ran out of calls.
std::size_t reader_count() {
  std::size_t usable = platform::usable_processor_count();
  if (usable == 0) usable = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(usable > 2 ? usable - 2 : 1, 1, 8);
}

// The card's reads of the call folders, handed to a few threads as the
// caller learns what to read: the calls left out (and the call the card was
// opened from) first, then the calls together as the index walks to them,
// so that their reading goes on while the index answers. The threads are
// started before anything is handed over: a thread started while the
// others fill their buffers waits for them on the process's memory map.
// Each record's reading stands alone, each thread has its own buffer, and a
// count doesn't depend on the order of the calls. Each call together is
// read once however often it is handed over. Without a thread to be had,
// finish() reads what is left on the caller's thread. finish() waits for
// the threads' last records, not for the threads' own ending (a thread's
// stack and buffer given back take a few tenths of a millisecond at the
// end of a busy card): the destructor joins them.
class FolderReader {
 public:
  FolderReader(const Path& home, std::string_view person) : home_(home), person_(person) {
    const std::size_t wanted = reader_count();
    threads_.reserve(wanted);
    while (threads_.size() < wanted) {
      auto thread = platform::Thread::start("yolt-card-read", kCardThreadStack, [this] { work(); });
      if (!thread) break;
      threads_.push_back(std::move(*thread));
    }
  }
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;
  ~FolderReader() { drop(); }

  void left_out(const std::vector<std::string>& ids) {
    hand_over([&] {
      left_out_ = ids;
      for (std::size_t i = 0; i < ids.size(); ++i) tasks_.push_back({Kind::left_out, i, nullptr});
    });
  }
  void together(std::vector<std::string> ids) {
    hand_over([&] {
      for (std::string& id : ids) {
        auto [at, added] = out_.heads.try_emplace(std::move(id));
        if (added) tasks_.push_back({Kind::together, 0, &*at});
      }
    });
  }
  void send(std::string_view id) {
    hand_over([&] {
      send_ = std::string(id);
      tasks_.push_back({Kind::send, 0, nullptr});
    });
  }

  // Everything handed over, read: this thread reads beside the others.
  FolderReads finish() {
    close(false);
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return left_ == threads_.size() + 1; });
    }
    out_.left_out = named_;
    return std::move(out_);
  }

 private:
  enum class Kind { together, left_out, send };
  using Head = std::pair<const std::string, std::optional<InvitationsHead>>;
  struct Task {
    Kind kind;
    std::size_t at;
    Head* head;  // a call together's own slot: the map's nodes stay put
  };

  template <class Add>
  void hand_over(Add add) {
    {
      const std::lock_guard lock(mutex_);
      add();
    }
    wake_.notify_all();
  }

  // No more tasks: with `dropping`, none of those not yet taken is read
  // and the threads are joined, else the caller takes its share of them.
  void close(bool dropping) {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
      if (dropping) next_ = tasks_.size();
    }
    wake_.notify_all();
    if (!dropping) {
      work();
      return;
    }
    for (platform::Thread& thread : threads_) thread.join();
    threads_.clear();
  }
  void drop() { close(true); }

  void work() {
    // Room for a long call's record from the start (kReadingRoom).
    std::string bytes;
    bytes.reserve(kReadingRoom);
    while (true) {
      Task task{};
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return next_ < tasks_.size() || closed_; });
        if (next_ == tasks_.size()) {
          ++left_;
          break;
        }
        task = tasks_[next_++];
      }
      read(task, bytes);
    }
    wake_.notify_all();  // to finish(), waiting for the last records
  }

  void read(const Task& task, std::string& bytes) {
    switch (task.kind) {
      case Kind::together: task.head->second = invitation_head(home_, task.head->first, bytes); break;
      case Kind::left_out:
        if (read_meeting_record_into(home_, left_out_[task.at], bytes) && record_names_person(bytes, person_)) {
          ++named_;
        }
        break;
      case Kind::send:
        if (read_meeting_record_into(home_, send_, bytes)) {
          if (auto record = sendable(bytes)) out_.send = std::make_shared<const Meeting>(std::move(*record));
        }
        break;
    }
  }

  const Path& home_;
  const std::string_view person_;
  // Each filled once, before its tasks are handed out.
  std::vector<std::string> left_out_;
  std::string send_;
  FolderReads out_;
  std::atomic<std::uint64_t> named_{0};

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> tasks_;
  std::size_t next_ = 0;
  bool closed_ = false;
  std::size_t left_ = 0;  // the loops left, the caller's among them
  std::vector<platform::Thread> threads_;
};

// The addresses of the calls' invitation heads, taken in the calls' order.
// A call the readers were not handed (the index gave its rows apart from
// its ids) is read here.
void add_invitation_emails(const Path& home, const std::vector<PersonCall>& calls,
                           const std::unordered_map<std::string, std::optional<InvitationsHead>>& heads,
                           std::string_view normalized, std::vector<CardLink>& links) {
  std::string bytes;
  // Whether an invitee's name is the person's, by the name as written: a
  // busy person's calls name the same few invitees again and again.
  std::unordered_map<std::string, bool> named;
  const auto names_person = [&](const std::string& invitee) {
    auto [at, added] = named.try_emplace(invitee, false);
    if (added) at->second = normalize_name(invitee) == normalized;
    return at->second;
  };
  for (const PersonCall& call : calls) {
    std::optional<InvitationsHead> unread;
    const auto read = heads.find(call.id);
    if (read == heads.end()) unread = invitation_head(home, call.id, bytes);
    const std::optional<InvitationsHead>& found = read == heads.end() ? unread : read->second;
    if (!found) continue;
    const InvitationsHead& head = *found;
    // The record's reading is the same up to the member either way, so the
    // rest is read only when this call would put a new address on the
    // card: a call whose rest is refused gives nothing, and so does one
    // whose addresses the card already holds.
    const auto& emails = *head.invitations.emails;
    if (std::none_of(emails.begin(), emails.end(), [&](const auto& email) { return names_person(email.first); })) {
      continue;
    }
    // Added in place and taken off again when the rest is refused, rather
    // than to a copy of the card's links made for every call.
    const std::size_t held = links.size();
    for (const auto& [invitee, address] : emails) {
      if (!names_person(invitee)) continue;
      CardLink link;
      link.url = "mailto:" + address;
      link.handle = link_handle(link.url);
      link.copy = link.handle;
      link.label = "Email";
      link.kind = LinkKind::email;
      link.seen = call.started;
      link.call = call.id;
      link.seen_key = "In a calendar invitation on %@";
      add_card_link(links, std::move(link));
    }
    if (links.size() == held) continue;
    if (!head.whole && !(read_meeting_record_into(home, call.id, bytes) && read_invitations(bytes))) {
      links.erase(links.begin() + static_cast<std::ptrdiff_t>(held), links.end());
    }
  }
}

std::uint64_t beyond_listed(std::size_t count) { return count > kCardListed ? count - kCardListed : 0; }

template <class T>
void keep_listed(std::vector<T>& list) {
  if (list.size() > kCardListed) list.resize(kCardListed);
}

// The open actions asked on a connection of their own, on a thread beside
// the card's other questions (the busiest person's are most of the card's
// time in the index). An action list the second connection could not give
// is asked on the card's own index, which then answers as it would alone.
// A command's reading that runs beside the index's update sees the update
// on this connection as on its own: no commit comes between the two
// unseen, since the reading's answer stands only if none came at all.
class ActionsBeside {
 public:
  ActionsBeside(MemoryIndex& index, std::string_view person_id, std::string_view me_label) : me_label_(me_label) {
    rows_.id = std::string(person_id);
    if (auto thread = platform::Thread::start("yolt-card-acts", kCardThreadStack, [this, &index] { ask(index); })) {
      thread_.emplace(std::move(*thread));
    }
  }

  // Whether the actions are being asked on a thread of their own.
  bool beside() const { return thread_.has_value(); }

  // The listed actions into `rows`, and the lists' lengths. The thread
  // beside is not waited for past its answer: its connection's closing and
  // its own ending are the destructor's.
  IndexResult<PersonActionCounts> take(MemoryIndex& index, PersonIndexRows& rows) {
    if (thread_) {
      std::unique_lock lock(mutex_);
      answered_.wait(lock, [&] { return asked_; });
    }
    if (counts_ && *counts_) {
      rows.theirs = std::move(rows_.theirs);
      rows.mine = std::move(rows_.mine);
      return std::move(*counts_);
    }
    return add_listed_person_actions(index, rows, me_label_, kCardListed);
  }

 private:
  void ask(MemoryIndex& index) {
    // Closed after the answer is handed over.
    std::optional<MemoryIndex> beside;
    if (auto db = open_index_connection(index.home(), kBesideBusyTimeout)) {
      // The query reads each page once, so a small cache reads no more of
      // them; with the default one (some 2 MB of pages at 1,000 calls) the
      // thread's heap grew a page at a time, each a change of the memory
      // map that held up the readers' page faults and was held up by them.
      // Without the setting the cache is only larger.
      (void)db->execute_batch(kActionsCachePages);
      beside.emplace(index.home(), index.labels(), std::move(*db));
      counts_ = add_listed_person_actions(*beside, rows_, me_label_, kCardListed);
    }
    {
      const std::lock_guard lock(mutex_);
      asked_ = true;
    }
    answered_.notify_all();
  }

  // As long as the index's own connections wait for a writer.
  static constexpr std::chrono::milliseconds kBesideBusyTimeout{5000};
  static constexpr std::string_view kActionsCachePages = "PRAGMA cache_size = 32;";

  const std::string_view me_label_;
  PersonIndexRows rows_;
  std::optional<IndexResult<PersonActionCounts>> counts_;  // none: not asked beside
  std::mutex mutex_;
  std::condition_variable answered_;
  bool asked_ = false;                      // counts_ and rows_ filled, or left so
  std::optional<platform::Thread> thread_;  // last: joined first
};

// Call ids handed to the readers at a time, as the index walks to them.
constexpr std::size_t kIdsHanded = 16;

}  // namespace

Result<Invitations> read_invitations(std::string_view bytes) {
  auto reader = json::byte_reader(bytes);
  Invitations out;
  auto r = json::read_record(*reader, kInvitationsShape, [&](std::size_t, Reader& in) -> Result<void> {
    auto emails = json::read_optional(in, read_email_map);
    if (!emails) return std::unexpected(std::move(emails.error()));
    out.emails = std::move(*emails);
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto f = json::finish(*reader); !f) return std::unexpected(std::move(f.error()));
  return out;
}

std::vector<TextRequest> calls_together_text(std::uint64_t calls, std::optional<double> newest,
                                             std::uint64_t left_out) {
  if (calls == 0) {
    if (left_out == 0) return {{std::nullopt, std::nullopt, "No call together yet"}};
    if (left_out == 1) return {{std::nullopt, std::nullopt, "1 call with them is left out of memory"}};
    return {{left_out, std::nullopt, "%@ calls with them are left out of memory"}};
  }
  std::vector<TextRequest> lines;
  if (calls == 1) {
    lines.push_back({std::nullopt, newest, "1 call, on %@"});
  } else {
    lines.push_back({calls, newest, "%@ calls, the last on %@"});
  }
  if (left_out == 1) lines.push_back({std::nullopt, std::nullopt, "And 1 left out of memory"});
  if (left_out >= 2) lines.push_back({left_out, std::nullopt, "And %@ left out of memory"});
  return lines;
}

IndexResult<std::optional<PersonCardData>> build_person_card(const Path& home, std::string_view person_id,
                                                             MemoryIndex* index, std::string_view me_label,
                                                             std::optional<std::string_view> from_call) {
  // The call folders are read beside the index's questions: the open
  // actions on a connection and thread of their own from the start, the
  // rest on this thread. The call the card was opened from is handed to
  // the readers at once and the calls together as the index walks to
  // them, before it has grouped and sorted them, both before people.json
  // is read (a card of nobody drops them), and the calls left out (their
  // reading is most of a card of a few calls) after that walk: the first
  // question on this connection takes longest, and the walk hands its
  // calls over as it goes, where the calls left out come all at once at
  // the end. The answer doesn't depend on that order: a failed question
  // ends the card with its error, in the order of the checks at the end.
  std::optional<ActionsBeside> actions_beside;
  std::optional<FolderReader> reader;
  IndexResult<std::vector<std::string>> left_out_ids;
  if (index) {
    actions_beside.emplace(*index, person_id, me_label);
    reader.emplace(home, person_id);
    if (from_call) reader->send(*from_call);
  }
  // The walk goes before people.json, whose reading (a few tenths of a
  // millisecond) kept the readers idle: of a person whose name another
  // shares, or of nobody, the calls it hands over are read and not used.
  // It only hands the reading on early: the calls' rows below say which
  // calls are read, so a walk that fails costs nothing but time.
  if (index) {
    (void)each_person_call_id(*index, person_id, kIdsHanded,
                              [&](std::vector<std::string> ids) { reader->together(std::move(ids)); });
  }
  const std::vector<Stored> people = load_people(home);
  auto found = std::find_if(people.begin(), people.end(), [&](const Stored& p) { return p.id == person_id; });
  if (found == people.end()) return std::optional<PersonCardData>();
  const Stored& person = *found;

  PersonCardData card;
  card.id = person.id;
  card.name = person.name;
  for (const Link* stored : by_seen(person.links)) add_card_link(card.links, card_link(*stored));
  card.voice_known = !person.prints.empty();
  card.agents_out = person.agents_out == true;

  if (!index) {
    if (from_call) {
      std::string bytes;
      auto record = read_meeting_record_into(home, *from_call, bytes) ? sendable(bytes) : std::nullopt;
      if (record) {
        card.send_call = std::string(*from_call);
        card.send_record = std::make_shared<const Meeting>(std::move(*record));
      }
    }
    return std::optional<PersonCardData>(std::move(card));
  }

  // An address is only taken by name when the name is this person's alone.
  const std::string normalized = normalize_name(person.name);
  const auto same_name = std::count_if(people.begin(), people.end(),
                                       [&](const Stored& p) { return normalize_name(p.name) == normalized; });
  left_out_ids = index->left_out_meeting_ids();
  if (left_out_ids) reader->left_out(*left_out_ids);
  const bool invited = same_name == 1 && left_out_ids.has_value();
  // The card lists the first few of each list; the rest are only counted.
  auto rows = person_call_rows(*index, person.id, person.name, me_label, kCardListed);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (invited) {
    std::vector<std::string> ids;
    for (const PersonCall& call : rows->calls) ids.push_back(call.id);
    reader->together(std::move(ids));
  }
  std::optional<std::string> send;
  if (from_call) {
    send = std::string(*from_call);
  } else if (!rows->calls.empty()) {
    send = rows->calls.front().id;
    if (left_out_ids) reader->send(*send);
  }

  // This thread reads beside the readers while the actions are asked
  // beside it, else it asks them while the readers read.
  std::optional<FolderReads> read;
  if (actions_beside->beside()) read = reader->finish();
  auto actions = actions_beside->take(*index, *rows);
  if (!read) read = reader->finish();
  if (!actions) return std::unexpected(std::move(actions.error()));
  if (!left_out_ids) return std::unexpected(std::move(left_out_ids.error()));
  const std::vector<PersonCall> no_calls;
  add_invitation_emails(home, invited ? rows->calls : no_calls, read->heads, normalized, card.links);
  const std::uint64_t left_out = read->left_out;

  Together together;
  together.calls_count = rows->calls.size();
  together.left_out_count = left_out;
  std::optional<double> newest;
  if (!rows->calls.empty()) newest = rows->calls.front().started;
  together.lines = calls_together_text(together.calls_count, newest, left_out);
  together.theirs_more = beyond_listed(actions->theirs);
  together.mine_more = beyond_listed(actions->mine);
  together.calls = std::move(rows->calls);
  together.theirs = std::move(rows->theirs);
  together.mine = std::move(rows->mine);
  keep_listed(together.calls);
  card.together = std::move(together);

  if (send && read->send) {
    card.send_call = std::move(send);
    card.send_record = std::move(read->send);
  }
  return std::optional<PersonCardData>(std::move(card));
}

}  // namespace yolt
