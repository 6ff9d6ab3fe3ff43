// SPDX-License-Identifier: MIT
#include "platform/dos/dos.h"

#include <cstdint>

#include "platform/dos/errors.h"

// Set by the start-up's int 24h handler: the critical error's code plus 1.
extern "C" volatile std::uint8_t dos_critical_error;
// The program segment prefix's command tail, placed at 80h by the link script.
extern "C" const std::uint8_t dos_command_tail[128];

namespace dropswap::platform::dos {

namespace {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

std::uint16_t Offset(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint16_t High(std::uint32_t value) { return static_cast<std::uint16_t>(value >> 16); }
std::uint16_t Low(std::uint32_t value) { return static_cast<std::uint16_t>(value); }

// int 21h with DS = ES = the program's segment; true when the carry flag came back set. The
// handler's note is cleared first, so that a critical error is blamed on its own call only.
bool CallDos(Registers& registers) {
  dos_critical_error = 0;
  std::uint16_t ax = registers.ax, bx = registers.bx, cx = registers.cx, dx = registers.dx,
                si = registers.si, di = registers.di;
  bool carry = false;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di)
               :
               : "memory");
  registers = Registers{ax, bx, cx, dx, si, di};
  return carry;
}

// 59h changes DS, ES and BP, which the compiled code relies on.
std::uint16_t ExtendedError() {
  std::uint16_t ax = 0x5900, bx = 0;
  asm volatile(
      "push %%ds\n\t"
      "push %%es\n\t"
      "push %%bp\n\t"
      "int $0x21\n\t"
      "pop %%bp\n\t"
      "pop %%es\n\t"
      "pop %%ds"
      : "+a"(ax), "+b"(bx)
      :
      : "cx", "dx", "si", "di", "memory", "cc");
  return ax;
}

ErrorNumber Failure(std::uint16_t code) {
  const std::uint8_t critical_error = dos_critical_error;
  const std::uint16_t extended =
      critical_error == 0 && code == kFailedOnCriticalError ? ExtendedError() : 0;
  return MapDosError(code, extended, critical_error);
}

ErrorNumber Call(Registers& registers) {
  if (CallDos(registers)) return Failure(registers.ax);
  return kSuccess;
}

ErrorNumber CallWithName(std::uint16_t ax, const char* name, std::uint16_t cx = 0) {
  Registers registers;
  registers.ax = ax;
  registers.cx = cx;
  registers.dx = Offset(name);
  return Call(registers);
}

ErrorNumber OpenLike(std::uint16_t ax, const char* name, Handle* handle) {
  Registers registers;
  registers.ax = ax;
  registers.dx = Offset(name);
  const ErrorNumber error = Call(registers);
  if (!error.Failed()) *handle = registers.ax;
  return error;
}

// int 10h; some BIOSes lose BP on a scroll.
void CallVideo(Registers& registers) {
  std::uint16_t ax = registers.ax, bx = registers.bx, cx = registers.cx, dx = registers.dx;
  asm volatile(
      "push %%bp\n\t"
      "int $0x10\n\t"
      "pop %%bp"
      : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
      :
      : "si", "di", "memory", "cc");
  registers.ax = ax;
  registers.bx = bx;
  registers.cx = cx;
  registers.dx = dx;
}

constexpr std::uint16_t kBiosDataSegment = 0x40;

std::uint32_t ReadBiosDoubleWord(std::uint16_t offset) {
  std::uint32_t value = 0;
  asm volatile(
      "movw %[segment], %%fs\n\t"
      "movl %%fs:(%%bx), %[value]"
      : [value] "=r"(value)
      : [segment] "r"(kBiosDataSegment), "b"(offset)
      : "memory");
  return value;
}

std::uint8_t ReadBiosByte(std::uint16_t offset) {
  std::uint8_t value = 0;
  asm volatile(
      "movw %[segment], %%fs\n\t"
      "movb %%fs:(%%bx), %[value]"
      : [value] "=q"(value)
      : [segment] "r"(kBiosDataSegment), "b"(offset)
      : "memory");
  return value;
}

std::uint8_t HighByte(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
std::uint8_t LowByte(std::uint16_t value) { return static_cast<std::uint8_t>(value); }
std::uint16_t Word(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>(high << 8 | low);
}

}  // namespace

ErrorNumber Open(const char* name, Access access, Handle* handle) {
  return OpenLike(Word(0x3D, static_cast<std::uint8_t>(access)), name, handle);
}

ErrorNumber Create(const char* name, Handle* handle) { return OpenLike(0x3C00, name, handle); }

ErrorNumber CreateNew(const char* name, Handle* handle) { return OpenLike(0x5B00, name, handle); }

ErrorNumber Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t* done) {
  Registers registers;
  registers.ax = 0x3F00;
  registers.bx = handle;
  registers.cx = count;
  registers.dx = Offset(buffer);
  const ErrorNumber error = Call(registers);
  *done = error.Failed() ? 0 : registers.ax;
  return error;
}

