// SPDX-License-Identifier: MIT
// The dot-lock's primitives on Windows, for the test seam's refused folder lock (the folder's
// own lock is its mutex): a lock's age from its last write time, the run's process id.
#include <windows.h>

#include <cstdint>

#include "platform/dot_lock.h"
#include "platform/windows/names.h"

namespace dropswap::platform::native {

namespace {

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

}  // namespace

ErrorNumber FileAgeSeconds(const char* name, std::int32_t* age_seconds) {
  const windows::Entry entry = windows::FindEntry(name);
  if (!entry.Exists()) return windows::EntryError(entry);
  // The entry itself, never a link's target: a lock is a plain file.
  if (entry.Has(FILE_ATTRIBUTE_DIRECTORY) || entry.Has(FILE_ATTRIBUTE_REPARSE_POINT))
    return kAccessDenied;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (::GetFileAttributesExW(entry.path.c_str(), GetFileExInfoStandard, &data) == 0)
    return windows::LastError();
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  constexpr std::int64_t kTicksPerSecond = 10000000;
  const std::int64_t age = (Ticks(now) - Ticks(data.ftLastWriteTime)) / kTicksPerSecond;
  constexpr std::int64_t kLargest = 2147483647;
  *age_seconds = static_cast<std::int32_t>(age > kLargest    ? kLargest
                                           : age < -kLargest ? -kLargest
                                                             : age);
  return kSuccess;
}

std::uint32_t RunIdentity() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

}  // namespace dropswap::platform::native
