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
#include <vector>

#include "engine/command.h"
#include "message/address.h"
#include "message/message_context.h"

namespace pelmar {

class Area;
class CompiledConfiguration;
class ConfigInput;
class DataItem;
class DataList;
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

  // What the message model reads: main address and domain, own Via head,
  // pointnet, time zone, MSGID serials, the run's read and write counts.
  MessageContext& messages() { return messages_; }

  // Paths, each ending in the separator: the home directory (where the
  // configuration source lies), and the template and time-stamp paths.
  std::string home_directory;
  // The configuration source's full name, and whether this run compiles it
  // (reads the source) rather than replaying the compiled configuration.
  std::string configuration_source;
  bool compiling = false;
  // The compiled configuration files of this run's source (null until the
  // configuration is prepared).
  std::unique_ptr<CompiledConfiguration> compiled_configuration;
  // The source ended while a statement still waited for its #END# line: a
  // configuration error although everything was read.
  bool unclosed_at_end = false;
  std::string template_path;
  std::string timestamp_path;

  bool binkley_mode = false;

  // The first MACRO list of the configuration: the macros of the text
  // expansion (data_list.h MacroValue). Null while none is defined.
  DataList* first_macro_list = nullptr;
  // The nodelists RegionOf and HubOf ask, in order (nodelist_lookup.h);
  // empty: no nodelist is active. Not owned.
  std::vector<NodelistLookup*> active_nodelists;
  // Reads an entry of the data-list kinds built above the engine (nodelists,
  // Version 7 indexes, Binkley busy flags), as ReadEntry of data_list.h does
  // for the others; null while none is provided.
  using OuterEntryReader = std::unique_ptr<DataItem> (*)(Program& program, Command& list,
                                                         std::uint16_t kind, bool one_line);
  OuterEntryReader read_outer_entry = nullptr;

  // The first area statement of the configuration: the area of the root
  // block's message.
  Area* default_area = nullptr;

  // Re-reads a message from a freshly written temporary *.MSG file, so that
  // everything reading derives is derived again (RELOAD, and the repeated
  // passes of a scan). The areas layer provides it and the frame sets it;
  // `keyword` names the statement in error texts. False: reported.
  bool (*reload_message)(Program& program, Message& message, std::string_view keyword) = nullptr;

  // The statement being executed (variable expansion reads it).
  Command* current_statement = nullptr;

  // The exit code of the last external program, or the result code the file
  // actions left (%ERRORLEVEL%); 0 at start.
  int errorlevel = 0;
  // Nesting of text expansions now in progress (expand.h limits it).
  int expansion_depth = 0;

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
  std::vector<std::unique_ptr<Command>> run_time_objects_;
};

}  // namespace pelmar
