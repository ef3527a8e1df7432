// The real binary among other runs and hostile directory entries: runs
// started together never both process a message, a shared log keeps whole
// lines, entries that are no plain files are passed over, rewritten files
// keep their permissions and owner, an original the run cannot remove is
// never copied, and what killed runs left behind is cleaned.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"

namespace pelmar::testing {
namespace {

class RunsApart : public Scenario {};

Netmail Numbered(int n, bool crash) {
  Netmail m = Netmail()
                  .From("2:240/12")
                  .To("1:105/" + std::to_string(n))
                  .Subject("Message " + std::to_string(n))
                  .MsgId("2:240/12 " + std::to_string(30000000 + n))
                  .Line("text of " + std::to_string(n));
  if (crash) m.AddAttributes(attr::kCrash);
  return m;
}

// Three runs started together on one configuration that moves crash mail
// and rewrites the rest, with one shared log: every message once (moved ones
// in OUTBOUND, the others in NETMAIL with one Via line), none broken, no
// configuration error, the compiled configuration kept, the log made of
// whole lines of all three runs.
TEST_F(RunsApart, ThreeRunsTogether) {
  constexpr int kMessages = 200;
  for (int trial = 0; trial < 4 && !HasFailure(); ++trial) {
    Tree t("move_and_rewrite");
    t.MakeDir("netmail");
    t.MakeDir("outbound");
    for (int n = 1; n <= kMessages; ++n)
      t.WriteMsg("netmail/" + std::to_string(n) + ".msg", Numbered(n, n % 2 == 0));
    ASSERT_EQ(t.RunBinary({"/D"}).exit_code, 0);  // compiled once, then replayed by all
    t.SetDryRunCheck(false);                      // the three runs change the tree under each other
    const std::string ctx = t.Read("pelmar.ctx");
    std::vector<ProcessResult> results(3);
    std::vector<std::thread> runs;
    for (auto& r : results) runs.emplace_back([&t, &r] { r = t.RunBinary({}); });
    for (auto& run : runs) run.join();
    for (const ProcessResult& r : results) EXPECT_EQ(r.exit_code, 0) << r.console();
    EXPECT_EQ(t.Read("pelmar.ctx"), ctx);
    std::map<std::string, int> copies;
    for (const FoundMessage& f : t.FindMessages({"netmail", "outbound"})) {
      EXPECT_TRUE(f.complete) << f.where;
      EXPECT_EQ(f.text.via.size(), 1u) << f.where;
      ++copies[f.text.Kludge("MSGID").value_or("none")];
    }
    for (int n = 1; n <= kMessages; ++n)
      EXPECT_EQ(copies["2:240/12 " + std::to_string(30000000 + n)], 1) << n << " trial " << trial;
    const std::string log = t.Read("pelmar.log");
    int begins = 0;
    size_t start = 0;
    for (size_t end = log.find('\n'); end != std::string::npos; end = log.find('\n', start)) {
      std::string line = log.substr(start, end - start);
      start = end + 1;
      if (line.empty()) continue;
      if (line.starts_with("----------")) {
        ++begins;
        continue;
      }
      // Every line is one of ours, whole: a level, a blank, the time.
      EXPECT_TRUE(line.size() > 11 && line[1] == ' ' && line[4] == ':' && line[7] == ':')
          << "[" << line << "]";
    }
    EXPECT_EQ(begins, 4) << log;  // the /D run and the three
  }
}

// A FIFO, a socket, a symbolic link to a file only root may read, and a
// directory, all named as messages: the run ends in normal time, moves the
// real messages, copies nothing a link points at, and logs each.
TEST_F(RunsApart, EntriesThatAreNoFilesArePassedOver) {
  Tree t("move_netmail");
  t.MakeDir("netmail");
  t.MakeDir("outbound");
  t.WriteMsg("netmail/1.msg", Numbered(1, false));
  t.WriteMsg("netmail/6.msg", Numbered(6, false));
  const std::string dir = t.Path("netmail");
  ASSERT_EQ(::mkfifo((dir + "/2.msg").c_str(), 0644), 0);
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = dir + "/3.msg";
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string secret = t.Path("secret");
  ASSERT_TRUE(WriteFile(secret, Numbered(99, false).MsgBytes()));
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(secret.c_str(), (dir + "/4.msg").c_str()), 0);
  ASSERT_EQ(::mkdir((dir + "/5.msg").c_str(), 0755), 0);
  RunOptions o;
  o.timeout = std::chrono::milliseconds(20000);
  ProcessResult r = t.Run(o);
  ::close(s);
  ASSERT_FALSE(r.timed_out) << "blocked by an entry";
  EXPECT_EQ(r.exit_code, 0) << r.console();
  std::vector<std::string> subjects;
  for (const FoundMessage& f : t.FindMessages({"outbound"})) subjects.push_back(f.subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"Message 1", "Message 6"}));
  std::vector<std::string> errors = t.LogLinesWithLevel('!');
  for (int n = 2; n <= 5; ++n) {
    // Named as the area names it (the configuration's relative path).
    const std::string line =
        "Not a regular file, passed over : netmail/" + std::to_string(n) + ".msg";
    EXPECT_NE(std::find(errors.begin(), errors.end(), line), errors.end()) << line << "\n"
                                                                           << t.Read("pelmar.log");
  }
  EXPECT_TRUE(t.Exists("netmail/2.msg") && t.Exists("netmail/4.msg") && t.Exists("secret"));
}

