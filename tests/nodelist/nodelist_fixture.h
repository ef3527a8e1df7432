// A nodelist directory in a scratch tree, and Nodelist objects prepared on
// it over a FaultEnv that captures the console, for the nodelist tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nodelist/nodelist.h"
#include "platform/env.h"
#include "services/services.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {

class NodelistTest : public ::testing::Test {
 protected:
  NodelistTest() : env_(PosixEnv()), services_(env_) { env_.CaptureConsole(false, true); }

  std::string Dir() const { return tree_.path() + "/"; }
  // Writes a nodelist file with modification time `mtime` (seconds since 1970).
  void WriteFile(std::string_view name, std::string_view text, std::int64_t mtime = 1700000000) {
    tree_.Write(name, text);
    ASSERT_TRUE(env_.SetModTime(tree_.Path(name), mtime).ok());
  }
  // A definition in this tree: "NL1", compile allowed (IGNORE) unless said.
  NodelistDefinition Definition(std::vector<std::string> files,
                                FailureMode mode = FailureMode::kIgnore, bool allowed = true) {
    NodelistDefinition d;
    d.index_code = "NL1";
    d.failure_mode = mode;
    d.compile_allowed = allowed;
    d.directory = Dir();
    d.file_names = std::move(files);
    return d;
  }
  // A nodelist prepared as a run would when it reads its entry.
  std::unique_ptr<Nodelist> Prepare(NodelistDefinition d, bool force = false) {
    auto n = std::make_unique<Nodelist>(services_, std::move(d));
    n->Prepare(force);
    return n;
  }
  bool Compiled() const {
    return env_.console_text().find("Compiling Nodelist : ") != std::string::npos;
  }
  std::string Console() const { return env_.console_text(); }
  void ClearConsole() { env_.ClearConsole(); }

  ScratchDir tree_;
  FaultEnv env_;
  Services services_;
};

}  // namespace pelmar::testing
