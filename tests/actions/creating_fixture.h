// Whole runs of the statements that make messages, in-process with the
// program's own statements, over a node 2:240/12 with two *.MSG areas:
// NETMAIL (scanned) and OUT (where new messages go).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/in_process.h"
#include "tests/support/mail_tree.h"

namespace pelmar::testing {

using V = std::vector<std::string>;

class Node : public MailTree {
 public:
  Node() {
    MakeDir("netmail");
    MakeDir("out");
    MakeDir("tpl");
  }
  // The areas and TEMPLATEPATH, then `rules`.
  void Rules(std::string_view rules) {
    Config("TEMPLATEPATH " + Path("tpl") + "/\n" + FidoArea("netmail", "NETMAIL") +
           FidoArea("out", "OUT") + std::string(rules));
  }
  // The rules inside SCAN NETMAIL.
  void ScanRules(std::string_view rules) {
    Rules("SCAN NETMAIL\n" + std::string(rules) + "#END# SCAN\n");
  }
  ProcessResult RunReal() { return RunInProcess(env, {}); }

  // The messages of a directory, in number order.
  std::vector<MsgFile> Messages(std::string_view dir) const {
    std::vector<MsgFile> all;
    for (auto& [number, m] : ReadMsgs(dir)) all.push_back(m);
    return all;
  }
};

// A netmail from Anna Berg at 2:240/5 to Karl Weiss at 2:240/12.
inline Netmail Mail() {
  return Netmail()
      .From("2:240/5")
      .To("2:240/12")
      .FromName("Anna Berg")
      .ToName("Karl Weiss")
      .Subject("Hello")
      .MsgId("2:240/5 12345678")
      .Line("First line")
      .Line("Second line");
}

// The lines of a text between two others (exclusive), or from one to the end.
inline V Between(const V& lines, std::string_view after, std::string_view before = {}) {
  V out;
  bool in = false;
  for (const std::string& line : lines) {
    if (in && !before.empty() && line == before) break;
    if (in) out.push_back(line);
    if (line == after) in = true;
  }
  return out;
}

inline const std::string kStars(69, '*');

// Each statement (inside SCAN NETMAIL) stops the configuration with its
// error text.
inline void ExpectConfigurationErrors(
    const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [statement, error] : cases) {
    Node t;
    t.ScanRules(statement);
    ProcessResult r = t.RunReal();
    EXPECT_EQ(r.exit_code, 2) << statement;
    EXPECT_TRUE(Contains(r.err, error)) << statement << r.err;
  }
}

}  // namespace pelmar::testing
