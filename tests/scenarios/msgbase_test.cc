// The real binary writing, rewriting and deleting messages in JAM, Squish,
// Hudson and Ezycom bases, killed (SIGKILL) at random moments: the base is
// never left with an index record that leads to a missing or partial
// message, nor with a frame chain that loops; every message is whole somewhere, in its old or its
// new form (both only while a deletion waits for its copy to be durable); a run afterwards reads
// the base and finishes the job; other readers read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/ezycom.h"
#include "tests/support/fault_env.h"
#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/hudson.h"
#include "tests/support/jam.h"
#include "tests/support/peers.h"
#include "tests/support/squish.h"

namespace pelmar::testing {
namespace {

constexpr int kMessages = 150;

enum class Work { kWrite, kRewrite, kDelete };

std::string Msgid(int n) { return "2:240/12.5 " + std::to_string(10000000 + n); }

Netmail Numbered(int n) {
  return Netmail()
      .From("2:240/12.5")
      .To("1:105/" + std::to_string(n % 500 + 1))
      .Subject("Message " + std::to_string(n))
      .MsgId(Msgid(n))
      .Line("Line one of " + std::to_string(n))
      .Line(std::string(static_cast<size_t>(n * 7 % 700), 'x'));
}

// The text a message's body holds, as the checks expect it.
std::string BodyOf(int n) {
  return "Line one of " + std::to_string(n) + "\r" +
         std::string(static_cast<size_t>(n * 7 % 700), 'x') + "\r";
}

struct Found {
  int copies = 0;
  bool whole = true;
};

class BaseKill : public Scenario, public ::testing::WithParamInterface<char> {
 protected:
  char type() const { return GetParam(); }

  std::string Areas(const Tree& t) const {
    // Hudson and Ezycom: board or area 1 of the directory.
    const std::string area = type() == 'H' || type() == 'E' ? " 1" : "";
    // Full paths: the in-process runs do not start in the tree.
    return "LOGFILE " + t.Path("pelmar.log") + "\nMAINADDRESS 2:240/12\nFIDOAREA " +
           t.Path("netmail") + " NETMAIL\nFIDOAREA " + t.Path("out") + " OUT\nMKAREA " +
           std::string(1, type()) + " " + t.Path("bases/netmail") + area + " BASE\n";
  }

  // A tree for the work: the messages as *.MSG files to be moved into the
  // base, or already in the base (written there by pelmar, with its Via line,
  // to be moved out; or by another program, without it, to be rewritten).
  Tree Prepare(Work work) {
    Tree t;
    t.MakeDir("netmail");
    t.MakeDir("out");
    t.MakeDir("bases");
    if (type() == 'E') t.MakeDir("bases/netmail/AREA1");
    if (work == Work::kRewrite) {
      // Each message in the form of the base's format: MSGID in a subfield
      // (JAM), the control information (Squish) or the text.
      std::vector<JamNew> jam;
      std::vector<SqNew> squish;
      std::vector<HudNew> hudson;
      std::vector<EzNew> ezycom;
      for (int n = 1; n <= messages_; ++n) {
        const std::string subject = "Message " + std::to_string(n);
        const FtnAddr from = FtnAddr::Of("2:240/12.5"), to = FtnAddr::Of("1:105/1");
        const std::string kludged = "\x01MSGID: " + Msgid(n) + "\r" + BodyOf(n);
        switch (type()) {
          case 'J':
            jam.push_back({});
            jam.back().subfields = {{kSfSenderName, "Other"}, {kSfReceiverName, "Sysop"},
                                    {kSfSubject, subject},    {kSfOAddress, from.Text()},
                                    {kSfDAddress, to.Text()}, {kSfMsgid, Msgid(n)}};
            jam.back().text = BodyOf(n);
            break;
          case 'S':
            squish.push_back({});
            squish.back().subject = subject;
            squish.back().orig = from;
            squish.back().dest = to;
            squish.back().control = "\x01MSGID: " + Msgid(n);
            squish.back().text = BodyOf(n);
            if (holes_ && n <= 4) squish.push_back(Hole(n));
            break;
          case 'H':
            hudson.push_back({});
            hudson.back().subject = subject;
            hudson.back().orig = from;
            hudson.back().dest = to;
            hudson.back().text = kludged;
            break;
          default:
            ezycom.push_back({});
            ezycom.back().subject = subject;
            ezycom.back().orig = from;
            ezycom.back().dest = to;
            ezycom.back().text = kludged;
        }
      }
      const std::string base = t.Path("bases/netmail");
      if (type() == 'J') WriteJam(base, jam);
      if (type() == 'S') WriteSquish(base, squish);
      if (type() == 'H') WriteHudson(base, hudson);
      if (type() == 'E') WriteEzycom(base, 1, ezycom);
    } else {
      if (holes_ && type() == 'S') {
        std::vector<SqNew> holes;
        for (int n = 1; n <= 4; ++n) holes.push_back(Hole(n));
        WriteSquish(t.Path("bases/netmail"), holes);
      }
      for (int n = 1; n <= messages_; ++n)
        t.WriteMsg("netmail/" + std::to_string(n) + ".msg", Numbered(n));
    }
    if (work == Work::kDelete) {
      t.Write("pelmar.cfg", Areas(t) + "SCAN NETMAIL\nMOVE BASE\n#END# SCAN\n");
      ProcessResult r = t.RunBinary({});
      EXPECT_EQ(r.exit_code, 0) << r.console();
    }
    std::string statements = work == Work::kWrite    ? "SCAN NETMAIL\nMOVE BASE\n#END# SCAN\n"
                             : work == Work::kDelete ? "SCAN BASE\nMOVE OUT\n#END# SCAN\n"
                                                     : "SCAN BASE\n#END# SCAN\n";
    t.Write("pelmar.cfg", Areas(t) + statements);
    return t;
  }

