// Scenario harness: a fixture tree copied from tests/scenarios/<name>/ into a
// fresh scratch directory, the real pelmar binary run on it, and readers for
// what the run left: the log by level character, *.MSG files and packets
// decoded by the test-side readers, and compact text dumps of directories.
//
//   class MoveTest : public Scenario {};
//   TEST_F(MoveTest, MovedNetmailLeavesTheSource) {
//     Tree t = Given("move_netmail");  // tests/scenarios/move_netmail/
//     t.WriteMsg("NETMAIL/1.MSG", Netmail().From("2:240/12.5").To("2:240/56"));
//     ProcessResult r = t.RunBinary({"/Cpelmar.cfg"});
//     ASSERT_EQ(r.exit_code, 0) << r.console();
//     EXPECT_FALSE(t.Exists("NETMAIL/1.MSG"));
//     EXPECT_EQ(t.LogLinesWithLevel('&').size(), 1u);
//   }
//
// Relative names resolve without regard to letter case ("NETMAIL/1.MSG" finds
// netmail/1.msg), as the program resolves them; ExistsExactly and Names show
// the case a file really has.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/fido_msg.h"
#include "tests/support/packet.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {

struct RunOptions {
  std::vector<std::string> args;
  std::string cwd;  // relative to the tree; "" = its root
  // Changes to the default environment (PATH, LANG=C, TZ=UTC0, PELMAR = the
  // tree); nullopt removes a variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::chrono::milliseconds timeout{60000};
  std::optional<std::chrono::microseconds> kill_after;  // SIGKILL after this delay
  // SIGKILL once a file of this name exists: a tree path in any letter case,
  // its last part may hold "*" and "?" ("NETMAIL/PLMKTMP.*").
  std::string kill_when_exists;
  int kill_signal = 9;  // what kill_after and kill_when_exists send
  std::string program;  // "" = the pelmar binary of this build
  // A dry run first, checked against this run (dry_run_check.h); never for
  // a run that is killed or another program (unless that program starts
  // the binary, named in `args`: the dry run's options go after it).
  bool check_dry_run = true;
};

// One line of the program's log: its level character and the text after the
// time stamp of either layout (FRONTDOOR "L HH:MM:SS  text", BINKLEY
// "L DD Mon HH:MM:SS PLMK text"); begin lines keep their whole line as text.
struct LogEntry {
  char level = 0;
  std::string text;
  std::string line;
};

// A message found in a directory after a run, for the crash checks: where it
// is, whether its file or packet is whole, and what it holds.
struct FoundMessage {
  std::string where;      // "netmail/3.msg" or "outpkt/0a1b2c3d.pkt#2"
  bool complete = false;  // *.MSG: header and NUL after the text; packet: end mark
  std::string from_name, to_name, subject;
  MessageText text;
};

class FixtureTree {
 public:
  // An empty tree, or a copy of tests/scenarios/<fixture>/ (a missing folder
  // fails the test).
  explicit FixtureTree(std::string_view fixture = "");
  FixtureTree(FixtureTree&&) noexcept = default;
  FixtureTree& operator=(FixtureTree&&) noexcept = default;

  // The tree's directory, without a trailing slash.
  const std::string& root() const { return dir_->path(); }
  // Absolute path of a tree-relative name, resolved in any letter case.
  std::string Path(std::string_view relative) const;

  // Files. Write makes missing directories; Read gives "" for a missing file.
  void Write(std::string_view relative, std::string_view bytes) const;
  // Writes under exactly this name, beside a file of another letter case.
  void WriteExactly(std::string_view relative, std::string_view bytes) const;
  std::string Read(std::string_view relative) const;
  bool Exists(std::string_view relative) const;         // in any letter case
  bool ExistsExactly(std::string_view relative) const;  // exactly as written
  bool Remove(std::string_view relative) const;
  void MakeDir(std::string_view relative) const;
  // Names in a directory as stored, in byte order.
  std::vector<std::string> Names(std::string_view dir = "") const;
  // The file's modification time, seconds since 1970; read-only on or off.
  void SetTime(std::string_view relative, std::int64_t seconds) const;
  void SetReadOnly(std::string_view relative, bool read_only) const;
  bool IsReadOnly(std::string_view relative) const;

  // Mail formats.
  void WriteMsg(std::string_view relative, const Netmail& m) const;
  std::optional<MsgFile> ReadMsg(std::string_view relative) const;
  // Every N.MSG (any case) of a directory, by number.
  std::map<std::uint32_t, MsgFile> ReadMsgs(std::string_view dir) const;
  void WritePacket(std::string_view relative, const Packet& p) const;
  PacketDump ReadPacket(std::string_view relative) const;
  // "OUTPKT/*.PKT": every matching file of the directory, in name order.
  std::vector<PacketDump> ReadPackets(std::string_view pattern) const;
  void WriteLastread(std::string_view relative, const std::vector<std::uint16_t>& e) const;
  std::vector<std::uint16_t> ReadLastread(std::string_view relative) const;
  // Every message of the N.MSG files and *.PKT packets of the directories.
  std::vector<FoundMessage> FindMessages(const std::vector<std::string>& dirs) const;

  // Runs the binary on the tree (working directory: its root). Each run of
  // the binary is checked against a dry run made just before it
  // (dry_run_check.h), unless the run is killed, runs another program than
  // the binary, asks for a dry run itself, or the tree has the check off.
  ProcessResult RunBinary(const std::vector<std::string>& args) const;
  ProcessResult Run(const RunOptions& options) const;
  // Runs the program in this process on `env` (a FaultEnv over PosixEnv for
  // the fault loops), with PELMAR set to the tree and TZ=UTC0; the console
  // is captured plain (no terminal, no UTF-8) into `out`.
  ProcessResult RunInProcess(FaultEnv& env, const std::vector<std::string>& args) const;

  // Off for a tree that other runs or writers change while a run works on
  // it: the dry run's tree would not stay as it was.
  void SetDryRunCheck(bool on) { check_dry_run_ = on; }

  // The log file the readers below use ("pelmar.log" unless set).
  void SetLogFile(std::string_view relative) { log_file_ = std::string(relative); }
  std::vector<LogEntry> Log() const;
  // Texts (after the time stamp) of the log lines with this level character.
  std::vector<std::string> LogLinesWithLevel(char level) const;

  // One line per entry below `dir`, sorted: "sub/" for a directory, "name
  // size crc32" for a file ("name size" without content), " ro" when read-only.
  // Two dumps compare as strings; a failing EXPECT_EQ shows the difference.
  std::string Dump(std::string_view dir = "", bool with_content = true) const;

 private:
  ProcessResult RunOnce(const RunOptions& options, const std::vector<std::string>& leading) const;

  std::unique_ptr<ScratchDir> dir_;
  std::string log_file_ = "pelmar.log";
  bool check_dry_run_ = true;
};

using Tree = FixtureTree;

// Base for scenario tests: TEST_F(SomeScenario, ...) { Tree t = Given("x"); }
class Scenario : public ::testing::Test {
 protected:
  static FixtureTree Given(std::string_view fixture) { return FixtureTree(fixture); }
};

// How many complete messages carry each MSGID value ("" for none).
std::map<std::string, int> CountByMsgId(const std::vector<FoundMessage>& found);

}  // namespace pelmar::testing
