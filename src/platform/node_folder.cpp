// SPDX-License-Identifier: MIT
#include "platform/node_folder.h"

#include "platform/failure_notes.h"
#include "platform/fault_points.h"
#include "platform/folder_lock.h"

namespace dropswap::platform {

namespace {

template <typename Check>
ErrorNumber Counted(const char* operation, FileRole role, const char* name, Check check) {
  ErrorNumber error = fault::StartOperation(operation, name);
  if (!error.Failed()) error = check();
  NoteFailure(operation, role, name, error);
  return error;
}

}  // namespace

ErrorNumber LockCurrentDirectory() {
  static constexpr char kOperation[] = "LockCurrentDirectory";
  if (const ErrorNumber injected = fault::StartOperation(kOperation, "."); injected.Failed()) {
    NoteFailure(kOperation, FileRole::kFolder, ".", injected);
    return injected;
  }
  // The lock's own operations note their failures; only the wait that ran out is the folder's.
  const ErrorNumber taken = TakeFolderLock();
  if (WaitRanOutUntold(taken)) NoteFailure(kOperation, FileRole::kFolder, ".", taken);
  return taken;
}

void UnlockCurrentDirectory() { ReleaseFolderLock(); }

ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> names) {
  return Counted("CheckNoNameReachesAnother", FileRole::kFolder, ".",
                 [&] { return native::CheckNoNameReachesAnother(names); });
}

ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names) {
  return Counted("CheckNotAmong", FileRole::kLog, name,
                 [&] { return native::CheckNotAmong(name, names); });
}

ErrorNumber CheckReplaceAllowed(const char* name) {
  return Counted("CheckReplaceAllowed", FileRole::kRecord, name,
                 [&] { return native::CheckReplaceAllowed(name); });
}

}  // namespace dropswap::platform
