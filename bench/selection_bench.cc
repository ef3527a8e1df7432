// A rule set of 1,000 selections (address, name and attribute lists, groups,
// inline data, "&" and "!" markers) over 10,000 netmails:
//  - ScanWithSelections: a whole in-process run that scans a *.MSG area of
//    10,000 files and asks every selection for every message, against
//    ScanWithoutSelections, the same run without rules;
//  - ConditionsInMemory: the 1,000 conditions alone over 10,000 message
//    records in memory (10 million condition evaluations per iteration).
// No rule matches and every message already carries this system's Via line,
// so nothing is written back: the difference is the cost of selecting.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/coding.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/factory.h"
#include "engine/program.h"
#include "engine/selection.h"
#include "frame/prepare.h"
#include "frame/run.h"
#include "frame/statement_table.h"
#include "message/message.h"
#include "services/services.h"
#include "tests/support/fault_env.h"

namespace pelmar {
namespace {

constexpr int kMessages = 10000;
constexpr int kSelections = 1000;

// Cuts the text to width - 1 bytes and pads with NULs, so the field is exactly width bytes long
// and still ends in a NUL; width must be at least 1. "John Doe" in 36 bytes is 8 characters and 28
// NULs.
std::string Field(std::string_view text, size_t width) {
  std::string f(text.substr(0, width - 1));
  f.resize(width, '\0');
  return f;
}

// The 190-byte *.MSG header and the text of netmail n.
std::string MsgFile(int n) {
  // The four text fields take 36 + 36 + 72 + 20 = 164 bytes, and the nine 16-bit and two 32-bit
  // numbers below add 26, which makes 190. The order of the calls is the layout. The date has 19
  // characters, the most its field can hold.
  std::string h = Field("John Doe", 36) + Field("Jane Roe " + std::to_string(n), 36) +
                  Field("Subject " + std::to_string(n), 72) + Field("01 Jan 24  12:00:00", 20);
  PutU16Le(&h, 0);                                        // times read
  // Message 1234 goes to node 234 and comes from node 35. ConditionsInMemory repeats these
  // formulas, so change both together.
  PutU16Le(&h, static_cast<std::uint16_t>(n % 1000));     // destination node
  PutU16Le(&h, static_cast<std::uint16_t>(1 + n % 100));  // origin node
  PutU16Le(&h, 0);                                        // cost
  PutU16Le(&h, 240);                                      // origin net
  PutU16Le(&h, 999);                                      // destination net
  PutU32Le(&h, 0);
  PutU32Le(&h, 0);
  PutU16Le(&h, 0);  // reply to
  PutU16Le(&h, 1);  // attributes: private
  PutU16Le(&h, 0);  // next reply
  // The header gets only net and node numbers, so INTL carries zone 2 for both ends and TOPT the
  // destination point. Point 0 gets no line: message 1234 has TOPT 1, message 1233 none.
  std::string text =
      "\x01INTL 2:999/" + std::to_string(n % 1000) + " 2:240/" + std::to_string(1 + n % 100) + "\r";
  if (n % 3 != 0) text += "\x01TOPT " + std::to_string(n % 3) + "\r";
  text += "Hello, this is message " + std::to_string(n) + ".\r\r--- \r";
  // The address must stay the MAINADDRESS that Tree writes, or the line is no longer this system's
  // own.
  text += "\x01Via 2:240/12 @20240101.120000.00.UTC Pelmar 1.3/G5\r";
  return h + text + std::string(1, '\0');
}

// Lists and selections of several kinds; none matches these netmails.
std::string Rules(int count) {
  std::string lists = "DATA ATTRIBUTE CRASHED\nCRASH !HOLD\n#END# DATA\n";
  std::string rules;
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    std::string body = "LOGSTRING rule " + n + " %SUBJECT%\n";
    // Each pass adds exactly one selection, so 1,000 passes give 200 of each of the five kinds,
    // the total that ConditionsInMemory checks. A count of 0 leaves the SCAN block empty.
    switch (i % 5) {
      case 0:
        rules += "SELECTTO @ADDRESS 3:" + n + "/*\n" + body + "#END# SELECTTO\n";
        break;
      case 1:
        // None of the three patterns covers 2:999 or 2:240, the only nets these messages use.
        lists += "DATA ADDRESS L" + n + "\n1:" + n + "/*\n2:998/*.*\n4:*/*\n#END# DATA\n";
        rules += "SELECT L" + n + "\n" + body + "#END# SELECT\n";
        break;
      case 2:
        lists += "DATA NAME N" + n + "\n*Smith " + n + "*\n#END# DATA\n";
        rules += "SELECTFROM N" + n + "\n" + body + "#END# SELECTFROM\n";
        break;
      case 3:
        // The group reuses the lists of the two passes before it: G3 refers to L1 and N2.
        // Reordering the cases would make it name lists that do not exist.
        lists += "ORGROUP G" + n + "\nREFERDATA L" + std::to_string(i - 2) + "\nREFERDATA N" +
                 std::to_string(i - 1) + "\n#END# ORGROUP\n";
        rules += "SELECTTO G" + n + " &!CRASHED\n" + body + "#END# SELECTTO\n";
        break;
      default:
        rules += "SELECT CRASHED @NAME J?hn Doe " + n + "\n" + body + "#END# SELECT\n";
        break;
    }
  }
  return lists + "BLOCK\nSCAN NETMAIL\n" + rules + "#END# SCAN\n#END# BLOCK\n";
}

// Owns a directory with the message files and pelmar.cfg, and deletes it when destroyed. The path
// depends only on the process id and the selection count, so two trees with the same count must
// not be alive together in one process: the first to go would delete the files of both.
class Tree {
 public:
  explicit Tree(int selections) {
    path_ = std::filesystem::temp_directory_path() /
            ("pelmar-bench-" + std::to_string(::getpid()) + "-" + std::to_string(selections));
    std::filesystem::create_directories(path_ / "netmail");
    for (int n = 1; n <= kMessages; ++n) {
      std::ofstream out(path_ / "netmail" / (std::to_string(n) + ".msg"), std::ios::binary);
      out << MsgFile(n);
    }
    std::ofstream cfg(path_ / "pelmar.cfg", std::ios::binary);
    cfg << "MAINADDRESS 2:240/12\nFIDOAREA " << (path_ / "netmail").string() << " NETMAIL\n"
        << Rules(selections);
  }
  ~Tree() { std::filesystem::remove_all(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The files are made once, outside the timed loop, and each iteration scans them again. The work
// stays equal only while no rule matches and nothing is written back.
void Scan(benchmark::State& state, int selections) {
  Tree tree(selections);
  FaultEnv env(PosixEnv());
  env.CaptureConsole(false, false);
  env.SetVariable("PELMAR", tree.path());
  for (auto _ : state) {
    env.ClearConsole();
    int code = RunPelmar(env, {});
    if (code != 0) state.SkipWithError(("exit code " + std::to_string(code)).c_str());
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void ScanWithoutSelections(benchmark::State& state) { Scan(state, 0); }
void ScanWithSelections(benchmark::State& state) { Scan(state, kSelections); }
BENCHMARK(ScanWithoutSelections)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ScanWithSelections)->Unit(benchmark::kMillisecond)->Iterations(3);

// Walks the command tree depth first, a parent before its children, so nested selections are found
// too. The pointers are borrowed and last only as long as the tree.
void CollectSelections(Command& c, std::vector<Selection*>* out) {
  if (auto* s = dynamic_cast<Selection*>(&c)) out->push_back(s);
  for (auto& child : c.children()) CollectSelections(*child, out);
}

// Reads the rules from a configuration file as the scans do, but builds the messages directly, so
// the loop reads no message files. SkipWithError before the loop only marks the run as failed: the
// loop is passed over and the release calls at the end still run.
void ConditionsInMemory(benchmark::State& state) {
  Tree tree(kSelections);
  FaultEnv env(PosixEnv());
  env.CaptureConsole(false, false);
  Services services(env);
  ConfigInput input(services);
  Program program(services, input, AllStatements());
  program.paths.home = tree.path() + "/";
  if (PrepareConfiguration(program) != 0) state.SkipWithError("no configuration");
  std::unique_ptr<Command> root = BuildRootBlock(program);
  std::vector<Selection*> selections;
  if (root) CollectSelections(*root, &selections);
  // A rule lost while building would make the loop do less work and look faster. A null root is
  // caught here too, by its empty list.
  if (selections.size() != kSelections) state.SkipWithError("not every selection was built");

  std::vector<std::unique_ptr<Message>> messages;
  for (int n = 1; n <= kMessages; ++n) {
    auto m = std::make_unique<Message>(program.messages());
    m->from = {2, 240, static_cast<std::uint16_t>(1 + n % 100), 0};
    m->to = {2, 999, static_cast<std::uint16_t>(n % 1000), static_cast<std::uint16_t>(n % 3)};
    m->route_to = m->to;
    m->from_name = "John Doe";
    m->to_name = "Jane Roe " + std::to_string(n);
    m->subject = "Subject " + std::to_string(n);
    m->flags |= Bit(Flag::kPrivate);
    messages.push_back(std::move(m));
  }
  for (auto _ : state) {
    int held = 0;
    for (auto& m : messages)
      for (Selection* s : selections) held += s->Condition(*m) ? 1 : 0;
    benchmark::DoNotOptimize(held);
  }
  // One item is one condition asked of one message, so 3 iterations count 30,000,000.
  state.SetItemsProcessed(state.iterations() * kMessages * kSelections);
  if (root) root->Done();
  program.ReleaseRunTimeObjects();
}
BENCHMARK(ConditionsInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace pelmar
