// The overlay of a dry run: the same calls answer on it as on the real file
// system, the real files never change, locks are tested but never taken,
// and what it holds is told as changes against the real files.
#include "platform/overlay_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/posix_env.h"
#include "tests/support/dry_run_check.h"
#include "tests/support/files.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/scratch_dir.h"

namespace pelmar {
namespace {

using testing::ScratchDir;
using testing::TreeSnapshot;

OpenOptions Options(Access access, Disposition disposition, ShareLock lock = ShareLock::kNone) {
  OpenOptions o;
  o.access = access;
  o.disposition = disposition;
  o.lock = lock;
  return o;
}

std::string ReadAll(Env& env, const std::string& path) {
  std::unique_ptr<File> f;
  OsResult r = env.Open(path, Options(Access::kRead, Disposition::kOpenExisting), &f);
  if (!r.ok()) return "<" + std::to_string(r.code) + ">";
  std::string out;
  char buffer[4096];
  size_t got = 0;
  do {
    if (!f->Read(buffer, sizeof buffer, &got).ok()) return "<read>";
    out.append(buffer, got);
  } while (got == sizeof buffer);
  return out;
}

// One side of the differential test: an Env over a tree, with the files it
// holds open.
struct Side {
  Env* env;
  std::string root;
  std::vector<std::unique_ptr<File>> held;
  std::string Path(const std::string& relative) const { return root + "/" + relative; }
};

// A random script of calls, made on the real file system and on an overlay
// over a copy of it: every call answers the same, every directory lists
// the same names, sizes, kinds and read-only bits, every file reads the
// same, and the copy under the overlay is left exactly as it was.
TEST(OverlayEnv, AnswersAsTheRealFileSystemAndChangesNothing) {
  const std::vector<std::string> dirs = {"", "sub/", "SUB/", "new/", "New/", "new/in/"};
  const std::vector<std::string> names = {"1.msg",    "1.MSG", "2.msg", "Note.txt",
                                          "NOTE.TXT", "x",     "in"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    ScratchDir real_tree;
    ScratchDir overlay_tree;
    for (const ScratchDir* t : {&real_tree, &overlay_tree}) {
      t->Write("1.msg", "one");
      t->Write("sub/1.MSG", "sub one");
      t->Write("sub/Note.txt", "note");
      t->Write("x", "");
    }
    const std::string before = TreeSnapshot(overlay_tree.path());
    PosixEnvironment real_env;
    PosixEnvironment under_env;
    OverlayEnv overlay(under_env);
    Side sides[2] = {{&real_env, real_tree.path(), {}}, {&overlay, overlay_tree.path(), {}}};
    std::mt19937 random(seed);
    auto pick = [&](const std::vector<std::string>& from) {
      return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    for (int step = 0; step < 1500 && !::testing::Test::HasFailure(); ++step) {
      const std::string a = pick(dirs) + pick(names);
      const std::string b = pick(dirs) + pick(names);
      const std::string dir_picked = pick(dirs);
      int op = std::uniform_int_distribution<int>(0, 15)(random);
      // The program renames files only; the overlay refuses to move a
      // directory (5) where the system would move it with all it holds.
      FileInfo source;
      if ((op == 5 || op == 6) && real_env.Stat(sides[0].Path(a), &source).ok() &&
          source.is_directory())
        op = 9;
      const std::string text = "step " + std::to_string(step);
      const std::int64_t when = 1700000000 + step;
      std::string answers[2];
      for (int s = 0; s < 2; ++s) {
        Side& side = sides[s];
        Env& env = *side.env;
        std::string& out = answers[s];
        auto code = [&](const OsResult& r) { out += std::to_string(r.code) + " "; };
        std::unique_ptr<File> f;
        switch (op) {
          case 0:
          case 1: {
            Disposition d = op == 0 ? Disposition::kCreateNew : Disposition::kCreateOrTruncate;
            OsResult r = env.Open(side.Path(a), Options(Access::kWrite, d), &f);
            code(r);
            if (r.ok()) {
              code(f->Write(text.data(), text.size()));
              code(f->Close());
            }
            break;
          }
          case 2: {  // an update in the middle, or an append
            OpenOptions o = Options(Access::kReadWrite, Disposition::kOpenExisting);
            o.append = step % 2 == 0;
            OsResult r = env.Open(side.Path(a), o, &f);
            code(r);
            if (r.ok()) {
              code(f->Seek(2));
              code(f->Write(text.data(), text.size()));
              if (step % 3 == 0) code(f->Truncate(5));
              std::uint64_t size = 0;
              code(f->Size(&size));
              out += std::to_string(size) + " ";
            }
            break;
          }
          case 3:
            out += ReadAll(env, side.Path(a));
            break;
          case 4:
            code(env.Remove(side.Path(a)));
            break;
          case 5:
            code(env.RenameNoReplace(side.Path(a), side.Path(b)));
            break;
          case 6:
            code(env.RenameReplace(side.Path(a), side.Path(b)));
            break;
          case 7:
            code(env.SetAttributes(side.Path(a), step % 2 == 0 ? kAttrReadOnly : kAttrArchive));
            break;
          case 8:
            code(env.MakeDirectory(side.Path(dir_picked)));
            break;
          case 9: {
            FileInfo info;
            OsResult r = env.Stat(side.Path(a), &info);
            code(r);
            if (r.ok())
              out += std::to_string(info.size) + " " + std::to_string(info.attributes) + " ";
            break;
          }
          case 10: {
            std::vector<std::string> listed;
            code(env.ListNames(side.Path(dir_picked), "*.MSG", &listed));
            for (const std::string& n : listed) out += n + " ";
            break;
          }
          case 11: {  // a lock kept across the next steps
            OsResult r = env.Open(side.Path(a),
                                  Options(Access::kRead, Disposition::kOpenExisting,
                                          step % 2 ? ShareLock::kExclusive : ShareLock::kShared),
                                  &f);
            code(r);
            if (r.ok()) side.held.push_back(std::move(f));
            if (side.held.size() > 2) side.held.erase(side.held.begin());
            break;
          }
          case 12:
            for (auto& h : side.held) code(h->Close());
            side.held.clear();
            break;
          case 13: {
            OsResult r = env.Open(
                side.Path(a),
                Options(Access::kReadWrite, Disposition::kOpenExisting, ShareLock::kExclusive), &f);
            code(r);
            if (r.ok()) code(f->Write(text.data(), text.size()));
            break;
          }
          case 14:
            code(env.SetModTimeNs(side.Path(a), when, 500));
            break;
          case 15: {
            FileInfo info;
            if (env.Stat(side.Path(a), &info).ok())
              out += std::to_string(info.mtime) + "." + std::to_string(info.mtime_ns) + " ";
            break;
          }
        }
      }
      if (op == 15 && answers[0] != answers[1]) {
        // Times agree only where the script set them; elsewhere the clocks
        // of the two sides differ.
        continue;
      }
      ASSERT_EQ(answers[0], answers[1])
          << "seed " << seed << " step " << step << " op " << op << " " << a << " " << b;
    }
    for (Side& side : sides) side.held.clear();
    for (const std::string& dir : dirs) {
      std::vector<DirEntry> listed[2];
      for (int s = 0; s < 2; ++s) (void)sides[s].env->List(sides[s].Path(dir), &listed[s]);
      ASSERT_EQ(listed[0].size(), listed[1].size()) << "seed " << seed << " in " << dir;
      for (size_t i = 0; i < listed[0].size(); ++i) {
        const DirEntry& r = listed[0][i];
        const DirEntry& o = listed[1][i];
        EXPECT_EQ(r.name, o.name) << dir;
        EXPECT_EQ(r.info.size, o.info.size) << dir << r.name;
        EXPECT_EQ(r.info.attributes, o.info.attributes) << dir << r.name;
        if (!r.info.is_directory()) {
          EXPECT_EQ(ReadAll(real_env, sides[0].Path(dir + r.name)),
                    ReadAll(overlay, sides[1].Path(dir + o.name)))
              << dir << r.name;
        }
      }
    }
    EXPECT_EQ(TreeSnapshot(overlay_tree.path()), before) << "seed " << seed;
  }
}

class OverlayTest : public ::testing::Test {
 protected:
  OverlayTest() : overlay_(posix_) {}
  std::string Path(const std::string& relative) const { return tree_.Path(relative); }

  ScratchDir tree_;
  PosixEnvironment posix_;
  OverlayEnv overlay_;
};

// Another program's locks stop the dry run as they would stop a real run,
// and the dry run's own locks are never taken: another program still gets
// every lock while the dry run "holds" it.
TEST_F(OverlayTest, LocksAreTestedButNeverTaken) {
  tree_.Write("area/1.msg", "one");
  tree_.Write("area/2.msg", "two");
  {
    auto foreign = ForeignLock::Share(Path("area/1.msg"), ShareLock::kExclusive);
    ASSERT_NE(foreign, nullptr);
    std::unique_ptr<File> f;
    EXPECT_EQ(overlay_
                  .Open(Path("area/1.msg"),
                        Options(Access::kRead, Disposition::kOpenExisting, ShareLock::kShared), &f)
                  .code,
              kErrSharingViolation);
    // Without a lock it is read, as a real open would.
    EXPECT_TRUE(
        overlay_.Open(Path("area/1.msg"), Options(Access::kRead, Disposition::kOpenExisting), &f)
            .ok());
  }
  {
    auto foreign = ForeignLock::Share(Path("area"), ShareLock::kShared);
    ASSERT_NE(foreign, nullptr);
    std::unique_ptr<File> lock;
    EXPECT_EQ(overlay_.LockDirectory(Path("area"), true, &lock).code, kErrSharingViolation);
    EXPECT_TRUE(overlay_.LockDirectory(Path("area"), false, &lock).ok());
  }
  EXPECT_EQ(overlay_.held_by_others(),
            (std::vector<std::string>{Path("area/1.msg"), Path("area")}));

  std::unique_ptr<File> area_lock;
  ASSERT_TRUE(overlay_.LockDirectory(Path("area"), true, &area_lock).ok());
  std::unique_ptr<File> file;
  ASSERT_TRUE(
      overlay_
          .Open(Path("area/2.msg"),
                Options(Access::kReadWrite, Disposition::kOpenExisting, ShareLock::kExclusive),
                &file)
          .ok());
  // The run's own opens meet its own locks...
  std::unique_ptr<File> second;
  EXPECT_EQ(overlay_.LockDirectory(Path("area"), true, &second).code, kErrSharingViolation);
  EXPECT_EQ(
      overlay_
          .Open(Path("AREA/2.MSG"),
                Options(Access::kRead, Disposition::kOpenExisting, ShareLock::kShared), &second)
          .code,
      kErrSharingViolation);
  // ...while another program takes the real ones at once.
  EXPECT_NE(ForeignLock::Share(Path("area"), ShareLock::kExclusive), nullptr);
  EXPECT_NE(ForeignLock::Share(Path("area/2.msg"), ShareLock::kExclusive), nullptr);
  EXPECT_NE(ForeignLock::Range(Path("area/2.msg"), 0, 100), nullptr);
  ASSERT_TRUE(file->LockRange(0, 10).ok());
  EXPECT_NE(ForeignLock::Range(Path("area/2.msg"), 0, 100), nullptr);
  ASSERT_TRUE(file->Close().ok());
  ASSERT_TRUE(area_lock->Close().ok());
  EXPECT_TRUE(overlay_.LockDirectory(Path("area"), true, &second).ok());

  // A byte range another program locks fails LockRange with 33.
  auto range = ForeignLock::Range(Path("area/1.msg"), 4, 8);
  ASSERT_NE(range, nullptr);
  ASSERT_TRUE(
      overlay_
          .Open(Path("area/1.msg"), Options(Access::kReadWrite, Disposition::kOpenExisting), &file)
          .ok());
  EXPECT_EQ(file->LockRange(0, 6).code, kErrLockViolation);
  EXPECT_TRUE(file->LockRange(12, 6).ok());
}

// What the overlay tells: created, changed (with sizes), renamed, replaced
// and deleted files, a rewrite that changed nothing left out; a file only
// read, renamed or removed costs no memory for its content.
TEST_F(OverlayTest, TellsItsChangesAgainstTheRealFiles) {
  tree_.Write("a/keep.txt", std::string(100000, 'k'));
  tree_.Write("a/change.txt", "old");
  tree_.Write("a/same.txt", "same");
  tree_.Write("a/gone.txt", "gone");
  tree_.Write("a/moved.txt", "moved");
  tree_.Write("a/over.txt", "over");
  tree_.Write("a/target.txt", "target");
  const std::string before = TreeSnapshot(tree_.path());

  EXPECT_EQ(ReadAll(overlay_, Path("a/keep.txt")).size(), 100000u);
  std::unique_ptr<File> f;
  ASSERT_TRUE(
      overlay_
          .Open(Path("a/change.txt"), Options(Access::kWrite, Disposition::kCreateOrTruncate), &f)
          .ok());
  ASSERT_TRUE(f->Write("new text", 8).ok());
  ASSERT_TRUE(f->Close().ok());
  // Rewritten with the same bytes and given its old time back: no change.
  FileInfo same;
  ASSERT_TRUE(posix_.Stat(Path("a/same.txt"), &same).ok());
  ASSERT_TRUE(
      overlay_.Open(Path("a/same.txt"), Options(Access::kWrite, Disposition::kCreateOrTruncate), &f)
          .ok());
  ASSERT_TRUE(f->Write("same", 4).ok());
  ASSERT_TRUE(f->Close().ok());
  ASSERT_TRUE(overlay_.SetModTimeNs(Path("a/same.txt"), same.mtime, same.mtime_ns).ok());
  ASSERT_TRUE(overlay_.Remove(Path("a/gone.txt")).ok());
  ASSERT_TRUE(overlay_.RenameNoReplace(Path("a/moved.txt"), Path("b.txt")).ok());
  ASSERT_TRUE(overlay_.RenameReplace(Path("a/over.txt"), Path("a/target.txt")).ok());
  ASSERT_TRUE(overlay_.MakeDirectory(Path("made")).ok());
  ASSERT_TRUE(
      overlay_.Open(Path("made/new.txt"), Options(Access::kWrite, Disposition::kCreateNew), &f)
          .ok());
  ASSERT_TRUE(f->Write("12345", 5).ok());
  ASSERT_TRUE(f->Close().ok());
  ASSERT_TRUE(overlay_.SetAttributes(Path("a/keep.txt"), kAttrReadOnly).ok());
  // Made and removed again: nothing to tell.
  ASSERT_TRUE(
      overlay_.Open(Path("a/plmktmp.1"), Options(Access::kWrite, Disposition::kCreateNew), &f)
          .ok());
  ASSERT_TRUE(f->Close().ok());
  ASSERT_TRUE(overlay_.Remove(Path("a/plmktmp.1")).ok());

  EXPECT_EQ(TreeSnapshot(tree_.path()), before);
  EXPECT_EQ(overlay_.bytes_held(), 8u + 4u + 5u);

  using K = OverlayEnv::Change::Kind;
  std::vector<OverlayEnv::Change> changes = overlay_.Changes();
  std::vector<std::string> told;
  for (const auto& c : changes) {
    std::string line = c.path.substr(tree_.path().size());
    switch (c.kind) {
      case K::kCreated:
        line += " created " + std::to_string(c.size_after);
        break;
      case K::kChanged:
        line += " changed " + std::to_string(c.size_before) + "->" + std::to_string(c.size_after);
        if (c.content) line += " content";
        if (c.time) line += " time";
        if (c.attributes) line += " attributes";
        break;
      case K::kDeleted:
        line += " deleted " + std::to_string(c.size_before);
        break;
      case K::kRenamed:
        line += " renamed from " + c.from.substr(tree_.path().size()) +
                (c.replaced ? " replacing" : "") + (c.content ? " content" : "");
        break;
      case K::kDirectoryCreated:
        line += " directory created";
        break;
      case K::kDirectoryDeleted:
        line += " directory deleted";
        break;
    }
    told.push_back(line);
  }
  EXPECT_EQ(told, (std::vector<std::string>{
                      "/a/change.txt changed 3->8 content time",
                      "/a/gone.txt deleted 4",
                      "/a/keep.txt changed 100000->100000 attributes",
                      "/a/target.txt renamed from /a/over.txt replacing",
                      "/b.txt renamed from /a/moved.txt",
                      "/made directory created",
                      "/made/new.txt created 5",
                  }));
  std::string left;
  ASSERT_TRUE(overlay_.ReadLeft(Path("b.txt"), &left));
  EXPECT_EQ(left, "moved");
  ASSERT_TRUE(overlay_.ReadLeft(Path("MADE/NEW.TXT"), &left));
  EXPECT_EQ(left, "12345");
  EXPECT_FALSE(overlay_.ReadLeft(Path("a/gone.txt"), &left));
}

// Programs are recorded, never started; the fatal-fault exit is told of no
// flag and no log.
TEST_F(OverlayTest, StartsNoProgram) {
  const std::string made = Path("made-by-the-program");
  SpawnResult result;
  result.exit_code = 7;
  ASSERT_TRUE(overlay_.Spawn("/bin/sh", {"-c", "echo > " + made}, {}, &result).ok());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(tree_.Exists("made-by-the-program"));
  ASSERT_EQ(overlay_.programs().size(), 1u);
  EXPECT_EQ(overlay_.programs()[0].program, "/bin/sh");
  EXPECT_EQ(overlay_.programs()[0].arguments[1], "echo > " + made);
}

}  // namespace
}  // namespace pelmar
