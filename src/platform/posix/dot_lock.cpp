// SPDX-License-Identifier: MIT
// The dot-lock's primitives on POSIX: a lock's age from its mtime, the run's process id.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/dot_lock.h"
#include "platform/posix/names.h"

namespace dropswap::platform::native {

ErrorNumber FileAgeSeconds(const char* name, std::int32_t* age_seconds) {
  const posix::Entry entry = posix::FindEntry(name);
  if (!entry.Exists()) return posix::EntryError(entry.error, entry);
  // The entry itself, never a link's target: a lock is a plain file.
  if (!S_ISREG(entry.status.st_mode)) return kAccessDenied;
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return posix::HandleError(errno);
  const std::int64_t age = static_cast<std::int64_t>(now.tv_sec) - entry.status.st_mtim.tv_sec;
  constexpr std::int64_t kLargest = 2147483647;
  *age_seconds = static_cast<std::int32_t>(age > kLargest    ? kLargest
                                           : age < -kLargest ? -kLargest
                                                             : age);
  return kSuccess;
}

std::uint32_t RunIdentity() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace dropswap::platform::native
