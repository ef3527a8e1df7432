// An empty fixture tree run in-process with the test doubles of
// test_statements.h: the configuration's first lines (log file and main
// address) are written for the test, and FaultEnv can fail or time anything.
//
//   MailTree t;
//   t.Config("FIDOAREA " + t.Path("netmail") + " NETMAIL\n...");
//   t.WriteMsg("netmail/1.msg", Netmail().Subject("x"));
//   ProcessResult r = t.Run();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/fixture_tree.h"

namespace pelmar::testing {

// The fixed clock a MailTree starts with (2024-06-01 12:00:00 UTC); sleeps
// move it on instead of waiting.
inline constexpr std::int64_t kMailTreeClock = 1717243200;

class MailTree : public FixtureTree {
 public:
  MailTree();
  // pelmar.cfg: LOGFILE <tree>/pelmar.log, MAINADDRESS 2:240/12, then `body`.
  void Config(std::string_view body) const;
  // A FIDOAREA line for a directory of the tree (made when missing).
  std::string FidoArea(std::string_view dir, std::string_view name) const;
  // Runs in-process on `env` with the test doubles.
  ProcessResult Run(const std::vector<std::string>& args = {});
  // The texts of the log lines "probe <word> ..." in order, without "probe ".
  std::vector<std::string> Probes() const;

  FaultEnv env;
  bool terminal = false;  // the console of the runs is a terminal
};

}  // namespace pelmar::testing
