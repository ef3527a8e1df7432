// Every statement kind replays from the compiled configuration to the tree
// it was compiled to. Each fixture in tests/frame/replay/ is built twice in a
// scratch tree, first from the source (which writes the compiled files), then
// from the compiled files, and the dumps of both trees must be equal; every
// statement of the statement table must appear in some fixture.
//
// Fixture files: the configuration source; a line ";--- NAME" starts another
// file of the tree (an included file), a line ";@ TEXT" adds a block
// invocation of the command line. %TREE% is the scratch tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "areas/outbound/bink_semaphor.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/command.h"
#include "engine/factory.h"
#include "engine/program.h"
#include "frame/prepare.h"
#include "frame/statement_table.h"
#include "nodelist/nodelist_entry.h"
#include "services/services.h"
#include "tests/support/fault_env.h"
#include "tests/support/in_process.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

struct Fixture {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // [0] is the source
  std::vector<std::string> invocations;
};

Fixture LoadFixture(const std::filesystem::path& path) {
  Fixture f;
  f.name = path.filename().string();
  f.files.emplace_back("pelmar.cfg", "");
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(";--- ", 0) == 0) {
      f.files.emplace_back(line.substr(5), "");
      continue;
    }
    if (line.rfind(";@ ", 0) == 0) f.invocations.push_back(line.substr(3));
    f.files.back().second += line + "\n";
  }
  return f;
}

struct Built {
  int prepared = -1;
  bool complete = false;
  bool failed = false;
  std::string dump;
  std::string console;
};

// One run's building of the tree, as the frame does it.
Built Build(FaultEnv& env, const ScratchDir& tree, const Fixture& fixture) {
  env.ClearConsole();
  Built b;
  {
    Services services(env);
    ConfigInput input(services);
    Program program(services, input, AllStatements());
    NodelistEntryReader nodelist_entries;  // wired as the frame wires it
    for (std::uint16_t kind : {kCodeNodelist, kCodeNodelist4D, kCodeVersion7})
      program.AddEntryReader(kind, &nodelist_entries);
    BinkSemaphorReader bink_semaphores;
    program.AddEntryReader(kCodeBinkSemaphor, &bink_semaphores);
    program.paths.home = tree.path() + "/";
    for (const std::string& text : fixture.invocations)
      program.invocations.push_back({text, false});
    b.prepared = PrepareConfiguration(program);
    std::unique_ptr<Command> root = BuildRootBlock(program);
    b.complete = input.configuration_complete();
    b.failed = services.run_failed();
    if (root) {
      b.dump = DumpTree(*root);
      root->Done();
    }
    for (const BlockInvocation& invocation : program.invocations)
      b.dump += "invocation '" + invocation.text + "'" + (invocation.found ? " found\n" : "\n");
  }
  b.console = env.console_text();
  return b;
}

// The statement codes of a dump (the first number of each line).
std::set<int> CodesOf(const std::string& dump) {
  std::set<int> codes;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int code = 0;
    if (words >> code) codes.insert(code);
  }
  return codes;
}

TEST(Replay, EveryFixtureReplaysToTheTreeItWasCompiledTo) {
  std::filesystem::path dir = std::filesystem::path(PELMAR_SOURCE_DIR) / "tests/frame/replay";
  std::set<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".cfg") paths.insert(entry.path());
  ASSERT_FALSE(paths.empty());

  std::set<int> covered;
  for (const auto& path : paths) {
    Fixture fixture = LoadFixture(path);
    SCOPED_TRACE(fixture.name);
    ScratchDir tree;
    for (const auto& [name, text] : fixture.files) tree.Write(name, text);
    FaultEnv env(PosixEnv());
    env.CaptureConsole();
    env.SetVariable("TREE", tree.path());
    env.SetVariable("HOME", "/home/sysop");

    Built compiled = Build(env, tree, fixture);
    ASSERT_EQ(compiled.prepared, 0) << compiled.console;
    EXPECT_TRUE(Contains(compiled.console, "Compiling Configuration"));
    EXPECT_TRUE(compiled.complete) << compiled.console;
    EXPECT_FALSE(compiled.failed) << compiled.console;
    ASSERT_TRUE(tree.Exists("pelmar.ctx") && tree.Exists("pelmar.cti"));

    Built replayed = Build(env, tree, fixture);
    ASSERT_EQ(replayed.prepared, 0) << replayed.console;
    EXPECT_TRUE(Contains(replayed.console, "Reading Compiled Configuration"));
    EXPECT_TRUE(replayed.complete) << replayed.console;
    EXPECT_FALSE(replayed.failed) << replayed.console;
    EXPECT_EQ(replayed.dump, compiled.dump);
    std::set<int> codes = CodesOf(compiled.dump);
    covered.insert(codes.begin(), codes.end());
    // A DATA list carries the code of its kind.
    for (int code : codes)
      if (DataKindCodes().Contains(static_cast<std::uint16_t>(code))) covered.insert(500);
  }
  for (const StatementRow& row : StatementRows())
    EXPECT_TRUE(covered.count(row.code) != 0)
        << KeywordOf(row.code) << " is in no fixture of tests/frame/replay/";
}

}  // namespace
}  // namespace pelmar::testing
