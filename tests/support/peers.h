// Wrappers for the FidoNet programs the interop tests run against pelmar's
// files: crashmail (tosser and scanner), crashwrite (one-message packets) and a
// binkd node pair on loopback. Each peer works in a scratch directory given by
// the test, and every process it starts is stopped by its id before the
// wrapper goes away.
//
//   TEST(Interop, CrashmailTossesOurPacket) {
//     PELMAR_REQUIRE_PEER("crashmail");  // skip here, fail in CI
//     ScratchDir w;
//     Crashmail cm(w.path());
//     WriteFile(cm.inbound() + "/00000001.pkt", Packet().Add(Netmail()).Bytes());
//     ProcessResult r = cm.Toss();
//     EXPECT_TRUE(cm.LogErrors().empty()) << cm.Log();
//   }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"

namespace pelmar::testing {

// "" when `program` is installed, else why not ("binkd is not installed").
std::string PeerMissing(std::string_view program);
// PELMAR_CI=1: a missing peer fails the test instead of skipping it.
bool InCi();

// Skips the test with a visible message when the peer is missing; fails it
// instead when PELMAR_CI=1 (.ci/run installs every peer).
#define PELMAR_REQUIRE_PEER(program)                                                 \
  do {                                                                               \
    const std::string pelmar_missing_ = ::pelmar::testing::PeerMissing(program);     \
    if (!pelmar_missing_.empty()) {                                                  \
      if (::pelmar::testing::InCi()) {                                               \
        FAIL() << pelmar_missing_ << " (PELMAR_CI=1: every peer must be installed)"; \
      } else {                                                                       \
        GTEST_SKIP() << pelmar_missing_ << ": interop test skipped";                 \
      }                                                                              \
    }                                                                                \
  } while (0)

struct CrashmailSetup {
  std::string aka = "2:999/2";
  // false: NOROUTE (every netmail is imported); true: ROUTE "*:*/*.*"
  // "*:*/*.*" aka, which SCAN needs to export *.MSG into the outbound.
  bool route = false;
  bool jam_netmail = false;              // the netmail area as the JAM base jam/netmail
  std::vector<std::string> extra_lines;  // appended to the configuration
};

// crashmail with its configuration in `work_dir`/crashmail.prefs and the
// directories inbound, outbound, tmp, netmail and jam beside it.
class Crashmail {
 public:
  explicit Crashmail(std::string work_dir, CrashmailSetup setup = {});

  const std::string& dir() const { return dir_; }
  std::string config() const { return dir_ + "/crashmail.prefs"; }
  std::string inbound() const { return dir_ + "/inbound"; }
  std::string outbound() const { return dir_ + "/outbound"; }
  std::string netmail() const { return dir_ + "/netmail"; }
  std::string jam() const { return dir_ + "/jam"; }

  // crashmail exits 0 even when it rejects a packet: check LogErrors().
  ProcessResult Toss() const;                         // TOSS NOSECURITY
  ProcessResult TossDir(const std::string& d) const;  // TOSSDIR d NOSECURITY
  ProcessResult Scan() const;                         // SCAN
  std::string Log() const;
  // The log's error lines (they start with "!", "%" or "?").
  std::vector<std::string> LogErrors() const;

 private:
  ProcessResult RunCrashmail(std::vector<std::string> args) const;
  std::string dir_;
};

// One message for crashwrite; `text` has LF line ends (crashwrite makes them CR).
struct CrashwriteMessage {
  std::string from_name = "John Doe";
  std::string from_addr = "2:999/1";
  std::string to_name = "Jane Roe";
  std::string to_addr = "2:999/2";
  std::string subject = "Test";
  std::string text;
  std::string area;    // echomail when set
  std::string origin;  // the Origin line of echomail
  bool no_msgid = false;
  bool file_attach = false;
  std::string pkt_from, pkt_to;  // the packet's addresses when they differ
  std::string password;
};

// crashwrite makes one-message type 2+ packets (PRIVATE netmail only, its own
// date and MSGID); patch and join them with the edits of packet.h.
class Crashwrite {
 public:
  explicit Crashwrite(std::string work_dir) : dir_(std::move(work_dir)) {}
  // The bytes of the packet crashwrite made; nullopt (and `error`) when it failed.
  std::optional<std::string> Make(const CrashwriteMessage& m, std::string* error);

