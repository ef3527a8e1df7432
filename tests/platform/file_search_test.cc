/*
 * Tests searches of real directories by pattern and attribute mask: which names are found, in
 * which order, and which code comes back when there are none. FindFiles, FindNames and the
 * First/Next loop of FileSearch are each exercised. The searches run through a FaultEnv for the
 * sake of its call counters, which show whether a search listed the directory or looked the name
 * up directly.
 */
#include "platform/file_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/marked_text.h"
#include "platform/posix_env.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace pelmar {
namespace {

using testing::ScratchDir;

class FileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("mail/a.msg", "");
    dir_.Write("mail/B.MSG", "");
    dir_.Write("mail/.hidden.msg", "");
    // Makes a directory whose own name matches *.msg, so that the mask alone decides whether it is
    // found.
    dir_.Write("mail/sub.msg/x", "");
    dir_.Write("mail/c.txt", "");
    chmod(dir_.Path("mail/B.MSG").c_str(), 0444);
  }
  // Joins the names with blanks in the order found, so comparing the string checks the order as
  // well.
  std::string Names(std::string_view pattern, std::uint8_t mask, int* code = nullptr) {
    std::vector<DirEntry> found;
    OsResult r = FindFiles(env_, dir_.Path(std::string(pattern)), mask, &found);
    if (code != nullptr) *code = r.code;
    std::string names;
    for (const DirEntry& e : found) names += (names.empty() ? "" : " ") + e.name;
    return names;
  }

  ScratchDir dir_;
  PosixEnvironment posix_;
  FaultEnv env_{posix_};
};

