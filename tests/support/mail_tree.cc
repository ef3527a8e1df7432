/*
 * Prepares a fixture tree, runs the program in-process against it and collects the results from
 * the captured console and the log.
 */
#include "tests/support/mail_tree.h"

#include <chrono>

#include "frame/run.h"
#include "platform/env.h"
#include "tests/support/test_statements.h"

namespace pelmar::testing {

// Run does not set the clock again, so a second run goes on from the time the first one left.
MailTree::MailTree() : env(PosixEnv()) { env.SetClock(kMailTreeClock); }

void MailTree::Config(std::string_view body) const {
  Write("pelmar.cfg",
        "LOGFILE " + Path("pelmar.log") + "\nMAINADDRESS 2:240/12\n" + std::string(body));
}

std::string MailTree::FidoArea(std::string_view dir, std::string_view name) const {
  MakeDir(dir);
  return "FIDOAREA " + Path(dir) + " " + std::string(name) + "\n";
}

ProcessResult MailTree::Run(const std::vector<std::string>& args) {
  env.CaptureConsole(terminal, false);
  // Earlier output is dropped, so each result holds only its own run's text.
  env.ClearConsole();
  env.SetVariable("PELMAR", root());
  env.SetVariable("TZ", "UTC0");
  ProcessResult r;
  // No process is launched, so the flag is set by hand.
  r.started = true;
  r.exit_code = RunPelmar(env, args, StatementsWithTestDoubles());
  r.out = env.stdout_text();
  r.err = env.stderr_text();
  return r;
}

std::vector<std::string> MailTree::Probes() const {
  std::vector<std::string> probes;
  for (const std::string& text : LogLinesWithLevel('~'))
    if (text.starts_with("probe ")) probes.push_back(text.substr(6));
  return probes;
}

}  // namespace pelmar::testing
