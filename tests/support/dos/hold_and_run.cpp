// SPDX-License-Identifier: MIT
// HOLDRUN.COM, test-only, for the FreeDOS stage: takes hold of a file as another program on the
// machine would, runs a program with a command tail through 4Bh while it holds it, and writes
// what came of it as one line on AUX (COM1). Its command tail:
//   NAME HOLD PROGRAM TAIL
// NAME names the case in the line; HOLD is "-" (nothing held) or FILE:MM, the file opened with
// 3Dh's mode byte MM (hex: access and sharing mode), and FILE:MML to lock its bytes (5Ch) too;
// TAIL, everything after PROGRAM and its one blank, is the program's command tail as it stands.
// The line: "@NAME STATUS HOW-ENDED EXEC-ERROR HOLD-ERROR", decimal, CR LF; the status and how
// the program ended (4Dh: 0 normally, 1 Ctrl+C, 2 critical error, 3 resident), 4Bh's error (0
// when the program started), and the error of the open or the lock (0 when the file was held).
#include <cstdint>

#include "platform/dos/dos.h"

namespace dos = dropswap::platform::dos;

// 4Bh may change every register but CS and IP: the stack is found again through these.
extern "C" {
std::uint32_t holdrun_saved_esp;
std::uint16_t holdrun_saved_ss;
std::uint16_t holdrun_exec_ax;
std::uint8_t holdrun_exec_carry;
}

namespace {

// AUX: COM1, which the test reads from the host.
constexpr dos::Handle kAuxiliary = 3;
// More than any file here holds: the whole file is locked.
constexpr std::uint32_t kLockedLength = 0x7FFFFFFF;

struct ExecParameters {
  std::uint16_t environment;  // 0: a copy of this program's
  std::uint16_t tail_offset, tail_segment;
  std::uint16_t fcb1_offset, fcb1_segment;
  std::uint16_t fcb2_offset, fcb2_segment;
};

char name[16];
char hold[80];
char program[80];
char tail[130];  // its length, up to 126 characters, CR
std::uint8_t fcb[37];
ExecParameters parameters;
char line[96];
std::uint16_t line_length = 0;

std::uint16_t Offset(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint16_t CodeSegment() {
  std::uint16_t segment = 0;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// The next word of the command tail from `at` into `word` (NUL-ended); `at` stops after the
// one blank that ends it.
void TakeWord(const char*& at, const char* end, char* word, std::uint16_t capacity) {
  while (at < end && static_cast<std::uint8_t>(*at) <= 0x20) ++at;
  std::uint16_t length = 0;
  while (at<end&& static_cast<std::uint8_t>(*at)> 0x20) {
    if (length + 1 < capacity) word[length++] = *at;
    ++at;
  }
  word[length] = '\0';
  if (at < end) ++at;
}

std::uint8_t HexDigit(char c) {
  return static_cast<std::uint8_t>(c >= '0' && c <= '9'   ? c - '0'
                                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                          : 0);
}

// Opens and perhaps locks the file HOLD names; kept until this program ends. The error, or 0.
std::uint16_t Hold() {
  if (hold[0] == '-' && hold[1] == '\0') return 0;
  // The last colon: the one of a drive letter comes first.
  std::uint16_t colon = 0xFFFF;
  for (std::uint16_t at = 0; hold[at] != '\0'; ++at) {
    if (hold[at] == ':') colon = at;
  }
  if (colon == 0xFFFF || hold[colon + 1] == '\0' || hold[colon + 2] == '\0') return 0xFFFF;
  hold[colon] = '\0';
  const char* mode = hold + colon + 1;
  const bool lock = mode[2] == 'L' || mode[2] == 'l';
  std::uint16_t ax =
      static_cast<std::uint16_t>(0x3D00 | HexDigit(mode[0]) << 4 | HexDigit(mode[1]));
  bool carry = false;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "d"(Offset(hold)) : "memory");
  if (carry) return ax;
  if (!lock) return 0;
  return dos::Lock(ax, 0, kLockedLength).value;
}

void Execute() {
  const std::uint16_t segment = CodeSegment();
  parameters = ExecParameters{0, Offset(tail), segment, Offset(fcb), segment, Offset(fcb), segment};
  asm volatile(
      "pushal\n\t"
      "push %%ds\n\t"
      "push %%es\n\t"
      "movl %%esp, %%cs:holdrun_saved_esp\n\t"
      "movw %%ss, %%cs:holdrun_saved_ss\n\t"
      "movw $0x4B00, %%ax\n\t"
      "int $0x21\n\t"
      "setc %%cs:holdrun_exec_carry\n\t"
      "movw %%ax, %%cs:holdrun_exec_ax\n\t"
      "cli\n\t"
      "movw %%cs:holdrun_saved_ss, %%ss\n\t"
      "movl %%cs:holdrun_saved_esp, %%esp\n\t"
      "sti\n\t"
      "pop %%es\n\t"
      "pop %%ds\n\t"
      "popal\n\t"
      "cld"
      :
      : "d"(Offset(program)), "b"(Offset(&parameters))
      : "memory", "cc", "ax");
}

std::uint16_t EndOfChild() {
  std::uint16_t ax = 0x4D00;
  asm volatile("int $0x21" : "+a"(ax) : : "memory", "cc");
  return ax;
}

void Put(const char* text) {
  while (*text != '\0' && line_length < sizeof line) line[line_length++] = *text++;
}

void PutNumber(std::uint16_t value) {
  char digits[6];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value = static_cast<std::uint16_t>(value / 10);
  } while (value != 0);
  while (count > 0 && line_length < sizeof line) line[line_length++] = digits[--count];
}

}  // namespace

int main(int /*count*/, char** /*values*/) {
  const char* at = dos::CommandTailText();
  const char* end = at + dos::CommandTailLength();
  TakeWord(at, end, name, sizeof name);
  TakeWord(at, end, hold, sizeof hold);
  TakeWord(at, end, program, sizeof program);
  std::uint8_t length = 0;
  // The program's tail keeps its leading blank, as DOS hands a tail over.
  tail[1 + length++] = ' ';
  while (at < end && length < 126) tail[1 + length++] = *at++;
  tail[0] = static_cast<char>(length);
  tail[1 + length] = '\r';

  // 4Bh needs the memory past this program's own 64 KB free.
  std::uint16_t ax = 0x4A00;
  std::uint16_t bx = 0x1000;
  bool carry = false;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+b"(bx) : : "memory");
  if (carry) dos::Exit(242);

  const std::uint16_t hold_error = Hold();
  Execute();
  const std::uint16_t ended = holdrun_exec_carry != 0 ? 0 : EndOfChild();

  Put("@");
  Put(name);
  Put(" ");
  PutNumber(static_cast<std::uint8_t>(ended));
  Put(" ");
  PutNumber(static_cast<std::uint8_t>(ended >> 8));
  Put(" ");
  PutNumber(holdrun_exec_carry != 0 ? holdrun_exec_ax : 0);
  Put(" ");
  PutNumber(hold_error);
  Put("\r\n");
  std::uint16_t written = 0;
  (void)dos::Write(kAuxiliary, line, line_length, &written);
  dos::Exit(0);
}
