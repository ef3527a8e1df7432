// Case-insensitive resolution and its name cache, on real directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>

#include "platform/posix_env.h"
#include "tests/support/scratch_dir.h"

namespace pelmar {
namespace {

using testing::ScratchDir;

// Sets a directory's modification time an hour back, so that a listing of it
// is not taken in the same clock tick as its last change.
void AgeDirectory(const std::string& path) {
  timespec times[2];
  times[0].tv_sec = time(nullptr) - 3600;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  times[1].tv_nsec = 123456789;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

OsResult CreateNew(Env& env, const std::string& path) {
  OpenOptions o;
  o.access = Access::kWrite;
  o.disposition = Disposition::kCreateNew;
  std::unique_ptr<File> f;
  OsResult r = env.Open(path, o, &f);
  if (r.ok()) r = f->Close();
  return r;
}

class CaseResolutionTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  PosixEnvironment env_;
};

TEST_F(CaseResolutionTest, SeveralCaseVariantsResolveToTheFirstInByteOrder) {
  dir_.Write("Readme.TXT", "1");
  dir_.Write("README.txt", "2");
  dir_.Write("readme.txt", "3");
  dir_.Write("Sub/x", "");
  dir_.Write("SUB/x", "");
  EXPECT_EQ(env_.ResolvePath(dir_.Path("ReAdMe.TxT")), dir_.Path("README.txt"));
  // An exact name is taken as it is.
  EXPECT_EQ(env_.ResolvePath(dir_.Path("readme.txt")), dir_.Path("readme.txt"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("Readme.TXT")), dir_.Path("Readme.TXT"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("sub/X")), dir_.Path("SUB/x"));
}

TEST_F(CaseResolutionTest, DotComponentsAndRelativePaths) {
  dir_.Write("Fido/Netmail/1.msg", "");
  EXPECT_EQ(env_.ResolvePath(dir_.Path("FIDO/./NETMAIL/../NETMAIL/1.MSG")),
            dir_.Path("Fido/./Netmail/../Netmail/1.msg"));
  std::string cwd = env_.CurrentDirectory();
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  std::string resolved = env_.ResolvePath("FIDO\\NETMAIL\\1.MSG");
  std::string dotted = env_.ResolvePath(".\\fido\\netmail\\1.MSG");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(resolved, "Fido/Netmail/1.msg");
  EXPECT_EQ(dotted, "./Fido/Netmail/1.msg");
}

TEST_F(CaseResolutionTest, ReadsADirectoryOnceForManyNames) {
  for (int i = 0; i < 50; ++i) dir_.Write("big/" + std::to_string(i) + ".msg", "");
  AgeDirectory(dir_.Path("big"));
  AgeDirectory(dir_.path());
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(env_.ResolvePath(dir_.Path("BIG/" + std::to_string(i) + ".MSG")),
              dir_.Path("big/" + std::to_string(i) + ".msg"));
  EXPECT_EQ(env_.directory_reads(), 2u);  // the scratch directory and big/
  // Names that exactly exist need no listing at all.
  PosixEnvironment fresh;
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(fresh.ResolvePath(dir_.Path("big/" + std::to_string(i) + ".msg")),
              dir_.Path("big/" + std::to_string(i) + ".msg"));
  EXPECT_EQ(fresh.directory_reads(), 0u);
}

TEST_F(CaseResolutionTest, AnotherProgramsChangeIsSeenThroughTheDirectoryTime) {
  dir_.Write("in/a.pkt", "");
  AgeDirectory(dir_.Path("in"));
  AgeDirectory(dir_.path());
  EXPECT_EQ(env_.ResolvePath(dir_.Path("IN/A.PKT")), dir_.Path("in/a.pkt"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("IN/B.PKT")), dir_.Path("in/B.PKT"));
  std::uint64_t reads = env_.directory_reads();
  dir_.Write("in/b.pkt", "");  // not through the Env
  EXPECT_EQ(env_.ResolvePath(dir_.Path("IN/B.PKT")), dir_.Path("in/b.pkt"));
  EXPECT_EQ(env_.directory_reads(), reads + 1);
  // Removed behind the Env's back: the stale listing is not believed either.
  AgeDirectory(dir_.Path("in"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("IN/B.PKT")), dir_.Path("in/b.pkt"));
  ASSERT_EQ(unlink(dir_.Path("in/b.pkt").c_str()), 0);
  EXPECT_EQ(env_.ResolvePath(dir_.Path("IN/B.PKT")), dir_.Path("in/B.PKT"));
}

TEST_F(CaseResolutionTest, OwnChangesUpdateTheListingWithoutRereading) {
  dir_.Write("out/keep", "");
  AgeDirectory(dir_.Path("out"));
  AgeDirectory(dir_.path());
  EXPECT_EQ(env_.ResolvePath(dir_.Path("OUT/NEW.MSG")), dir_.Path("out/NEW.MSG"));
  std::uint64_t reads = env_.directory_reads();

  ASSERT_TRUE(CreateNew(env_, dir_.Path("out/new.msg")).ok());
  EXPECT_EQ(env_.ResolvePath(dir_.Path("OUT/NEW.MSG")), dir_.Path("out/new.msg"));
  ASSERT_TRUE(env_.RenameNoReplace(dir_.Path("OUT/NEW.MSG"), dir_.Path("out/moved.msg")).ok());
  EXPECT_EQ(env_.ResolvePath(dir_.Path("OUT/NEW.MSG")), dir_.Path("out/NEW.MSG"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("OUT/MOVED.MSG")), dir_.Path("out/moved.msg"));
  ASSERT_TRUE(env_.MakeDirectory(dir_.Path("out/zone.002")).ok());
  EXPECT_EQ(env_.ResolvePath(dir_.Path("OUT/ZONE.002")), dir_.Path("out/zone.002"));
  ASSERT_TRUE(env_.RemoveDirectory(dir_.Path("OUT/ZONE.002")).ok());
  ASSERT_TRUE(env_.Remove(dir_.Path("OUT/MOVED.MSG")).ok());
  EXPECT_EQ(env_.ResolvePath(dir_.Path("OUT/MOVED.MSG")), dir_.Path("out/MOVED.MSG"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("OUT/ZONE.002")), dir_.Path("out/ZONE.002"));
  EXPECT_EQ(env_.directory_reads(), reads);
}

// A name exactly as on disk is removed without resolving it, and exactly
// that entry goes: a twin in another letter case stays and is what the name
// finds afterwards; the listing follows without a new read, and a file
// another program adds meanwhile is still found.
TEST_F(CaseResolutionTest, RemovingTheExactNameTakesThatEntryOnly) {
  dir_.Write("in/a.msg", "lower");
  dir_.Write("in/A.MSG", "upper");
  dir_.Write("in/b.msg", "");
  AgeDirectory(dir_.Path("in"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("IN/B.MSG")), dir_.Path("in/b.msg"));
  const std::uint64_t reads = env_.directory_reads();
  ASSERT_TRUE(env_.Remove(dir_.Path("in/A.MSG")).ok());
  EXPECT_EQ(dir_.Read("in/a.msg"), "lower");
  EXPECT_FALSE(dir_.Exists("in/A.MSG"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("in/A.MSG")), dir_.Path("in/a.msg"));
  ASSERT_TRUE(env_.Remove(dir_.Path("IN/B.MSG")).ok());  // resolved: not there as written
  EXPECT_FALSE(dir_.Exists("in/b.msg"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("IN/B.MSG")), dir_.Path("in/B.MSG"));
  EXPECT_EQ(env_.directory_reads(), reads);
  dir_.Write("in/c.msg", "");  // not through the Env
  EXPECT_EQ(env_.ResolvePath(dir_.Path("IN/C.MSG")), dir_.Path("in/c.msg"));
  EXPECT_FALSE(env_.Remove(dir_.Path("in/gone.msg")).ok());
}

// An operation looks at a directory once for its resolutions and its
// change; a name another program adds in another letter case after this
// run's own last change is still seen by the next create or rename.
TEST_F(CaseResolutionTest, ATwinAddedAfterOurOwnChangeIsSeenByTheNextOne) {
  dir_.Write("out/keep", "");
  AgeDirectory(dir_.Path("out"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("OUT/KEEP")), dir_.Path("out/keep"));
  ASSERT_TRUE(CreateNew(env_, dir_.Path("out/plmktmp.1")).ok());
  ASSERT_TRUE(env_.RenameNoReplace(dir_.Path("out/plmktmp.1"), dir_.Path("out/1.msg")).ok());
  ASSERT_TRUE(CreateNew(env_, dir_.Path("out/plmktmp.2")).ok());
  usleep(20'000);                     // past the file system's clock tick of our own change
  dir_.Write("out/2.MSG", "theirs");  // not through the Env
  EXPECT_EQ(env_.RenameNoReplace(dir_.Path("out/plmktmp.2"), dir_.Path("out/2.msg")).code,
            kErrFileExists);
  usleep(20'000);
  dir_.Write("out/3.MSG", "theirs");
  EXPECT_EQ(CreateNew(env_, dir_.Path("out/3.msg")).code, kErrFileExists);
  ASSERT_TRUE(env_.RenameNoReplace(dir_.Path("out/plmktmp.2"), dir_.Path("out/4.msg")).ok());
  EXPECT_EQ(dir_.Read("out/2.MSG"), "theirs");
  EXPECT_EQ(env_.ResolvePath(dir_.Path("out/2.msg")), dir_.Path("out/2.MSG"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("out/4.MSG")), dir_.Path("out/4.msg"));
  EXPECT_FALSE(dir_.Exists("out/plmktmp.2"));
}

// Writing many files into a directory that was just changed (so that its
// first listing is racy) must not read it again for every file.
TEST_F(CaseResolutionTest, ABurstOfCreatesReadsTheDirectoryOnce) {
  ASSERT_TRUE(env_.MakeDirectory(dir_.Path("out")).ok());
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(CreateNew(env_, dir_.Path("out/" + std::to_string(i) + ".msg")).ok()) << i;
  EXPECT_EQ(env_.ResolvePath(dir_.Path("OUT/299.MSG")), dir_.Path("out/299.msg"));
  // A listing read in the same clock tick as a change is read once more after
  // that tick, so a loaded machine may add a few reads; reading the directory
  // once per created file is the fault this catches.
  EXPECT_LE(env_.directory_reads(), 10u);
}

TEST_F(CaseResolutionTest, CaseVariantsCountAsExistingForCreationAndRename) {
  dir_.Write("out/00F604D2.BSY", "");
  dir_.Write("out/x.pkt", "x");
  // A busy flag in either case makes the node busy.
  EXPECT_EQ(CreateNew(env_, dir_.Path("out/00f604d2.bsy")).code, kErrFileExists);
  EXPECT_EQ(env_.RenameNoReplace(dir_.Path("out/x.pkt"), dir_.Path("out/00f604d2.bsy")).code,
            kErrFileExists);
  EXPECT_EQ(env_.MakeDirectory(dir_.Path("OUT")).code, kErrFileExists);
  EXPECT_FALSE(dir_.Exists("out/00f604d2.bsy"));
  EXPECT_EQ(dir_.Read("out/x.pkt"), "x");
  // Changing only the letter case of one file is a rename, not a clash.
  ASSERT_TRUE(env_.RenameNoReplace(dir_.Path("out/x.pkt"), dir_.Path("out/X.PKT")).ok());
  EXPECT_EQ(dir_.Read("out/X.PKT"), "x");
  EXPECT_FALSE(dir_.Exists("out/x.pkt"));
  EXPECT_TRUE(env_.RenameNoReplace(dir_.Path("out/X.PKT"), dir_.Path("out/X.PKT")).ok());
}

TEST_F(CaseResolutionTest, CreationNeverFollowsOrReplacesASymbolicLink) {
  dir_.Write("victim", "precious");
  ASSERT_EQ(symlink(dir_.Path("victim").c_str(), dir_.Path("link.msg").c_str()), 0);
  ASSERT_EQ(symlink(dir_.Path("nowhere").c_str(), dir_.Path("dangling.msg").c_str()), 0);
  EXPECT_EQ(CreateNew(env_, dir_.Path("link.msg")).code, kErrFileExists);
  EXPECT_EQ(CreateNew(env_, dir_.Path("LINK.MSG")).code, kErrFileExists);
  EXPECT_EQ(CreateNew(env_, dir_.Path("dangling.msg")).code, kErrFileExists);
  EXPECT_FALSE(dir_.Exists("nowhere"));
  dir_.Write("new.msg", "new");
  EXPECT_EQ(env_.RenameNoReplace(dir_.Path("new.msg"), dir_.Path("DANGLING.MSG")).code,
            kErrFileExists);
  EXPECT_EQ(env_.RenameNoReplace(dir_.Path("new.msg"), dir_.Path("link.msg")).code, kErrFileExists);
  EXPECT_EQ(dir_.Read("victim"), "precious");
  EXPECT_FALSE(dir_.Exists("nowhere"));
}

}  // namespace
}  // namespace pelmar
