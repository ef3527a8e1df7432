// The program-wide state of one run that the statements share: the services,
// the configuration input, the options and block invocations of the command
// line, the paths and switches the global settings set, the current
// statement, and the run-time objects kept until the end of the run. The
// frame owns it; tests make their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/command.h"
#include "message/address.h"

namespace pelmar {

class ConfigInput;
class Services;
struct StatementConstructors;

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
  std::uint16_t pointnet = 65535;

  // Paths, each ending in the separator: the home directory (where the
  // configuration source lies), and the template and time-stamp paths.
  std::string home_directory;
  // The configuration source's full name, and whether this run compiles it
  // (reads the source) rather than replaying the compiled configuration.
  std::string configuration_source;
  bool compiling = false;
  std::string template_path;
  std::string timestamp_path;

  // The main address and domain (MAINADDRESS); zone 0 means none was given.
  FidoAddress main_address;
  std::string main_domain;
  // "\x01Via " and the main address (with "@domain"): the head of this
  // system's own Via line.
  std::string own_via_head;
  bool binkley_mode = false;

  // Messages read and written by the areas, for the run statistics.
  std::uint32_t messages_read = 0;
  std::uint32_t messages_written = 0;

  // The statement being executed (variable expansion reads it).
  Command* current_statement = nullptr;

  // Objects made during the run (inline data of CALL arguments and
  // conditions) that live until the end-of-run handlers.
  void KeepUntilEnd(std::unique_ptr<Command> object);
  void ReleaseRunTimeObjects();

 private:
  Services& services_;
  ConfigInput& input_;
  const StatementConstructors& constructors_;
  std::vector<std::unique_ptr<Command>> run_time_objects_;
};

}  // namespace pelmar
