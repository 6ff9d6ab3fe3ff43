// SPDX-License-Identifier: MIT
// The fault seam on POSIX: report files through descriptors, a kill by SIGKILL.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/fault_points.h"
#include "platform/linux/names.h"
#include "support/fault_seam.h"

namespace dropswap::platform::fault {

void WriteReportBytes(int descriptor, const char* bytes, std::size_t count) {
  posix::WriteEverything(descriptor, bytes, count);
}

void EndAbruptly() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(kKilledStatus);
}

int OpenReportFile(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace dropswap::platform::fault
