// Share locks, byte-range locks and attributes on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/posix_env.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/scratch_dir.h"

namespace pelmar {
namespace {

using testing::ScratchDir;

// Each test starts with a base.jhr of 64 bytes. Open asks for it as BASE.JHR, so these locks are
// taken on a file found by case-insensitive resolution.
class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Write("base.jhr", std::string(64, 'x')); }
  OsResult Open(ShareLock lock, std::unique_ptr<File>* f, Access access = Access::kReadWrite) {
    OpenOptions o;
    o.access = access;
    o.lock = lock;
    return env_.Open(dir_.Path("BASE.JHR"), o, f);
  }

  ScratchDir dir_;
  PosixEnvironment env_;
};

// Each open is its own open file description, as another program's would be.
TEST_F(LocksTest, ShareLocksBetweenTwoOpens) {
  struct Case {
    ShareLock first;
    ShareLock second;
    int code;
  };
  constexpr Case kCases[] = {
      {ShareLock::kShared, ShareLock::kShared, 0},
      {ShareLock::kShared, ShareLock::kExclusive, kErrSharingViolation},
      {ShareLock::kExclusive, ShareLock::kShared, kErrSharingViolation},
      {ShareLock::kExclusive, ShareLock::kExclusive, kErrSharingViolation},
      {ShareLock::kExclusive, ShareLock::kNone, 0},  // an unshared open asks nothing
      {ShareLock::kNone, ShareLock::kExclusive, 0},
  };
  for (const Case& c : kCases) {
    // Both files go out of scope with each turn, which must free their locks: the last case asks
    // for an exclusive lock and would fail if the exclusive one of the case before were still
    // held.
    std::unique_ptr<File> a, b;
    ASSERT_TRUE(Open(c.first, &a).ok());
    EXPECT_EQ(Open(c.second, &b).code, c.code)
        << static_cast<int>(c.first) << " then " << static_cast<int>(c.second);
    // A refused open must not hand out a file, so b stays null exactly when an error is expected.
    EXPECT_EQ(b == nullptr, c.code != 0);
  }
}

TEST_F(LocksTest, ALockLastsUntilClose) {
  std::unique_ptr<File> a, b;
  ASSERT_TRUE(Open(ShareLock::kExclusive, &a).ok());
  ASSERT_EQ(Open(ShareLock::kShared, &b).code, kErrSharingViolation);
  // The explicit Close must free the lock, as the object a still exists when b is opened below.
  ASSERT_TRUE(a->Close().ok());
  EXPECT_TRUE(Open(ShareLock::kShared, &b).ok());
}

TEST_F(LocksTest, AHeldFileIsNotTruncatedByACreate) {
  std::unique_ptr<File> a, b;
  ASSERT_TRUE(Open(ShareLock::kShared, &a).ok());
  OpenOptions o;
  o.access = Access::kWrite;
  o.lock = ShareLock::kExclusive;
  o.disposition = Disposition::kCreateOrTruncate;
  // The lock has to be obtained before the file is truncated. Truncating as part of the open
  // itself would empty the file first and find it held afterwards; the 64 bytes still present show
  // that this does not happen.
  EXPECT_EQ(env_.Open(dir_.Path("base.jhr"), o, &b).code, kErrSharingViolation);
  EXPECT_EQ(dir_.Read("base.jhr").size(), 64u);
}

TEST_F(LocksTest, AnotherProcesssShareLock) {
  // The lock is held by a child process. A null result means that it could not be taken, which the
  // last check of this test relies on.
  auto holder = ForeignLock::Share(dir_.Path("base.jhr"), ShareLock::kExclusive);
  ASSERT_NE(holder, nullptr);
  std::unique_ptr<File> f;
  EXPECT_EQ(Open(ShareLock::kShared, &f).code, kErrSharingViolation);
  holder->Release();
  EXPECT_TRUE(Open(ShareLock::kExclusive, &f).ok());
  // And the other way round: the child cannot lock what we hold.
  EXPECT_EQ(ForeignLock::Share(dir_.Path("base.jhr"), ShareLock::kShared), nullptr);
}

