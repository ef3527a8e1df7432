#include "tests/support/peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/ftn.h"

namespace pelmar::testing {
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPeerTimeout(30000);

ProcessOptions PeerOptions(const std::string& program, std::vector<std::string> args,
                           const std::string& cwd) {
  ProcessOptions o;
  o.program = FindProgram(program);
  o.args = std::move(args);
  o.cwd = cwd;
  o.env = BaseEnvironment();
  o.timeout = kPeerTimeout;
  return o;
}

void MakeDirs(const std::string& base, std::initializer_list<const char*> names) {
  std::error_code ec;
  for (const char* n : names) fs::create_directories(base + "/" + n, ec);
}

}  // namespace

std::string PeerMissing(std::string_view program) {
  if (!FindProgram(std::string(program)).empty()) return "";
  return std::string(program) + " is not installed (apt-get install crashmail binkd jamnntpd)";
}

bool InCi() {
  const char* ci = getenv("PELMAR_CI");
  return ci != nullptr && std::string_view(ci) == "1";
}

Crashmail::Crashmail(std::string work_dir, CrashmailSetup setup) : dir_(std::move(work_dir)) {
  MakeDirs(dir_, {"inbound", "outbound", "tmp", "netmail", "jam"});
  const std::string& w = dir_;
  std::string c;
  c += "SYSOP \"Test Sysop\"\n";
  c += "LOGFILE \"" + w + "/crashmail.log\"\n";
  c += "LOGLEVEL 6\n";
  c += "DUPEFILE \"" + w + "/dupes\" 1000\n";
  c += "DUPEMODE IGNORE\n";
  c += "DEFAULTZONE 2\n";
  c += "INBOUND \"" + w + "/inbound\"\n";
  c += "OUTBOUND \"" + w + "/outbound\"\n";
  c += "TEMPDIR \"" + w + "/tmp\"\n";
  c += "CREATEPKTDIR \"" + w + "/tmp\"\n";
  c += "PACKETDIR \"" + w + "/outbound\"\n";
  c += "STATSFILE \"" + w + "/stats\"\n";
  c += "AKA " + setup.aka + "\n";
  c += setup.route ? "ROUTE \"*:*/*.*\" \"*:*/*.*\" " + setup.aka + "\n" : "NOROUTE\n";
  c += "NETMAIL \"NETMAIL\" " + setup.aka +
       (setup.jam_netmail ? " JAM \"" + w + "/jam/netmail\"\n" : " MSG \"" + w + "/netmail\"\n");
  c += "AREA \"BAD\" " + setup.aka + " JAM \"" + w + "/jam/bad\"\n";
  c += "AREA \"TEST.ECHO\" " + setup.aka + " JAM \"" + w + "/jam/test_echo\"\n";
  for (const std::string& line : setup.extra_lines) c += line + "\n";
  if (!WriteFile(config(), c)) ADD_FAILURE() << "cannot write " << config();
}

ProcessResult Crashmail::RunCrashmail(std::vector<std::string> args) const {
  args.insert(args.begin(), {"SETTINGS", config()});
  ProcessResult r = RunProcess(PeerOptions("crashmail", std::move(args), dir_));
  if (!r.started || r.timed_out) ADD_FAILURE() << "crashmail: " << r.console();
  return r;
}

ProcessResult Crashmail::Toss() const { return RunCrashmail({"TOSS", "NOSECURITY"}); }
ProcessResult Crashmail::TossDir(const std::string& d) const {
  return RunCrashmail({"TOSSDIR", d, "NOSECURITY"});
}
ProcessResult Crashmail::Scan() const { return RunCrashmail({"SCAN"}); }

std::string Crashmail::Log() const { return ReadFile(dir_ + "/crashmail.log").value_or(""); }

std::vector<std::string> Crashmail::LogErrors() const {
  std::vector<std::string> errors;
  for (const std::string& line : SplitLines(Log())) {
    if (!line.empty() && (line[0] == '!' || line[0] == '%' || line[0] == '?'))
      errors.push_back(line);
  }
  return errors;
}

