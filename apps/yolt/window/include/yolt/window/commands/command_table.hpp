#pragma once
// The 77 page commands: every name a page may send, how each runs, which
// group of commands it belongs to and the wrapper that answers it. Names
// match exactly: case, spaces and every byte count; there is no alias and no
// prefix match. Where a command runs is its kind and, for a sync or thread
// command, whether it touches the library (`runs_on_worker`).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace yolt::webview {
struct InvokeRequest;
}

namespace yolt::window {

struct CommandEnv;

enum class CommandKind : std::uint8_t {
  sync,    // from the dispatcher to the answer on the user-interface thread
  async,   // a task on the async runtime answers, from a worker thread
  thread,  // starts a short thread for the slow part and answers at once
  worker,  // queued for the command worker, which runs them one by one in
           // arrival order and answers from there; also where every sync
           // or thread command over the library goes (runs_on_worker)
};
// "sync", "async", "thread", "worker".
std::string_view command_kind_text(CommandKind kind);

// The group of commands a command belongs to (its pane or page).
enum class CommandArea : std::uint8_t {
  general,    // the general pane and the settings window
  calls,      // the calls pane
  notes,      // the notes pane and exports
  memory,     // the memory pane
  briefs,     // calendar briefs
  devices,    // the devices pane
  agents,     // the agents pane
  browsing,   // the notes window's lists and search
  person,     // the person card
  call_page,  // the call page
  share,      // sharing and printing
  welcome,    // the welcome window
  engine,     // the notes window's heavy commands through the engine
};

// A command's wrapper. It owns the request and answers it exactly once.
using CommandHandler = void (*)(webview::InvokeRequest request, const CommandEnv& env);

struct CommandRow {
  std::string_view name;
  CommandKind kind;
  CommandArea area;
  CommandHandler handler;
};

inline constexpr std::size_t command_count = 77;

// Every command, in byte order of the names, with its wrapper. `memory_change`
// is sync; when it asks for a rebuild it starts the rebuild thread and still
// answers at once. No command holds the user-interface thread for more than
// a frame at 1,000 calls: the ones whose work grows with the library (the
// notes window's lists and search, exports, deleting or leaving out a call,
// the person passes, the calendar briefs, the diagnostic report) and the
// ones that bring the memory index up to date, and so may wait for a
// rebuild, run on the command worker.
extern const std::array<CommandRow, command_count> command_table;

// No name is shorter or longer than these.
inline constexpr std::size_t shortest_command = 3;
inline constexpr std::size_t longest_command = 22;

// The row index of the command named exactly `name`, or none.
std::optional<std::size_t> find_command(std::string_view name);

// Whether the command reads or writes a file of the data home, and so must
// not overlap a worker command. The few that touch none (a window's size,
// the clipboard, the notice files beside the program, a link handed to the
// desktop, the thread that opens the people window) run at once whatever the
// worker does.
bool touches_library(std::size_t row);

// Whether the dispatcher hands the command to the command worker: a worker
// command, and a sync or thread command over the library, so that every
// command over the library runs there, in arrival order, one at a time, and
// the user-interface thread neither waits for one nor does its file work
// (a save's flush to the disk can take a disk's time). Async commands
// never: their task runs on the async runtime.
bool runs_on_worker(std::size_t row);

}  // namespace yolt::window
