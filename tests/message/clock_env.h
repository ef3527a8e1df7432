// An Env for message tests: the real system for everything but the clock,
// which stands still at a chosen local time, and the free-memory figure,
// which a test can lower.
#pragma once

#include <cstdint>

#include "platform/env.h"

namespace pelmar::testing {

class ClockEnv : public Env {
 public:
  explicit ClockEnv(LocalTime now = Default()) : real_(PosixEnv()), now_(now) {}

  static LocalTime Default() {
    LocalTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 9;
    t.minute = 5;
    t.second = 7;
    t.hundredths = 42;
    t.weekday = 2;  // Tuesday
    t.utc_offset = 3600;
    return t;
  }

  void set_now(const LocalTime& now) { now_ = now; }
  void set_unix_now(std::int64_t t) { unix_now_ = t; }
  void set_free_memory(std::uint64_t bytes) { free_memory_ = bytes; }
  int memory_asked() const { return memory_asked_; }

  OsResult Open(std::string_view path, const OpenOptions& options,
                std::unique_ptr<File>* file) override {
    return real_.Open(path, options, file);
  }
  OsResult Remove(std::string_view path) override { return real_.Remove(path); }
  OsResult RenameNoReplace(std::string_view from, std::string_view to) override {
    return real_.RenameNoReplace(from, to);
  }
  OsResult MakeDirectory(std::string_view path) override { return real_.MakeDirectory(path); }
  OsResult RemoveDirectory(std::string_view path) override {
    return real_.RemoveDirectory(path);
  }
  OsResult Stat(std::string_view path, FileInfo* info) override { return real_.Stat(path, info); }
  OsResult List(std::string_view directory, std::vector<DirEntry>* entries) override {
    return real_.List(directory, entries);
  }
  OsResult ListMatching(std::string_view directory, std::string_view pattern,
                        std::vector<DirEntry>* entries) override {
    return real_.ListMatching(directory, pattern, entries);
  }
  OsResult SetAttributes(std::string_view path, std::uint8_t attributes) override {
    return real_.SetAttributes(path, attributes);
  }
  OsResult SetModTime(std::string_view path, std::int64_t mtime) override {
    return real_.SetModTime(path, mtime);
  }
  OsResult FreeSpace(std::string_view path, std::uint64_t* bytes) override {
    return real_.FreeSpace(path, bytes);
  }
  std::string ResolvePath(std::string_view path) override { return real_.ResolvePath(path); }
  std::string CurrentDirectory() override { return real_.CurrentDirectory(); }
  std::optional<std::string> GetEnv(std::string_view name) override { return real_.GetEnv(name); }
  std::string ExecutablePath() override { return real_.ExecutablePath(); }

  std::int64_t UnixNow() override { return unix_now_; }
  LocalTime Now() override { return now_; }
  LocalTime ToLocal(std::int64_t unix_time) override { return real_.ToLocal(unix_time); }
  std::int64_t FromLocal(const LocalTime& local) override { return real_.FromLocal(local); }
  void SleepMs(std::uint32_t) override {}

  MemoryFigures Memory() override {
    ++memory_asked_;
    return {free_memory_, free_memory_};
  }

  void ConsoleWrite(std::string_view) override {}
  void ConsoleFlush() override {}
  bool ConsoleIsTerminal() override { return false; }
  bool ConsoleIsUtf8() override { return false; }
  OsResult Spawn(std::string_view program, const std::vector<std::string>& arguments,
                 int* exit_code, int* signal) override {
    return real_.Spawn(program, arguments, exit_code, signal);
  }

 private:
  Env& real_;
  LocalTime now_;
  std::int64_t unix_now_ = 1709629507;  // 2024-03-05 09:05:07 UTC
  std::uint64_t free_memory_ = std::uint64_t{1} << 30;
  int memory_asked_ = 0;
};

}  // namespace pelmar::testing
