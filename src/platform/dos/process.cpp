// SPDX-License-Identifier: MIT
// Standard output and the end of the process on DOS.
#include "platform/process.h"
#include "platform/primitives.h"

#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/open_files.h"

namespace dropswap::platform {

namespace {

constexpr dos::Handle kStandardOutput = 1;
constexpr dos::Handle kLastStandardHandle = 2;
constexpr ErrorNumber kInvalidHandle{6};

}  // namespace

// DOS has no pipe a reader could leave full: a redirected write goes to a file or a device.
void WriteStandardOutput(const char* bytes, std::uint32_t count, const Deadline& /*deadline*/) {
  while (count > 0) {
    std::uint16_t done = 0;
    if (dos::Write(kStandardOutput, bytes, static_cast<std::uint16_t>(count), &done).Failed() ||
        done == 0)
      return;
    bytes += done;
    count -= done;
  }
}

// The start-up has set the critical-error and Ctrl+C handlers. A parent may have closed
// standard input, output or error, and DOS gives the lowest free handle to the next file
// opened: a drop file would take the "Runtime error" line. NUL fills each one first.
void PrepareProcess() {
  for (dos::Handle standard = 0; standard <= kLastStandardHandle; ++standard) {
    bool device = false;
    if (dos::IsDevice(standard, &device) != kInvalidHandle) continue;
    // The handles below it are open by now, so DOS gives this one; without NUL none can be.
    dos::Handle filled = 0;
    if (dos::Open("NUL", dos::Access::kReadWrite, &filled).Failed()) return;
  }
}

void native::EndProcess(std::uint8_t status) {
  // DOS closes the files at exit, but a lock left on a region outlives that on some SHAREs.
  dos::UnlockEveryFile();
  dos::Exit(status);
}

}  // namespace dropswap::platform
