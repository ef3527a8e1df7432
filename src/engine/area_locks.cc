/*
 * Keeps one counted entry per area in held_, found by the address of the Area object, so nested
 * Acquire and Release pairs share a single directory lock.
 */
#include "engine/area_locks.h"

#include <algorithm>

#include "engine/area.h"
#include "platform/env.h"
#include "services/services.h"

namespace pelmar {

AreaLocks::AreaLocks(Services& services) : services_(services) {}

// Closes whatever is still held, whatever its count.
AreaLocks::~AreaLocks() {
  for (Held& h : held_)
    if (h.lock) (void)h.lock->Close();
}

bool AreaLocks::Acquire(Area& area) {
  for (Held& h : held_) {
    if (h.area == &area) {
      ++h.count;
      return true;
    }
  }
  const std::string directory = area.LockPath();
  std::unique_ptr<File> lock;
  if (!directory.empty()) {
    switch (services_.files().LockDirectory(directory, &lock)) {
      case FileServices::Lock::kHeld:
        break;
      case FileServices::Lock::kBusy:
        services_.WriteLog("Area in use by another run, left for the next one : " + area.GetName(),
                           '!');
        return false;
      case FileServices::Lock::kFailed:
        return false;
    }
  }
  // An area without a directory is entered too, with a null lock, so its Release calls balance in
  // the same way.
  held_.push_back({&area, std::move(lock), 1});
  return true;
}

void AreaLocks::Release(Area& area) {
  auto it =
      std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.area == &area; });
  // After two Acquires the first Release takes the count from 2 to 1 and stops; the second reaches
  // 0 and closes the lock.
  if (it == held_.end() || --it->count > 0) return;
  if (it->lock) (void)it->lock->Close();
  held_.erase(it);
}

}  // namespace pelmar
