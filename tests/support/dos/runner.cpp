// SPDX-License-Identifier: MIT
// RUNCASE.COM, the DOS side of the DOS program's tests: runs one case and writes what came of
// it. Its command tail names a case file of LF-ended lines:
//   the program to start (a path)
//   the command tail to give it, as its bytes (blanks, tabs and case kept)
//   the result file to write
//   optionally: a video mode to set first, or "-", an attribute (hex) to fill the screen with,
//   the paragraphs of memory (hex) to leave free for the program, the tail's length byte (hex)
//   where it is not the tail's length, the handles (digits) to close before the start, a file
//   to make just before the start and a file to wait for (a minute at most) after it, so that
//   two sessions start their programs together
// The result file: "DRES", the exit status, how the program ended (4Dh AH), the error of 4Bh
// (0 when it started), the video mode, columns, rows, cursor column and row (0-based), three
// zero bytes, then every cell of the text screen as character and attribute.
#include <cstdint>

#include "platform/dos/dos.h"

namespace dos = dropswap::platform::dos;

// 4Bh may change every register but CS and IP: the stack is found again through these.
extern "C" {
std::uint32_t runner_saved_esp;
std::uint16_t runner_saved_ss;
std::uint16_t runner_exec_ax;
std::uint8_t runner_exec_carry;
}

