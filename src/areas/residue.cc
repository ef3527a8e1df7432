/*
 * Deletes leftover temporary files by name pattern, using an exclusive open to tell abandoned
 * files from those still being written.
 */
#include "areas/residue.h"

#include <memory>
#include <vector>

#include "platform/env.h"
#include "platform/file_search.h"
#include "services/services.h"

namespace pelmar {

void RemoveResidue(Services& services, const std::string& directory) {
  Env& env = services.env();
  std::vector<std::string> names;
  if (!FindNames(env, directory + "plmktmp.*", &names).ok()) return;
  for (const std::string& name : names) {
    const std::string path = directory + name;
    // Only an unlocked one is residue.
    OpenOptions exclusive;
    exclusive.lock = ShareLock::kExclusive;
    exclusive.regular_only = true;
    std::unique_ptr<File> held;
    // A file that fails to open is skipped; the rest are still tried.
    if (!env.Open(path, exclusive, &held).ok()) continue;
    // Removed before the handle is closed, so the lock just won still covers the removal.
    OsResult removed = env.Remove(path);
    (void)held->Close();
    if (removed.ok()) services.WriteLog("Removed what an interrupted run left : " + path, '@');
  }
}

void RemoveResidueUnlessHeld(Services& services, const std::string& directory) {
  std::unique_ptr<File> lock;
  // Any failure to lock skips the work; the lock is kept until the removals end.
  if (!services.env().LockDirectory(directory, /*exclusive=*/true, &lock).ok()) return;
  RemoveResidue(services, directory);
  if (lock) (void)lock->Close();
}

}  // namespace pelmar