  // Every message, by its MSGID, wherever it is: *.MSG files and the base.
  std::map<std::string, Found> Census(const Tree& t, const std::string& when) {
    std::map<std::string, Found> found;
    for (const FoundMessage& f : t.FindMessages({"netmail", "out"})) {
      Found& e = found[f.text.Kludge("MSGID").value_or("none")];
      ++e.copies;
      e.whole = e.whole && f.complete;
    }
    auto take = [&](const std::string& msgid, const std::string& text, int n) {
      Found& e = found[msgid];
      ++e.copies;
      e.whole = e.whole && text.find(BodyOf(n)) != std::string::npos;
    };
    auto number_of = [](const std::string& msgid) {
      return std::atoi(msgid.substr(msgid.rfind(' ') + 1).c_str()) - 10000000;
    };
    // Kludges in the text, as Hudson and Ezycom keep them.
    auto take_text = [&](const std::string& text) {
      const std::string msgid = SplitText(text).Kludge("MSGID").value_or("none");
      take(msgid, text, number_of(msgid));
    };
    if (type() == 'J') {
      JamDump d = ReadJam(t.Path("bases/netmail"));
      EXPECT_TRUE(d.problems.empty()) << when << "\n" << d.Problems();
      for (const JamMsg* m : d.Live()) {
        std::string msgid = m->Subfield(kSfMsgid).value_or("none");
        take(msgid, m->text, number_of(msgid));
      }
    } else if (type() == 'H') {
      HudDump d = ReadHudson(t.Path("bases/netmail"));
      EXPECT_TRUE(d.problems.empty()) << when << "\n" << d.Problems();
      // A header marked deleted is a deleted message, its index record or not.
      for (const HudMsg* m : d.Live(1))
        if ((m->msg_attr & hudattr::kDeleted) == 0) take_text(m->text);
    } else if (type() == 'E') {
      EzDump d = ReadEzycom(t.Path("bases/netmail"), 1);
      EXPECT_TRUE(d.problems.empty()) << when << "\n" << d.Problems();
      for (const EzMsg* m : d.Live()) take_text(m->text);
    } else {
      SqDump d = ReadSquish(t.Path("bases/netmail"));
      EXPECT_TRUE(d.problems.empty()) << when << "\n" << d.Problems();
      for (const SqMsg& m : d.messages) {
        std::string msgid = "none";
        if (size_t at = m.control.find("\x01MSGID: "); at != std::string::npos) {
          msgid = m.control.substr(at + 8);
          msgid = msgid.substr(0, msgid.find('\x01'));
        }
        take(msgid, m.text, number_of(msgid));
      }
    }
    return found;
  }

  // Every message whole at least once; returns the copies beyond one.
  int Check(const Tree& t, const std::string& when) {
    std::map<std::string, Found> found = Census(t, when);
    int duplicates = 0;
    for (int n = 1; n <= messages_; ++n) {
      const Found& f = found[Msgid(n)];
      EXPECT_GE(f.copies, 1) << "message " << n << " lost " << when;
      EXPECT_TRUE(f.whole) << "message " << n << " broken " << when;
      duplicates += std::max(0, f.copies - 1);
    }
    EXPECT_EQ(found.count("none"), 0u) << when;
    return duplicates;
  }

