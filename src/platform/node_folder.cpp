// SPDX-License-Identifier: MIT
#include "platform/node_folder.h"

#include "platform/failure_notes.h"
#include "platform/fault_points.h"
#include "platform/folder_lock.h"
#include "platform/primitives.h"

namespace dropswap::platform {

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
  return CountedAndNoted("CheckNoNameReachesAnother", FileRole::kFolder, ".",
                         [&] { return native::CheckNoNameReachesAnother(names); });
}

bool LastComponentIsOneOf(const char* path, std::span<const char* const> names) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const char* component = path;
  const char* const ends = native::ComponentEnds();
  for (const char* at = path; *at != '\0'; ++at)
    for (const char* end = ends; *end != '\0'; ++end)
      if (*at == *end) component = at + 1;
  for (const char* candidate : names) {
    const char* a = component;
    const char* b = candidate;
    while (*a != '\0' && lower(*a) == lower(*b)) ++a, ++b;
    if (*a == *b) return true;
  }
  return false;
}

ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names) {
  return CountedAndNoted("CheckNotAmong", FileRole::kLog, name, [&] {
    return LastComponentIsOneOf(name, names) ? kAccessDenied : native::CheckNotAmong(name, names);
  });
}

ErrorNumber CheckReplaceAllowed(const char* name) {
  return CountedAndNoted("CheckReplaceAllowed", FileRole::kRecord, name,
                         [&] { return native::CheckReplaceAllowed(name); });
}

}  // namespace dropswap::platform
