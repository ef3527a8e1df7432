// The compiled configuration of a source whose directory cannot be written:
// kept in the user's cache directory, under a name made from the source's
// full path, and used only while nobody else could have written it.
#include "frame/compiled_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/in_process.h"
#include "tests/support/scratch_dir.h"

namespace pelmar {
namespace {

using testing::Contains;
using testing::InProcess;
using testing::ScratchDir;

// The smallest configuration used here: a log, a main address and one empty block. The caller
// chooses the log's path, so that it can lie outside the source's directory.
std::string Node(const std::string& log) {
  return "LOGFILE " + log + "\nMAINADDRESS 2:240/12\nBLOCK\n#END# BLOCK\n";
}

// A source in a directory the run may not write (as /etc/fido is for the
// fido user), and a cache directory for it.
class CacheTest : public ::testing::Test {
 protected:
  // The log goes to logs_, so a run can still write it while the source's directory is refused.
  // The "pelmar" directory below cache_ does not exist yet, so the first run has to make it.
  CacheTest() {
    p_.Config(Node(logs_.Path("pelmar.log")));
    p_.env.DenyDirectoryWrite(p_.tree.path());
    p_.env.SetVariable("PELMAR_CACHE", cache_.Path("pelmar"));
  }
  // The extension comes with its dot: ".cti" gives cache_/pelmar/<key>.cti. The key is made from
  // the source's full path, just as the run under test must make it.
  std::string Cached(std::string_view extension) const {
    return cache_.Path("pelmar/" + CacheKey(p_.tree.Path("pelmar.cfg")) + std::string(extension));
  }
  // The mask drops the file type and keeps the permission bits. A path that cannot be examined
  // gives 0, so a missing file fails a comparison with 0600 instead of passing unseen.
  static unsigned Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  // Members are destroyed in reverse order, so both directories outlive the p_ whose configuration
  // and environment name them.
  ScratchDir logs_;
  ScratchDir cache_;
  InProcess p_;
};

TEST_F(CacheTest, CompilesIntoTheCacheAndReplaysFromThere) {
  auto r = p_.Run({});
  ASSERT_EQ(r.exit_code, 0) << r.console;
  EXPECT_TRUE(Contains(r.out, "Compiling Configuration"));
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(p_.tree.Exists("pelmar.cti"));
  // Directory and files must be closed to group and others, because a path that others may write
  // is refused for replay.
  EXPECT_EQ(Mode(cache_.Path("pelmar")), 0700u);
  EXPECT_EQ(Mode(Cached(".cti")), 0600u);
  EXPECT_EQ(Mode(Cached(".ctx")), 0600u);

  r = p_.Run({});
  ASSERT_EQ(r.exit_code, 0) << r.console;
  EXPECT_TRUE(Contains(r.out, "Reading Compiled Configuration"));
  // The damage rules hold there too: a cut stream is deleted, then compiled.
  std::string ctx = cache_.Read("pelmar/" + CacheKey(p_.tree.Path("pelmar.cfg")) + ".ctx");
  // Three bytes cut from the end make the stream incomplete. The run that meets it ends with 3,
  // and the run after that compiles again, so the two calls below must stay separate and in this
  // order.
  cache_.Write("pelmar/" + CacheKey(p_.tree.Path("pelmar.cfg")) + ".ctx",
               ctx.substr(0, ctx.size() - 3));
  EXPECT_EQ(p_.Run({}).exit_code, 3);
  EXPECT_TRUE(Contains(p_.Run({}).out, "Compiling Configuration"));
}

// Both sources are called pelmar.cfg and use one cache directory, so the directory part of the
// path is all that can tell them apart. Both compile before either replays; with a shared name the
// second would have overwritten the first one's files.
TEST_F(CacheTest, TwoConfigurationsNeverShareFiles) {
  InProcess other;
  other.Config(Node(logs_.Path("other.log")));
  other.env.DenyDirectoryWrite(other.tree.path());
  other.env.SetVariable("PELMAR_CACHE", cache_.Path("pelmar"));
  ASSERT_EQ(p_.Run({}).exit_code, 0);
  ASSERT_EQ(other.Run({}).exit_code, 0);
  EXPECT_NE(CacheKey(p_.tree.Path("pelmar.cfg")), CacheKey(other.tree.Path("pelmar.cfg")));
  EXPECT_TRUE(Contains(p_.Run({}).out, "Reading Compiled Configuration"));
  EXPECT_TRUE(Contains(other.Run({}).out, "Reading Compiled Configuration"));
}

TEST_F(CacheTest, AFileOrDirectoryOthersCouldWriteIsNeverReplayed) {
  ASSERT_EQ(p_.Run({}).exit_code, 0);
  // As the pairs below show with their messages, the first flag of the ownership says whether the
  // path belongs to the user, the second whether its group or others may write it.
  struct Case {
    std::string path;
    Ownership ownership;
    const char* said;
  };
  const Case kCases[] = {
      {Cached(".cti"), {false, false}, "belongs to another user"},
      {Cached(".ctx"), {true, true}, "may be written by its group or others"},
      {cache_.Path("pelmar"), {false, false}, "belongs to another user"},
      {cache_.Path("pelmar"), {true, true}, "may be written by its group or others"},
  };
  // One path is made suspect at a time, the directory as well as the files in it. The run must
  // still succeed from the source, and its message must name the path at fault.
  for (const Case& c : kCases) {
    p_.env.FakeOwnership(c.path, c.ownership);
    auto r = p_.Run({});
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_TRUE(Contains(r.err, c.path + " " + c.said)) << c.path;
    EXPECT_TRUE(Contains(r.err, "the source is read instead"));
    EXPECT_EQ(r.out.find("Reading Compiled Configuration"), std::string::npos) << c.path;
    // Takes the pretended ownership away again; left in place, it could make the next case fail
    // for this case's path.
    p_.env.FakeOwnership(c.path, std::nullopt);
  }
  // The real permission bits count the same.
  ASSERT_EQ(chmod(Cached(".cti").c_str(), 0666), 0);
  EXPECT_TRUE(Contains(p_.Run({}).err, "may be written by its group or others"));
  // With the mode put back the next run replays, so a refusal does not outlast its cause.
  ASSERT_EQ(chmod(Cached(".cti").c_str(), 0600), 0);
  EXPECT_TRUE(Contains(p_.Run({}).out, "Reading Compiled Configuration"));
}

TEST_F(CacheTest, ACacheDirectoryThatCannotBeMadeIsReportedWithItsPath) {
  // A regular file as the parent makes creating the directory fail whatever rights the user has,
  // so the test also holds when run as root.
  cache_.Write("file", "not a directory");
  p_.env.SetVariable("PELMAR_CACHE", cache_.Path("file/pelmar"));
  auto r = p_.Run({});
  EXPECT_EQ(r.exit_code, 0) << r.console;
  EXPECT_TRUE(Contains(r.err, "The cache directory " + cache_.Path("file/pelmar") +
                                  " cannot be made: Path not Found : " + cache_.Path("file")));
  // Without a cache the run goes on from the source and still ends with 0; nothing is put beside
  // the source instead.
  EXPECT_TRUE(Contains(r.out, "Compiling Configuration"));
  EXPECT_FALSE(p_.tree.Exists("pelmar.cti"));
}

TEST_F(CacheTest, TheEnvironmentNamesTheCache) {
  struct Case {
    const char* pelmar_cache;
    const char* xdg;
    const char* home;
    const char* directory;  // below cache_
  };
  // Rows in order of precedence: PELMAR_CACHE is used as it stands, XDG_CACHE_HOME gets "/pelmar"
  // added, HOME gets "/.cache/pelmar". Each row expects a directory of its own, so a file left by
  // an earlier row cannot satisfy a later one.
  const Case kCases[] = {
      {"%/own", "%/xdg", "%/home", "own"},
      {nullptr, "%/xdg", "%/home", "xdg/pelmar"},
      {"", "relative/xdg", "%/home", "home/.cache/pelmar"},  // a relative XDG value is ignored
  };
  // A null pointer means the variable is unset. A leading "%" stands for the scratch directory, so
  // "%/xdg" becomes cache_.path() + "/xdg", while "relative/xdg" is passed on unchanged.
  auto value = [&](const char* v) -> std::optional<std::string> {
    if (v == nullptr) return std::nullopt;
    std::string s = v;
    if (s.starts_with("%")) s = cache_.path() + s.substr(1);
    return s;
  };
  for (const Case& c : kCases) {
    p_.env.SetVariable("PELMAR_CACHE", value(c.pelmar_cache));
    p_.env.SetVariable("XDG_CACHE_HOME", value(c.xdg));
    p_.env.SetVariable("HOME", value(c.home));
    ASSERT_EQ(p_.Run({}).exit_code, 0) << c.directory;
    std::string cti =
        std::string(c.directory) + "/" + CacheKey(p_.tree.Path("pelmar.cfg")) + ".cti";
    EXPECT_TRUE(cache_.Exists(cti)) << cti;
  }
  p_.env.SetVariable("PELMAR_CACHE", std::nullopt);
  p_.env.SetVariable("XDG_CACHE_HOME", std::nullopt);
  p_.env.SetVariable("HOME", std::nullopt);
  auto r = p_.Run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.err, "no cache directory is set"));
}

