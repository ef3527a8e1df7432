// What the whole-program benchmarks share: scratch directories, files
// written with bare system calls, programs run to their end with their time
// and peak memory, the packet of netmails the tossing benchmarks toss, and
// crashmail's configuration for them.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace pelmar::bench {

inline std::string ScratchDirectory() {
  const char* tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/pelmar-bench-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) abort();
  return templ;
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    abort();
  close(fd);
}

struct ChildRun {
  double seconds = 0;
  double maxrss_mb = 0;
  int status = -1;
};

// Runs a program to its end, its output to /dev/null.
inline ChildRun Spawn(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  for (const std::string& e : extra_env) env_strings.push_back(e);
  std::vector<char*> envp, args;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (std::string& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  ChildRun run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }
  struct rusage usage {};
  wait4(pid, &run.status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.maxrss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

inline constexpr int kPacketBodyLines = 6;

// A type 2+ packet of `count` netmails from John Doe at 2:999/1 to Jane Roe
// at 2:999/2: subject "Message N", INTL, a MSGID of serial N, six lines.
inline std::string PacketOf(int count) {
  std::string p;
  auto u16 = [&p](unsigned v) {
    p.push_back(static_cast<char>(v & 0xff));
    p.push_back(static_cast<char>(v >> 8));
  };
  const unsigned header[] = {1, 2, 2024, 0, 1, 12, 0, 0, 0, 2, 999, 999};
  for (unsigned v : header) u16(v);
  p.push_back(static_cast<char>(0xfe));
  p.push_back(1);
  p.append(8, '\0');  // password
  u16(2);             // QMail zones
  u16(2);
  u16(0);       // auxiliary net
  u16(0x0100);  // capability word, swapped
  p.push_back(0);
  p.push_back(0);
  u16(1);  // capability word
  u16(2);  // zones, points
  u16(2);
  u16(0);
  u16(0);
  p.append(4, '\0');
  for (int n = 1; n <= count; ++n) {
    u16(2);
    u16(1);  // origin node, destination node
    u16(2);
    u16(999);
    u16(999);
    u16(0x0001);
    u16(0);
    std::string date = "01 Jan 24  12:00:00";
    p += date;
    p.push_back('\0');
    p += std::string("Jane Roe") + '\0' + "John Doe" + '\0' + "Message " + std::to_string(n) + '\0';
    char id[16];
    std::snprintf(id, sizeof id, "%08x", n);
    p += "\x01INTL 2:999/2 2:999/1\r\x01MSGID: 2:999/1 " + std::string(id) + "\r";
    for (int line = 0; line < kPacketBodyLines; ++line)
      p += "This is line " + std::to_string(line) + " of a message of moderate length.\r";
    p.push_back('\0');
  }
  p.append(2, '\0');
  return p;
}

// crashmail's settings for a scratch directory of its own (inbound,
// outbound, tmp and jam beside them): `aka` is its address, `routing`
// NOROUTE (toss everything) or a ROUTE line, `netmail` the NETMAIL area's
// place ("" is the *.MSG directory netmail, else e.g. JAM "dir/jam/netmail").
inline std::string CrashmailPrefs(const std::string& dir, const std::string& aka,
                                  const std::string& routing, const std::string& netmail = "") {
  const std::string area = netmail.empty() ? "MSG \"" + dir + "/netmail\"" : netmail;
  return "SYSOP \"Bench\"\nLOGFILE \"" + dir + "/crashmail.log\"\nLOGLEVEL 1\nDUPEFILE \"" + dir +
         "/dupes\" 1000\nDUPEMODE IGNORE\nDEFAULTZONE 2\nINBOUND \"" + dir +
         "/inbound\"\nOUTBOUND \"" + dir + "/outbound\"\nTEMPDIR \"" + dir +
         "/tmp\"\nCREATEPKTDIR \"" + dir + "/tmp\"\nPACKETDIR \"" + dir +
         "/outbound\"\nSTATSFILE \"" + dir + "/stats\"\nAKA " + aka + "\n" + routing +
         "NETMAIL \"NETMAIL\" " + aka + " " + area + "\nAREA \"BAD\" " + aka + " JAM \"" + dir +
         "/jam/bad\"\n";
}

}  // namespace pelmar::bench
