// SPDX-License-Identifier: MIT
// TESTDOOR.COM, test-only: a door for RA 1.10/1.11 that uses up 15 minutes of the caller's
// time in the old-layout EXITINFO.BBS and leaves DOOR.RAN, so that a test sees it ran.
#include <cstdint>

#include "platform/dos/dos.h"

namespace dos = dropswap::platform::dos;

namespace {

constexpr std::int32_t kOldTimeLeftOffset = 435;
constexpr std::uint16_t kMinutesUsed = 15;

}  // namespace

int main(int /*count*/, char** /*values*/) {
  dos::Handle file = 0;
  if (dos::Open("EXITINFO.BBS", dos::Access::kReadWrite, &file).Failed()) dos::Exit(1);
  std::uint32_t position = 0;
  std::uint8_t minutes[2] = {};
  std::uint16_t done = 0;
  if (dos::Seek(file, dos::SeekFrom::kStart, kOldTimeLeftOffset, &position).Failed() ||
      dos::Read(file, minutes, 2, &done).Failed() || done != 2)
    dos::Exit(2);
  const auto left = static_cast<std::uint16_t>((minutes[0] | minutes[1] << 8) - kMinutesUsed);
  minutes[0] = static_cast<std::uint8_t>(left);
  minutes[1] = static_cast<std::uint8_t>(left >> 8);
  if (dos::Seek(file, dos::SeekFrom::kStart, kOldTimeLeftOffset, &position).Failed() ||
      dos::Write(file, minutes, 2, &done).Failed() || done != 2)
    dos::Exit(3);
  (void)dos::Close(file);
  dos::Handle ran = 0;
  if (dos::Create("DOOR.RAN", &ran).Failed()) dos::Exit(4);
  (void)dos::Close(ran);
  dos::Exit(0);
}