// A message of another user, readable and writable by its owner only, keeps
// its permissions and owner when a root run writes it back (the Via line).
TEST_F(RunsApart, ARewriteKeepsPermissionsAndOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  Tree t("rewrite_netmail");
  t.MakeDir("netmail");
  t.MakeDir("outbound");
  t.WriteMsg("netmail/1.msg", Numbered(1, false));
  const std::string file = t.Path("netmail") + "/1.msg";
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  std::optional<MsgFile> m = t.ReadMsg("netmail/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text.via.size(), 1u) << "written back";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// MOVE out of a directory the run may not write: nothing is copied, every
// message stays once where it was, each is reported, and the run neither
// waits nor ends as if all were well.
TEST_F(RunsApart, AnOriginalThatCannotBeRemovedIsNeverCopied) {
  Tree t("move_netmail");
  t.MakeDir("netmail");
  t.MakeDir("outbound");
  for (int n = 1; n <= 3; ++n)
    t.WriteMsg("netmail/" + std::to_string(n) + ".msg", Numbered(n, false));
  RunOptions o;
  const std::string netmail = t.Path("netmail");
  if (::geteuid() == 0) {
    // Root may write anywhere: the run is made as nobody, who may write the
    // tree and OUTBOUND but not NETMAIL.
    const std::string setpriv = "/usr/bin/setpriv";
    if (::access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "setpriv is missing";
    ASSERT_EQ(::chown(t.root().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(t.root().c_str(), 0755), 0);
    ASSERT_EQ(::chown(t.Path("outbound").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(netmail.c_str(), 0755), 0);
    o.program = setpriv;
    o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", PELMAR_BINARY};
  } else {
    ASSERT_EQ(::chmod(netmail.c_str(), 0555), 0);
  }
  o.timeout = std::chrono::milliseconds(20000);
  ProcessResult r = t.Run(o);
  ::chmod(netmail.c_str(), 0755);
  EXPECT_NE(r.exit_code, 0) << r.console();  // something failed, and the exit code says so
  EXPECT_FALSE(r.timed_out);
  EXPECT_LT(r.elapsed, std::chrono::seconds(15)) << "waited as for a locked file";
  EXPECT_EQ(t.Names("netmail"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
  EXPECT_TRUE(t.Names("outbound").empty());
  EXPECT_EQ(t.LogLinesWithLevel('&').size(), 0u);
  EXPECT_NE(r.err.find("cannot be removed by this run"), std::string::npos) << r.console();
}

// What runs killed in the middle of a write leave (1,000 temporary files, as
// many as there are temporary names) is cleaned by the next run that works
// on the area, which then writes as usual.
TEST_F(RunsApart, ResidueOfKilledRunsIsCleaned) {
  Tree t("rewrite_netmail");
  t.MakeDir("netmail");
  t.MakeDir("outbound");
  for (int n = 0; n < 1000; ++n) t.Write("netmail/plmktmp." + std::to_string(n), "half a message");
  t.WriteMsg("netmail/1.msg", Numbered(1, false));
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(t.Names("netmail"), (std::vector<std::string>{"1.msg"}));
  std::optional<MsgFile> m = t.ReadMsg("netmail/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text.via.size(), 1u);
}

}  // namespace
}  // namespace pelmar::testing
