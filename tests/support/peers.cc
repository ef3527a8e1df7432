/*
 * Drives external mail and news programs for tests: it writes their configuration into a scratch
 * directory, runs them as child processes and hands back exit results, logs and output files.
 * One-shot programs go through RunProcess with a time limit, while the answering binkd node and
 * jamnntpd stay up as a ChildProcess until Stop. The two servers get their loopback ports before
 * their configuration or arguments are built, and their Start returns true only after a log line
 * or a greeting shows that they are ready. The NNTP client talks to the news server over its own
 * socket, and the last two functions prepare what other JAM readers need.
 */
#include "tests/support/peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/ftn.h"

namespace pelmar::testing {
namespace fs = std::filesystem;

namespace {

// The default limit that PeerOptions sets; Poll, Call and the npm install replace it with their
// own.
constexpr std::chrono::milliseconds kPeerTimeout(30000);

// FindProgram gives an empty path for a program that is not installed, so tests check PeerMissing
// before they get here. Callers that need further environment variables add them to the returned
// options.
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

// Directories that already exist are no error, and the error_code overload keeps a failure from
// throwing; it is dropped here and shows when a file is written into the directory.
void MakeDirs(const std::string& base, std::initializer_list<const char*> names) {
  std::error_code ec;
  for (const char* n : names) fs::create_directories(base + "/" + n, ec);
}

}  // namespace

std::string PeerMissing(std::string_view program) {
  if (!FindProgram(std::string(program)).empty()) return "";
  return std::string(program) + " is not installed (apt-get install crashmail binkd jamnntpd)";
}

// Nothing but the exact value "1" counts: unset, "0" or "true" leave a missing peer as a skip.
bool InCi() {
  const char* ci = getenv("PELMAR_CI");
  return ci != nullptr && std::string_view(ci) == "1";
}

Crashmail::Crashmail(std::string work_dir, CrashmailSetup setup) : dir_(std::move(work_dir)) {
  MakeDirs(dir_, {"inbound", "outbound", "tmp", "netmail", "jam"});
  // work_dir has been moved from by now, so the paths must be built from dir_.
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
  // The parentheses are needed because + binds tighter than ?:. JAM takes a base path to which
  // file extensions are added, MSG the directory made above.
  c += "NETMAIL \"NETMAIL\" " + setup.aka +
       (setup.jam_netmail ? " JAM \"" + w + "/jam/netmail\"\n" : " MSG \"" + w + "/netmail\"\n");
  c += "AREA \"BAD\" " + setup.aka + " JAM \"" + w + "/jam/bad\"\n";
  c += "AREA \"TEST.ECHO\" " + setup.aka + " JAM \"" + w + "/jam/test_echo\"\n";
  for (const std::string& line : setup.extra_lines) c += line + "\n";
  // A constructor has no result to return, so the failure is recorded on the running test.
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

// A log that does not exist yet reads as empty, so LogErrors returns no lines before the first
// run.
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
  // Beside the output directory, not in it, since the packet must be the one file found there. The
  // first call uses crashwrite.1 and crashwrite.1.txt.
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
  // The origin goes along only with an area; for netmail it is ignored.
  if (!m.area.empty()) args.insert(args.end(), {"AREA", m.area, "ORIGIN", m.origin});
  if (m.no_msgid) args.push_back("NOMSGID");
  if (m.file_attach) args.push_back("FILEATTACH");
  if (!m.pkt_from.empty()) args.insert(args.end(), {"PKTFROMADDR", m.pkt_from});
  if (!m.pkt_to.empty()) args.insert(args.end(), {"PKTTOADDR", m.pkt_to});
  if (!m.password.empty()) args.insert(args.end(), {"PASSWORD", m.password});
  ProcessResult r = RunProcess(PeerOptions("crashwrite", args, dir_));
  std::vector<std::string> names = ListNames(out);
  // The exit code alone is not enough: the run must also have left exactly one file, or there
  // would be no telling which one to read.
  if (r.exit_code != 0 || names.size() != 1) {
    *error = "crashwrite made " + std::to_string(names.size()) + " files: " + r.console();
    return std::nullopt;
  }
  std::optional<std::string> bytes = ReadFile(out + "/" + names[0]);
  // Removed once the bytes are in memory. Errors of the clean-up are ignored, as the next call
  // uses a new serial number anyway.
  fs::remove_all(out, ec);
  fs::remove(text_file, ec);
  if (!bytes) *error = "cannot read the packet crashwrite made";
  return bytes;
}

// Binding to port 0 lets the kernel choose a port, and getsockname tells which. The socket is
// closed before returning so that the peer can bind the port itself; nothing reserves it in
// between.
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
    // The port is in network byte order: 40000 is 0x9c40 and would read as 16540 on a
    // little-endian machine without the swap.
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

BinkdPair::BinkdPair(std::string work_dir, std::string password)
    : dir_(std::move(work_dir)), password_(std::move(password)) {}

BinkdPair::~BinkdPair() { Stop(); }

// Both ports must be chosen before this runs, because each node's file also names the port of the
// other.
bool BinkdPair::WriteConfig(int n) const {
  // Maps 1 to 2 and 2 to 1; n must be one of these, as it also indexes akas_ and lines_ as n - 1.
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
  // Sessions with and without a password deliver into the same directory, so a test finds the file
  // in inbound(n) either way.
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
  // Lets Start be called again: an answering node from before is stopped before the ports change.
  Stop();
  port1_ = FreeLoopbackPort();
  // The first port is already released, so the kernel may hand out the same one again. The test
  // for 0 ends the loop when no port can be had; otherwise two zeros would be equal forever.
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
    // A node that has exited will not start listening; leave at once instead of waiting out the 10
    // seconds.
    if (!answering_.Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  *error = "binkd node 2 did not start listening:\n" + Log(2) +
           ReadFile(node_dir(2) + "/binkd.out").value_or("");
  Stop();
  return false;
}

// Needs a successful Start, which writes node 1's configuration and brings up the node it calls.
// -P asks for the session even when no mail is waiting.
ProcessResult BinkdPair::Poll(std::chrono::milliseconds timeout) {
  ProcessOptions o =
      PeerOptions("binkd", {"-p", "-P", "2:999/2", node_dir(1) + "/binkd.cfg"}, node_dir(1));
  o.timeout = timeout;
  ProcessResult r = RunProcess(o);
  if (!r.started || r.timed_out) ADD_FAILURE() << "binkd: " << r.console();
  return r;
}

ProcessResult BinkdPair::Call(std::chrono::milliseconds timeout) {
  // Without -P, the outbound alone decides who is called.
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

// The text holds node 2's address and domain as WriteConfig writes them; change them in both
// places.
bool BinkdPair::SessionOk() const {
  return Log(1).find("done (to 2:999/2@fidonet, OK") != std::string::npos;
}

std::string Jamnntpd::Log() const { return ReadFile(dir_ + "/jamnntpd.log").value_or(""); }

bool Jamnntpd::Start(const std::vector<std::pair<std::string, std::string>>& groups,
                     std::string* error) {
  Stop();
  std::error_code ec;
  fs::create_directories(dir_, ec);
  std::string group_lines;
  // One line per newsgroup, for example "test.echo A 2:999/999 /w/jam/test_echo".
  for (const auto& [name, base] : groups) group_lines += name + " A 2:999/999 " + base + "\n";
  if (!WriteFile(dir_ + "/groups", group_lines) || !WriteFile(dir_ + "/allow", "127.0.0.1 * *\n") ||
      !WriteFile(dir_ + "/users", "") ||
      !WriteFile(dir_ + "/xlat", "read * unknown-8bit\npost * \"\"\n")) {
    *error = "cannot write the jamnntpd files in " + dir_;
    return false;
  }
  port_ = FreeLoopbackPort();
  if (port_ == 0) {
    *error = "no free loopback port";
    return false;
  }
  ProcessOptions o =
      PeerOptions("jamnntpd",
                  {"-p", std::to_string(port_), "-g", dir_ + "/groups", "-a", dir_ + "/allow", "-u",
                   dir_ + "/users", "-x", dir_ + "/xlat", "-l", dir_ + "/jamnntpd.log",
                   "-noecholog", "-noencode", "-def_showto", "off", "-def_flowed", "off"},
                  dir_);
  // Fixes the server's local time, so that dates do not depend on the machine's time zone.
  SetEnv(&o.env, "TZ", "UTC");
  if (!server_.Start(o, dir_ + "/jamnntpd.out", error)) return false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    // A new client for each try: its destructor says QUIT and closes the connection after a
    // success, and a failed Connect leaves nothing open.
    NntpClient probe;
    std::string why;
    if (probe.Connect(port_, &why)) return true;
    if (!server_.Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *error = "jamnntpd did not answer on port " + std::to_string(port_) + ":\n" + Log() +
           ReadFile(dir_ + "/jamnntpd.out").value_or("");
  Stop();
  return false;
}

// QUIT is a courtesy and its outcome does not matter. fd_ is -1 after a failed Connect, so nothing
// is sent or closed twice.
NntpClient::~NntpClient() {
  if (fd_ >= 0) {
    (void)SendAll("QUIT\r\n");
    close(fd_);
  }
}

bool NntpClient::Connect(int port, std::string* error) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  timeval timeout{10, 0};
  // After 10 seconds of silence recv fails and ReadLine returns false, so a server that hangs
  // cannot hang the test.
  if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string greeting;
  // The prefix accepts both 200 (posting allowed) and 201 (no posting).
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      !ReadLine(&greeting) || !greeting.starts_with("20")) {
    *error = "no NNTP greeting on port " + std::to_string(port) + ": " + greeting;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool NntpClient::SendAll(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the server into an error return instead of a SIGPIPE that would end the test
    // program.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// One recv can bring several lines or part of one, so the rest stays in buffer_ for the next call:
// from "200 ok\r\n215 li" it returns "200 ok" and keeps "215 li". Searching the whole buffer also
// finds a CR and LF that arrived in separate chunks. False means closed, failed or timed out.
bool NntpClient::ReadLine(std::string* line) {
  for (;;) {
    size_t end = buffer_.find("\r\n");
    if (end != std::string::npos) {
      *line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      return true;
    }
    char chunk[4096];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::string NntpClient::Command(const std::string& command, std::vector<std::string>* lines) {
  std::string answer;
  if (fd_ < 0 || !SendAll(command + "\r\n") || !ReadLine(&answer)) return "";
  const int code = std::atoi(answer.c_str());
  // These codes announce further lines. Left unread, they would be taken for the answer to the
  // next command.
  const bool multi = code == 215 || (code >= 220 && code <= 225) || code == 230 || code == 231;
  if (!multi) return answer;
  std::string line;
  // The end is tested before the dots are undone: a text line "." travels as ".." and becomes "."
  // only afterwards, so it does not end the loop.
  while (ReadLine(&line) && line != ".") {
    if (line.starts_with("..")) line.erase(0, 1);
    // Without a place to put them the lines are still read, which keeps the conversation in step.
    if (lines != nullptr) lines->push_back(line);
  }
  return answer;
}

// Posting takes two answers: 340 invites the article, and the one after the article is the result.
// A refusal of the first step is returned as it is, a broken connection in the second as "".
std::string NntpClient::Post(const std::string& article) {
  std::string answer = Command("POST");
  if (!answer.starts_with("340")) return answer;
  std::string wire;
  for (const std::string& line : SplitLines(article))
    wire += (line.starts_with(".") ? "." : "") + line + "\r\n";
  // A lone dot ends the article; text lines that begin with a dot were doubled above, ".x" to
  // "..x", so none can be mistaken for it.
  wire += ".\r\n";
  if (!SendAll(wire) || !ReadLine(&answer)) return "";
  return answer;
}

// Three of the four files are copied unchanged; only the index is rewritten.
bool CopyJamForJamnntpd(const std::string& base, const std::string& copy) {
  for (const char* extension : {".jhr", ".jdt", ".jlr"}) {
    std::optional<std::string> bytes = ReadFile(base + extension);
    if (!bytes || !WriteFile(copy + extension, *bytes)) return false;
  }
  std::optional<std::string> index = ReadFile(base + ".jdx");
  if (!index) return false;
  std::string padded;
  // Each 8-byte record is followed by 8 zero bytes, so 24 bytes of index become 48. An incomplete
  // record at the end is left out.
  for (size_t at = 0; at + 8 <= index->size(); at += 8)
    padded += index->substr(at, 8) + std::string(8, '\0');
  return WriteFile(copy + ".jdx", padded);
}

std::string NpmJamModules(const std::string& scratch, std::string* why) {
  // Looks for the package's script itself, so an empty node_modules does not count.
  auto holds = [](const std::string& modules) {
    return fs::exists(modules + "/fidonet-jam/fidonet-jam.js");
  };
  // A directory that lacks the package is passed over, and the install below is tried.
  if (const char* dir = getenv("PELMAR_NPM_DIR"); dir != nullptr) {
    const std::string modules = std::string(dir) + "/node_modules";
    if (holds(modules)) return modules;
  }
  if (FindProgram("node").empty() || FindProgram("npm").empty()) {
    *why = "node or npm is not installed (apt-get install nodejs npm)";
    return "";
  }
  ProcessOptions o = PeerOptions(
      "npm", {"install", "--prefix", scratch, "--no-audit", "--no-fund", "fidonet-jam@4.0.6"},
      scratch);
  // npm's own settings and the way to the registry (certificates, proxies).
  for (const char* name :
       {"HOME", "NODE_EXTRA_CA_CERTS", "SSL_CERT_FILE", "SSL_CERT_DIR", "HTTP_PROXY", "HTTPS_PROXY",
        "NO_PROXY", "http_proxy", "https_proxy", "no_proxy"})
    if (const char* value = getenv(name); value != nullptr) SetEnv(&o.env, name, value);
  // A download can take far longer than a peer run, hence 3 minutes instead of 30 seconds.
  o.timeout = std::chrono::milliseconds(180000);
  std::error_code ec;
  // Must come before the run, as scratch is also the working directory of npm.
  fs::create_directories(scratch, ec);
  ProcessResult r = RunProcess(o);
  if (r.exit_code != 0 || !holds(scratch + "/node_modules")) {
    *why = "npm could not install fidonet-jam: " + r.console();
    return "";
  }
  return scratch + "/node_modules";
}

}  // namespace pelmar::testing
