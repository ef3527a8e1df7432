// --dry-run: the whole run executed for real against an overlay of the file
// system (platform/overlay_env.h), so that nothing on disk changes (the log
// and the compiled configuration included), and at its end the report of
// what the run would have changed: files created, changed (with their size
// before and after), renamed and deleted, grouped by the area whose
// directory or file holds them, in the order of the configuration and then
// of message number and name; a message file is one line with its number,
// from, to and subject. Then the programs that were not started (with the
// errorlevel assumed: 0), the decisions that asked the clock, the locks
// another program held, and a summary. Where programs or the clock were
// involved, the report says that a real run may do otherwise. With
// --explain=json every part is a JSON line.
//
// The log's lines go to the file --dry-run=FILE names (made anew: the one
// file a dry run writes, at the user's asking) or to the console.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "frame/explain.h"
#include "platform/overlay_env.h"

namespace pelmar {

class Command;
class File;
class Secrets;

class DryRun {
 public:
  // Over the real environment `real`; `log_file` "": the log to the console
  // (standard output, standard error with JSON lines).
  DryRun(Env& real, const std::string& log_file, ExplainMode mode);
  ~DryRun();
  DryRun(const DryRun&) = delete;
  DryRun& operator=(const DryRun&) = delete;

  // The environment the run works on.
  Env& env() { return overlay_; }
  const OverlayEnv& overlay() const { return overlay_; }
  // Where the run's log lines go.
  File* log_sink() { return log_.get(); }

  // The report on standard output: the areas are those of the tree under
  // `root` (null: none was built), every text goes through `secrets`;
  // `log_name` is the log file the run would have written ("" for none).
  void Report(Command* root, const Secrets& secrets, const ExplainTrail& trail, int exit_code,
              std::string_view log_name);

 private:
  Env& real_;
  OverlayEnv overlay_;
  ExplainMode mode_;
  std::unique_ptr<File> log_;
};

}  // namespace pelmar
