// Replays the seed corpus of the configuration reader's fuzz target in the
// normal test run, so the target keeps building and its finds stay fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fuzz/config_reader_fuzz.cc"

namespace pelmar::testing {
namespace {

TEST(ConfigReaderFuzz, CorpusReplays) {
  std::filesystem::path corpus =
      std::filesystem::path(PELMAR_SOURCE_DIR) / "tests/fuzz/corpus/config_reader";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string data = bytes.str();
    SCOPED_TRACE(entry.path().filename().string());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace pelmar::testing
