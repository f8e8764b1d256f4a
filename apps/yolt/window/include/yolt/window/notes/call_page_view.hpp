#pragma once
// The notes window's call list and call page as the page gets them: built
// from the files of the data home and written as compact JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "yolt/core/views/call_list.hpp"
#include "yolt/core/views/call_page.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/window/commands/after_reply.hpp"
#include "yolt/window/startup/app_state.hpp"

namespace yolt::window {

// Memory is on unless the settings say `memory` false.
bool memory_is_on(const Prefs& prefs);

// Reads settings.json, people.json and every call folder (without the
// transcripts); never fails. With `after`, the records read are freed
// there, after the reply.
CallsList build_calls_list(const Yolt& app, AfterReply* after = nullptr);
void write_calls_list(const CallsList& list, std::string& out);

// The banner offering the balanced model: the settings and the call both
// use the fast model, the machine has at least 24 GiB and the user has not
// dismissed it.
bool upgrade_nudge_due(ModelChoice chosen, const std::optional<std::string>& call_model,
                       std::optional<std::uint64_t> physical_memory, bool dismissed);
inline constexpr std::string_view upgrade_dismissed_file_name = ".upgrade-nudge-dismissed";

// The call page of one call, or none when its record does not load.
// Reads the call folder, settings.json, people.json and grants.json, and
// writes nothing. `share_sheet`: whether the windows' backend can show a
// share sheet (the share menu offers sharing only then). `physical_memory`
// is the machine's, asked of the system by the overload without it.
std::optional<CallPage> build_call_view(const Yolt& app, std::string_view id, bool share_sheet,
                                        std::optional<std::uint64_t> physical_memory);
std::optional<CallPage> build_call_view(const Yolt& app, std::string_view id, bool share_sheet);

// The page, or null.
void write_call(const std::optional<CallPage>& page, std::string& out);

}  // namespace yolt::window