// The mask adds kinds of entries to the ordinary files and does not filter them out: kAttrHidden
// gives .hidden.msg besides a.msg and B.MSG, not instead of them.
TEST_F(FileSearchTest, AttributeMasks) {
  struct Case {
    std::uint8_t mask;
    const char* names;
  };
  constexpr Case kCases[] = {
      {0, "B.MSG a.msg"},  // normal files always, read-only or not
      {kAttrReadOnly | kAttrArchive, "B.MSG a.msg"},
      {kAttrHidden, ".hidden.msg B.MSG a.msg"},
      {kAttrDirectory, "B.MSG a.msg sub.msg"},
      {kAttrAll, ".hidden.msg B.MSG a.msg sub.msg"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Names("MAIL/*.MSG", c.mask), c.names) << int{c.mask};
  EXPECT_EQ(Names("mail\\*.*", kAttrAll), ".hidden.msg B.MSG a.msg c.txt sub.msg");
}

// Searches that begin with fixed characters look only at the names that
// begin with them, in any case; a dot ends that part ("A.*" matches "A").
TEST_F(FileSearchTest, PatternsWithAFixedBeginning) {
  for (const char* n : {"12.msg", "120.MSG", "1299.msg", "12345.msg", "13.msg", "1.msg", "1x2.msg",
                        "ab", "AB.TXT", "abc.msg"})
    dir_.Write(std::string("num/") + n, "");
  struct Case {
    const char* pattern;
    const char* names;
  };
  constexpr Case kCases[] = {
      {"NUM/12???.MSG", "12.msg 120.MSG 12345.msg 1299.msg"},
      {"num/1?.msg", "1.msg 12.msg 13.msg"},
      {"num/AB.*", "AB.TXT ab"},
      {"num/a*", "ab"},  // no extension: "*" covers the name part only
      {"num/a*.*", "AB.TXT ab abc.msg"},
      {"num/*.msg", "1.msg 12.msg 120.MSG 12345.msg 1299.msg 13.msg 1x2.msg abc.msg"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Names(c.pattern, kAttrAll), c.names) << c.pattern;
    std::vector<std::string> names;
    ASSERT_TRUE(FindNames(env_, dir_.Path(c.pattern), &names).ok()) << c.pattern;
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
    EXPECT_EQ(joined, c.names) << c.pattern;
  }
  std::vector<std::string> none;
  // A directory without a match and a missing directory give different codes.
  EXPECT_EQ(FindNames(env_, dir_.Path("num/9*.msg"), &none).code, kErrFileNotFound);
  EXPECT_EQ(FindNames(env_, dir_.Path("nodir/*.msg"), &none).code, kErrPathNotFound);
}

TEST_F(FileSearchTest, ANameWithoutWildcardsIsLookedUpNotListed) {
  EXPECT_EQ(Names("MAIL/A.MSG", 0), "a.msg");  // as stored on disk
  int code = 0;
  // The entry exists, but it is a directory and the mask does not ask for those, so it is reported
  // as not found.
  EXPECT_EQ(Names("MAIL/SUB.MSG", 0, &code), "");
  EXPECT_EQ(code, kErrFileNotFound);
  EXPECT_EQ(Names("MAIL/SUB.MSG", kAttrDirectory), "sub.msg");
  // The three searches above had no wildcard and caused no listing; the two below list once each.
  EXPECT_EQ(env_.calls(EnvOp::kList), 0);
  EXPECT_EQ(Names("MAIL/*.MSG", 0), "B.MSG a.msg");
  EXPECT_EQ(Names("mail/*.txt", 0), "c.txt");
  EXPECT_EQ(env_.list_calls(dir_.Path("MAIL")), 2);
}

TEST_F(FileSearchTest, NothingFoundAndMissingDirectory) {
  int code = 0;
  EXPECT_EQ(Names("mail/*.pkt", kAttrAll, &code), "");
  EXPECT_EQ(code, kErrFileNotFound);
  EXPECT_EQ(Names("nodir/*.*", kAttrAll, &code), "");
  EXPECT_EQ(code, kErrPathNotFound);
  EXPECT_EQ(Names("nodir/x.msg", kAttrAll, &code), "");
  EXPECT_EQ(code, kErrPathNotFound);
  // An empty name matches nothing; the directory itself is not returned, even with kAttrAll.
  EXPECT_EQ(Names("mail/", kAttrAll, &code), "");
  EXPECT_EQ(code, kErrFileNotFound);
}

// A marked pattern: the "*" and "?" that came with the mail stand for
// themselves, those of the configuration stay wildcards.
TEST_F(FileSearchTest, MailWildcardsAreLiteral) {
  dir_.Write("mail/*", "");
  dir_.Write("mail/x?.msg", "");
  dir_.Write("mail/xy.msg", "");
  // Builds the pattern from three pieces: configuration text, whose wildcards work, then mail
  // text, whose wildcards are plain characters, then configuration text again.
  auto names = [&](std::string_view configuration, std::string_view mail,
                   std::string_view more = "") {
    MarkedText pattern(dir_.Path("mail/") + std::string(configuration));
    pattern.Append(mail, TextOrigin::kMessage);
    pattern.Append(more, TextOrigin::kConfiguration);
    std::vector<DirEntry> found;
    (void)FindFiles(env_, pattern, kAttrArchive, &found);
    std::string out;
    for (const DirEntry& e : found) out += (out.empty() ? "" : " ") + e.name;
    return out;
  };
  EXPECT_EQ(names("", "*"), "*");
  // As a wildcard this would match several files, but no file is literally named "*.msg".
  EXPECT_EQ(names("", "*.msg"), "");
  EXPECT_EQ(names("", "x?.msg"), "x?.msg");
  EXPECT_EQ(names("", "x?", ".*"), "x?.msg");
  // The configuration's "*" matches x, and the mail's "?" needs a real question mark, so xy.msg is
  // left out.
  EXPECT_EQ(names("*", "?.msg"), "x?.msg");
  EXPECT_EQ(names("x", "y", "*.*"), "xy.msg");
  EXPECT_EQ(names("*", "", ".msg"), "B.MSG a.msg x?.msg xy.msg");
}

TEST_F(FileSearchTest, FirstAndNext) {
  FileSearch search(env_);
  std::string pattern = dir_.Path("MAIL") + "\\*.MSG";
  std::vector<std::string> paths;
  for (bool more = search.First(pattern, 0); more; more = search.Next())
    paths.push_back(search.path());
  ASSERT_EQ(paths.size(), 2u);
  // The path keeps the directory as the caller wrote it, MAIL and backslash included; just the
  // last part comes from the disk.
  EXPECT_EQ(paths[0], dir_.Path("MAIL") + "\\B.MSG");
  EXPECT_EQ(paths[1], dir_.Path("MAIL") + "\\a.msg");
  // The end of a loop leaves the same code as a search without any match, so the code alone does
  // not tell whether something was found.
  EXPECT_EQ(search.result().code, kErrFileNotFound);
  EXPECT_FALSE(search.First(dir_.Path("mail/*.zzz"), 0));
  EXPECT_EQ(search.result().code, kErrFileNotFound);
}

}  // namespace
}  // namespace pelmar
