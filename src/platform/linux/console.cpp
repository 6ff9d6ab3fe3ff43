// SPDX-License-Identifier: MIT
// The console backend on POSIX: ANSI sequences and UTF-8 on a terminal whose TERM is set and
// not "dumb", plain UTF-8 text with LF line ends anywhere else; buffered until a flush, and
// what cannot go out by the deadline is dropped.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/code_page_437.h"
#include "platform/console_backend.h"
#include "platform/linux/bounded_write.h"
#include "platform/output_buffer.h"

namespace dropswap::platform::console {

namespace {

// ANSI foreground codes of the PC colours 0 to 15, in PC order.
constexpr std::uint8_t kAnsiForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                              90, 94, 92, 96, 91, 95, 93, 97};

struct Backend {
  bool ansi = false;
  bool coloured = false;  // a colour was set, so the terminal's own comes back at the end
  Deadline deadline;
  OutputBuffer pending;
};

Backend backend;

bool StandardErrorIsAnsiTerminal() {
  if (!posix::MayBeTerminal(STDERR_FILENO) || ::isatty(STDERR_FILENO) == 0) return false;
  const char* terminal = std::getenv("TERM");
  return terminal != nullptr && *terminal != '\0' && std::strcmp(terminal, "dumb") != 0;
}

void WritePending() {
  posix::WriteBeforeDeadline(STDERR_FILENO, backend.pending.bytes, backend.pending.length,
                             backend.deadline);
  backend.pending.length = 0;
}

void PutBytes(const char* bytes, std::size_t count) {
  if (!backend.pending.Fits(count)) WritePending();
  backend.pending.Append(bytes, count);
}

void PutString(const char* text) { PutBytes(text, std::strlen(text)); }

void PutNumber(int value) {
  char digits[4];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < sizeof digits);
  PutBytes(digits + sizeof digits - count, count);
}

}  // namespace

Display Open(const Deadline& deadline) {
  backend.ansi = StandardErrorIsAnsiTerminal();
  backend.coloured = false;
  backend.deadline = deadline;
  backend.pending.length = 0;
  return backend.ansi ? Display::kScreen : Display::kText;
}

void SetColour(std::uint8_t colour) {
  backend.coloured = true;
  PutString("\x1b[");
  PutNumber(kAnsiForeground[colour & 0x0F]);
  PutString("m");
}

void Clear() { PutString("\x1b[2J\x1b[H"); }

void MoveCursor(int column, int row) {
  PutString("\x1b[");
  PutNumber(row);
  PutString(";");
  PutNumber(column);
  PutString("H");
}

void Write(const char* characters, std::uint32_t count) {
  for (std::uint32_t at = 0; at < count; ++at) {
    char utf8[kMaxUtf8Length];
    PutBytes(utf8, EncodeCodePage437AsUtf8(characters[at], utf8));
  }
}

void EndLine() { PutString(backend.ansi ? "\r\n" : "\n"); }

void Flush() { WritePending(); }

void Restore() {
  if (backend.coloured) PutString("\x1b[0m");
  backend.coloured = false;
  WritePending();
}

}  // namespace dropswap::platform::console
