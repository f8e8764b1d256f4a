// The notes-model download state and the notes pane core.

#include <algorithm>
#include <cmath>

#include "yolt/core/prefs/notes_download.hpp"
#include "yolt/foundation/text.hpp"

namespace yolt {
namespace {

// The order matters: read_said switches on the position of a key in this list.
constexpr std::array<std::string_view, 4> said_keys = {"model", "state", "share", "at"};
// "share" may be missing, and then the field keeps its initial value.
constexpr std::array<std::string_view, 3> said_required = {"model", "state", "at"};

// std::clamp keeps a NaN as it is.
double clamp_share(double share) { return std::clamp(share, 0.0, 1.0); }

}  // namespace

json::Result<Said> read_said(std::string_view bytes) {
  const json::RecordShape shape{"Said", said_keys, said_required, 0};
  auto reader = json::byte_reader(bytes);
  Said said;
  auto read = json::read_record(*reader, shape, [&](std::size_t position, json::Reader& value) -> json::Result<void> {
    switch (position) {
      case 0: {
        auto model = json::read_variant(value, EnumTexts<ModelChoice>::name, EnumTexts<ModelChoice>::texts);
        if (!model) return std::unexpected(model.error());
        said.model = static_cast<ModelChoice>(*model);
        return {};
      }
      case 1: {
        auto state = json::read_variant(value, EnumTexts<DownloadState>::name, EnumTexts<DownloadState>::texts);
        if (!state) return std::unexpected(state.error());
        said.state = static_cast<DownloadState>(*state);
        return {};
      }
      // Positions 2 and 3, the share and the time, are both plain numbers and differ only in their
      // target.
      default: {
        auto number = json::read_f64(value);
        if (!number) return std::unexpected(number.error());
        (position == 2 ? said.share : said.at) = *number;
        return {};
      }
    }
  });
  if (!read) return std::unexpected(read.error());
  if (auto end = json::finish(*reader); !end) return std::unexpected(end.error());
  return said;
}

// Gives nothing when the file is missing, does not parse or speaks of another model, so a leftover
// state is not shown for a newly chosen model.
std::optional<NotesDownload> notes_download_state(const platform::Path& home, ModelChoice model, double now) {
  auto bytes = platform::read_whole_file(home / notes_download_file_name);
  if (!bytes) return std::nullopt;
  auto said = read_said(*bytes);
  if (!said || said->model != model) return std::nullopt;
  switch (said->state) {
    case DownloadState::no_room: return NotesDownload{DownloadState::no_room, 0};
    case DownloadState::failed: return NotesDownload{DownloadState::failed, 0};
    case DownloadState::getting:
      // A difference that is not a number is not more than 30.
      if (now - said->at > download_stalled_after_seconds) return NotesDownload{DownloadState::failed, 0};
      return NotesDownload{DownloadState::getting, clamp_share(said->share)};
  }
  return std::nullopt;
}

std::uint64_t model_gigabytes(ModelChoice model) {
  constexpr std::uint64_t gigabyte = 1'000'000'000;
  // The enum value is the index, so model_bytes must keep the order of ModelChoice.
  const std::uint64_t bytes = model_bytes[static_cast<std::size_t>(model)];
  // Rounds up, so the amount is never less than what is needed: 4,200,000,000 bytes give 5,
  // exactly 4,000,000,000 give 4.
  return (bytes + gigabyte - 1) / gigabyte;
}

// A download state takes precedence over the chosen model when picking the line. The amount is
// gigabytes for no_room and a percentage for getting.
NotesPaneCore notes_model_progress(const Prefs& prefs, const std::optional<NotesDownload>& download,
                                   std::uint64_t memory, std::uint64_t graphics_memory) {
  NotesPaneCore core;
  if (download) {
    switch (download->state) {
      case DownloadState::no_room:
        core.line = ModelLine::no_room;
        core.amount = model_gigabytes(prefs.notes_model);
        break;
      case DownloadState::failed: core.line = ModelLine::failed; break;
      case DownloadState::getting: {
        core.line = ModelLine::getting;
        // Clamped again because the caller may pass any state. A NaN passes through the clamp into
        // core.share, but the amount becomes 0, since converting NaN to an integer is undefined.
        const double share = clamp_share(download->share);
        core.share = share;
        // Cut toward zero: 0.456 is 45 percent.
        core.amount = std::isnan(share) ? 0 : static_cast<std::uint64_t>(std::trunc(share * 100));
        break;
      }
    }
  } else {
    switch (prefs.notes_model) {
      case ModelChoice::balanced: core.line = ModelLine::balanced; break;
      case ModelChoice::precise: core.line = ModelLine::precise; break;
      case ModelChoice::fast:
        // Either kind of memory is enough for a larger model, so fast is best only when both fall
        // short. Reaching either precise limit suggests precise, and what lies between suggests
        // balanced.
        if (memory < balanced_memory && graphics_memory < balanced_graphics_memory) {
          core.line = ModelLine::fast_best;
        } else if (memory >= precise_memory || graphics_memory >= precise_graphics_memory) {
          core.line = ModelLine::precise_fits;
        } else {
          core.line = ModelLine::balanced_fits;
        }
        break;
    }
  }

  core.your_name = prefs.your_name;
  core.words = prefs.words;
  core.cloud_model = prefs.cloud_model.value_or(std::string());
  core.cloud_provider = prefs.cloud_provider;
  // Must follow the choice of the line above, from which it is derived.
  core.failed = core.line == ModelLine::failed;
  core.keep_audio = prefs.keep_audio;
  core.names_on = !prefs.no_call_context;
  // A key of white space alone counts as no key.
  core.has_api_key = prefs.cloud_api_key && !trim_white_space_keeping_zwsp(*prefs.cloud_api_key).empty();
  core.notes_model = prefs.notes_model;
  return core;
}

}  // namespace yolt
