// SPDX-License-Identifier: MIT
// The process on Windows: standard handles, critical-error boxes, the clocks and the way out.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/console_translation.h"
#include "platform/process.h"
#include "platform/windows/console.h"

namespace dropswap::platform {

namespace {

void WriteEverything(HANDLE handle, const char* bytes, std::uint32_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (::WriteFile(handle, bytes, count, &written, nullptr) == 0 || written == 0) return;
    bytes += written;
    count -= written;
  }
}

// A missing or closed standard handle is no failure: writes to it are simply not made.
HANDLE StandardHandle(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

std::uint32_t MonotonicMilliseconds() { return ::GetTickCount(); }

void SleepMilliseconds(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

bool StandardErrorIsAnsiTerminal() { return IsConsole(StandardHandle(STD_ERROR_HANDLE)); }

void WriteStandardError(const char* bytes, std::uint32_t count) {
  const HANDLE handle = StandardHandle(STD_ERROR_HANDLE);
  if (handle == nullptr) return;
  if (IsConsole(handle)) {
    windows::WriteToConsole(handle, bytes, count);
    return;
  }
  const std::string text = WithCarriageReturns(std::string_view(bytes, count));
  WriteEverything(handle, text.data(), static_cast<std::uint32_t>(text.size()));
}

void WriteStandardOutput(const char* bytes, std::uint32_t count) {
  const HANDLE handle = StandardHandle(STD_OUTPUT_HANDLE);
  if (handle != nullptr) WriteEverything(handle, bytes, count);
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
  windows::PrepareConsole(StandardHandle(STD_ERROR_HANDLE));
}

void native::EndProcess(std::uint8_t status) {
  windows::RestoreConsoleMode();
  ::ExitProcess(status);
}

}  // namespace dropswap::platform