// Were "%" left as it is, "/a%2Fb" and "/a/b" would both become "%2Fa%2Fb" and share their
// compiled files.
TEST(CacheKey, DifferentPathsGiveDifferentNames) {
  EXPECT_EQ(CacheKey("/etc/fido/pelmar.cfg"), "%2Fetc%2Ffido%2Fpelmar.cfg");
  // "/" and "%" written out, so no two paths meet.
  EXPECT_NE(CacheKey("/a%2Fb"), CacheKey("/a/b"));
  // This path has 312 characters, too many for a file name even before anything is written out, so
  // the key has to be shortened. The second path differs by a single "d", which the shortened key
  // must still show. The 4 added to the size is the extension, and 255 is the usual limit for a
  // file name on Linux.
  std::string deep = "/" + std::string(300, 'd') + "/pelmar.cfg";
  std::string deeper = "/" + std::string(301, 'd') + "/pelmar.cfg";
  EXPECT_LE(CacheKey(deep).size() + 4, 255u);
  EXPECT_NE(CacheKey(deep), CacheKey(deeper));
}

// Here no directory is denied. The cache is named all the same, to show that it is left alone: not
// even its directory is made.
TEST(CacheKey, AWritableDirectoryKeepsTheFilesBesideTheSource) {
  InProcess p;
  p.Config(Node(p.tree.Path("pelmar.log")));
  ScratchDir cache;
  p.env.SetVariable("PELMAR_CACHE", cache.Path("pelmar"));
  ASSERT_EQ(p.Run({}).exit_code, 0);
  EXPECT_TRUE(p.tree.Exists("pelmar.cti"));
  EXPECT_FALSE(cache.Exists("pelmar"));
}

}  // namespace
}  // namespace pelmar
