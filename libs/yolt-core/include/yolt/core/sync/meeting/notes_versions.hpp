#pragma once
// Notes versions: the whole notes of a call as one element of its
// `notes/versions` set, never changed once written. Ticks, pins and edits of
// single items are other rows laid over the version shown.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/sync/row.hpp"

namespace yolt::sync {

struct Bullet {
  std::string id;
  std::string text;
  friend bool operator==(const Bullet&, const Bullet&) = default;
};

struct Step {
  std::string id;
  std::string owner;
  std::string task;
  std::optional<bool> done;
  std::optional<double> at;  // seconds from the call's start
  std::optional<std::string> deadline;
  friend bool operator==(const Step&, const Step&) = default;
};

struct Body {
  std::string title;
  std::vector<Bullet> summary;
  std::vector<Bullet> decisions;
  std::vector<Step> actions;
  // Carried as the call's notes hold them, never looked into.
  std::optional<json::Value> names;
  std::optional<json::Value> sections;
  friend bool operator==(const Body&, const Body&) = default;
};

struct Version {
  std::string id;
  std::optional<std::string> take;  // hash of the take the notes came from
  std::optional<std::string> model;
  std::uint32_t rank = 0;  // the higher wins when the version to show is chosen
  std::string by;          // device id, 64 hex digits
  double made_at = 0;      // seconds since 1970
  Body body;
  friend bool operator==(const Version&, const Version&) = default;
};

struct StampedVersion {
  Version version;
  DeviceId device{};
  std::uint64_t ms = 0;
  std::uint32_t counter = 0;
  friend bool operator==(const StampedVersion&, const StampedVersion&) = default;
};

// Strict readers of a JSON value: an object by exact key (unknown keys
// skipped) or an array of the fields in order, trailing optional ones only
// left off.
json::Result<Bullet> read_bullet(const json::Value& value);
json::Result<Step> read_step(const json::Value& value);
json::Result<Body> read_body(const json::Value& value);
json::Result<Version> read_version(const json::Value& value);

// A non-negative integer (never a float text, even a whole one) of at most
// 4294967295.
json::Result<std::uint32_t> value_to_u32(const json::Value& value);

// Walks the rows of one call; every row looked at is passed.
class VersionCursor {
 public:
  explicit VersionCursor(std::span<const SyncRow> rows) : rows_(rows) {}
  // The next readable `notes/versions` row's version, or none at the end;
  // unreadable values are passed over.
  std::optional<StampedVersion> read_versions();

 private:
  std::span<const SyncRow> rows_;
  std::size_t next_ = 0;
};

// Every readable version of the call, in row order; same ids are kept apart.
std::vector<StampedVersion> versions_from_rows(std::span<const SyncRow> rows);

// The `body` member of a version's row value.
json::Value body_to_value(const Body& body);
// The version's row value: all seven keys, absent ones null.
json::Value version_to_value(const Version& version);
// The body in the shape of a call's notes: no item ids, numbers as the
// notes file reads them back, a section item's null time left out.
json::Value notes_to_value(const Body& body);

}  // namespace yolt::sync
