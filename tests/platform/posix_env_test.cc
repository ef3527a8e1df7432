/*
 * Runs PosixEnvironment and the files it opens against a real directory, judging calls by the code
 * they return and by what they leave on disk. Tests plant and inspect files through dir_, past the
 * Env, so a fault in its name lookup cannot hide itself. Several tests turn on one rule: names
 * match without regard to case, but the spelling already on disk is kept. RenameByLink is called
 * directly, without an Env.
 */
#include "platform/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/scratch_dir.h"

namespace pelmar {
namespace {

using testing::ScratchDir;

// Each test gets its own fixture object, and with it its own directory and Env, so names can be
// reused between tests.
class PosixEnvTest : public ::testing::Test {
 protected:
  OsResult OpenFile(const std::string& path, Access access, Disposition disposition,
                    std::unique_ptr<File>* file, ShareLock lock = ShareLock::kNone) {
    OpenOptions o;
    o.access = access;
    o.disposition = disposition;
    o.lock = lock;
    return env_.Open(path, o, file);
  }
  // The whole file through the Env, or "<error N>".
  std::string ReadAll(const std::string& path) {
    // A single read of up to 4096 bytes is made, so a longer file would come back cut; the files
    // read this way here are short.
    std::unique_ptr<File> f;
    OsResult r = OpenFile(path, Access::kRead, Disposition::kOpenExisting, &f);
    if (!r.ok()) return "<error " + std::to_string(r.code) + ">";
    std::string out(4096, '\0');
    size_t got = 0;
    if (!f->Read(out.data(), out.size(), &got).ok()) return "<read error>";
    out.resize(got);
    return out;
  }

