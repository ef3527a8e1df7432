// The durability barrier: the writes of a batch made safe together before
// anything they take the place of is removed. A message moved elsewhere, or
// rewritten in place, must never be lost to a power failure; syncing each
// copy on its own would cost a disk flush per message, so writers hand their
// finished files to the barrier instead, still open, together with the step
// that removes or replaces what the new file stands for (the original of a
// moved message, the old text of a rewritten one).
//
// Commit makes the batch durable: one syncfs() per directory's file system,
// then an fsync() of each file (which finds it clean, but reports a
// write-back error on kernels whose syncfs does not) and of each directory
// that got new names. Only when all of that succeeded are the queued steps
// done, in the order they were queued. A failure is reported once and the
// steps are abandoned: nothing the batch would have removed is removed, so
// a crash or a failing disk leaves both copies (a duplicate), never neither.
//
// When it commits: when the batch is full (CommitIfFull, after each message),
// at the end of every walk of a scan, before an area the batch touches is
// scanned again, renumbered or reloaded, before an external program starts,
// and at the end of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelmar {

class Area;
class File;
class Services;

// What is done once the batch is safe, or instead when it could not be made
// safe.
class BarrierStep {
 public:
  virtual ~BarrierStep() = default;
  virtual void Complete() = 0;
  virtual void Abandon() = 0;
};

class WriteBarrier {
 public:
  // A batch is committed when it holds this many files or bytes: the
  // measured cost of a batch's sync hardly grows with its size, the open
  // files and the work a crash repeats do.
  static constexpr size_t kBatchFiles = 256;
  static constexpr std::uint64_t kBatchBytes = 32u << 20;

  explicit WriteBarrier(Services& services);
  // Abandons what was never committed.
  ~WriteBarrier();
  WriteBarrier(const WriteBarrier&) = delete;
  WriteBarrier& operator=(const WriteBarrier&) = delete;

  // A file written completely under `path` in `area` (renamed into place or
  // still under a temporary name), its `bytes` for the batch's size; the
  // barrier syncs and closes it.
  void AddWritten(std::unique_ptr<File> file, std::string path, const Area* area,
                  std::uint64_t bytes);
  // The same for a file already closed (one that stays shared with others,
  // such as a text area's file or a message base's); the barrier opens it
  // again to sync it. Each call counts as one write of the batch, also for
  // a file already in it (a base takes many messages).
  void AddWrittenPath(std::string path, const Area* area, std::uint64_t bytes);
  // One write that changed several closed files (a message base's).
  void AddWrittenPaths(const std::vector<std::string>& paths, const Area* area,
                       std::uint64_t bytes);
  // A step of `area`, done after the files written so far are durable.
  void AddStep(std::unique_ptr<BarrierStep> step, const Area* area);

  // Whether files await their sync: a removal must then wait its turn.
  bool HasWrites() const { return !files_.empty(); }
  bool empty() const { return files_.empty() && steps_.empty(); }
  // Whether the batch holds a file or step of `area`.
  bool Touches(const Area* area) const;

  // Makes the batch durable and does its steps; false when it could not be
  // made durable (reported; the steps abandoned). An empty batch is true.
  bool Commit();
  // Commits when the batch is full.
  void CommitIfFull();
  // Commits when the batch touches `area`.
  void CommitIfTouches(const Area* area);

 private:
  struct Written {
    std::unique_ptr<File> file;
    std::string path;
  };

  Services& services_;
  std::vector<Written> files_;
  std::vector<std::unique_ptr<BarrierStep>> steps_;
  std::vector<const Area*> areas_;
  std::uint64_t bytes_ = 0;
  size_t writes_ = 0;  // files handed over, each write of a shared file counted
};

}  // namespace pelmar