TEST_F(LocksTest, RangeLocksCoverExactlyTheirBytes) {
  std::unique_ptr<File> a, b, c;
  ASSERT_TRUE(Open(ShareLock::kNone, &a).ok());
  ASSERT_TRUE(Open(ShareLock::kNone, &b).ok());
  // The arguments are an offset and a length, so this locks bytes 10 to 14.
  ASSERT_TRUE(a->LockRange(10, 5).ok());
  EXPECT_EQ(b->LockRange(12, 1).code, kErrLockViolation);
  // Bytes 0 to 10 share just byte 10 with a's lock, and that is enough to be refused. One byte
  // less, 0 to 9, is granted below.
  EXPECT_EQ(b->LockRange(0, 11).code, kErrLockViolation);
  EXPECT_TRUE(b->LockRange(15, 5).ok());  // the next byte is free
  EXPECT_TRUE(b->LockRange(0, 10).ok());
  // Closing another descriptor of the file keeps a's lock.
  ASSERT_TRUE(Open(ShareLock::kNone, &c).ok());
  // Traditional POSIX record locks belong to the process: closing any descriptor of the file would
  // drop them all, and two opens in one process would not conflict. The checks around this line
  // need locks that belong to the single open.
  ASSERT_TRUE(c->Close().ok());
  EXPECT_EQ(b->LockRange(14, 1).code, kErrLockViolation);
  ASSERT_TRUE(a->UnlockRange(10, 5).ok());
  EXPECT_TRUE(b->LockRange(10, 5).ok());
  EXPECT_EQ(a->LockRange(10, 1).code, kErrLockViolation);
  // By now b holds bytes 0 to 19 through three locks. Closing it must release them without any
  // UnlockRange.
  ASSERT_TRUE(b->Close().ok());
  EXPECT_TRUE(a->LockRange(10, 1).ok());
}

TEST_F(LocksTest, AnotherProcesssRangeLock) {
  auto holder = ForeignLock::Range(dir_.Path("base.jhr"), 0, 1);
  ASSERT_NE(holder, nullptr);
  std::unique_ptr<File> f, r;
  ASSERT_TRUE(Open(ShareLock::kNone, &f).ok());
  EXPECT_EQ(f->LockRange(0, 1).code, kErrLockViolation);
  EXPECT_TRUE(f->LockRange(1, 1).ok());
  // A reader's lock meets the writer's too.
  ASSERT_TRUE(Open(ShareLock::kNone, &r, Access::kRead).ok());
  // Bytes 0 to 3 overlap byte 0 of the other process and byte 1 of f. Being opened for reading
  // alone does not exempt r from either.
  EXPECT_EQ(r->LockRange(0, 4).code, kErrLockViolation);
  holder->Release();
  // The refused request of r must not leave part of its range locked, or byte 0 would still be
  // taken here.
  EXPECT_TRUE(f->LockRange(0, 1).ok());
}

class AttributesTest : public ::testing::Test {
 protected:
  // Goes through the Env, so the name may be in any letter case, unlike in ModeOf.
  std::uint8_t AttributesOf(const std::string& relative) {
    FileInfo info;
    OsResult r = env_.Stat(dir_.Path(relative), &info);
    EXPECT_TRUE(r.ok()) << relative << " " << r.code;
    return info.attributes;
  }
  // Asks the system directly for the permission bits, as a check independent of the Env. The name
  // must be spelt as on disk.
  mode_t ModeOf(const std::string& relative) {
    struct stat st;
    EXPECT_EQ(stat(dir_.Path(relative).c_str(), &st), 0);
    return st.st_mode & 0777;
  }

  ScratchDir dir_;
  PosixEnvironment env_;
};

TEST_F(AttributesTest, FromModeAndName) {
  dir_.Write("plain.msg", "abc");
  dir_.Write(".hidden", "");
  dir_.Write("sub/x", "");
  dir_.Write("ro.msg", "");
  ASSERT_EQ(chmod(dir_.Path("ro.msg").c_str(), 0444), 0);
  EXPECT_EQ(AttributesOf("PLAIN.MSG"), kAttrArchive);
  EXPECT_EQ(AttributesOf(".HIDDEN"), kAttrArchive | kAttrHidden);
  // A directory has kAttrDirectory alone; the archive bit goes with regular files.
  EXPECT_EQ(AttributesOf("SUB"), kAttrDirectory);
  EXPECT_EQ(AttributesOf("ro.msg"), kAttrArchive | kAttrReadOnly);
  FileInfo info;
  ASSERT_TRUE(env_.Stat(dir_.Path("plain.msg"), &info).ok());
  EXPECT_EQ(info.size, 3u);
  EXPECT_FALSE(info.executable);
  EXPECT_EQ(env_.Stat(dir_.Path("none"), &info).code, kErrFileNotFound);
  EXPECT_EQ(env_.Stat(dir_.Path("nodir/none"), &info).code, kErrPathNotFound);
}