std::optional<std::string> Crashwrite::Make(const CrashwriteMessage& m, std::string* error) {
  // A fresh directory per packet: crashwrite names packets by the time, so the
  // one file in it is the new packet.
  std::string out = dir_ + "/crashwrite." + std::to_string(++serial_);
  std::string text_file = out + ".txt";
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec || !WriteFile(text_file, m.text)) {
    *error = "cannot prepare " + out;
    return std::nullopt;
  }
  std::vector<std::string> args = {"DIR",       out,       "FROMNAME", m.from_name, "FROMADDR",
                                   m.from_addr, "TONAME",  m.to_name,  "TOADDR",    m.to_addr,
                                   "SUBJECT",   m.subject, "TEXT",     text_file};
  if (!m.area.empty()) args.insert(args.end(), {"AREA", m.area, "ORIGIN", m.origin});
  if (m.no_msgid) args.push_back("NOMSGID");
  if (m.file_attach) args.push_back("FILEATTACH");
  if (!m.pkt_from.empty()) args.insert(args.end(), {"PKTFROMADDR", m.pkt_from});
  if (!m.pkt_to.empty()) args.insert(args.end(), {"PKTTOADDR", m.pkt_to});
  if (!m.password.empty()) args.insert(args.end(), {"PASSWORD", m.password});
  ProcessResult r = RunProcess(PeerOptions("crashwrite", args, dir_));
  std::vector<std::string> names = ListNames(out);
  if (r.exit_code != 0 || names.size() != 1) {
    *error = "crashwrite made " + std::to_string(names.size()) + " files: " + r.console();
    return std::nullopt;
  }
  std::optional<std::string> bytes = ReadFile(out + "/" + names[0]);
  fs::remove_all(out, ec);
  fs::remove(text_file, ec);
  if (!bytes) *error = "cannot read the packet crashwrite made";
  return bytes;
}

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

BinkdPair::BinkdPair(std::string work_dir, std::string password)
    : dir_(std::move(work_dir)), password_(std::move(password)) {}

BinkdPair::~BinkdPair() { Stop(); }

bool BinkdPair::WriteConfig(int n) const {
  int other = 3 - n;
  std::string d = node_dir(n);
  MakeDirs(d, {"inbound", "tmp", "outb"});
  std::string c;
  c += "domain fidonet " + outbound(n) + " 2\n";
  c += "address 2:999/" + std::to_string(n) + "@fidonet\n";
  for (const std::string& aka : akas_[n - 1]) c += "address " + aka + "@fidonet\n";
  for (const std::string& line : lines_[n - 1]) c += line + "\n";
  c += "sysname \"Node " + std::to_string(n) + "\"\n";
  c += "sysop \"Test Sysop\"\n";
  c += "location \"Loopback\"\n";
  c += "nodeinfo 115200,TCP,BINKP\n";
  c += "listen 127.0.0.1:" + std::to_string(port(n)) + "\n";
  c += "bindaddr 127.0.0.1\n";
  c += "inbound " + d + "/inbound\n";
  c += "inbound-nonsecure " + d + "/inbound\n";
  c += "temp-inbound " + d + "/tmp\n";
  c += "pid-file " + d + "/binkd.pid\n";
  c += "log " + d + "/binkd.log\n";
  c += "loglevel 6\n";
  c += "node 2:999/" + std::to_string(other) + "@fidonet 127.0.0.1:" + std::to_string(port(other)) +
       " " + password_ + "\n";
  return WriteFile(d + "/binkd.cfg", c);
}

bool BinkdPair::Start(std::string* error) {
  Stop();
  port1_ = FreeLoopbackPort();
  do {
    port2_ = FreeLoopbackPort();
  } while (port2_ == port1_ && port2_ != 0);
  if (port1_ == 0 || port2_ == 0) {
    *error = "no free loopback port";
    return false;
  }
  if (!WriteConfig(1) || !WriteConfig(2)) {
    *error = "cannot write the binkd configurations in " + dir_;
    return false;
  }
  ProcessOptions o = PeerOptions("binkd", {"-s", node_dir(2) + "/binkd.cfg"}, node_dir(2));
  if (!answering_.Start(o, node_dir(2) + "/binkd.out", error)) return false;
  // Ready when its log says it listens; a connection to find out would be a
  // session of its own in the log.
  std::string listening = "listen on 127.0.0.1:" + std::to_string(port2_);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (Log(2).find(listening) != std::string::npos) return true;
    if (!answering_.Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  *error = "binkd node 2 did not start listening:\n" + Log(2) +
           ReadFile(node_dir(2) + "/binkd.out").value_or("");
  Stop();
  return false;
}

ProcessResult BinkdPair::Poll(std::chrono::milliseconds timeout) {
  ProcessOptions o =
      PeerOptions("binkd", {"-p", "-P", "2:999/2", node_dir(1) + "/binkd.cfg"}, node_dir(1));
  o.timeout = timeout;
  ProcessResult r = RunProcess(o);
  if (!r.started || r.timed_out) ADD_FAILURE() << "binkd: " << r.console();
  return r;
}

ProcessResult BinkdPair::Call(std::chrono::milliseconds timeout) {
  ProcessOptions o = PeerOptions("binkd", {"-p", node_dir(1) + "/binkd.cfg"}, node_dir(1));
  o.timeout = timeout;
  ProcessResult r = RunProcess(o);
  if (!r.started || r.timed_out) ADD_FAILURE() << "binkd: " << r.console();
  return r;
}

void BinkdPair::Stop() { answering_.Stop(); }

std::string BinkdPair::Log(int n) const {
  return ReadFile(node_dir(n) + "/binkd.log").value_or("");
}

bool BinkdPair::SessionOk() const {
  return Log(1).find("done (to 2:999/2@fidonet, OK") != std::string::npos;
}

}  // namespace pelmar::testing
