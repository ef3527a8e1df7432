/*
 * Pins how paths written in DOS or POSIX style are split, mapped and joined, as text alone: no
 * file is touched. The splitting functions share one rule, that the pieces put back together give
 * the original path, and the joining functions add a separator only where it would not change the
 * meaning.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace pelmar {
namespace {

TEST(Path, SplitsAtEitherSeparatorAndTheDrive) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  };
  // Only a dot after the last separator starts an extension, so "dir.x\file" has none, and the
  // last such dot wins. A name that begins with its only dot is all extension.
  constexpr Case kCases[] = {
      {"C:\\FIDO\\NETMAIL\\1.MSG", "C:\\FIDO\\NETMAIL\\", "1", ".MSG"},
      {"C:1.MSG", "C:", "1", ".MSG"},
      {"1.MSG", "", "1", ".MSG"},
      {"/var/spool/ftn/out/00f604d2.cut", "/var/spool/ftn/out/", "00f604d2", ".cut"},
      {"in\\bound/x.pkt", "in\\bound/", "x", ".pkt"},
      {"dir.x\\file", "dir.x\\", "file", ""},
      {"dir/file.tar.gz", "dir/", "file.tar", ".gz"},
      {"out/.bsy", "out/", "", ".bsy"},
      {"dir/", "dir/", "", ""},
      // Names longer than 8.3 are not cut.
      {"a_rather_long_name.extension", "", "a_rather_long_name", ".extension"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
    EXPECT_EQ(ExtensionPart(c.path), c.extension) << c.path;
    // Directory and file name must rebuild the path exactly, so neither may drop or normalize a
    // separator.
    EXPECT_EQ(std::string(DirectoryPart(c.path)) + std::string(FileNamePart(c.path)), c.path);
  }
}

TEST(Path, ParentSteps) {
  for (const char* path : {"..", "../x", "a/../b", "a\\..\\b", "/srv/in/.."})
    EXPECT_TRUE(HasParentStep(path)) << path;
  // Only a whole component of two dots counts; dots inside a longer name do not.
  for (const char* path : {"", "a..b", "/srv/..x/y", "x../y", ".../z", "./a"})
    EXPECT_FALSE(HasParentStep(path)) << path;
}

TEST(Path, PosixFormMapsDriveAndBackslashes) {
  EXPECT_EQ(PosixPath("C:\\FIDO\\NETMAIL"), "/FIDO/NETMAIL");
  EXPECT_EQ(PosixPath("d:/fido"), "/fido");
  // A path relative to the drive's current directory becomes a rooted one too, since the drive
  // maps to the root.
  EXPECT_EQ(PosixPath("C:FIDO\\X"), "/FIDO/X");
  EXPECT_EQ(PosixPath("c:"), "/");
  EXPECT_EQ(PosixPath("C:\\"), "/");
  EXPECT_EQ(PosixPath("netmail\\1.msg"), "netmail/1.msg");
  EXPECT_EQ(PosixPath("1:x"), "1:x");  // not a drive
  EXPECT_EQ(PosixPath(""), "");
}

TEST(Path, JoinsWithOneSeparator) {
  EXPECT_EQ(WithTrailingSeparator(""), "");
  // A bare drive gets no separator: "C:" means the current directory there, while "C:\" means its
  // root.
  EXPECT_EQ(WithTrailingSeparator("C:"), "C:");
  EXPECT_EQ(WithTrailingSeparator("/x"), "/x/");
  EXPECT_EQ(WithTrailingSeparator("x\\"), "x\\");
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  EXPECT_EQ(JoinPath("a/", "/b"), "a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(JoinPath("C:", "b"), "C:b");
  EXPECT_EQ(WithoutTrailingSeparators("/"), "/");
  EXPECT_EQ(WithoutTrailingSeparators("a//"), "a");
  // The separator after a drive is part of the root's name and stays, unlike the one after "C:\x".
  EXPECT_EQ(WithoutTrailingSeparators("C:\\"), "C:\\");
  EXPECT_EQ(WithoutTrailingSeparators("C:\\x\\"), "C:\\x");
  EXPECT_EQ(std::string(1, kPathSeparator), kPathSeparatorText);
}

}  // namespace
}  // namespace pelmar