// A program candidate must be a regular file this user may execute: the
// owner's bit for the owner (whatever the others' bits say), any bit for root.
TEST_F(AttributesTest, ExecutableForThisUser) {
  dir_.Write("prog", "#!/bin/sh\n");
  dir_.Write("sub/x", "");
  auto executable = [&](const char* name, mode_t mode) {
    EXPECT_EQ(chmod(dir_.Path(name).c_str(), mode), 0);
    FileInfo info;
    EXPECT_TRUE(env_.Stat(dir_.Path(name), &info).ok());
    return info.executable;
  };
  EXPECT_TRUE(executable("prog", 0700));
  EXPECT_FALSE(executable("prog", 0644));
  // On a directory the execute bits mean permission to search it, so they must not make it look
  // like a program.
  EXPECT_FALSE(executable("sub", 0755));
  if (geteuid() == 0) {
    // Mode 0010 gives execution to the group alone, which is enough for root.
    EXPECT_TRUE(executable("prog", 0010));
  } else {
    // Mode 0611 lets group and others execute but not the owner. The system applies the owner's
    // bits to the owner and looks no further, so the answer is no.
    EXPECT_FALSE(executable("prog", 0611));
  }
}

TEST_F(AttributesTest, SettingReadOnlyTogglesWriteBits) {
  dir_.Write("a.msg", "");
  ASSERT_EQ(chmod(dir_.Path("a.msg").c_str(), 0664), 0);
  ASSERT_TRUE(env_.SetAttributes(dir_.Path("A.MSG"), kAttrReadOnly | kAttrHidden).ok());
  // All three write bits are cleared: 0664 becomes 0444.
  EXPECT_EQ(ModeOf("a.msg"), 0444u);
  EXPECT_EQ(AttributesOf("a.msg"), kAttrArchive | kAttrReadOnly);  // hidden is ignored
  ASSERT_TRUE(env_.SetAttributes(dir_.Path("a.msg"), kAttrArchive).ok());
  // Clearing read-only gives write permission back to the owner alone. The group's write bit of
  // the former 0664 is not remembered.
  EXPECT_EQ(ModeOf("a.msg"), 0644u);
  EXPECT_EQ(env_.SetAttributes(dir_.Path("b.msg"), 0).code, kErrFileNotFound);
}

// Read-only means read-only for every user, root included, as it did before.
TEST_F(AttributesTest, AReadOnlyFileIsNeitherWrittenNorRemoved) {
  dir_.Write("ro.msg", "keep");
  ASSERT_TRUE(env_.SetAttributes(dir_.Path("ro.msg"), kAttrReadOnly).ok());
  std::unique_ptr<File> f;
  OpenOptions o;
  o.access = Access::kReadWrite;
  EXPECT_EQ(env_.Open(dir_.Path("ro.msg"), o, &f).code, kErrAccessDenied);
  o.disposition = Disposition::kCreateOrTruncate;
  // A truncating open must be refused too, and before the content is lost; the read below checks
  // that.
  EXPECT_EQ(env_.Open(dir_.Path("ro.msg"), o, &f).code, kErrAccessDenied);
  // POSIX lets a file be unlinked by whoever may write its directory, whatever the file's own
  // mode, so the refusal has to come from the Env's own check.
  EXPECT_EQ(env_.Remove(dir_.Path("ro.msg")).code, kErrAccessDenied);
  EXPECT_EQ(dir_.Read("ro.msg"), "keep");
  o.access = Access::kRead;
  o.disposition = Disposition::kOpenExisting;
  EXPECT_TRUE(env_.Open(dir_.Path("ro.msg"), o, &f).ok());
}

TEST_F(AttributesTest, ModificationTimeOfPathAndOpenFile) {
  dir_.Write("t.msg", "");
  ASSERT_TRUE(env_.SetModTime(dir_.Path("T.MSG"), 1000000000).ok());
  FileInfo info;
  ASSERT_TRUE(env_.Stat(dir_.Path("t.msg"), &info).ok());
  EXPECT_EQ(info.mtime, 1000000000);
  std::unique_ptr<File> f;
  OpenOptions o;
  o.access = Access::kReadWrite;
  ASSERT_TRUE(env_.Open(dir_.Path("t.msg"), o, &f).ok());
  ASSERT_TRUE(f->SetModTime(1700000000).ok());
  // Stat comes after Close to show that the time set through the open file is still there once it
  // is closed.
  ASSERT_TRUE(f->Close().ok());
  ASSERT_TRUE(env_.Stat(dir_.Path("t.msg"), &info).ok());
  EXPECT_EQ(info.mtime, 1700000000);
}