  ScratchDir dir_;
  PosixEnvironment env_;
};

TEST_F(PosixEnvTest, WritesReadsSeeksAndTruncates) {
  std::unique_ptr<File> f;
  ASSERT_TRUE(OpenFile(dir_.Path("a.txt"), Access::kReadWrite, Disposition::kCreateNew, &f).ok());
  ASSERT_TRUE(f->Write("hello world", 11).ok());
  std::uint64_t pos = 0, size = 0;
  ASSERT_TRUE(f->Position(&pos).ok());
  EXPECT_EQ(pos, 11u);
  ASSERT_TRUE(f->Seek(6).ok());
  char buf[16];
  size_t got = 0;
  // Asking for 16 bytes at offset 6 of 11 gives 5 and still succeeds: a short count marks the end
  // of the file, not an error.
  ASSERT_TRUE(f->Read(buf, sizeof buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "world");
  ASSERT_TRUE(f->Truncate(5).ok());
  ASSERT_TRUE(f->Size(&size).ok());
  EXPECT_EQ(size, 5u);
  ASSERT_TRUE(f->Sync().ok());
  ASSERT_TRUE(f->Close().ok());
  EXPECT_TRUE(f->Close().ok());  // a second close does nothing
  EXPECT_EQ(f->Write("x", 1).code, kErrInvalidHandle);
  EXPECT_EQ(dir_.Read("a.txt"), "hello");
}

TEST_F(PosixEnvTest, WriteAtWritesThereWhateverThePosition) {
  std::unique_ptr<File> f;
  ASSERT_TRUE(OpenFile(dir_.Path("a.txt"), Access::kReadWrite, Disposition::kCreateNew, &f).ok());
  ASSERT_TRUE(f->Write("hello world", 11).ok());
  ASSERT_TRUE(f->WriteAt(0, "J", 1).ok());
  ASSERT_TRUE(f->WriteAt(13, "!", 1).ok());  // past the end: a gap of zeros
  ASSERT_TRUE(f->Close().ok());
  // The length is given because the literal holds zeros: 11 bytes of text, a gap of 2 at offsets
  // 11 and 12, then the mark at 13 make 14.
  EXPECT_EQ(dir_.Read("a.txt"), std::string("Jello world\0\0!", 14));
  ASSERT_TRUE(OpenFile(dir_.Path("a.txt"), Access::kRead, Disposition::kOpenExisting, &f).ok());
  // Writing at an offset obeys the access the file was opened with, just as a plain write does.
  EXPECT_EQ(f->WriteAt(0, "x", 1).code, kErrAccessDenied);
}

// Counts the entries of the process's descriptor directory. The total includes "." and ".." and
// the descriptor opened for the listing itself, so only differences between two calls mean
// anything.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// Removed files are closed in the background, a bounded number at a time,
// so a run that removes thousands never runs out of descriptors; all of them
// are closed soon after. A child forked from the process closes at once.
TEST_F(PosixEnvTest, RemovedFilesAreClosedSoonAndNeverPileUp) {
  const int before = OpenDescriptors();
  int most = before;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = dir_.Path(std::to_string(i) + ".msg");
    std::unique_ptr<File> f;
    ASSERT_TRUE(OpenFile(name, Access::kWrite, Disposition::kCreateNew, &f).ok());
    ASSERT_TRUE(env_.Remove(name).ok());
    f->CloseRemoved();
    // The File is unusable as soon as CloseRemoved returns, even if its descriptor is still
    // waiting to be closed.
    EXPECT_EQ(f->Write("x", 1).code, kErrInvalidHandle);
    // Samples every 16th round, 125 times in all, because each sample lists the whole descriptor
    // directory.
    if (i % 16 == 0) most = std::max(most, OpenDescriptors());
  }
  // The margin of 100 is far below the 2000 files removed, so closes that merely piled up until
  // the end would fail here.
  EXPECT_LE(most, before + 100);
  // Polls for up to 1000 * 10 ms, about ten seconds, and stops as soon as the count is back where
  // it began.
  for (int tries = 0; tries < 1000 && OpenDescriptors() > before; ++tries) usleep(10'000);
  EXPECT_EQ(OpenDescriptors(), before);

  // A fork copies only the calling thread, so a background closer in the parent does not run in
  // the child.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on every path, so it never returns into the test framework or
  // runs the fixture's destructors, which belong to the parent. Its exit code tells the failing
  // step: 2 for the open, 3 for the removal, 1 for a descriptor still open.
  if (child == 0) {
    const std::string name = dir_.Path("child.msg");
    std::unique_ptr<File> f;
    if (!OpenFile(name, Access::kWrite, Disposition::kCreateNew, &f).ok()) _exit(2);
    // The number has to be taken before CloseRemoved, while the File still has it.
    const int fd = f->NativeHandle();
    if (!env_.Remove(name).ok()) _exit(3);
    f->CloseRemoved();
    // EBADF shows that the descriptor itself is closed, which the File's own error code could not
    // prove.
    _exit(fcntl(fd, F_GETFD) == -1 && errno == EBADF ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PosixEnvTest, OpenErrors) {
  std::unique_ptr<File> f;
  EXPECT_EQ(OpenFile(dir_.Path("none.txt"), Access::kRead, Disposition::kOpenExisting, &f).code,
            kErrFileNotFound);
  // A missing directory on the way is told apart from a missing file in a directory that exists.
  EXPECT_EQ(
      OpenFile(dir_.Path("nodir/none.txt"), Access::kRead, Disposition::kOpenExisting, &f).code,
      kErrPathNotFound);
  EXPECT_EQ(OpenFile(dir_.Path("nodir/new.txt"), Access::kWrite, Disposition::kCreateNew, &f).code,
            kErrPathNotFound);
  // Failed opens have left the pointer null, so a caller cannot mistake one for an open file.
  EXPECT_EQ(f, nullptr);
  // A directory is not opened as a file.
  EXPECT_EQ(OpenFile(dir_.path(), Access::kRead, Disposition::kOpenExisting, &f).code,
            kErrAccessDenied);
  EXPECT_EQ(OpenFile(dir_.path(), Access::kWrite, Disposition::kOpenExisting, &f).code,
            kErrAccessDenied);
  // A file open for reading does not write, and the other way round.
  dir_.Write("r.txt", "abc");
  ASSERT_TRUE(OpenFile(dir_.Path("r.txt"), Access::kRead, Disposition::kOpenExisting, &f).ok());
  EXPECT_EQ(f->Write("x", 1).code, kErrAccessDenied);
  ASSERT_TRUE(OpenFile(dir_.Path("r.txt"), Access::kWrite, Disposition::kOpenExisting, &f).ok());
  char c;
  size_t got;
  EXPECT_EQ(f->Read(&c, 1, &got).code, kErrAccessDenied);
}

TEST_F(PosixEnvTest, CreateOrTruncateCutsTheFileInAnyCase) {
  dir_.Write("NETMAIL/1.MSG", "old contents");
  std::unique_ptr<File> f;
  ASSERT_TRUE(
      OpenFile(dir_.Path("netmail/1.msg"), Access::kWrite, Disposition::kCreateOrTruncate, &f)
          .ok());
  ASSERT_TRUE(f->Write("new", 3).ok());
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(dir_.Read("NETMAIL/1.MSG"), "new");
  EXPECT_FALSE(dir_.Exists("NETMAIL/1.msg"));
  // Neither the file nor its directory gained a second spelling: the existing entries were found
  // and used.
  EXPECT_FALSE(dir_.Exists("netmail"));
}

TEST_F(PosixEnvTest, ResolvesEveryComponentWithoutCase) {
  dir_.Write("fido/netmail/1.msg", "one");
  // Backslashes separate, and a drive names the root.
  std::string dos = "C:" + dir_.path() + "\\FIDO\\NetMail\\1.MSG";
  // Turns the slashes of the scratch path as well, so the whole path is in DOS form.
  for (char& c : dos)
    if (c == '/') c = '\\';
  EXPECT_EQ(env_.ResolvePath(dos), dir_.Path("fido/netmail/1.msg"));
  // "FIDO" takes its spelling from disk; "OUTBOUND" has no match, so it and what follows stay as
  // given.
  EXPECT_EQ(ReadAll(dos), "one");
  // Missing components stay as written, after the part that exists.
  EXPECT_EQ(env_.ResolvePath(dir_.Path("FIDO/OUTBOUND/X.PKT")), dir_.Path("fido/OUTBOUND/X.PKT"));
  EXPECT_EQ(env_.ResolvePath(dir_.Path("FIDO/NETMAIL/")), dir_.Path("fido/netmail/"));
}

TEST_F(PosixEnvTest, CreateNewNeverReplacesAnEntryInAnyCase) {
  dir_.Write("6.MSG", "theirs");
  std::unique_ptr<File> f;
  // On a case-sensitive file system an exclusive create alone would succeed here, as "6.msg" is a
  // different name; the Env must look for a match first.
  EXPECT_EQ(OpenFile(dir_.Path("6.msg"), Access::kWrite, Disposition::kCreateNew, &f).code,
            kErrFileExists);
  EXPECT_EQ(OpenFile(dir_.Path("6.MSG"), Access::kWrite, Disposition::kCreateNew, &f).code,
            kErrFileExists);
  EXPECT_EQ(dir_.Read("6.MSG"), "theirs");
  EXPECT_FALSE(dir_.Exists("6.msg"));
  ASSERT_TRUE(OpenFile(dir_.Path("7.msg"), Access::kWrite, Disposition::kCreateNew, &f).ok());
  ASSERT_TRUE(f->Close().ok());
  EXPECT_TRUE(dir_.Exists("7.msg"));
}

TEST_F(PosixEnvTest, RenameNeverReplaces) {
  dir_.Write("a.pkt", "a");
  dir_.Write("B.PKT", "b");
  EXPECT_EQ(env_.RenameNoReplace(dir_.Path("a.pkt"), dir_.Path("b.pkt")).code, kErrFileExists);
  EXPECT_EQ(env_.RenameNoReplace(dir_.Path("a.pkt"), dir_.Path("B.PKT")).code, kErrFileExists);
  EXPECT_EQ(dir_.Read("B.PKT"), "b");
  EXPECT_EQ(dir_.Read("a.pkt"), "a");
  // The source is matched without case too: "A.PKT" moves the file stored as "a.pkt".
  ASSERT_TRUE(env_.RenameNoReplace(dir_.Path("A.PKT"), dir_.Path("c.pkt")).ok());
  EXPECT_EQ(dir_.Read("c.pkt"), "a");
  EXPECT_FALSE(dir_.Exists("a.pkt"));
  EXPECT_EQ(env_.RenameNoReplace(dir_.Path("gone.pkt"), dir_.Path("d.pkt")).code, kErrFileNotFound);
  EXPECT_EQ(env_.RenameNoReplace(dir_.Path("c.pkt"), dir_.Path("nodir/d.pkt")).code,
            kErrPathNotFound);
}

// A replacing rename takes the place of the file as it is named on disk,
// and only of an existing file: it never makes a second name beside it.
TEST_F(PosixEnvTest, RenameReplaceKeepsTheTargetsName) {
  dir_.Write("plmktmp.0", "new");
  dir_.Write("5.MSG", "old");
  // Renaming to the target as typed would leave "5.MSG" with its old content beside a new "5.msg".
  ASSERT_TRUE(env_.RenameReplace(dir_.Path("plmktmp.0"), dir_.Path("5.msg")).ok());
  EXPECT_EQ(dir_.Read("5.MSG"), "new");
  EXPECT_FALSE(dir_.Exists("5.msg"));
  EXPECT_FALSE(dir_.Exists("plmktmp.0"));
  std::vector<DirEntry> entries;
  ASSERT_TRUE(env_.List(dir_.path(), &entries).ok());
  // The listing proves there is one entry left, whatever its spelling, which the checks of single
  // names could not.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "5.MSG");

  dir_.Write("plmktmp.1", "x");
  EXPECT_EQ(env_.RenameReplace(dir_.Path("plmktmp.1"), dir_.Path("6.msg")).code, kErrFileNotFound);
  // A refused replacement leaves the source where it was, so the new content is not lost.
  EXPECT_TRUE(dir_.Exists("plmktmp.1"));
  EXPECT_FALSE(dir_.Exists("6.msg"));
  dir_.Write("sub/x", "");
  EXPECT_EQ(env_.RenameReplace(dir_.Path("plmktmp.1"), dir_.Path("sub")).code, kErrAccessDenied);
}

// The fallback for file systems without RENAME_NOREPLACE never replaces either.
TEST_F(PosixEnvTest, RenameByLinkNeverReplaces) {
  dir_.Write("a", "a");
  dir_.Write("b", "b");
  dir_.Write("d/x", "");
  // The result is an errno value, with 0 for success, not an OsResult. A hard link fails if its
  // target exists, so there is no gap between looking and renaming.
  EXPECT_EQ(RenameByLink(dir_.Path("a").c_str(), dir_.Path("b").c_str()), EEXIST);
  EXPECT_EQ(dir_.Read("a"), "a");
  EXPECT_EQ(dir_.Read("b"), "b");
  EXPECT_EQ(RenameByLink(dir_.Path("a").c_str(), dir_.Path("c").c_str()), 0);
  EXPECT_EQ(dir_.Read("c"), "a");
  EXPECT_FALSE(dir_.Exists("a"));
  EXPECT_EQ(RenameByLink(dir_.Path("none").c_str(), dir_.Path("e").c_str()), ENOENT);
  // A directory cannot be linked; it is renamed after a look at the target.
  EXPECT_EQ(RenameByLink(dir_.Path("d").c_str(), dir_.Path("b").c_str()), EEXIST);
  // With the target name free, the directory moves with what it holds.
  EXPECT_EQ(RenameByLink(dir_.Path("d").c_str(), dir_.Path("d2").c_str()), 0);
  EXPECT_TRUE(dir_.Exists("d2/x"));
}

}  // namespace
}  // namespace pelmar
