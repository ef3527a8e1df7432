/*
 * Gathers written files and follow-up steps and brings them to disk as one batch. Commit syncs the
 * file systems, the files and their directories in that order, then completes the steps, or
 * abandons them after a failure. CommitIfFull limits the size of a batch, and CommitIfTouches
 * commits when the area has work pending. Destroying the barrier with work pending closes the
 * files without a sync.
 */
#include "engine/write_barrier.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/env.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {

WriteBarrier::WriteBarrier(Services& services) : services_(services) {}

WriteBarrier::~WriteBarrier() {
  for (auto& step : steps_) step->Abandon();
  // Files handed over closed (AddWrittenPath) have no handle here.
  for (Written& w : files_)
    if (w.file != nullptr) (void)w.file->Close();
}

void WriteBarrier::AddWritten(std::unique_ptr<File> file, std::string path, const Area* area,
                              std::uint64_t bytes) {
  files_.push_back({std::move(file), std::move(path)});
  bytes_ += bytes;
  ++writes_;
  if (std::find(areas_.begin(), areas_.end(), area) == areas_.end()) areas_.push_back(area);
}

void WriteBarrier::AddWrittenPath(std::string path, const Area* area, std::uint64_t bytes) {
  // A path already waiting without a handle is opened and synced once, however often it was
  // written; only the counters grow.
  for (const Written& w : files_) {
    if (w.file == nullptr && w.path == path) {
      bytes_ += bytes;
      ++writes_;
      return;
    }
  }
  AddWritten(nullptr, std::move(path), area, bytes);
}

void WriteBarrier::AddWrittenPaths(const std::vector<std::string>& paths, const Area* area,
                                   std::uint64_t bytes) {
  // The whole list counts as one write: from 4, three new paths raise writes_ to 7, and it is then
  // set to 5.
  const size_t writes = writes_;
  for (const std::string& path : paths) AddWrittenPath(path, area, 0);
  writes_ = writes + 1;
  bytes_ += bytes;
}

void WriteBarrier::AddStep(std::unique_ptr<BarrierStep> step, const Area* area) {
  steps_.push_back(std::move(step));
  if (std::find(areas_.begin(), areas_.end(), area) == areas_.end()) areas_.push_back(area);
}

bool WriteBarrier::Touches(const Area* area) const {
  return std::find(areas_.begin(), areas_.end(), area) != areas_.end();
}

void WriteBarrier::CommitIfFull() {
  if (writes_ >= kBatchFiles || bytes_ >= kBatchBytes) (void)Commit();
}

void WriteBarrier::CommitIfTouches(const Area* area) {
  if (Touches(area)) (void)Commit();
}

bool WriteBarrier::Commit() {
  if (empty()) return true;
  // The batch is taken out first, so work added while steps complete goes into the next batch. A
  // failed batch is not tried again.
  std::vector<Written> files = std::move(files_);
  std::vector<std::unique_ptr<BarrierStep>> steps = std::move(steps_);
  files_.clear();
  steps_.clear();
  areas_.clear();
  bytes_ = 0;
  writes_ = 0;

  // The first failure is the one reported; the rest of the batch is only
  // closed.
  OsResult failure = OsResult::Ok();
  std::string failed_name;
  auto note = [&](const OsResult& r, std::string_view name) {
    if (r.ok() || !failure.ok()) return;
    failure = r;
    failed_name = name;
  };
  Env& env = services_.env();
  for (Written& w : files) {
    if (w.file != nullptr) continue;
    OpenOptions read;
    read.access = Access::kRead;
    note(env.Open(w.path, read, &w.file), w.path);
  }
  // Files that could not be opened are dropped, since the loops below use the handle unchecked.
  std::erase_if(files, [](const Written& w) { return w.file == nullptr; });
  std::vector<std::string> directories;
  for (Written& w : files) {
    std::string directory(DirectoryPart(w.path));
    if (std::find(directories.begin(), directories.end(), directory) != directories.end()) continue;
    directories.push_back(directory);
    if (failure.ok()) note(w.file->SyncFileSystem(), w.path);
  }
  for (Written& w : files) {
    // After a failure nothing more is synced, but each file is still closed.
    if (failure.ok()) note(w.file->Sync(), w.path);
    note(w.file->Close(), w.path);
  }
  for (const std::string& directory : directories)
    if (failure.ok()) note(env.SyncDirectory(directory), directory);

  if (!failure.ok()) {
    services_.ReportError(failure.code, failed_name);
    for (auto& step : steps) step->Abandon();
    return false;
  }
  // Reached only when every sync and close succeeded, so steps may count on the data being on
  // disk.
  for (auto& step : steps) step->Complete();
  return true;
}

}  // namespace pelmar
