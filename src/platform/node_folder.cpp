// SPDX-License-Identifier: MIT
#include "platform/node_folder.h"

#include "platform/bounded_wait.h"
#include "platform/dot_lock.h"
#include "platform/fault_points.h"

namespace dropswap::platform {

ErrorNumber LockCurrentDirectory() {
  if (const ErrorNumber injected = fault::StartOperation("LockCurrentDirectory", ".");
      injected.Failed())
    return injected;
  const ErrorNumber locked = fault::FolderLockRefused() ? kInvalidFunction : WaitWithinBound([] {
    return native::TryLockCurrentDirectory();
  });
  if (locked.Failed()) native::AbandonDirectoryLock();
  if (locked == kInvalidFunction) return TakeDotLock();
  return locked;
}

void UnlockCurrentDirectory() {
  native::UnlockCurrentDirectory();
  ReleaseDotLock();
}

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
