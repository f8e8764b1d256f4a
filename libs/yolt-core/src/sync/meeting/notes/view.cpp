/*
 * Works out which notes of a call are shown and how they look after the user's changes.
 * notes_from_rows takes the pinned version, or else the one choose_version picks, and passes it to
 * notes_view. That lays the rows for removals, edits, additions, done marks and the title over a
 * copy of the version's body. The version itself is never changed, and rows are matched to its
 * items by id.
 */
#include "yolt/core/sync/meeting/notes/view.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <string>
#include <tuple>

namespace yolt::sync {
namespace {

// A null value counts as no row, so a change is taken back by setting its row to null.
const json::Value* first_live(std::span<const SyncRow> rows, std::string_view field) {
  for (const SyncRow& row : rows) {
    if (row.key.field == field && !row.value.is_null()) return &row.value;
  }
  return nullptr;
}

const json::Value* member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(std::string(key));
  return found == value.end() ? nullptr : &*found;
}

const std::string* string_member(const json::Value& value, std::string_view key) {
  const json::Value* m = member(value, key);
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

// Any value but null removes the item, even false.
bool removed(std::span<const SyncRow> rows, std::string_view id) {
  return first_live(rows, "notes/removed/" + std::string(id)) != nullptr;
}

const std::string* edited_text(std::span<const SyncRow> rows, std::string_view id) {
  const json::Value* edit = first_live(rows, "notes/edit/" + std::string(id));
  return edit ? string_member(*edit, "text") : nullptr;
}

// One line of the notes on its way to being sorted. Exactly one of `bullet` and `step` is set, and
// id() relies on that.
struct ViewEntry {
  std::string section;
  std::optional<Bullet> bullet;
  double position = 0;
  std::optional<Step> step;
  const std::string& id() const { return bullet ? bullet->id : step->id; }
};

}  // namespace

// Gives the best version, or none for an empty list. Versions made from the current take are
// preferred, but if there are none, all versions compete.
std::optional<Version> choose_version(std::span<const StampedVersion> versions,
                                      std::optional<std::string_view> take_hash) {
  auto from_take = [&](const StampedVersion& v) {
    // Without a take hash, the versions that match are those that name no take.
    return take_hash ? v.version.take && *v.version.take == *take_hash : !v.version.take;
  };
  const bool any_from_take = std::any_of(versions.begin(), versions.end(), from_take);
  const StampedVersion* best = nullptr;
  for (const StampedVersion& v : versions) {
    if (any_from_take && !from_take(v)) continue;
    // Rank decides first, then time, counter and device: rank 2 at ms 100 beats rank 1 at ms 900.
    // With >=, the later of two equal versions in the list wins.
    if (best == nullptr || std::tie(v.version.rank, v.ms, v.counter, v.device) >=
                               std::tie(best->version.rank, best->ms, best->counter, best->device)) {
      best = &v;
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->version;
}

// Turns all items into entries with a position, sorts them, and deals them back out to their
// lists.
Body notes_view(const Version& version, std::span<const SyncRow> rows) {
  Body body = version.body;
  std::vector<ViewEntry> entries;

  for (auto [name, list] : {std::pair{"summary", &body.summary}, std::pair{"decisions", &body.decisions}}) {
    double number = 0;
    for (const Bullet& bullet : *list) {
      // Numbers count from 1 and go up for removed items too. So when the second bullet is removed
      // the third keeps number 3, and a line added at 2.5 still lands before it.
      ++number;
      if (removed(rows, bullet.id)) continue;
      const std::string* text = edited_text(rows, bullet.id);
      entries.push_back({name, Bullet{bullet.id, text ? *text : bullet.text}, number, std::nullopt});
    }
  }
  double number = 0;
  for (const Step& step : body.actions) {
    ++number;
    if (removed(rows, step.id)) continue;
    Step copy = step;
    if (const std::string* task = edited_text(rows, step.id)) copy.task = *task;
    entries.push_back({"actions", std::nullopt, number, std::move(copy)});
  }

  constexpr std::string_view kAdded = "notes/added/";
  for (const SyncRow& row : rows) {
    if (!row.key.field.starts_with(kAdded) || row.value.is_null()) continue;
    const std::string* named = string_member(row.value, "version");
    // An added line belongs to the version it was written for and is not carried over to another.
    if (!named || *named != version.id) continue;
    const std::string id = row.key.field.substr(kAdded.size());
    if (removed(rows, id)) continue;
    const json::Value* at = member(row.value, "at");
    // Without a numeric position, the line goes to the end of its list.
    const double position = at && at->is_number() ? at->get<double>() : std::numeric_limits<double>::max();
    const std::string* text = edited_text(rows, id);
    // An edit made after the line was added takes precedence over the text in its own row.
    if (!text) text = string_member(row.value, "text");
    const std::string shown = text ? *text : std::string();
    const std::string* section = string_member(row.value, "section");
    if (!section) continue;
    if (*section == "summary" || *section == "decisions") {
      entries.push_back({*section, Bullet{id, shown}, position, std::nullopt});
    } else if (*section == "actions") {
      const std::string* owner = string_member(row.value, "owner");
      entries.push_back({"actions", std::nullopt, position,
                         Step{id, owner ? *owner : std::string(), shown, std::nullopt, std::nullopt, std::nullopt}});
    }
  }

  // The sections are sorted together, which is fine because only the order within each one matters
  // later. strong_order gives a fixed place even to NaN, which plain < would not, and equal
  // positions fall back to the id.
  std::stable_sort(entries.begin(), entries.end(), [](const ViewEntry& a, const ViewEntry& b) {
    const auto order = std::strong_order(a.position, b.position);
    if (order != 0) return order < 0;
    // std::string compares its chars as unsigned bytes.
    return a.id() < b.id();
  });

  // The lists may be emptied only now, as the entries were copied from them above.
  body.summary.clear();
  body.decisions.clear();
  body.actions.clear();
  for (ViewEntry& entry : entries) {
    if (entry.step) {
      body.actions.push_back(std::move(*entry.step));
    } else if (entry.section == "summary") {
      body.summary.push_back(std::move(*entry.bullet));
    } else if (entry.section == "decisions") {
      body.decisions.push_back(std::move(*entry.bullet));
    }
  }

  // Done marks come after the merge, so they reach added steps as well as the version's own.
  for (Step& step : body.actions) {
    const json::Value* done = first_live(rows, "notes/step/" + step.id + "/done");
    if (done && done->is_boolean()) step.done = done->get<bool>();
  }

  for (const SyncRow& row : rows) {
    if (row.key.field != "notes/title") continue;
    const std::string* named = string_member(row.value, "version");
    if (!named || *named != version.id) continue;
    if (const std::string* text = string_member(row.value, "text")) body.title = *text;
    // The first title row for this version settles it, even if it holds no text.
    break;
  }
  return body;
}

std::optional<ShownNotes> notes_from_rows(std::span<const SyncRow> rows, std::optional<std::string_view> take_hash) {
  const std::vector<StampedVersion> versions = versions_from_rows(rows);
  std::optional<Version> shown;
  auto pin = std::find_if(rows.begin(), rows.end(), [](const SyncRow& row) { return row.key.field == "notes/pin"; });
  if (pin != rows.end() && pin->value.is_string()) {
    const auto& id = pin->value.get_ref<const std::string&>();
    auto pinned =
        std::find_if(versions.begin(), versions.end(), [&](const StampedVersion& v) { return v.version.id == id; });
    // A pin to a version that is not among the readable ones is passed over, and the normal choice
    // below applies.
    if (pinned != versions.end()) shown = pinned->version;
  }
  if (!shown) shown = choose_version(versions, take_hash);
  if (!shown) return std::nullopt;
  // The view must be built before `shown` is moved into the result. The result carries the version
  // with its body as stored, next to the notes with the changes applied.
  Body body = notes_view(*shown, rows);
  return ShownNotes{std::move(*shown), notes_to_value(body)};
}

}  // namespace yolt::sync
