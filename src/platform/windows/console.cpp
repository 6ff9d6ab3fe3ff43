// SPDX-License-Identifier: MIT
// The console backend on Windows: the Console API called directly where standard error is a
// console, so that every Windows console shows the screen, old or new; UTF-8 text with CR LF
// line ends where it is a file or a pipe, buffered until a flush. Every write is given up at
// the deadline; Ctrl+C and Ctrl+Break restore the console before they end the run.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/code_page_437.h"
#include "platform/console_backend.h"
#include "platform/output_buffer.h"
#include "platform/windows/console_interrupt.h"
#include "platform/windows/timed_writer.h"

namespace dropswap::platform::console {

namespace {

constexpr WORD kForegroundBits = 0x0F;

struct Backend {
  HANDLE handle = nullptr;  // standard error; null when there is none
  bool open = false;        // from Open to Restore
  bool console = false;
  WORD attributes = 0x07;  // the console's own, restored at the end
  DWORD mode = 0;          // the console's own, restored at the end
  bool mode_changed = false;
  Deadline deadline;
  OutputBuffer pending;
};

Backend backend;

// The Ctrl+C handler runs on a thread of its own: one call into the backend at a time.
SRWLOCK backend_lock = SRWLOCK_INIT;

class Locked {
 public:
  Locked() { ::AcquireSRWLockExclusive(&backend_lock); }
  ~Locked() { ::ReleaseSRWLockExclusive(&backend_lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

void WritePending() {
  windows::WriteFileBeforeDeadline(backend.handle, backend.pending.bytes, backend.pending.length,
                                   backend.deadline);
  backend.pending.length = 0;
}

void PutBytes(const char* bytes, std::size_t count) {
  if (!backend.pending.Fits(count)) WritePending();
  backend.pending.Append(bytes, count);
}

void WriteUnits(const wchar_t* units, DWORD count) {
  windows::WriteConsoleBeforeDeadline(backend.handle, units, count, backend.deadline);
}

void RestoreLocked() {
  if (!backend.open) return;
  backend.open = false;
  if (backend.console) {
    ::SetConsoleTextAttribute(backend.handle, backend.attributes);
    if (backend.mode_changed) ::SetConsoleMode(backend.handle, backend.mode);
    backend.mode_changed = false;
  }
  WritePending();
}

}  // namespace

BOOL WINAPI RestoreOnInterrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) Restore();
  return FALSE;
}

Display Open(const Deadline& deadline) {
  static const bool handler_installed = ::SetConsoleCtrlHandler(RestoreOnInterrupt, TRUE) != 0;
  static_cast<void>(handler_installed);
  const Locked locked;
  backend.open = true;
  backend.deadline = deadline;
  backend.pending.length = 0;
  backend.mode_changed = false;
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  backend.handle = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  CONSOLE_SCREEN_BUFFER_INFO information;
  backend.console =
      backend.handle != nullptr && ::GetConsoleScreenBufferInfo(backend.handle, &information) != 0;
  if (!backend.console) return Display::kText;
  backend.attributes = information.wAttributes;
  // Writing column 80 of an 80-column console would move to the next row at once, and the line
  // end that follows would leave an empty row.
  DWORD mode;
  if (::GetConsoleMode(backend.handle, &mode) != 0 &&
      ::SetConsoleMode(backend.handle, mode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT)) !=
          0) {
    backend.mode = mode;
    backend.mode_changed = true;
  }
  return Display::kScreen;
}

void SetColour(std::uint8_t colour) {
  const Locked locked;
  if (!backend.open) return;
  CONSOLE_SCREEN_BUFFER_INFO information;
  WORD attributes = backend.attributes;
  if (::GetConsoleScreenBufferInfo(backend.handle, &information) != 0)
    attributes = information.wAttributes;
  ::SetConsoleTextAttribute(backend.handle,
                            static_cast<WORD>((attributes & ~kForegroundBits) | (colour & 0x0F)));
}

namespace {

// Rows and columns count from the window's top left, as the PC screen's do.
void MoveCursorLocked(int column, int row) {
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (::GetConsoleScreenBufferInfo(backend.handle, &information) == 0) return;
  COORD at;
  at.X = static_cast<SHORT>(information.srWindow.Left + column - 1);
  at.Y = static_cast<SHORT>(information.srWindow.Top + row - 1);
  if (at.X > information.dwSize.X - 1) at.X = static_cast<SHORT>(information.dwSize.X - 1);
  if (at.Y > information.dwSize.Y - 1) at.Y = static_cast<SHORT>(information.dwSize.Y - 1);
  ::SetConsoleCursorPosition(backend.handle, at);
}

}  // namespace

void MoveCursor(int column, int row) {
  const Locked locked;
  if (backend.open) MoveCursorLocked(column, row);
}

void Clear() {
  const Locked locked;
  if (!backend.open) return;
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (::GetConsoleScreenBufferInfo(backend.handle, &information) == 0) return;
  const SMALL_RECT window = information.srWindow;
  const DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
  for (SHORT row = window.Top; row <= window.Bottom; ++row) {
    COORD start;
    start.X = window.Left;
    start.Y = row;
    DWORD done;
    ::FillConsoleOutputCharacterW(backend.handle, L' ', width, start, &done);
    ::FillConsoleOutputAttribute(backend.handle, information.wAttributes, width, start, &done);
  }
  MoveCursorLocked(1, 1);
}

void Write(const char* characters, std::uint32_t count) {
  const Locked locked;
  if (!backend.open) return;
  if (!backend.console) {
    for (std::uint32_t at = 0; at < count; ++at) {
      char utf8[kMaxUtf8Length];
      PutBytes(utf8, EncodeCodePage437AsUtf8(characters[at], utf8));
    }
    return;
  }
  // A row is at most 80 characters; longer runs go in pieces.
  wchar_t units[80];
  while (count > 0) {
    const std::uint32_t taken = count < 80 ? count : 80;
    for (std::uint32_t at = 0; at < taken; ++at)
      units[at] =
          static_cast<wchar_t>(kCodePage437ToUnicode[static_cast<std::uint8_t>(characters[at])]);
    WriteUnits(units, taken);
    characters += taken;
    count -= taken;
  }
}

void EndLine() {
  const Locked locked;
  if (!backend.open) return;
  if (backend.console) {
    WriteUnits(L"\r\n", 2);
  } else {
    PutBytes("\r\n", 2);
  }
}

void Flush() {
  const Locked locked;
  if (backend.open) WritePending();
}

void Restore() {
  const Locked locked;
  RestoreLocked();
}

}  // namespace dropswap::platform::console