namespace {

struct ExecParameters {
  std::uint16_t environment;  // 0: a copy of the runner's
  std::uint16_t tail_offset, tail_segment;
  std::uint16_t fcb1_offset, fcb1_segment;
  std::uint16_t fcb2_offset, fcb2_segment;
};

char case_text[512];
char program[128];
char tail[130];  // its length, up to 127 characters (DOS copies 127), CR
char result_name[128];
std::uint8_t fcb[37];  // DOS copies the two blank FCBs into the program segment prefix
ExecParameters parameters;
std::uint8_t result[16 + 132 * 60 * 2];

std::uint16_t Offset(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint16_t CodeSegment() {
  std::uint16_t segment = 0;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

[[noreturn]] void Fail(std::uint8_t status) { dos::Exit(status); }

// Copies the next line of `text` from `at` into `line` (NUL-ended); returns its length.
std::uint16_t TakeLine(const char*& at, const char* end, char* line, std::uint16_t capacity) {
  std::uint16_t length = 0;
  while (at < end && *at != '\n') {
    if (length + 1 < capacity) line[length++] = *at;
    ++at;
  }
  if (at < end) ++at;
  line[length] = '\0';
  return length;
}

std::uint16_t HexValue16(const char* text) {
  std::uint16_t value = 0;
  for (; *text != '\0'; ++text) {
    const char c = *text;
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : 0;
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

std::uint8_t HexValue(const char* text) { return static_cast<std::uint8_t>(HexValue16(text)); }

// Takes all free memory but `paragraphs` (the program's environment and its block come out of
// them), kept until the runner ends.
void LeaveFree(std::uint16_t paragraphs) {
  std::uint16_t ax = 0x4800;
  std::uint16_t bx = 0xFFFF;
  bool carry = false;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+b"(bx) : : "memory");
  if (bx <= paragraphs) return;
  ax = 0x4800;
  bx = static_cast<std::uint16_t>(bx - paragraphs);
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+b"(bx) : : "memory");
  if (carry) Fail(245);
}

void Execute() {
  const std::uint16_t segment = CodeSegment();
  parameters = ExecParameters{0, Offset(tail), segment, Offset(fcb), segment, Offset(fcb), segment};
  asm volatile(
      "pushal\n\t"
      "push %%ds\n\t"
      "push %%es\n\t"
      "movl %%esp, %%cs:runner_saved_esp\n\t"
      "movw %%ss, %%cs:runner_saved_ss\n\t"
      "movw $0x4B00, %%ax\n\t"
      "int $0x21\n\t"
      "setc %%cs:runner_exec_carry\n\t"
      "movw %%ax, %%cs:runner_exec_ax\n\t"
      "cli\n\t"
      "movw %%cs:runner_saved_ss, %%ss\n\t"
      "movl %%cs:runner_saved_esp, %%esp\n\t"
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

// Copies the text screen at `segment` into `cells`.
void CopyScreen(std::uint16_t segment, std::uint8_t* cells, std::uint16_t count) {
  asm volatile(
      "push %%ds\n\t"
      "movw %%ax, %%ds\n\t"
      "xorw %%si, %%si\n\t"
      "rep movsb\n\t"
      "pop %%ds"
      : "+D"(cells), "+c"(count)
      : "a"(segment)
      : "si", "memory");
}

}  // namespace

int main(int /*count*/, char** /*values*/) {
  char case_name[128];
  const std::uint8_t length = dos::CommandTailLength();
  const char* own_tail = dos::CommandTailText();
  std::uint8_t kept = 0;
  for (std::uint8_t i = 0; i < length; ++i) {
    if (static_cast<std::uint8_t>(own_tail[i]) <= 0x20) continue;
    if (kept + 1u < sizeof case_name) case_name[kept++] = own_tail[i];
  }
  case_name[kept] = '\0';

  dos::Handle handle = 0;
  if (dos::Open(case_name, dos::Access::kRead, &handle).Failed()) Fail(240);
  std::uint16_t got = 0;
  if (dos::Read(handle, case_text, sizeof case_text, &got).Failed()) Fail(241);
  (void)dos::Close(handle);
  const char* at = case_text;
  const char* end = case_text + got;
  TakeLine(at, end, program, sizeof program);
  const std::uint16_t tail_length = TakeLine(at, end, tail + 1, sizeof tail - 2);
  tail[0] = static_cast<char>(tail_length);
  tail[1 + tail_length] = '\r';
  TakeLine(at, end, result_name, sizeof result_name);
  char mode_text[8];
  char attribute_text[8];
  char memory_text[8];
  TakeLine(at, end, mode_text, sizeof mode_text);
  TakeLine(at, end, attribute_text, sizeof attribute_text);
  TakeLine(at, end, memory_text, sizeof memory_text);
  char length_text[8];
  char closed_text[8];
  TakeLine(at, end, length_text, sizeof length_text);
  TakeLine(at, end, closed_text, sizeof closed_text);
  char mark[128];
  char awaited[128];
  TakeLine(at, end, mark, sizeof mark);
  TakeLine(at, end, awaited, sizeof awaited);
  if (length_text[0] != '\0') tail[0] = static_cast<char>(HexValue(length_text));
  if (mode_text[0] != '\0' && mode_text[0] != '-') dos::SetVideoMode(HexValue(mode_text));
  if (attribute_text[0] != '\0') {
    const dos::VideoMode video = dos::ReadVideoMode();
    dos::ScrollUp(0, HexValue(attribute_text), video.columns, dos::ScreenRows());
    dos::SetCursor(video.page, 0, 0);
  }

  // 4Bh needs the memory past the runner's own 64 KB free.
  std::uint16_t ax = 0x4A00;
  std::uint16_t bx = 0x1000;
  bool carry = false;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+b"(bx) : : "memory");
  if (carry) Fail(242);
  if (memory_text[0] != '\0') LeaveFree(HexValue16(memory_text));

  // 43h, which DOSBox answers from the host folder; its FindFirst answers from a listing it
  // cached, where another session's new file may be missing.
  if (mark[0] != '\0') {
    if (dos::Create(mark, &handle).Failed()) Fail(246);
    (void)dos::Close(handle);
  }
  const std::uint32_t waiting_since = dos::ReadTicks();
  std::uint16_t attributes = 0;
  while (awaited[0] != '\0' && dos::GetAttributes(awaited, &attributes).Failed() &&
         dos::TicksBetween(waiting_since, dos::ReadTicks()) < 60 * 18) {
  }
  // The program inherits the handles closed here; the runner's own files come after it.
  for (const char* closed = closed_text; *closed >= '0' && *closed <= '9'; ++closed)
    (void)dos::Close(static_cast<dos::Handle>(*closed - '0'));
  Execute();
  const std::uint16_t ended = runner_exec_carry != 0 ? 0 : EndOfChild();

  const dos::VideoMode video = dos::ReadVideoMode();
  const std::uint8_t rows = dos::ScreenRows();
  const dos::Cursor cursor = dos::ReadCursor(video.page);
  const char magic[] = "DRES";
  for (int i = 0; i < 4; ++i) result[i] = static_cast<std::uint8_t>(magic[i]);
  result[4] = static_cast<std::uint8_t>(ended);
  result[5] = static_cast<std::uint8_t>(ended >> 8);
  const std::uint16_t exec_error = runner_exec_carry != 0 ? runner_exec_ax : 0;
  result[6] = static_cast<std::uint8_t>(exec_error);
  result[7] = static_cast<std::uint8_t>(exec_error >> 8);
  result[8] = video.mode;
  result[9] = video.columns;
  result[10] = rows;
  result[11] = cursor.column;
  result[12] = cursor.row;
  const auto cells = static_cast<std::uint16_t>(video.columns * rows * 2);
  const std::uint16_t screen_segment = video.mode == 7 ? 0xB000 : 0xB800;
  CopyScreen(screen_segment, result + 16, cells);

  if (dos::Create(result_name, &handle).Failed()) Fail(243);
  std::uint16_t written = 0;
  if (dos::Write(handle, result, static_cast<std::uint16_t>(16 + cells), &written).Failed())
    Fail(244);
  (void)dos::Close(handle);
  dos::Exit(0);
}
