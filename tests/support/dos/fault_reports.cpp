// SPDX-License-Identifier: MIT
// The fault seam on DOS: report files through DOS handles, a kill as an exit without clean-up.
// DOS still closes the program's files at that exit, which a power cut would not.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"
#include "support/fault_seam.h"

namespace dropswap::platform::fault {

void WriteReportBytes(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const auto part = static_cast<std::uint16_t>(count < 0x8000 ? count : 0x8000);
    std::uint16_t done = 0;
    if (dos::Write(static_cast<dos::Handle>(descriptor), bytes, part, &done).Failed() || done == 0)
      return;
    bytes += done;
    count -= done;
  }
}

// No lock is given back and nothing is flushed: only what DOS does at every exit happens.
void EndAbruptly() { dos::Exit(static_cast<std::uint8_t>(kKilledStatus)); }

int OpenReportFile(const char* path) {
  dos::Handle handle = 0;
  if (dos::Create(path, &handle).Failed()) return -1;
  return handle;
}

}  // namespace dropswap::platform::fault
