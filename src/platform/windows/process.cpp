// SPDX-License-Identifier: MIT
// The process on Windows: standard handles, critical-error boxes, the clocks and the way out.
#include <windows.h>

#include <cstdint>
#include <initializer_list>

#include "platform/clock.h"
#include "platform/primitives.h"
#include "platform/process.h"
#include "platform/windows/timed_writer.h"

namespace dropswap::platform {

namespace {

// A missing or closed standard handle is no failure: writes to it are simply not made.
HANDLE StandardHandle(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

std::uint32_t MonotonicMilliseconds() { return ::GetTickCount(); }

void SleepMilliseconds(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

void WriteStandardOutput(const char* bytes, std::uint32_t count, const Deadline& deadline) {
  windows::WriteFileBeforeDeadline(StandardHandle(STD_OUTPUT_HANDLE), bytes, count, deadline);
}

LocalClock native::ReadClock() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return LocalClock{
      TimeOfDay{static_cast<std::uint8_t>(now.wHour), static_cast<std::uint8_t>(now.wMinute),
                static_cast<std::uint8_t>(now.wSecond),
                static_cast<std::uint8_t>(now.wMilliseconds / 10)},
      CalendarDate{now.wYear, static_cast<std::uint8_t>(now.wMonth),
                   static_cast<std::uint8_t>(now.wDay), static_cast<std::uint8_t>(now.wDayOfWeek)}};
}

void PrepareProcess() {
  // No "insert a disk" box: a drive that is not ready is an error number, as in DOS.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A closed standard handle is forgotten, so that no file opened later is taken for it.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    // GetFileType knows the console handles of every Windows version, old pseudo-handles too.
    ::SetLastError(NO_ERROR);
    if (::GetFileType(handle) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
      ::SetStdHandle(which, nullptr);
  }
}

void native::EndProcess(std::uint8_t status) { ::ExitProcess(status); }

}  // namespace dropswap::platform