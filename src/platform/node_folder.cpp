// SPDX-License-Identifier: MIT
#include "platform/node_folder.h"

#include "platform/fault_points.h"
#include "platform/folder_lock.h"

namespace dropswap::platform {

ErrorNumber LockCurrentDirectory() {
  if (const ErrorNumber injected = fault::StartOperation("LockCurrentDirectory", ".");
      injected.Failed())
    return injected;
  return TakeFolderLock();
}

void UnlockCurrentDirectory() { ReleaseFolderLock(); }

ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> names) {
  if (const ErrorNumber injected = fault::StartOperation("CheckNoNameReachesAnother", ".");
      injected.Failed())
    return injected;
  return native::CheckNoNameReachesAnother(names);
}

ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names) {
  if (const ErrorNumber injected = fault::StartOperation("CheckNotAmong", name); injected.Failed())
    return injected;
  return native::CheckNotAmong(name, names);
}

ErrorNumber CheckReplaceAllowed(const char* name) {
  if (const ErrorNumber injected = fault::StartOperation("CheckReplaceAllowed", name);
      injected.Failed())
    return injected;
  return native::CheckReplaceAllowed(name);
}

}  // namespace dropswap::platform