TEST_F(AttributesTest, DirectoriesAndListing) {
  ASSERT_TRUE(env_.MakeDirectory(dir_.Path("Out")).ok());
  EXPECT_EQ(env_.MakeDirectory(dir_.Path("nodir/out")).code, kErrPathNotFound);
  dir_.Write("Out/b", "");
  dir_.Write("Out/A", "12");
  dir_.Write("Out/sub/c", "");
  std::vector<DirEntry> entries;
  ASSERT_TRUE(env_.List(dir_.Path("OUT"), &entries).ok());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "A");  // byte order
  EXPECT_EQ(entries[0].info.size, 2u);
  EXPECT_EQ(entries[1].name, "b");
  EXPECT_EQ(entries[2].name, "sub");
  EXPECT_TRUE(entries[2].info.is_directory());
  // The pattern "?" fits A and b but not sub. The vector is filled afresh: appending to the three
  // earlier entries would give five.
  ASSERT_TRUE(env_.ListMatching(dir_.Path("OUT/"), "?", &entries).ok());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "b");
  EXPECT_EQ(env_.List(dir_.Path("none"), &entries).code, kErrPathNotFound);
  // ENOTEMPTY has no code of its own and becomes a general failure.
  EXPECT_EQ(env_.RemoveDirectory(dir_.Path("OUT/SUB")).code, kErrGeneralFailure);  // not empty
  // OUT/B resolves to the regular file b, and a file where a directory is needed counts as a path
  // not found.
  EXPECT_EQ(env_.RemoveDirectory(dir_.Path("OUT/B")).code, kErrPathNotFound);
  // The reverse case: Remove takes files and refuses a directory with a different code.
  EXPECT_EQ(env_.Remove(dir_.Path("OUT/SUB")).code, kErrAccessDenied);
  ASSERT_TRUE(env_.Remove(dir_.Path("OUT/SUB/C")).ok());
  // Works now that its one file is gone; the trailing slash does no harm.
  EXPECT_TRUE(env_.RemoveDirectory(dir_.Path("OUT/SUB/")).ok());
  EXPECT_FALSE(dir_.Exists("Out/sub"));
}

}  // namespace
}  // namespace pelmar

namespace pelmar {
namespace {

// Who may change a file: what the cache of compiled configurations trusts.
TEST_F(AttributesTest, OwnershipAndOwnerOnly) {
  dir_.Write("c.cti", "");
  dir_.Write("d/x", "");
  ASSERT_EQ(chmod(dir_.Path("c.cti").c_str(), 0664), 0);
  ASSERT_EQ(chmod(dir_.Path("d").c_str(), 0757), 0);
  Ownership o;
  ASSERT_TRUE(env_.OwnershipOf(dir_.Path("C.CTI"), &o).ok());
  EXPECT_TRUE(o.own);
  // With 0664 the group may write and the rest may not; the group alone already counts as others.
  EXPECT_TRUE(o.others_write);
  ASSERT_TRUE(env_.MakeOwnerOnly(dir_.Path("c.cti")).ok());
  EXPECT_EQ(ModeOf("c.cti"), 0600u);
  ASSERT_TRUE(env_.OwnershipOf(dir_.Path("c.cti"), &o).ok());
  EXPECT_FALSE(o.others_write);
  ASSERT_TRUE(env_.MakeOwnerOnly(dir_.Path("d")).ok());
  // A directory keeps the owner's execute bit, 0700 against 0600 for a file, since without it the
  // owner could not reach what is inside.
  EXPECT_EQ(ModeOf("d"), 0700u);
  // The root directory belongs to root.
  ASSERT_TRUE(env_.OwnershipOf("/", &o).ok());
  EXPECT_EQ(o.own, geteuid() == 0);
  EXPECT_EQ(env_.OwnershipOf(dir_.Path("none"), &o).code, kErrFileNotFound);

  EXPECT_TRUE(env_.CanWriteDirectory(dir_.Path("D")));
  // The owner may write c.cti, but being writable is not enough: the path must be a directory.
  EXPECT_FALSE(env_.CanWriteDirectory(dir_.Path("c.cti")));  // no directory
  EXPECT_FALSE(env_.CanWriteDirectory(dir_.Path("none")));
  if (geteuid() != 0) {  // root may write anywhere
    // Mode 0500 leaves reading and searching but takes away writing.
    ASSERT_EQ(chmod(dir_.Path("d").c_str(), 0500), 0);
    EXPECT_FALSE(env_.CanWriteDirectory(dir_.Path("d")));
    // Restores write permission, without which d/x could not be deleted from the directory.
    ASSERT_EQ(chmod(dir_.Path("d").c_str(), 0700), 0);
  }
}

}  // namespace
}  // namespace pelmar
