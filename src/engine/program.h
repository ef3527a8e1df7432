// The program-wide state of one run that the statements share: the services,
// the configuration input, the options and block invocations of the command
// line, the paths and switches the global settings set, the current
// statement, and the run-time objects kept until the end of the run. The
// frame owns it; tests make their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/area_locks.h"
#include "engine/command.h"
#include "engine/flag_files.h"
#include "engine/write_barrier.h"
#include "message/address.h"
#include "message/message_context.h"

namespace pelmar {

class Area;
class CompiledConfiguration;
class ConfigInput;
class DataItem;
class DataList;
class Explainer;
class NodelistLookup;
class Message;
class Services;
class StatementConstructors;

// One block named on the command line: the name and its arguments.
struct BlockInvocation {
  std::string text;
  bool found = false;  // a block of the configuration accepted it
};

struct RunOptions {
  std::string configuration_name = "Pelmar.cfg";
  bool debug_run = false;               // /D
  bool force_compile = false;           // /F
  bool no_timestamp_check = false;      // /X
  bool force_nodelist_compile = false;  // /N
  bool create_paths = false;            // /P
  bool sharing = false;                 // /S
};

// Paths the run uses, each ending in the separator: the home directory
// (where the configuration source lies) and the template and time-stamp
// paths the global settings set.
struct RunPaths {
  std::string home;
  std::string templates;
  std::string timestamps;
};

// Where the configuration comes from in this run.
struct ConfigurationState {
  std::string source;      // the source's full name
  bool compiling = false;  // the source is read (not the compiled files replayed)
  // The compiled configuration files of the source (null until prepared).
  std::unique_ptr<CompiledConfiguration> compiled;
  // The source ended while a statement still waited for its #END# line: a
  // configuration error although everything was read.
  bool unclosed_at_end = false;
  // When compiling: why the reading stopped, when the structure is at fault
  // (an unknown or misplaced word, a statement never closed), for the line
  // after the configuration error report; empty otherwise.
  std::string stop_reason;
};

// Re-reads a message from a freshly written copy, so that everything reading
// derives is derived again (RELOAD, and the repeated passes of a scan). The
// areas layer implements it; `keyword` names the statement in error texts.
// False: reported.
class MessageReloader {
 public:
  virtual ~MessageReloader() = default;
  virtual bool Reload(Message& message, std::string_view keyword) = 0;
};

// Reads the entries of the data-list kinds that are built above the engine
// (nodelists, Version 7 indexes, Binkley busy flags), as ReadEntry of
// data_list.h does for the others. The layer of the kind implements it.
class EntryReader {
 public:
  virtual ~EntryReader() = default;
  virtual std::unique_ptr<DataItem> ReadEntry(Program& program, Command& list, std::uint16_t kind,
                                              bool one_line) = 0;
};

class Program {
 public:
  Program(Services& services, ConfigInput& input, const StatementConstructors& constructors);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Services& services() { return services_; }
  ConfigInput& input() { return input_; }
  const StatementConstructors& constructors() const { return constructors_; }

  RunOptions options;
  std::vector<BlockInvocation> invocations;
  RunPaths paths;
  ConfigurationState configuration;

  // What the message model reads: main address and domain, own Via head,
  // pointnet, time zone, MSGID serials, the run's read and write counts.
  MessageContext& messages() { return messages_; }

  bool binkley_mode = false;

  // The number the next new packet or bundle name is made of, one for every
  // area: the packed date and time of the start, raised for every name tried.
  std::uint32_t packet_counter = 0;

  // The first MACRO list of the configuration: the macros of the text
  // expansion (data_list.h MacroValue). Null while none is defined.
  DataList* first_macro_list = nullptr;
  // Every usable nodelist, in the order its entry was read, and the active
  // ones: those RegionOf, HubOf and the nodelist variables ask, in order
  // (nodelist_lookup.h; ACTIVENODELISTS chooses them, initially all of
  // them); empty: no nodelist is active. Not owned: a nodelist entry puts
  // itself into both when it is read and takes itself out when it goes.
  std::vector<NodelistLookup*> all_nodelists;
  std::vector<NodelistLookup*> active_nodelists;

  // The first area statement of the configuration: the area of the root
  // block's message.
  Area* default_area = nullptr;

  // The statement being executed (variable expansion reads it).
  Command* current_statement = nullptr;

  // The exit code of the last external program, or the result code the file
  // actions left (%ERRORLEVEL%); 0 at start.
  int errorlevel = 0;
  // Nesting of text expansions now in progress (expand.h limits it).
  int expansion_depth = 0;

  // The batch of written files and the removals waiting for them
  // (write_barrier.h).
  WriteBarrier& barrier() { return barrier_; }
  // The areas this run holds locked (area_locks.h).
  AreaLocks& area_locks() { return area_locks_; }
  // The busy flags this run holds in outbounds it shares (flag_files.h).
  FlagFiles& flag_files() { return flag_files_; }

  // Stops the run at once with `exit_code` (a directory the outbound needs
  // could not be made): no further statement runs, the end-of-run handlers
  // still do.
  void Halt(int exit_code) {
    if (halt_code_ == 0) halt_code_ = exit_code;
  }
  bool halted() const { return halt_code_ != 0; }
  int halt_code() const { return halt_code_; }

  // The implementations of the upper layers, wired by the frame (not owned).
  // Without a reloader RELOAD fails with error 1000 and repeat passes read
  // nothing again; a kind without an entry reader cannot be read (375).
  void set_reloader(MessageReloader* reloader) { reloader_ = reloader; }
  MessageReloader* reloader() const { return reloader_; }
  void AddEntryReader(std::uint16_t kind, EntryReader* reader);
  EntryReader* entry_reader(std::uint16_t kind) const;
  // What the run tells of each message (explainer.h); null: nothing.
  void set_explainer(Explainer* explainer) { explainer_ = explainer; }
  Explainer* explainer() const { return explainer_; }

  // Objects made during the run (inline data of CALL arguments and
  // conditions) that live until the end-of-run handlers.
  void KeepUntilEnd(std::unique_ptr<Command> object);
  void ReleaseRunTimeObjects();

 private:
  Services& services_;
  ConfigInput& input_;
  const StatementConstructors& constructors_;
  // Connects the message model's reports to the run's services.
  ServicesReporter reporter_;
  MessageContext messages_;
  // Before the barrier: steps of a batch the barrier abandons at its end
  // may still give back flags.
  FlagFiles flag_files_;
  WriteBarrier barrier_;
  AreaLocks area_locks_;
  std::vector<std::unique_ptr<Command>> run_time_objects_;
  MessageReloader* reloader_ = nullptr;
  Explainer* explainer_ = nullptr;
  std::vector<std::pair<std::uint16_t, EntryReader*>> entry_readers_;
  int halt_code_ = 0;
};

}  // namespace pelmar
