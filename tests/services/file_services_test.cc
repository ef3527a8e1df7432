// File services: masks, opening and creating, waiting for locked files,
// temporary and free names, moving and copying, appending, dates,
// attributes and directories.
#include "services/file_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/packed_time.h"
#include "services/services.h"
#include "tests/services/services_fixture.h"
#include "tests/support/foreign_lock.h"

namespace pelmar::testing {
namespace {

// Fixture for the file services. Tests prepare files through dir_ or env_, act through files(),
// and then check the disk, the console text, the failure flag and the time slept. Console text
// adds up within a test, so a test with several stages calls ClearConsole before comparing the
// next one. Faults are armed on env_ before the call that should meet them.
class FileServicesTest : public ServicesTest {
 protected:
  // Whether this process may write files it has no write permission for
  // (root): then read-only files do not refuse a writing open.
  bool IgnoresReadOnly() {
    // The right is found by trying it, not by asking for the user id. The attributes are cleared
    // again before the probe is removed, so nothing read-only stays in the scratch directory.
    dir_.Write("probe", "x");
    (void)env_.SetAttributes(P("probe"), kAttrReadOnly);
    std::unique_ptr<File> f;
    bool opened = env_.Open(P("probe"), {Access::kReadWrite}, &f).ok();
    if (f) (void)f->Close();
    (void)env_.SetAttributes(P("probe"), 0);
    (void)env_.Remove(P("probe"));
    return opened;
  }
  // Reads the time from env_ in whole seconds, past the packed form that FileTime returns. EXPECT
  // is used because an ASSERT cannot stand in a function that returns a value.
  std::int64_t MTime(std::string_view relative) {
    FileInfo info;
    EXPECT_TRUE(env_.Stat(P(relative), &info).ok());
    return info.mtime;
  }
};

TEST_F(FileServicesTest, FileExistsTestsAllowedAndRequiredAttributes) {
  dir_.Write("plain.txt", "x");
  dir_.Write("ro.txt", "x");
  ASSERT_TRUE(env_.SetAttributes(P("ro.txt"), kAttrReadOnly | kAttrArchive).ok());
  dir_.Write(".hidden", "x");
  ASSERT_TRUE(env_.MakeDirectory(P("sub")).ok());
  struct Case {
    const char* name;
    std::uint8_t allowed, required;
    bool exists;
  };
  // A required bit counts as allowed too: "sub" is found with 0x20 allowed and 0x10 required, but
  // not with 0x27 allowed and nothing required. With a mask, one acceptable match is enough:
  // "*.txt" succeeds through plain.txt, while "r?.TXT" meets only the read-only file and fails.
  const Case kCases[] = {
      {"plain.txt", 0x20, 0, true}, {"PLAIN.TXT", 0x20, 0, true},  // any letter case
      {"ro.txt", 0x20, 0, false},   {"ro.txt", 0x27, 0, true},
      {"sub", 0x20, 0x10, true},    {"sub", 0x27, 0, false},
      {"sub", 0x37, 0, true},       {"plain.txt", 0x37, 0x10, false},
      {".hidden", 0x20, 0, false},  {".hidden", 0x22, 0, true},
      {"*.txt", 0x20, 0, true},     {"r?.TXT", 0x20, 0, false},
      {"missing", 0x37, 0, false},  {"nodir/plain.txt", 0x37, 0, false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(files().FileExists(P(c.name), c.allowed, c.required), c.exists) << c.name;
  EXPECT_EQ(console(), "");  // never reports
}

// The open mode decides what a missing file means: an error for reading, a new file for writing.
// An existing file must keep its contents, so writing "X" at the start of "ab" gives "Xb".
TEST_F(FileServicesTest, OpenFileOfAMissingFileCreatesItOnlyForWriting) {
  std::unique_ptr<File> f;
  EXPECT_FALSE(files().OpenFile(&f, P("new.msg"), OpenMode::kReadShared));
  EXPECT_EQ(console(), "\nFile not Found : " + P("new.msg") + "\n");
  EXPECT_FALSE(dir_.Exists("new.msg"));

  ASSERT_TRUE(files().OpenFile(&f, P("new.msg"), OpenMode::kUpdateDenyWrite));
  EXPECT_TRUE(dir_.Exists("new.msg"));
  ASSERT_TRUE(f->Write("ab", 2).ok());
  EXPECT_TRUE(files().CloseFile(&f, P("new.msg")));
  EXPECT_EQ(f, nullptr);

  // An existing file is opened at its start, not emptied.
  ASSERT_TRUE(files().OpenFile(&f, P("NEW.MSG"), OpenMode::kWriteExclusive));
  ASSERT_TRUE(f->Write("X", 1).ok());
  EXPECT_TRUE(files().CloseFile(&f, P("new.msg")));
  EXPECT_EQ(dir_.Read("new.msg"), "Xb");

  // A writing mode creates the file but not its directory. The console still holds the first
  // error, so the text is searched for and not compared whole.
  EXPECT_FALSE(files().OpenFile(&f, P("nodir/new.msg"), OpenMode::kWriteExclusive));
  EXPECT_NE(console().find("\nPath not Found : " + P("nodir/new.msg") + "\n"), std::string::npos);
}

TEST_F(FileServicesTest, CreateFileEmptiesAnExistingFile) {
  dir_.Write("a.pkt", "old contents");
  std::unique_ptr<File> f;
  // The name in other letter case must lead to the existing a.pkt, which is emptied and written
  // anew.
  ASSERT_TRUE(files().CreateFile(&f, P("A.PKT"), OpenMode::kWriteExclusive));
  ASSERT_TRUE(f->Write("new", 3).ok());
  EXPECT_TRUE(files().CloseFile(&f, P("a.pkt")));
  EXPECT_EQ(dir_.Read("a.pkt"), "new");

  bool exists = false;
  // With the last argument given, an existing file is an answer for the caller and nothing is
  // reported. Without it the same case is an error. The single message expected below covers both
  // calls, so it also shows that the first one printed nothing.
  EXPECT_FALSE(files().CreateNewFile(&f, P("A.pkt"), OpenMode::kWriteExclusive, &exists));
  EXPECT_TRUE(exists);
  EXPECT_FALSE(services().run_failed());  // asked about, not reported
  EXPECT_FALSE(files().CreateNewFile(&f, P("a.pkt"), OpenMode::kWriteExclusive));
  EXPECT_EQ(console(), "\nFile exists : " + P("a.pkt") + "\n");
}

TEST_F(FileServicesTest, FailingCloseOrWriteIsAReportedError) {
  std::unique_ptr<File> f;
  ASSERT_TRUE(files().CreateFile(&f, P("x.pkt"), OpenMode::kWriteExclusive));
  // Data can still fail to reach the disk at close, so a failed close has to count as a failed
  // write. The handle is given up all the same, which lets the second CloseFile succeed with
  // nothing to do.
  env_.FailNth(EnvOp::kClose, 1, kErrDiskFull);
  EXPECT_FALSE(files().CloseFile(&f, P("x.pkt")));
  EXPECT_EQ(console(), "\nInsufficient Disk Space : " + P("x.pkt") + "\n");
  EXPECT_TRUE(services().run_failed());
  EXPECT_TRUE(files().CloseFile(&f, P("x.pkt")));  // nothing open any more

  env_.ClearConsole();
  env_.SetDiskFull(true);
  EXPECT_FALSE(files().AppendLine(P("x.pkt"), "line"));
  EXPECT_EQ(console(), "\nInsufficient Disk Space : " + P("x.pkt") + "\n");
}

// A file another process holds: the status line counts the waits, then the
// operation gives up with its own text. Give-ups of open, create and delete
// are warnings; of a move or an attribute change, errors.
TEST_F(FileServicesTest, LockedFilesAreWaitedForThenGivenUp) {
  // A limit of 3 means three tries with two waits between them, and 18 ticks are one second: hence
  // two status lines and 2000 ms slept for each operation that gives up.
  files().set_retry_limit(3);
  files().set_wait_ticks(18);
  dir_.Write("held.msg", "theirs");
  const std::string held = P("held.msg");
  // A shared lock is enough to block deleting, exclusive opening and creating, yet it admits the
  // shared reader further down.
  auto lock = ForeignLock::Share(held, ShareLock::kShared);
  ASSERT_TRUE(lock);
  const std::string waits =
      " 1 Waiting for locked file " + held + "\n" + " 2 Waiting for locked file " + held + "\n";
  std::unique_ptr<File> f;

  EXPECT_FALSE(files().DeleteFile(held));
  EXPECT_EQ(console(), waits + "\nSharing violation : 32  Deleting" + held + "\n");
  EXPECT_EQ(env_.slept_ms(), 2000u);
  EXPECT_EQ(dir_.Read("held.msg"), "theirs");

  env_.ClearConsole();
  EXPECT_FALSE(files().OpenFile(&f, held, OpenMode::kUpdateExclusive));
  EXPECT_EQ(console(), waits + "\nSharing violation : 32  Opening " + held + "\n");

  env_.ClearConsole();
  EXPECT_FALSE(files().CreateFile(&f, held, OpenMode::kWriteExclusive));
  EXPECT_EQ(console(), waits + "\nSharing violation : 32  Creating" + held + "\n");
  EXPECT_EQ(dir_.Read("held.msg"), "theirs");  // not emptied under its holder
  EXPECT_FALSE(services().run_failed());

  // Reading beside a shared holder needs no wait.
  env_.ClearConsole();
  ASSERT_TRUE(files().OpenFile(&f, held, OpenMode::kReadShared));
  EXPECT_TRUE(files().CloseFile(&f, held));
  EXPECT_EQ(console(), "");

  // The fault has to persist: a single failed rename would be followed by a successful retry, and
  // the give-up text would not be reached.
  env_.FailNth(EnvOp::kRename, 1, kErrSharingViolation, /*persistent=*/true);
  EXPECT_FALSE(files().MoveFile(held, P("out.msg")));
  EXPECT_EQ(console(),
            waits + "\nSharing violation : 32 Moving " + held + "->" + P("out.msg") + "\n");
  EXPECT_TRUE(services().run_failed());

  env_.ClearConsole();
  // A lock violation is waited for just like a sharing violation. The give-up text differs in its
  // wording and its code, 33 in place of 32.
  env_.FailNth(EnvOp::kSetAttributes, 1, kErrLockViolation, /*persistent=*/true);
  EXPECT_FALSE(files().SetAttributes(held, kAttrArchive));
  EXPECT_EQ(console(), waits + "\nLock violation : 33  Changing Attr " + held + "\n");
}

TEST_F(FileServicesTest, ALockGoneAfterAWaitLetsTheOperationThrough) {
  dir_.Write("a.msg", "x");
  // The fault sits on the open and still holds up DeleteFile, so deleting goes through an open
  // that notices other holders. As only the first open fails, one wait is enough.
  env_.FailNth(EnvOp::kOpen, 1, kErrSharingViolation);
  EXPECT_TRUE(files().DeleteFile(P("a.msg")));
  EXPECT_EQ(console(), " 1 Waiting for locked file " + P("a.msg") + "\n");
  // No wait was set here, so this pins the default of 36 ticks: 36 * 1000 / 18 = 2000 ms.
  EXPECT_EQ(env_.slept_ms(), 36u * 1000 / 18);
  EXPECT_FALSE(dir_.Exists("a.msg"));
}

// With sharing off, the mode's own lock is replaced by an exclusive one, even for modes that
// otherwise lock nothing.
TEST_F(FileServicesTest, ExclusiveSetLocksEveryOpen) {
  EXPECT_EQ(files().OptionsFor(OpenMode::kReadShared, Disposition::kOpenExisting).lock,
            ShareLock::kShared);
  EXPECT_EQ(files().OptionsFor(OpenMode::kUpdateShared, Disposition::kOpenExisting).lock,
            ShareLock::kNone);
  files().SetSharing(false);
  EXPECT_EQ(files().OptionsFor(OpenMode::kUpdateShared, Disposition::kOpenExisting).lock,
            ShareLock::kExclusive);
  dir_.Write("a.msg", "x");
  // A shared lock tells the two settings apart: a shared read passes beside it, an exclusive one
  // does not. The same open therefore fails first and succeeds once sharing is back on.
  auto lock = ForeignLock::Share(P("a.msg"), ShareLock::kShared);
  ASSERT_TRUE(lock);
  files().set_retry_limit(1);
  std::unique_ptr<File> f;
  EXPECT_FALSE(files().OpenFile(&f, P("a.msg"), OpenMode::kReadShared));
  files().SetSharing(true);
  EXPECT_TRUE(files().OpenFile(&f, P("a.msg"), OpenMode::kReadShared));
}

// Unlike giving up on a locked file, which is a warning, a missing file marks the run as failed.
TEST_F(FileServicesTest, DeletingAMissingFileIsAnError) {
  EXPECT_FALSE(files().DeleteFile(P("gone.msg")));
  EXPECT_EQ(console(), "\nFile not Found : " + P("gone.msg") + "\n");
  EXPECT_TRUE(services().run_failed());
}

// Access denied is no lock: a read-only file is not waited for, the failure
// is reported at once.
TEST_F(FileServicesTest, DeletingAReadOnlyFileIsNotRetriedAsLocked) {
  if (IgnoresReadOnly()) GTEST_SKIP() << "running with the right to write read-only files";
  // With two tries allowed, a wrong retry would add a "Waiting for locked file" line, and the
  // exact console comparison below would catch it.
  files().set_retry_limit(2);
  dir_.Write("ro.msg", "x");
  ASSERT_TRUE(env_.SetAttributes(P("ro.msg"), kAttrReadOnly).ok());
  EXPECT_FALSE(files().DeleteFile(P("ro.msg")));
  EXPECT_EQ(console(), "\nFile Access Denied : " + P("ro.msg") + "\n");
  EXPECT_TRUE(services().run_failed());
  EXPECT_TRUE(dir_.Exists("ro.msg"));
}

// Letter case does not free a number: PLMKTMP.1 occupies 1 as plmktmp.0 occupies 0, so 2 is next.
// The name comes back without its directory, and the directory may be given with or without a
// closing slash.
TEST_F(FileServicesTest, TemporaryNamesTakeTheFirstFreeNumber) {
  dir_.Write("plmktmp.0", "");
  dir_.Write("PLMKTMP.1", "");
  std::unique_ptr<File> f;
  std::string name;
  ASSERT_TRUE(files().CreateTempFile(&f, dir_.path() + "/", OpenMode::kWriteExclusive, &name));
  EXPECT_EQ(name, "plmktmp.2");
  EXPECT_TRUE(files().CloseFile(&f, name));
  EXPECT_TRUE(dir_.Exists("plmktmp.2"));

  ASSERT_TRUE(env_.MakeDirectory(P("full")).ok());
  // The numbers run from 0 to 999. Once they are used up the call fails and does not go on to a
  // fourth digit.
  for (int n = 0; n < 1000; ++n) dir_.Write("full/plmktmp." + std::to_string(n), "");
  EXPECT_FALSE(files().CreateTempFile(&f, P("full"), OpenMode::kWriteExclusive, &name));
  EXPECT_EQ(console(), "\nNo Temporary Filename available : " + P("full/plmktmp.###") + "\n");
}

TEST_F(FileServicesTest, AppendLineStartsANewLineWhenNeeded) {
  struct Case {
    std::string before;
    std::string after;
  };
  // The last byte decides whether a line break goes in front. CR, LF, NUL and an empty file need
  // none. 0x8D without its top bit is 0x0D, so it counts as CR. 0x1A is an ordinary byte: it stays
  // and gets a line break behind it. The row with the NUL gives its lengths, as the string would
  // otherwise end there.
  const Case kCases[] = {
      {"", "T\r\n"},
      {"abc", "abc\r\nT\r\n"},
      {"abc\r\n", "abc\r\nT\r\n"},
      {"abc\n", "abc\nT\r\n"},
      {"abc\x8d", "abc\x8dT\r\n"},  // the top bit is not looked at
      {std::string("abc\0", 4), std::string("abc\0T\r\n", 7)},
      {"abc\x1a", "abc\x1a\r\nT\r\n"},
  };
  for (const Case& c : kCases) {
    dir_.Write("list.txt", c.before);
    EXPECT_TRUE(files().AppendLine(P("list.txt"), "T"));
    EXPECT_EQ(dir_.Read("list.txt"), c.after) << ::testing::PrintToString(c.before);
  }
  // A long line is cut to 253 characters, which makes 255 bytes with CR and LF. The missing file
  // is created on the way.
  EXPECT_TRUE(files().AppendLine(P("new.txt"), std::string(300, 'x')));
  EXPECT_EQ(dir_.Read("new.txt"), std::string(253, 'x') + "\r\n");
}

// One search: the names already taken, the name and scheme passed in, and the name and scheme
// expected back. The scheme is listed twice because FindFreeName can move on to another one.
struct FreeNameCase {
  std::vector<const char*> existing;
  const char* start;
  int scheme;
  const char* found;
  int scheme_after;
};

// Scheme 0 varies the last character through 0-9 and then a-z. When these are used up it goes over
// to scheme 1, which keeps the last name tried: x.pkz becomes x0.pkz. Scheme 1 changes only digits
// of the base name or adds some behind it: abc12 with abc02 taken gives abc22. Scheme 2 may
// overwrite letters too, from the left: abc gives 0bc, and with 0bc to 9bc taken, 00c.
TEST_F(FileServicesTest, FindFreeNameSchemes) {
  std::vector<const char*> x_pk0_to_z = {"x.pkt"};
  static const std::string kDigitsLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::vector<std::string> storage;
  for (char c : kDigitsLetters) storage.push_back(std::string("x.pk") + c);
  // The pointers are taken in a second loop because a growing vector may move its strings and
  // leave earlier pointers dangling. For the same reason storage must stay unchanged while the
  // cases are in use.
  for (const std::string& s : storage) x_pk0_to_z.push_back(s.c_str());

  const FreeNameCase kCases[] = {
      {{}, "x.pkt", 0, "x.pkt", 0},                  // free as it is
      {{"x.pkt", "x.pk0"}, "x.pkt", 0, "x.pk1", 0},  // last character
      {{"X.PKT", "X.PK0", "X.PK1", "X.PK2", "X.PK3", "X.PK4", "X.PK5", "X.PK6", "X.PK7", "X.PK8",
        "X.PK9"},
       "X.PKT",
       0,
       "X.PKA",
       0},  // then letters
      {{"x.pkt", "x.pk0", "x.pk1", "x.pk2", "x.pk3", "x.pk4", "x.pk5", "x.pk6", "x.pk7", "x.pk8",
        "x.pk9"},
       "x.pkt",
       0,
       "x.pka",
       0},                                                           // in the name's case
      {x_pk0_to_z, "x.pkt", 0, "x0.pkz", 1},                         // scheme 1 appends
      {{"abc12.msg", "abc02.msg"}, "abc12.msg", 1, "abc22.msg", 1},  // digits only
      {{"abc.msg"}, "abc.msg", 2, "0bc.msg", 2},                     // any position
      {{"abc.msg", "0bc.msg", "1bc.msg", "2bc.msg", "3bc.msg", "4bc.msg", "5bc.msg", "6bc.msg",
        "7bc.msg", "8bc.msg", "9bc.msg"},
       "abc.msg",
       2,
       "00c.msg",
       2},  // depth first
      {{"a1.msg", "a0.msg", "a2.msg", "a3.msg", "a4.msg", "a5.msg", "a6.msg", "a7.msg", "a8.msg",
        "a9.msg"},
       "a1.msg",
       1,
       "a00.msg",
       1},  // behind a position left as "0"
  };
  for (const FreeNameCase& c : kCases) {
    // A new directory for each row keeps one row's files from occupying the names of the next.
    ScratchDir tree;
    for (const char* e : c.existing) tree.Write(e, "");
    std::string name = tree.Path(c.start);
    int scheme = c.scheme;
    EXPECT_TRUE(files().FindFreeName(&name, &scheme)) << c.start;
    EXPECT_EQ(name, tree.Path(c.found)) << c.start;
    EXPECT_EQ(scheme, c.scheme_after) << c.start;
  }
  EXPECT_EQ(console(), "");
}

// A mask must be refused, not altered into a seemingly free name such as "*.pk0". The log is
// opened first because the message is checked there.
TEST_F(FileServicesTest, FindFreeNameGivesUpOnAPattern) {
  ASSERT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", false));
  dir_.Write("a.pkt", "");
  std::string name = P("*.pkt");
  int scheme = 0;
  EXPECT_FALSE(files().FindFreeName(&name, &scheme));
  log().CloseLog();
  EXPECT_EQ(dir_.Read("pelmar.log"),
            "& 14:05:09     MOVE/COPY with Rename all possible filenames exist\n");
}

TEST_F(FileServicesTest, MoveWithRenameNeverReplacesAFile) {
  dir_.Write("in/1.msg", "ours");
  dir_.Write("out/1.msg", "theirs");
  std::string destination = P("out/1.msg");
  // The destination is passed by pointer and comes back as the name really used. With false the
  // last character changes (1.msg to 1.ms0); with true, below, the base name changes and the
  // extension stays (0.msg).
  EXPECT_TRUE(files().MoveWithRename(P("in/1.msg"), &destination, false));
  EXPECT_EQ(destination, P("out/1.ms0"));
  EXPECT_EQ(dir_.Read("out/1.msg"), "theirs");
  EXPECT_EQ(dir_.Read("out/1.ms0"), "ours");
  EXPECT_FALSE(dir_.Exists("in/1.msg"));

  dir_.Write("in/2.msg", "copy");
  destination = P("out/1.msg");
  EXPECT_TRUE(files().CopyWithRename(P("in/2.msg"), &destination, true));
  EXPECT_EQ(destination, P("out/0.msg"));
  EXPECT_EQ(dir_.Read("out/0.msg"), "copy");
  EXPECT_EQ(dir_.Read("in/2.msg"), "copy");
}

// Another program takes the free name between the look and the move.
class RacingEnv : public FaultEnv {
 public:
  using FaultEnv::FaultEnv;
  std::string intruder;  // written at the rename target before the rename
  // Makes the rename fail as it does between two devices, so that the move has to copy. Both ways
  // must respect a name taken in the meantime.
  bool cross_device = false;
  OsResult RenameNoReplace(std::string_view from, std::string_view to) override {
    if (!intruder.empty()) {
      std::unique_ptr<File> f;
      // kCreateNew lets the intruder take the name only if it is still free, so it cannot
      // overwrite a file itself.
      OpenOptions o{Access::kWrite, ShareLock::kNone, Disposition::kCreateNew};
      if (target().Open(to, o, &f).ok()) {
        (void)f->Write(intruder.data(), intruder.size());
        (void)f->Close();
      }
      // Cleared after one use. Otherwise the intruder would also take the next name tried, and the
      // move would never find a free one.
      intruder.clear();
    }
    if (cross_device) return OsResult::Error(kErrNotSameDevice);
    return FaultEnv::RenameNoReplace(from, to);
  }
};

// out/1.msg is free when the move looks for a name and taken when it acts. The move must go on to
// 1.ms0 without touching the other file, and a lost race is not a failure of the run.
TEST(MoveRace, AFreeNameTakenMeanwhileIsNotReplaced) {
  for (bool cross_device : {false, true}) {
    ScratchDir dir;
    RacingEnv env(PosixEnv());
    env.CaptureConsole();
    env.cross_device = cross_device;
    Services services(env);
    dir.Write("in/1.msg", "ours");
    env.intruder = "theirs";
    std::string destination = dir.Path("out/1.msg");
    // Creates the directory "out" while leaving the wanted name 1.msg free.
    dir.Write("out/.keep", "");
    EXPECT_TRUE(services.files().MoveWithRename(dir.Path("in/1.msg"), &destination, false));
    EXPECT_EQ(dir.Read("out/1.msg"), "theirs") << cross_device;
    EXPECT_EQ(destination, dir.Path("out/1.ms0")) << cross_device;
    EXPECT_EQ(dir.Read("out/1.ms0"), "ours") << cross_device;
    EXPECT_FALSE(dir.Exists("in/1.msg"));
    EXPECT_FALSE(services.run_failed());
  }
}

TEST_F(FileServicesTest, MoveAcrossDevicesCopiesKeepsTheTimeAndDeletesTheSource) {
  std::string content(100000, 'm');
  // The product wraps, and as 7 is odd the bytes run through all 256 values. NUL, CR, LF and 0x1A
  // are thus among them, and a copy that treated its data as text would show.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  dir_.Write("in/big.pkt", content);
  // The clock stands at 14:05:09, so the extra second makes the file time an even one, which a
  // clock with two-second steps can hold exactly.
  const std::int64_t old = PosixEnv().FromLocal(FixedMoment()) - 86400 * 30 - 1;
  ASSERT_TRUE(env_.SetModTime(P("in/big.pkt"), old).ok());
  env_.FailNth(EnvOp::kRename, 1, kErrNotSameDevice);
  ASSERT_TRUE(files().MoveFile(P("in/big.pkt"), P("out.pkt")));
  EXPECT_EQ(dir_.Read("out.pkt"), content);
  EXPECT_EQ(MTime("out.pkt"), old);
  EXPECT_FALSE(dir_.Exists("in/big.pkt"));
  EXPECT_GE(env_.calls(EnvOp::kSync), 1);  // on disk before the source goes
  EXPECT_EQ(console(), "");
}

// A destination that does not close cleanly may be incomplete: it goes, and
// the source stays.
TEST_F(FileServicesTest, DestinationFailingToCloseIsRemoved) {
  dir_.Write("in.pkt", "packet");
  env_.FailNth(EnvOp::kRename, 1, kErrNotSameDevice);
  // The fault is tied to the destination's path, so the closing of the source is not affected.
  env_.FailPath(EnvOp::kClose, P("out.pkt"), kErrWriteFault);
  EXPECT_FALSE(files().MoveFile(P("in.pkt"), P("out.pkt")));
  EXPECT_EQ(dir_.Read("in.pkt"), "packet");
  EXPECT_FALSE(dir_.Exists("out.pkt"));
  EXPECT_EQ(console(), "\nWrite fault : " + P("out.pkt") + "\n");
}

// Names that differ only in case mean one file here. A copy that emptied its destination first
// would destroy its own source, so the two must be recognized as the same.
TEST_F(FileServicesTest, MovingOrCopyingAFileOntoItselfKeepsIt) {
  dir_.Write("a.msg", "keep me");
  EXPECT_TRUE(files().MoveFile(P("a.msg"), P("A.MSG")));  // only the case changes
  EXPECT_EQ(dir_.Read("A.MSG"), "keep me");
  EXPECT_TRUE(files().CopyFile(P("a.msg"), P("a.MSG")));
  EXPECT_EQ(dir_.Read("A.MSG"), "keep me");
  EXPECT_EQ(console(), "");
}

// MoveFile replaces what is there, in contrast to MoveWithRename. The new text is shorter than the
// old, so a destination that was not emptied would show a leftover tail.
TEST_F(FileServicesTest, MoveReplacesAnExistingDestinationByCopying) {
  dir_.Write("a.txt", "new");
  dir_.Write("b.txt", "old contents");
  EXPECT_TRUE(files().MoveFile(P("a.txt"), P("b.txt")));
  EXPECT_EQ(dir_.Read("b.txt"), "new");
  EXPECT_FALSE(dir_.Exists("a.txt"));
}

// Cross-device moves, copies and appends, with one call of one operation
// failing, for every call in turn: the data is complete in one place, no
// part-written file is left under the destination name, and the failure is
// reported exactly once, with its code.
struct FaultCase {
  EnvOp op;
  int code;
};
// No entry for the rename is needed: CrossDeviceEnv refuses each one, so moves always take the
// copying way whose calls are tested here.
constexpr FaultCase kTransferFaults[] = {
    {EnvOp::kOpen, kErrAccessDenied},     {EnvOp::kRead, kErrReadFault},
    {EnvOp::kWrite, kErrDiskFull},        {EnvOp::kSync, kErrWriteFault},
    {EnvOp::kClose, kErrWriteFault},      {EnvOp::kRemove, kErrWriteFault},
    {EnvOp::kSeek, kErrWriteFault},       {EnvOp::kTruncate, kErrWriteFault},
    {EnvOp::kSetModTime, kErrWriteFault},
};

class CrossDeviceEnv : public FaultEnv {
 public:
  using FaultEnv::FaultEnv;
  // Takes no part in the fault counting, so the injected failure stays the only one that may be
  // reported.
  OsResult RenameNoReplace(std::string_view, std::string_view) override {
    return OsResult::Error(kErrNotSameDevice);
  }
};

TEST(TransferFaults, MoveCopyAndAppendSurviveEveryFailedCall) {
  std::string content(70000, ' ');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  enum Kind { kMove, kCopy, kAppend };
  for (Kind kind : {kMove, kCopy, kAppend}) {
    for (const FaultCase& fault : kTransferFaults) {
      // n names the call that fails. It grows until the operation makes fewer than n calls of that
      // kind: with two reads, runs 1 and 2 fail one each, and run 3 meets no fault, must succeed
      // and ends the loop. Directory and environment are new each time, as files and call counts
      // would carry over.
      for (int n = 1;; ++n) {
        ScratchDir dir;
        CrossDeviceEnv env(PosixEnv());
        env.CaptureConsole();
        Services services(env);
        // One try means no waiting lines, which the count of line breaks below relies on.
        services.files().set_retry_limit(1);
        dir.Write("src.pkt", content);
        if (kind == kAppend) dir.Write("dst.pkt", "head");
        const std::string before = kind == kAppend ? "head" : "";
        env.FailNth(fault.op, n, fault.code);
        FileServices& files = services.files();
        bool ok = kind == kMove   ? files.MoveFile(dir.Path("src.pkt"), dir.Path("dst.pkt"))
                  : kind == kCopy ? files.CopyFile(dir.Path("src.pkt"), dir.Path("dst.pkt"))
                                  : files.AppendFile(dir.Path("src.pkt"), dir.Path("dst.pkt"));
        const int injected = env.faults_injected();
        SCOPED_TRACE(::testing::Message()
                     << "kind " << kind << " op " << static_cast<int>(fault.op) << " call " << n);
        // A close that fails once the source is deleted loses nothing (the
        // handle wrote nothing), and is no failure of the move.
        const bool harmless = ok && kind == kMove && fault.op == EnvOp::kClose;
        const int reports = harmless ? 0 : injected;
        const std::string console = env.console_text();
        EXPECT_EQ(Occurrences(console, "\n" + ErrorText(fault.code)), reports) << console;
        // A report is a line break, the text and another line break. Exactly two breaks for each
        // report means that nothing else was printed.
        EXPECT_EQ(Occurrences(console, "\n"), 2 * reports) << console;
        const std::string dst = dir.Read("dst.pkt");
        if (ok) {
          EXPECT_EQ(dst, before + content);
          EXPECT_EQ(dir.Exists("src.pkt"), kind != kMove);
        } else {
          EXPECT_EQ(dir.Read("src.pkt"), content);
          // After a failure the destination is either as before or complete, never in between.
          // Complete is acceptable: when the source cannot be removed, for instance, both copies
          // may exist.
          EXPECT_TRUE(dst == before || dst == before + content) << dst.size();
          // (A destination emptied by a failed CreateFile step may stay, empty.)
          bool create_step = fault.op == EnvOp::kSeek || fault.op == EnvOp::kTruncate;
          // An empty text can mean an empty file or none at all, so the file's existence is
          // checked separately. Appending is left out because its destination existed beforehand.
          if (kind != kAppend && !create_step && dst.empty()) {
            EXPECT_FALSE(dir.Exists("dst.pkt"));
          }
        }
        if (injected == 0) {
          EXPECT_TRUE(ok);
          break;
        }
      }
    }
  }
}

TEST_F(FileServicesTest, AppendFileAddsTheBytesAndCreatesAMissingDestination) {
  dir_.Write("a.txt", "one\r\n");
  dir_.Write("b.txt", "two\r\n");
  EXPECT_TRUE(files().AppendFile(P("b.txt"), P("a.txt")));
  EXPECT_TRUE(files().AppendFile(P("b.txt"), P("new.txt")));
  EXPECT_EQ(dir_.Read("a.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(dir_.Read("new.txt"), "two\r\n");
  EXPECT_FALSE(files().AppendFile(P("missing.txt"), P("a.txt")));
  EXPECT_EQ(console(), "\nFile not Found : " + P("missing.txt") + "\n");
}

TEST_F(FileServicesTest, FileTimesAndAges) {
  const std::int64_t now = env_.UnixNow();
  // Packed times count seconds in steps of two, so 14:05:09 is kept as 14:05:08. That is why the
  // file time read back below is now - 1.
  const std::uint32_t packed = PackDosTime(FixedMoment());
  // A missing file has the time 0 and is not reported, as the empty console at the end confirms.
  EXPECT_EQ(files().FileTime(P("stamp.tim")), 0u);

  // A missing file is made empty with the time; seconds are even.
  ASSERT_TRUE(files().SetFileTime(P("stamp.tim"), packed));
  EXPECT_EQ(dir_.Read("stamp.tim"), "");
  EXPECT_EQ(files().FileTime(P("STAMP.TIM")), packed);
  EXPECT_EQ(files().FileTime(P("*.tim")), packed);
  EXPECT_EQ(MTime("stamp.tim"), now - 1);

  dir_.Write("old.msg", "x");
  ASSERT_TRUE(env_.SetModTime(P("old.msg"), now - 3600).ok());
  EXPECT_EQ(files().FileAge(P("old.msg")), 3600);
  env_.AdvanceClock(10);
  ASSERT_TRUE(files().TouchFile(P("old.msg")));
  EXPECT_EQ(dir_.Read("old.msg"), "x");
  EXPECT_EQ(MTime("old.msg"), now + 10 - 1);  // 14:05:19, kept as 14:05:18
  EXPECT_EQ(console(), "");
}

TEST_F(FileServicesTest, AttributesOfExistingFilesOnly) {
  dir_.Write("a.msg", "x");
  EXPECT_EQ(files().FileAttributes(P("a.msg")), kAttrArchive);
  ASSERT_TRUE(files().SetAttributes(P("a.msg"), kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(files().FileAttributes(P("A.MSG")), kAttrReadOnly | kAttrArchive);
  ASSERT_TRUE(files().SetAttributes(P("a.msg"), kAttrArchive));
  EXPECT_EQ(files().FileAttributes(P("a.msg")), kAttrArchive);
  // Setting attributes of a missing file succeeds without creating it or reporting anything, so a
  // caller cannot tell from the result that the file was there.
  EXPECT_TRUE(files().SetAttributes(P("missing.msg"), kAttrReadOnly));
  EXPECT_EQ(files().FileAttributes(P("missing.msg")), 0);
  EXPECT_EQ(console(), "");
}

TEST_F(FileServicesTest, TotalSizeSumsEveryMatchOfEveryWord) {
  dir_.Write("a.txt", std::string(10, 'a'));
  dir_.Write("b1.txt", std::string(100, 'b'));
  dir_.Write("b2.txt", std::string(1000, 'b'));
  ASSERT_TRUE(env_.MakeDirectory(P("b3.txt")).ok());  // a directory counts nothing
  // The words are separated by blanks, tabs and line ends, and each may be a mask in any letter
  // case. Powers of ten show which files were counted: 10 + 100 + 1000 = 1110, with nothing added
  // for the directory b3.txt or the missing name.
  std::string list = P("a.txt") + " \t" + P("B*.TXT") + "\r\n" + P("missing") + "\x1a";
  EXPECT_EQ(files().TotalSize(list), 1110u);
  EXPECT_EQ(files().TotalSize(""), 0u);
}

TEST_F(FileServicesTest, PathsAreCheckedAndMadeWhenAllowed) {
  EXPECT_TRUE(files().CheckPath(dir_.path() + "/"));
  EXPECT_TRUE(files().CheckPath(""));
  EXPECT_TRUE(files().CheckPath("C:\\"));

  // While creating is off, nothing is made, not even the first level "a". The message names the
  // path without its closing slash.
  EXPECT_FALSE(files().CheckPath(P("a/b/c/")));
  EXPECT_EQ(console(), "\nPath not Found : " + P("a/b/c") + "\n");
  EXPECT_FALSE(dir_.Exists("a"));

  files().set_create_paths(true);
  EXPECT_TRUE(files().CheckPath(P("a/b/c/")));
  EXPECT_TRUE(files().FileExists(P("a/b/c"), kAttrAll, kAttrDirectory));
  EXPECT_TRUE(files().MakePath(P("a/b/c")));  // already there
  EXPECT_TRUE(files().DirectoryEmpty(P("a/b/c/")));
  EXPECT_FALSE(files().DirectoryEmpty(P("a/b/")));
  // A directory that does not exist is not called empty, so false does not prove that there is
  // something inside.
  EXPECT_FALSE(files().DirectoryEmpty(P("nowhere/")));

  dir_.Write("file", "x");
  env_.ClearConsole();
  // The error names the part that blocks the way, "file", and not the whole path asked for.
  EXPECT_FALSE(files().MakePath(P("file/sub")));  // a file is in the way
  EXPECT_EQ(console(), "\nFile exists : " + P("file") + "\n");
}

TEST(ApplyRenamePattern, Cases) {
  struct Case {
    const char* file;
    const char* name_pattern;
    const char* extension_pattern;
    const char* result;
  };
  const Case kCases[] = {
      {"ABCDEF.MSG", "??X*", ".BAK", "ABXDEF.BAK"},
      {"ABCDEF.MSG", "*", ".*", "ABCDEF.MSG"},
      {"ABCDEF.MSG", "??", ".?", "AB.M"},       // used-up patterns drop the rest
      {"AB.MSG", "????XYZ", ".???", "AB.MSG"},  // pattern beyond the part unused
      {"AB", "*", ".BAK", "AB"},                // no extension to rewrite
      {"A.B.C", "*", ".X*", "A.X.C"},           // the first "." splits
      {"readme.txt", "NEW", ".", "NEW."},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(ApplyRenamePattern(c.file, c.name_pattern, c.extension_pattern), c.result)
        << c.file << " " << c.name_pattern << " " << c.extension_pattern;
}

}  // namespace
}  // namespace pelmar::testing
