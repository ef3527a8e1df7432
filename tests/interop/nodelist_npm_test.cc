// A second opinion on nodelist lookups: the npm package "nodelist" (a
// FidoNet nodelist reader written independently, for Node.js) answers the
// line of an address in the same full-size generated nodelist that pelmar
// compiles, for a few thousand addresses listed and not listed. Its line
// must be pelmar's EntryLine, and it finds a line exactly where pelmar's
// IsListed says the node is listed.
//
// The package is installed into the test's scratch directory with npm. The
// test skips visibly where node, npm or the package cannot be had, and
// fails instead under PELMAR_CI=1.
//
// One known difference is left out: the package looks nets up among the
// Region and Host lines only, so it cannot find the nodes listed directly
// under a Zone line (the zone's own net, 2:2/n), which pelmar finds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "nodelist/nodelist.h"
#include "services/services.h"
#include "tests/support/fault_env.h"
#include "tests/support/nodelist_text.h"
#include "tests/support/peers.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

constexpr char kPackage[] = "nodelist@2.0.1";

// Reads addresses ("z:n/f", one a line) and prints the package's line for
// each, or "-" when it has none.
constexpr char kScript[] = R"(
const fs = require('fs');
const reader = require('nodelist')(process.argv[2]);
const out = [];
for (const a of fs.readFileSync(process.argv[3], 'utf8').split('\n')) {
  if (a.length === 0) continue;
  const line = reader.getLineForAddr(a);
  out.push(line === null ? '-' : line);
}
process.stdout.write(out.join('\n') + '\n');
)";

std::vector<std::string> NpmEnvironment() {
  std::vector<std::string> env = BaseEnvironment();
  for (const char* name : {"HOME", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "no_proxy", "NO_PROXY", "npm_config_registry", "npm_config_cache"})
    if (const char* v = getenv(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

// Why the package cannot be used here ("" when it is installed in `dir`).
std::string InstallPackage(const std::string& dir) {
  if (!PeerMissing("node").empty() || !PeerMissing("npm").empty())
    return "node or npm is not installed (apt-get install nodejs npm)";
  ProcessOptions o;
  o.program = "npm";
  o.args = {"install", "--prefer-offline", "--no-audit", "--no-fund", "--silent", kPackage};
  o.cwd = dir;
  o.env = NpmEnvironment();
  o.timeout = std::chrono::milliseconds(120000);
  ProcessResult r = RunProcess(o);
  if (r.exit_code != 0)
    return std::string("npm could not install ") + kPackage + ": " + r.console();
  return "";
}

TEST(NodelistNpm, LinesAndListingAgreeOnAFullSizeNodelist) {
  ScratchDir w;
  const std::string missing = InstallPackage(w.path());
  if (!missing.empty()) {
    if (InCi()) FAIL() << missing << " (PELMAR_CI=1: the second opinion must run)";
    GTEST_SKIP() << missing << ": second-opinion test skipped";
  }
  GeneratedNodelist g = GenerateNodelist(FullSizeShape());
  w.Write("NODELIST.061", g.text);

  // About 2,000 listed addresses spread over the list, and as many that are
  // not: the gaps between node numbers, nets and zones that do not exist.
  std::vector<FidoAddress> asked;
  std::set<std::tuple<int, int, int>> listed;
  for (const ListedNode& n : g.nodes)
    listed.insert({n.address.zone, n.address.net, n.address.node});
  for (size_t i = 0; i < g.nodes.size(); i += 13) {
    const FidoAddress& a = g.nodes[i].address;
    if (a.net == a.zone && a.node != 0) continue;  // the known difference
    asked.push_back(a);
    FidoAddress next = {a.zone, a.net, static_cast<std::uint16_t>(a.node + 1), 0};
    if (listed.count({next.zone, next.net, next.node}) == 0) asked.push_back(next);
    if (i % 91 == 0) asked.push_back({a.zone, static_cast<std::uint16_t>(a.net + 50), 1, 0});
    if (i % 377 == 0) asked.push_back({static_cast<std::uint16_t>(a.zone + 10), a.net, a.node, 0});
  }
  std::string addresses;
  for (const FidoAddress& a : asked)
    addresses +=
        std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "\n";
  w.Write("addresses.txt", addresses);
  w.Write("lookup.js", kScript);

  ProcessOptions o;
  o.program = "node";
  o.args = {w.Path("lookup.js"), w.Path("NODELIST.061"), w.Path("addresses.txt")};
  o.cwd = w.path();
  o.env = NpmEnvironment();
  o.timeout = std::chrono::milliseconds(240000);
  ProcessResult r = RunProcess(o);
  ASSERT_EQ(r.exit_code, 0) << r.console();
  std::vector<std::string> theirs;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) theirs.push_back(line);
  ASSERT_EQ(theirs.size(), asked.size());

  FaultEnv env(PosixEnv());
  env.CaptureConsole(false, true);
  Services services(env);
  NodelistDefinition d;
  d.index_code = "NPM";
  d.failure_mode = FailureMode::kIgnore;
  d.compile_allowed = true;
  d.directory = w.path() + "/";
  d.file_names = {"NODELIST.#"};
  Nodelist nodelist(services, d);
  ASSERT_TRUE(nodelist.Prepare(false)) << env.console_text();
  int found = 0;
  for (size_t i = 0; i < asked.size(); ++i) {
    const FidoAddress& a = asked[i];
    SCOPED_TRACE(std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" +
                 std::to_string(a.node));
    std::string ours;
    const bool has_line = nodelist.EntryLine(a.zone, a.net, a.node, &ours);
    EXPECT_EQ(has_line ? ours : "-", theirs[i]);
    EXPECT_EQ(nodelist.IsListed(a, false), theirs[i] != "-");
    found += has_line;
  }
  EXPECT_GT(found, 1500);
  EXPECT_GT(static_cast<int>(asked.size()) - found, 1500);
}

}  // namespace
}  // namespace pelmar::testing
