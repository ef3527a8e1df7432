#include "frame/run.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "areas/fido_area.h"
#include "areas/outbound/bink_semaphor.h"
#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/command.h"
#include "engine/factory.h"
#include "engine/program.h"
#include "frame/command_line.h"
#include "frame/dry_run.h"
#include "frame/explain.h"
#include "frame/prepare.h"
#include "frame/statement_table.h"
#include "message/date_time.h"
#include "message/message.h"
#include "message/msgid_serial.h"
#include "nodelist/nodelist_entry.h"
#include "platform/env.h"
#include "platform/packed_time.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The exit code of a run whose block invocations do not fit the blocks of
// the configuration (unknown data or areas as arguments, too many or too
// few of them): nothing is executed, the configuration stays compiled.
constexpr int kExitCommandLine = 64;

// Hundredths of a second since midnight.
long long Hundredths(const LocalTime& t) {
  return ((t.hour * 60LL + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

class Frame {
 public:
  // `dry_run` (or null): the run is a dry run on its overlay, which `env`
  // is. `explain`: what --explain asked for.
  Frame(Env& env, const StatementConstructors& statements, DryRun* dry_run, ExplainMode explain)
      : env_(env),
        services_(env),
        input_(services_),
        constructors_(statements),
        program_(services_, input_, constructors_),
        reloader_(program_),
        dry_run_(dry_run) {
    program_.set_reloader(&reloader_);
    for (std::uint16_t kind : {kCodeNodelist, kCodeNodelist4D, kCodeVersion7})
      program_.AddEntryReader(kind, &nodelist_entries_);
    program_.AddEntryReader(kCodeBinkSemaphor, &bink_semaphores_);
    if (dry_run_ != nullptr || explain != ExplainMode::kOff) {
      trail_ = std::make_unique<ExplainTrail>(env_, explain, services_.secrets(),
                                              dry_run_ != nullptr ? &dry_run_->overlay() : nullptr);
      program_.set_explainer(trail_.get());
    }
    if (dry_run_ != nullptr) services_.log().DivertTo(dry_run_->log_sink());
  }

  int Run(const std::vector<std::string>& arguments);

 private:
  // Start-up and main run; answers the exit code they ask for.
  int StartAndRun(const std::vector<std::string>& arguments);
  void ShowOptionMessages(const CommandLine& line);
  void ConfigurationCheck();
  // The 501 report of a configuration that could not be read to its end,
  // with the line in hand and the reason when compiling.
  void ReportConfigurationError();
  void RunStatistics();

  Env& env_;
  Services services_;
  ConfigInput input_;
  StatementConstructors constructors_;
  Program program_;
  FidoReloader reloader_;                 // RELOAD and repeat passes re-read through a *.MSG file
  NodelistEntryReader nodelist_entries_;  // NODELIST, NODELIST4D and VERSION7 entries
  BinkSemaphorReader bink_semaphores_;    // BINKSEMAPHOR entries
  std::unique_ptr<FileSerialSource> msgid_serials_;  // kept in the home directory
  DryRun* dry_run_;
  std::unique_ptr<ExplainTrail> trail_;  // --explain, and every dry run
  // The tree of the configuration; a dry run keeps it for its report.
  std::unique_ptr<Command> root_;
  LocalTime start_;
  int exit_code_ = 0;
  // The help screen or the version was shown: the run ends with this exit
  // code before the configuration is touched, without the end-of-run
  // handlers.
  std::optional<int> early_exit_;
  std::string fault_;  // an internal fault: its number and place
};

int Frame::Run(const std::vector<std::string>& arguments) {
  // A fatal fault signal ends the run at once with its report (fatal_exit.h):
  // after one nothing of the program can be trusted to run safely.
  env_.ArmFatalExit(ErrorText(kRunError) + ": Runtime Error ", 6);
  try {
    exit_code_ = StartAndRun(arguments);
  } catch (const std::bad_alloc&) {
    fault_ = "203 at memory allocation";
  } catch (const std::exception& e) {
    fault_ = std::string("1 at ") + e.what();
  } catch (...) {
    fault_ = "1 at unknown exception";
  }
  if (!early_exit_) {
    // What the run wrote is made durable, and what it replaces removed,
    // before the run ends (whatever ended it: only complete files are in
    // the batch).
    program_.barrier().Commit();
    // End of run: the three handlers, in order, whatever ended the run.
    program_.ReleaseRunTimeObjects();
    ConfigurationCheck();
    RunStatistics();
    if (dry_run_ != nullptr)
      dry_run_->Report(root_.get(), services_.secrets(), *trail_, exit_code_,
                       services_.log().log_name());
  }
  root_.reset();
  env_.DisarmFatalExit();
  return early_exit_.value_or(exit_code_);
}

void Frame::ShowOptionMessages(const CommandLine& line) {
  Console& console = services_.console();
  for (const OptionMessage& message : line.messages) {
    if (message.error) {
      console.ErrorLine(message.text);
    } else {
      console.Line(message.text);
    }
  }
}

int Frame::StartAndRun(const std::vector<std::string>& arguments) {
  Console& console = services_.console();
  // The command line is read first (reading it has no effect of its own):
  // --help and --version print only what was asked for, and quiet mode
  // holds from the first line on.
  CommandLine line = ParseCommandLine(arguments);
  if (!line.help && (line.gnu_help || line.version)) {
    ShowOptionMessages(line);
    if (line.gnu_help) {
      ShowHelp(console);
    } else {
      console.Line(VersionLine());
    }
    early_exit_ = 0;
    return 0;
  }
  // JSON lines of --explain have standard output to themselves.
  if (!line.help) console.set_quiet(line.quiet || line.explain == ExplainMode::kJson);

  console.EmptyLine();
  console.SeparatorLine();
  start_ = env_.Now();
  program_.packet_counter = PackDosTime(start_);

  if (auto pointnet = env_.GetEnv("POINTNET")) {
    if (auto value = ParseDecimal(*pointnet))
      program_.messages().pointnet = static_cast<std::uint16_t>(*value);
  }

  ShowOptionMessages(line);
  if (line.help) {
    ShowHelp(console);
    early_exit_ = 1;
    return 1;
  }
  program_.options = line.options;
  for (auto& text : line.invocations) program_.invocations.push_back({text, false});

  program_.messages().time_zone = ReadTimeZone(env_.GetEnv("TZ"), env_.Now().utc_offset);
  services_.files().set_create_paths(program_.options.create_paths);
  if (program_.options.sharing) services_.files().SetSharing(true);

  std::string home;
  if (auto pelmar = env_.GetEnv("PELMAR"); pelmar && !pelmar->empty()) {
    home = pelmar->substr(0, 255);
  } else {
    home = env_.CurrentDirectory();
  }
  home = WithTrailingSeparator(home);
  program_.paths.home = home;
  msgid_serials_ = std::make_unique<FileSerialSource>(services_, home);
  program_.messages().serials = msgid_serials_.get();

  MemoryFigures memory = env_.Memory();
  services_.log().set_start_memory(memory.largest_block, memory.total_free);

  if (int code = PrepareConfiguration(program_); code != 0) return code;
  console.EmptyLine();

  Message root_message(program_.messages());
  root_ = BuildRootBlock(program_);
  Command* const root = root_.get();
  // The tree goes with the run, as it always went; a dry run's report
  // names the areas of it.
  struct DropTree {
    Frame& frame;
    ~DropTree() {
      if (frame.dry_run_ == nullptr) frame.root_.reset();
    }
  } drop_tree{*this};
  if (int code = ExitCodeOf(input_.abort()); code != 0) {
    if (root) root->Done();
    return code;
  }
  if (root == nullptr) {
    console.EmptyLine();
    services_.ReportError(kInitializationError, " Aborted ");
    return 0;
  }

  console.EmptyLine();
  for (const BlockInvocation& invocation : program_.invocations)
    if (!invocation.found) services_.ShowError(kWarnBlockNotFound, invocation.text);

  memory = env_.Memory();
  services_.WriteLog("Max: " + RightAligned(static_cast<long long>(memory.largest_block), 6) +
                         "  Mem: " + RightAligned(static_cast<long long>(memory.total_free), 6) +
                         " Pointnet: " + RightAligned(program_.messages().pointnet, 6) +
                         "  Configuration Read  ",
                     '=');

  if (services_.command_line_failed() && input_.configuration_complete() &&
      !services_.run_failed()) {
    // The configuration is sound and stays compiled; the command line asked
    // for what it does not have.
    console.ErrorLine("Nothing executed: the command line does not fit the configuration");
    program_.current_statement = nullptr;
    root->Done();
    return kExitCommandLine;
  }
  if (program_.messages().main_address.zone == 0 || !input_.configuration_complete() ||
      services_.run_failed()) {
    console.EmptyLine();
    if (input_.configuration_complete())
      services_.ReportError(services_.run_failed() ? kInitializationError : kNoMainAddress,
                            " Aborted ");
  } else if (program_.options.debug_run) {
    console.Line(" Debug Run Execution Skipped ");
    console.EmptyLine();
  } else {
    root_message.area = program_.default_area;
    program_.current_statement = root;
    root->Execute(root_message);
  }
  if (program_.halted()) {
    program_.current_statement = nullptr;
    root->Done();
    return program_.halt_code();
  }
  program_.current_statement = nullptr;
  root->Done();
  return 0;
}

void Frame::ConfigurationCheck() {
  Console& console = services_.console();
  if (!fault_.empty()) {
    services_.ReportError(kRunError, ": Runtime Error " + fault_);
    exit_code_ = 6;
    return;
  }
  if (exit_code_ == 11) {
    console.ErrorLine("Configuration Locked by another task, Pelmar aborted");
    return;
  }
  bool ordinary = exit_code_ == 0 || exit_code_ == 2 || exit_code_ == 3;
  if (ordinary && (!input_.configuration_complete() || program_.configuration.unclosed_at_end)) {
    ReportConfigurationError();
    input_.DisposeReaders();
    console.ErrorLine("");
    DiscardCompiledConfiguration(program_);
    if (program_.configuration.compiling) {
      console.ErrorLine("Error in Config - Compiled Config Deleted");
      exit_code_ = 2;
    } else {
      console.ErrorLine("Error in Compiled Config - Deleted");
      exit_code_ = 3;
    }
    return;
  }
  if (ordinary && services_.run_failed()) {
    services_.ReportError(kRunError, "");
    exit_code_ = 6;
    return;
  }
  console.EmptyLine();
}

void Frame::ReportConfigurationError() {
  const std::string& reason = program_.configuration.stop_reason;
  if (input_.file_reader_current()) {
    services_.ReportError(
        kConfigurationError,
        input_.file_name() + "(" + std::to_string(input_.line_number()) + ")" + " : ");
    if (program_.configuration.compiling)
      services_.ReportError(kConfigurationError, " -> " + input_.current_line());
  } else if (program_.configuration.unclosed_at_end) {
    // Everything was read, but a statement was never closed: name where
    // the source ended, as for any other configuration error.
    services_.ReportError(
        kConfigurationError,
        input_.ended_file() + "(" + std::to_string(input_.ended_line()) + ")" + " : ");
  } else {
    return;
  }
  if (!reason.empty()) {
    services_.console().ErrorLine("Reason : " + reason);
    services_.WriteLog("Reason : " + reason, '!');
  }
}

void Frame::RunStatistics() {
  LocalTime end = env_.Now();
  long long elapsed = Hundredths(end) - Hundredths(start_);
  if (end.hour < start_.hour) elapsed += 24LL * 60 * 60 * 100;
  std::string seconds =
      std::to_string(elapsed / 100) + "." + TwoDigits(static_cast<int>(elapsed % 100));
  Console& console = services_.console();
  console.EmptyLine();
  console.Line("Pelmar running for " + seconds + " Seconds");
  console.EmptyLine();
  services_.WriteLog("Runtime : " + seconds + " Seconds" + " -  Messages  Read : " +
                         std::to_string(program_.messages().messages_read) +
                         "  Written : " + std::to_string(program_.messages().messages_written),
                     '=');
  services_.log().WriteEndLine();
  services_.log().CloseLog();
  console.SeparatorLine();
}

}  // namespace

int RunPelmar(Env& env, const std::vector<std::string>& arguments) {
  return RunPelmar(env, arguments, AllStatements());
}

int RunPelmar(Env& env, const std::vector<std::string>& arguments,
              const StatementConstructors& statements) {
  // Whether the run is a dry run decides the environment it works on.
  const CommandLine line = ParseCommandLine(arguments);
  if (line.dry_run && !line.help && !line.gnu_help && !line.version) {
    DryRun dry_run(env, line.dry_run_log, line.explain);
    Frame frame(dry_run.env(), statements, &dry_run, line.explain);
    return frame.Run(arguments);
  }
  Frame frame(env, statements, nullptr, line.explain);
  return frame.Run(arguments);
}

}  // namespace pelmar
