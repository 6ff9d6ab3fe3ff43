// SPDX-License-Identifier: MIT
// Standard output and the end of the process on DOS (platform/files.h).
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/open_files.h"
#include "platform/files.h"

namespace dropswap::platform {

namespace {

constexpr dos::Handle kStandardOutput = 1;

}  // namespace

void WriteStandardOutput(const char* bytes, std::uint32_t count) {
  while (count > 0) {
    std::uint16_t done = 0;
    if (dos::Write(kStandardOutput, bytes, static_cast<std::uint16_t>(count), &done).Failed() ||
        done == 0)
      return;
    bytes += done;
    count -= done;
  }
}

// The start-up has done what DOS needs: the critical-error and Ctrl+C handlers.
void PrepareProcess() {}

void EndProcess(std::uint8_t status) {
  dos::UnlockEveryFile();
  dos::Exit(status);
}

}  // namespace dropswap::platform