 private:
  std::string dir_;
  int serial_ = 0;
};

// Two binkd nodes on 127.0.0.1 with free ports: node 1 is 2:999/1 in
// `work_dir`/n1, node 2 is 2:999/2 in `work_dir`/n2. Node 2 answers (binkd -s,
// stopped by its id); node 1 polls node 2 once and quits (binkd -p -P).
class BinkdPair {
 public:
  // `password` "-" is none.
  explicit BinkdPair(std::string work_dir, std::string password = "-");
  ~BinkdPair();
  BinkdPair(const BinkdPair&) = delete;
  BinkdPair& operator=(const BinkdPair&) = delete;

  // Before Start: a further address (AKA) of node `n` ("2:999/2.5",
  // "1:100/2"; its mail lies in the point and zone directories of the
  // outbound), and a further line of its configuration ("limit-rate all 20k *").
  void AddAddress(int n, std::string address) { akas_[n - 1].push_back(std::move(address)); }
  void AddConfigLine(int n, std::string line) { lines_[n - 1].push_back(std::move(line)); }

  // Writes both configurations and starts node 2; true once it listens.
  bool Start(std::string* error);
  // Node 1 calls node 2, sends what its outbound holds for it, and quits.
  // binkd exits 0 even when the session failed: check SessionOk().
  ProcessResult Poll(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
  // Node 1 calls the nodes its outbound has mail for, as binkd does on its
  // own (hold mail waits for the node to call), and quits.
  ProcessResult Call(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
  void Stop();

  std::string node_dir(int n) const { return dir_ + "/n" + std::to_string(n); }
  std::string outbound(int n) const { return node_dir(n) + "/outb"; }  // zone 2
  std::string inbound(int n) const { return node_dir(n) + "/inbound"; }
  std::string Log(int n) const;
  int port(int n) const { return n == 1 ? port1_ : port2_; }
  // Node 1's log reports a finished session with node 2 ("done (to ..., OK").
  bool SessionOk() const;

 private:
  bool WriteConfig(int n) const;
  std::string dir_;
  std::string password_;
  std::vector<std::string> akas_[2];
  std::vector<std::string> lines_[2];
  int port1_ = 0;
  int port2_ = 0;
  ChildProcess answering_;
};

// A TCP port on 127.0.0.1 that nothing listens on at this moment; 0 when none.
int FreeLoopbackPort();

// jamnntpd serving JAM bases as newsgroups on a free port (it listens on
// every address; its allow file admits only 127.0.0.1, to read and post in
// every group). Started in `work_dir`, stopped by its id.
class Jamnntpd {
 public:
  explicit Jamnntpd(std::string work_dir) : dir_(std::move(work_dir)) {}
  ~Jamnntpd() { Stop(); }
  Jamnntpd(const Jamnntpd&) = delete;
  Jamnntpd& operator=(const Jamnntpd&) = delete;

  // `groups`: newsgroup name and base path. True once it answers.
  bool Start(const std::vector<std::pair<std::string, std::string>>& groups, std::string* error);
  void Stop() { (void)server_.Stop(); }
  int port() const { return port_; }
  std::string Log() const;

 private:
  std::string dir_;
  int port_ = 0;
  ChildProcess server_;
};

// A plain NNTP conversation over a socket.
class NntpClient {
 public:
  NntpClient() = default;
  ~NntpClient();
  NntpClient(const NntpClient&) = delete;
  NntpClient& operator=(const NntpClient&) = delete;

  // Connects and reads the greeting; false (with `error`) when that fails.
  bool Connect(int port, std::string* error);
  // Sends one command; the answer line, and for an answer that has them
  // (215, 220 to 225, 230, 231) its lines up to ".", without line ends and
  // with the dot-stuffing undone.
  std::string Command(const std::string& command, std::vector<std::string>* lines = nullptr);
  // POST with the article (header lines, an empty line, body lines; "\n"
  // ends each): the final answer line ("240 ..." when posted).
  std::string Post(const std::string& article);

 private:
  bool ReadLine(std::string* line);
  bool SendAll(const std::string& bytes);
  int fd_ = -1;
  std::string buffer_;
};

// jamnntpd on a 64-bit machine reads the .jdx as 16-byte records: a copy of
// a base with every index record padded so, for it to read. False when the
// base cannot be read or the copy written.
bool CopyJamForJamnntpd(const std::string& base, const std::string& copy);

// The npm package fidonet-jam (an independent JAM reader): the directory of
// node_modules that holds it, from PELMAR_NPM_DIR (.ci/run installs it there)
// or installed into `scratch` with npm; "" (and `why`) when node, npm or the
// registry is not at hand.
std::string NpmJamModules(const std::string& scratch, std::string* why);

}  // namespace pelmar::testing