ErrorNumber Write(Handle handle, const void* bytes, std::uint16_t count, std::uint16_t* done) {
  Registers registers;
  registers.ax = 0x4000;
  registers.bx = handle;
  registers.cx = count;
  registers.dx = Offset(bytes);
  const ErrorNumber error = Call(registers);
  *done = error.Failed() ? 0 : registers.ax;
  return error;
}

ErrorNumber Seek(Handle handle, SeekFrom from, std::int32_t offset, std::uint32_t* position) {
  const auto distance = static_cast<std::uint32_t>(offset);
  Registers registers;
  registers.ax = Word(0x42, static_cast<std::uint8_t>(from));
  registers.bx = handle;
  registers.cx = High(distance);
  registers.dx = Low(distance);
  const ErrorNumber error = Call(registers);
  if (!error.Failed()) *position = std::uint32_t{registers.dx} << 16 | registers.ax;
  return error;
}

ErrorNumber Close(Handle handle) {
  Registers registers;
  registers.ax = 0x3E00;
  registers.bx = handle;
  return Call(registers);
}

ErrorNumber Duplicate(Handle handle, Handle* duplicate) {
  Registers registers;
  registers.ax = 0x4500;
  registers.bx = handle;
  const ErrorNumber error = Call(registers);
  if (!error.Failed()) *duplicate = registers.ax;
  return error;
}

ErrorNumber Commit(Handle handle) {
  Registers registers;
  registers.ax = 0x6800;
  registers.bx = handle;
  const ErrorNumber error = Call(registers);
  if (error != kInvalidFunction) return error;
  Handle duplicate = 0;
  if (const ErrorNumber duplicated = Duplicate(handle, &duplicate); duplicated.Failed())
    return duplicated;
  return Close(duplicate);
}

ErrorNumber Delete(const char* name) { return CallWithName(0x4100, name); }

ErrorNumber MakeDirectory(const char* name) { return CallWithName(0x3900, name); }

ErrorNumber RemoveDirectory(const char* name) { return CallWithName(0x3A00, name); }

ErrorNumber Rename(const char* from, const char* to) {
  Registers registers;
  registers.ax = 0x5600;
  registers.dx = Offset(from);
  registers.di = Offset(to);
  return Call(registers);
}

ErrorNumber GetAttributes(const char* name, std::uint16_t* attributes) {
  Registers registers;
  registers.ax = 0x4300;
  registers.dx = Offset(name);
  const ErrorNumber error = Call(registers);
  if (!error.Failed()) *attributes = registers.cx;
  return error;
}

ErrorNumber SetAttributes(const char* name, std::uint16_t attributes) {
  return CallWithName(0x4301, name, attributes);
}

ErrorNumber Truename(const char* name, char (&canonical)[128]) {
  Registers registers;
  registers.ax = 0x6000;
  registers.si = Offset(name);
  registers.di = Offset(canonical);
  return Call(registers);
}

ErrorNumber OpenOrCreate(const char* name, Handle* handle, bool* created) {
  constexpr std::uint16_t kOpenExistingOrCreate = 0x11;
  constexpr std::uint16_t kCreated = 2;
  Registers registers;
  registers.ax = 0x6C00;
  registers.bx = static_cast<std::uint16_t>(Access::kReadWrite);
  registers.dx = kOpenExistingOrCreate;
  registers.si = Offset(name);
  const ErrorNumber error = Call(registers);
  if (!error.Failed()) {
    *handle = registers.ax;
    *created = registers.cx == kCreated;
  }
  return error;
}

namespace {

ErrorNumber LockCall(std::uint16_t ax, Handle handle, std::uint32_t offset, std::uint32_t length) {
  Registers registers;
  registers.ax = ax;
  registers.bx = handle;
  registers.cx = High(offset);
  registers.dx = Low(offset);
  registers.si = High(length);
  registers.di = Low(length);
  return Call(registers);
}

}  // namespace

ErrorNumber Lock(Handle handle, std::uint32_t offset, std::uint32_t length) {
  return LockCall(0x5C00, handle, offset, length);
}

ErrorNumber Unlock(Handle handle, std::uint32_t offset, std::uint32_t length) {
  return LockCall(0x5C01, handle, offset, length);
}

bool ShareInstalled() {
  constexpr std::uint8_t kInstalled = 0xFF;
  std::uint16_t ax = 0x1000;
  // A multiplex handler may change any register but the segments and the stack.
  asm volatile(
      "push %%bp\n\t"
      "int $0x2F\n\t"
      "pop %%bp"
      : "+a"(ax)
      :
      : "bx", "cx", "dx", "si", "di", "memory", "cc");
  return LowByte(ax) == kInstalled;
}

