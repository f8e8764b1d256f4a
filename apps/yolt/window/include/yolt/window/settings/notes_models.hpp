#pragma once
// The models the window looks for on disk: the five fixed descriptors, where
// their files lie (the shared model store when it holds them complete, else
// `Models/<id>` in the data home), the three notes models' sizes and memory
// gates, and whether the first-run set is on disk.

#include <array>
#include <cstdint>
#include <string_view>

#include "depotrix/hardware_probe.hpp"
#include "depotrix/model_spec.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/window/welcome/welcome_model_files.hpp"

namespace yolt::window {

// The window never downloads or verifies a model (the engine does), so the
// digests are only carried to the store; the hosts are the engine's.
extern const depotrix::ModelDescriptor speech_model;
extern const depotrix::ModelDescriptor voices_model;
extern const depotrix::ModelDescriptor fast_notes_model;
extern const depotrix::ModelDescriptor balanced_notes_model;
extern const depotrix::ModelDescriptor precise_notes_model;

// One notes model, in the order fast, balanced, precise.
struct NotesModelRow {
  ModelChoice choice;
  std::string_view title;  // the choice title, looked up
  std::string_view name;   // its short name, looked up
  const depotrix::ModelDescriptor* descriptor;
  std::uint64_t ram_gate;       // fits with at least this much memory ...
  std::uint64_t graphics_gate;  // ... or this much graphics memory
  std::uint32_t needs_gb;       // the number of its needs suffix
};
extern const std::array<NotesModelRow, 3> notes_model_rows;
const NotesModelRow& notes_model_row(ModelChoice choice);

// The first-run set, in order: speech, voices, fast notes.
extern const std::array<const depotrix::ModelDescriptor*, 3> first_run_models;

// The store home for a data home: a data home inside the system's temporary
// folder (a test's, a portable run's) gets its own store `Depotrix` in it and
// never touches the shared one; else DEPOTRIX_HOME, else the shared default.
platform::Path model_store_home(const platform::Path& home, const platform::Environment& env);

// The store's folder of the descriptor's model when the store at
// `store_home` holds it complete, else `Models/<id>` in the data home.
platform::Path models_folder(const platform::Path& home, const platform::Path& store_home,
                             const depotrix::ModelDescriptor& descriptor);

// `models_folder` for a first-run model named by its id (an id of no
// descriptor: `Models/<id>`).
ModelFolderOf first_run_folder_of(const platform::Path& home, const platform::Path& store_home);
// The first-run set's readiness, each model looked up by `models_folder`.
ModelReadiness model_files_ready(const platform::Path& home, const platform::Path& store_home);

// The model's memory gate: enough memory or enough graphics memory.
bool fits_memory(ModelChoice choice, const depotrix::MemoryBudget& budget);

}  // namespace yolt::window
