// The large configuration the configuration benchmarks read: 20,000
// statement lines in blocks with nested scans and selections, spread over a
// source and 20 included files, and the statement constructors of it reduced
// to their reads.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/keywords.h"
#include "config/reader.h"
#include "platform/env_wrapper.h"
#include "services/services.h"

namespace pelmar::bench {

inline constexpr int kIncludes = 20;

// A quiet console (the reader writes a progress dot per keyword) and a fixed
// environment for the %NAME% expansions.
class BenchEnv : public EnvWrapper {
 public:
  BenchEnv() : EnvWrapper(PosixEnv()) {}
  void ConsoleWrite(std::string_view) override {}
  void ConsoleWriteError(std::string_view) override {}
  void ConsoleFlush() override {}
  bool ConsoleIsTerminal() override { return false; }
  std::optional<std::string> GetEnv(std::string_view name) override {
    if (name == "HOME") return std::string("/home/sysop");
    return std::nullopt;
  }
};

// One block of 2 + 9 * n statement lines, with a comment and a blank line.
inline std::string Block(int number, int scans) {
  std::string b = "BLOCK B" + std::to_string(number) + "\n; routing of block " +
                  std::to_string(number) + "\n\n";
  for (int i = 0; i < scans; ++i) {
    b += "  SCAN NETMAIL\n";
    b += "    SELECTTO 2:240/" + std::to_string(i) + ".*\n";
    b += "      SETATTRIBUTE private !crash ; keep it\n";
    b += "      LOGSTRING moved %HOME% to 2:240/" + std::to_string(i) + " ;; with a semicolon\n";
    b += "      MOVE OUTBOUND\n";
    b += "    #ELSE# SELECTTO\n";
    b += "      KILL\n";
    b += "    #END# SELECTTO\n";
    b += "  #END# SCAN\n";
  }
  b += "#END# BLOCK\n";
  return b;
}

class Tree {
 public:
  Tree() {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/pelmar-bench-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) abort();
    path_ = templ + "/";
    // 20 included files of 10 blocks of 11 scans (1000 lines each), and the
    // source: settings, the includes, and blocks between them.
    std::string main = "SHARING Y 0 20 36\n";
    int lines = 1;
    for (int i = 0; i < kIncludes; ++i) {
      std::string part;
      for (int b = 0; b < 10; ++b) part += Block(i * 100 + b, 11);
      Write("part" + std::to_string(i) + ".cfg", part);
      lines += 10 * (2 + 9 * 11);
      main += "$INCLUDE part" + std::to_string(i) + ".cfg\n";
      main += Block(10000 + i, 0);
      lines += 2;
    }
    while (lines < 20000) {
      main += Block(20000 + lines, 1);
      lines += 11;
    }
    Write("main.cfg", main);
    statement_lines_ = lines;
  }
  ~Tree() {
    for (const std::string& f : files_) unlink(f.c_str());
    // The compiled configuration the benchmarks may have written beside it.
    unlink((path_ + "main.ctx").c_str());
    unlink((path_ + "main.cti").c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  int statement_lines() const { return statement_lines_; }

 private:
  void Write(const std::string& name, const std::string& text) {
    std::string full = path_ + name;
    FILE* f = std::fopen(full.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) abort();
    std::fclose(f);
    files_.push_back(full);
  }

  std::string path_;
  std::vector<std::string> files_;
  int statement_lines_ = 0;
};

// The statement constructors of the configuration above, reduced to their
// reads; nested statements recurse as the factory does. Answers the number
// of statements read.
inline int ReadList(ConfigInput& in, const CodeSet& allowed) {
  int statements = 0;
  std::uint16_t code = 0;
  while (in.ReadKeyword(allowed, &code)) {
    ++statements;
    std::string text;
    bool at_end = false;
    switch (code) {
      case 6: {  // SHARING
        bool yes = false;
        std::int16_t n = 0;
        in.ReadYesNo(&yes);
        while (in.ReadNumber(&n, &at_end)) {
        }
        break;
      }
      case 5:   // BLOCK
      case 10:  // SCAN
      case 51:  // MOVE
        in.ReadUpper(&text, 79);
        break;
      case 11: {  // SELECTTO
        FidoAddress a;
        in.ReadAddress(&a, &at_end);
        break;
      }
      case 54: {  // SETATTRIBUTE
        std::uint64_t p = 0, m = 0;
        while (in.ReadAttribute(&p, &m, &at_end)) {
        }
        break;
      }
      case 81:  // LOGSTRING
        in.ReadRest(&text);
        break;
      default:
        break;
    }
    in.NextLine();
    StatementKind kind = FindCode(code)->kind;
    if (kind == StatementKind::kSingle) continue;
    statements += ReadList(in, NestedCodes());
    bool else_flag = false;
    if (!in.ExpectEnd(code, &else_flag)) return statements;
    ++statements;
    in.NextLine();
    if (else_flag) {
      statements += ReadList(in, NestedCodes());
      if (!in.ExpectEnd(code, &else_flag)) return statements;
      ++statements;
      in.NextLine();
    }
  }
  return statements;
}

// The tree, made once per benchmark program.
inline Tree& SharedTree() {
  static Tree tree;
  return tree;
}

// Reads the whole configuration through `input`, whose first reader is
// current, as the factory does after the root block's NextLine; false when
// it was not read to its end.
inline bool ReadAll(ConfigInput& input, Services& services, int* statements) {
  input.NextLine();
  *statements = ReadList(input, TopLevelCodes());
  return input.configuration_complete() && !services.run_failed();
}

inline void CountStatements(benchmark::State& state, int statements) {
  state.counters["statements"] = statements;
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(statements),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace pelmar::bench