ErrorNumber GetFileTime(Handle handle, FileTime* stamp) {
  Registers registers;
  registers.ax = 0x5700;
  registers.bx = handle;
  const ErrorNumber error = Call(registers);
  if (!error.Failed()) *stamp = FileTime{registers.dx, registers.cx};
  return error;
}

ErrorNumber IsDevice(Handle handle, bool* device) {
  constexpr std::uint16_t kDeviceBit = 0x80;
  Registers registers;
  registers.ax = 0x4400;
  registers.bx = handle;
  const ErrorNumber error = Call(registers);
  if (!error.Failed()) *device = (registers.dx & kDeviceBit) != 0;
  return error;
}

Date ReadDate() {
  Registers registers;
  registers.ax = 0x2A00;
  (void)CallDos(registers);
  return Date{registers.cx, HighByte(registers.dx), LowByte(registers.dx), LowByte(registers.ax)};
}

Time ReadTime() {
  Registers registers;
  registers.ax = 0x2C00;
  (void)CallDos(registers);
  return Time{HighByte(registers.cx), LowByte(registers.cx), HighByte(registers.dx),
              LowByte(registers.dx)};
}

std::uint32_t ReadTicks() {
  constexpr std::uint16_t kTimerCount = 0x6C;
  // The timer interrupt may change the count between its two words: read until two agree.
  std::uint32_t ticks = ReadBiosDoubleWord(kTimerCount);
  for (;;) {
    const std::uint32_t again = ReadBiosDoubleWord(kTimerCount);
    if (again == ticks) return ticks;
    ticks = again;
  }
}

std::uint8_t CommandTailLength() { return dos_command_tail[0]; }

const char* CommandTailText() { return reinterpret_cast<const char*>(dos_command_tail + 1); }

std::uint16_t ProgramSegment() {
  std::uint16_t segment = 0;
  asm("movw %%cs, %[segment]" : [segment] "=r"(segment));
  return segment;
}

void Exit(std::uint8_t status) {
  Registers registers;
  registers.ax = Word(0x4C, status);
  (void)CallDos(registers);
  __builtin_unreachable();
}

VideoMode ReadVideoMode() {
  Registers registers;
  registers.ax = 0x0F00;
  CallVideo(registers);
  return VideoMode{static_cast<std::uint8_t>(LowByte(registers.ax) & 0x7F), HighByte(registers.ax),
                   HighByte(registers.bx)};
}

void SetVideoMode(std::uint8_t mode) {
  Registers registers;
  registers.ax = mode;
  CallVideo(registers);
}

void SetCursor(std::uint8_t page, std::uint8_t column, std::uint8_t row) {
  Registers registers;
  registers.ax = 0x0200;
  registers.bx = Word(page, 0);
  registers.dx = Word(row, column);
  CallVideo(registers);
}

Cursor ReadCursor(std::uint8_t page) {
  Registers registers;
  registers.ax = 0x0300;
  registers.bx = Word(page, 0);
  CallVideo(registers);
  return Cursor{LowByte(registers.dx), HighByte(registers.dx)};
}

std::uint16_t ReadCharacterAndAttribute(std::uint8_t page) {
  Registers registers;
  registers.ax = 0x0800;
  registers.bx = Word(page, 0);
  CallVideo(registers);
  return registers.ax;
}

void WriteCharacterAndAttribute(std::uint8_t page, char character, std::uint8_t attribute) {
  Registers registers;
  registers.ax = Word(0x09, static_cast<std::uint8_t>(character));
  registers.bx = Word(page, attribute);
  registers.cx = 1;
  CallVideo(registers);
}

void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t columns, std::uint8_t rows) {
  Registers registers;
  registers.ax = Word(0x06, lines);
  registers.bx = Word(attribute, 0);
  registers.cx = 0;
  registers.dx = Word(static_cast<std::uint8_t>(rows - 1), static_cast<std::uint8_t>(columns - 1));
  CallVideo(registers);
}

std::uint8_t ScreenRows() {
  constexpr std::uint8_t kRowsBeforeEga = 25;
  constexpr std::uint16_t kLastRow = 0x84;
  // 12h BL=10h answers only on EGA and later, which keep the last row's number at 0040:0084h.
  Registers registers;
  registers.ax = 0x1200;
  registers.bx = 0x0010;
  CallVideo(registers);
  if (LowByte(registers.bx) == 0x10) return kRowsBeforeEga;
  const std::uint8_t last_row = ReadBiosByte(kLastRow);
  return last_row == 0 ? kRowsBeforeEga : static_cast<std::uint8_t>(last_row + 1);
}

}  // namespace dropswap::platform::dos