  void Trials(Work work, const char* name) {
    std::mt19937 random(20240601 + static_cast<int>(work) * 7 + type());
    Tree timing = Prepare(work);
    ProcessResult full = timing.RunBinary({});
    ASSERT_EQ(full.exit_code, 0) << full.console();
    // Kills land within a whole run's time: that of the first, and then of
    // the shortest run that ended before its kill (the first run on a busy
    // machine can take several times as long as the rest).
    std::int64_t span = std::max<std::int64_t>(full.elapsed.count(), 2000);
    int kills = 0, duplicates = 0;
    // Until ten kills have happened (a loaded machine lets some runs finish
    // before their kill comes), at most 40 rounds.
    for (int round = 0; round < 40 && kills < 10 && !HasFailure(); ++round) {
      Tree t = Prepare(work);
      RunOptions o;
      o.kill_after =
          std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, span)(random));
      ProcessResult r = t.Run(o);
      const std::string when = std::string(name) + " round " + std::to_string(round);
      if (!r.killed) {
        EXPECT_EQ(r.exit_code, 0) << r.console();
        span = std::min(span, std::max<std::int64_t>(r.elapsed.count(), 2000));
        continue;
      }
      ++kills;
      Check(t, "after the kill in " + when);
      ProcessResult rest = t.RunBinary({});
      EXPECT_EQ(rest.exit_code, 0) << when << "\n" << rest.console() << t.Read("pelmar.log");
      duplicates += Check(t, "after the run to the end in " + when);
      EXPECT_FALSE(Contains(t.Read("pelmar.log"), "Message base damaged")) << when;
      if (work == Work::kWrite) {
        EXPECT_TRUE(t.Names("netmail").empty()) << when;
      }
      last_killed_ = std::move(t);
    }
    EXPECT_GE(kills, 8) << name;
    RecordProperty(std::string(name) + "_kills", kills);
    RecordProperty(std::string(name) + "_duplicates", duplicates);
  }

  static bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  // Free frames in a Squish base, in chain order of 590, 440, 790 and 690
  // bytes: the messages written take the first of them with one after it,
  // one in the middle, the last with one before it and the only one left.
  static SqNew Hole(int n) {
    SqNew hole;
    hole.text = std::string(std::vector<size_t>{350, 200, 550, 450}[n - 1], 'h');
    hole.freed = true;
    return hole;
  }

  // A run stopped before each of its writes in turn (in-process, the files
  // left as a kill leaves them), on a few messages and a Squish base with
  // free frames: the same checks as after a kill.
  void Stops(Work work, const char* name) {
    messages_ = 6;
    holes_ = true;
    int stops = 0;
    for (int n = 1; !HasFailure(); ++n) {
      Tree t = Prepare(work);
      const std::string when = std::string(name) + " stopped at write " + std::to_string(n);
      bool stopped = false;
      {
        FaultEnv env(PosixEnv());
        env.set_skip_sleep(true);
        env.StopAtWrite(n);
        (void)t.RunInProcess(env, {});
        stopped = env.stopped();
      }
      if (!stopped) break;
      ++stops;
      Check(t, "after the run " + when);
      FaultEnv env(PosixEnv());
      ProcessResult rest = t.RunInProcess(env, {});
      EXPECT_EQ(rest.exit_code, 0) << when << "\n" << rest.out << rest.err << t.Read("pelmar.log");
      Check(t, "after the run to the end, " + when);
      EXPECT_FALSE(Contains(t.Read("pelmar.log"), "Message base damaged")) << when;
      if (work == Work::kWrite) {
        EXPECT_TRUE(t.Names("netmail").empty()) << when;
      }
    }
    RecordProperty(std::string(name) + "_stops", stops);
  }

  std::optional<Tree> last_killed_;
  int messages_ = kMessages;
  bool holes_ = false;  // a Squish base starts with free frames
};

TEST_P(BaseKill, WritingIntoTheBase) { Trials(Work::kWrite, "write"); }
TEST_P(BaseKill, RewritingInTheBase) { Trials(Work::kRewrite, "rewrite"); }

// Moving out of the base; then the npm JAM reader reads a base a killed run
// left (and a later run finished).
TEST_P(BaseKill, DeletingFromTheBase) {
  Trials(Work::kDelete, "delete");
  if (type() != 'J' || !last_killed_) return;
  std::string why;
  const std::string modules = NpmJamModules(last_killed_->Path("npm"), &why);
  if (modules.empty()) {
    if (InCi()) ADD_FAILURE() << why;
    return;
  }
  // The deletion before the kill: messages that went to OUT and still are in
  // the base show in both; a fresh base from the kill point is read.
  ProcessOptions o;
  o.program = FindProgram("node");
  o.args = {std::string(PELMAR_SOURCE_DIR) + "/tests/interop/jam_dump.js",
            last_killed_->Path("bases/netmail")};
  o.env = BaseEnvironment();
  SetEnv(&o.env, "NODE_PATH", modules);
  ProcessResult r = RunProcess(o);
  EXPECT_EQ(r.exit_code, 0) << r.console();
  EXPECT_TRUE(r.out.starts_with("size ")) << r.out;
}

TEST_P(BaseKill, StoppedWhileWritingIntoTheBase) { Stops(Work::kWrite, "write"); }
TEST_P(BaseKill, StoppedWhileRewritingInTheBase) { Stops(Work::kRewrite, "rewrite"); }
TEST_P(BaseKill, StoppedWhileDeletingFromTheBase) { Stops(Work::kDelete, "delete"); }

INSTANTIATE_TEST_SUITE_P(Formats, BaseKill, ::testing::Values('J', 'S', 'H', 'E'),
                         [](const ::testing::TestParamInfo<char>& p) {
                           return std::string(p.param == 'J'   ? "Jam"
                                              : p.param == 'S' ? "Squish"
                                              : p.param == 'H' ? "Hudson"
                                                               : "Ezycom");
                         });

}  // namespace
}  // namespace pelmar::testing
