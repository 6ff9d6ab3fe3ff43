// SPDX-License-Identifier: MIT
// The fault seam on Windows: report files through CRT descriptors, a kill by TerminateProcess.
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstddef>

#include "platform/fault_points.h"
#include "support/fault_seam.h"

namespace dropswap::platform::fault {

void WriteReportBytes(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const int written = ::_write(descriptor, bytes, static_cast<unsigned>(count));
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void EndAbruptly() {
  // As abrupt as SIGKILL: nothing of the process runs after it.
  ::TerminateProcess(::GetCurrentProcess(), kKilledStatus);
  ::ExitProcess(kKilledStatus);
}

int OpenReportFile(const char* path) {
  return ::_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

}  // namespace dropswap::platform::fault
