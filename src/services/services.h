// The run's services: console, log file, error reporting and the file
// operations with sharing, wait-and-retry and temporary names. One Services
// object exists per run (the frame makes it over the run's Env); every layer
// above reaches the operating system only through it.
//
// Operations answer true or false; a failure is reported once, by the
// operation that met it (ReportError / ShowError), never by its caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "services/console.h"
#include "services/errors.h"
#include "services/file_services.h"
#include "services/log.h"
#include "services/secrets.h"

namespace pelmar {

class Services {
 public:
  explicit Services(Env& env);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  Env& env() { return env_; }
  Console& console() { return console_; }
  Log& log() { return log_; }
  FileServices& files() { return files_; }
  // The passwords the log and the error reports never show in the clear.
  Secrets& secrets() { return secrets_; }
  const Secrets& secrets() const { return secrets_; }

  // Sets the run failed flag, then does what ShowError does.
  void ReportError(int code, std::string_view detail);
  // Console (standard error): a line break, the error text and the detail,
  // a line break; log: the same text with level '!'.
  void ShowError(int code, std::string_view detail);
  // The log line with its level character (nothing while no log is open).
  void WriteLog(std::string_view text, char level) { log_.WriteLog(text, level); }

  // The run failed flag: false at start, only ever goes to true.
  bool run_failed() const { return run_failed_; }

  // While the blocks check the command line's invocations, ReportError
  // records an error of the command line instead of a failed run: the
  // configuration is still read to its end (and its compiled files kept),
  // and the run ends with the command line's exit code, executing nothing.
  void set_command_line_errors(bool on) { command_line_errors_ = on; }
  bool command_line_failed() const { return command_line_failed_; }

 private:
  Env& env_;
  Console console_;
  Log log_;
  FileServices files_;
  Secrets secrets_;
  bool run_failed_ = false;
  bool command_line_errors_ = false;
  bool command_line_failed_ = false;
};

}  // namespace pelmar
