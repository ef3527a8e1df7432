// An open file of the POSIX Env: a descriptor with its share lock (taken by
// the Env at open) and the open-file-description record locks of LockRange.
#pragma once

#include <memory>

#include "platform/env.h"

namespace pelmar {

// Takes ownership of `fd`, opened for `access`; `opened` is what fstat told
// of it at the open.
std::unique_ptr<File> NewPosixFile(int fd, Access access, const FileInfo& opened);

}  // namespace pelmar
