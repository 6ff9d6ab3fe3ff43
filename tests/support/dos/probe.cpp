// SPDX-License-Identifier: MIT
// PROBE.COM, test-only: asks DOS in the current folder what the DOS layer relies on and writes
// one "name value" line per answer to the file its command tail names. Values are DOS's raw
// answers: the carry flag as "error N", else what the call returned.
#include <cstdint>
#include <initializer_list>

#include "platform/dos/dos.h"
#include "platform/folder_lock.h"
#include "platform/node_folder.h"
#include "platform/primitives.h"

namespace dos = dropswap::platform::dos;

// The start-up's int 24h handler notes the critical error's code plus 1 here.
extern "C" volatile std::uint8_t dos_critical_error;

// The int 21h hook that raises a critical error (probe_hook.s).
extern "C" {
void probe_int21_hook();
extern volatile std::uint8_t probe_raise_code;
extern volatile std::uint8_t probe_raise_function;
extern std::uint16_t probe_dos_int21[2];
}

namespace {

struct Answer {
  bool carry;
  std::uint16_t ax, cx, dx;
};

std::uint16_t Offset(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

Answer Int21(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx,
             std::uint16_t si = 0, std::uint16_t di = 0) {
  bool carry = false;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di)
               :
               : "memory");
  return Answer{carry, ax, cx, dx};
}

char report[2048];
std::uint16_t report_length = 0;

void Put(const char* text) {
  while (*text != '\0' && report_length < sizeof report) report[report_length++] = *text++;
}

void PutNumber(std::uint16_t value) {
  char digits[6];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value = static_cast<std::uint16_t>(value / 10);
  } while (value != 0);
  while (count > 0) {
    const char digit[2] = {digits[--count], '\0'};
    Put(digit);
  }
}

// "error N" for a call that failed, else `value`.
void Line(const char* name, const Answer& answer, std::uint16_t value) {
  Put(name);
  Put(" ");
  if (answer.carry) {
    Put("error ");
    PutNumber(answer.ax);
  } else {
    PutNumber(value);
  }
  Put("\r\n");
}

namespace native = dropswap::platform::native;

void PutSigned(std::int64_t value) {
  if (value < 0) Put("-");
  std::uint32_t left = static_cast<std::uint32_t>(value < 0 ? -value : value);
  char digits[11];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + left % 10);
    left /= 10;
  } while (left != 0);
  while (count > 0) {
    const char digit[2] = {digits[--count], '\0'};
    Put(digit);
  }
}

void ErrorOr(const char* name, dropswap::platform::ErrorNumber error, std::int64_t value) {
  Put(name);
  Put(" ");
  if (error.Failed()) {
    Put("error ");
    PutNumber(error.value);
  } else {
    PutSigned(value);
  }
  Put("\r\n");
}

// What the folder lock's ReadLockFile says of `file`: its size and its time in seconds.
dropswap::platform::ErrorNumber ReadLock(const char* file, std::uint32_t* size,
                                         std::int64_t* modified) {
  dropswap::platform::FileHandle handle = 0;
  bool created = false;
  if (const auto error = native::OpenLockFile(file, false, &handle, &created); error.Failed())
    return error;
  char content[32];
  const auto error = native::ReadLockFile(handle, content, sizeof content, size, modified);
  native::CloseLockFile(handle);
  return error;
}

// How much older `file` is than `now`, as the folder lock judges a lock's age.
void AgeLine(const char* name, const char* file, std::int64_t now) {
  std::uint32_t size = 0;
  std::int64_t modified = 0;
  const auto error = ReadLock(file, &size, &modified);
  ErrorOr(name, error, now - modified);
}

void NumberLine(const char* name, std::uint16_t value) {
  Put(name);
  Put(" ");
  PutNumber(value);
  Put("\r\n");
}

void Text(const char* name, const char* value) {
  Put(name);
  Put(" ");
  Put(value);
  Put("\r\n");
}

std::uint16_t Create(const char* name) { return Int21(0x3C00, 0, 0, Offset(name)).ax; }
void Close(std::uint16_t handle) { (void)Int21(0x3E00, handle, 0, 0); }
bool Exists(const char* name) { return !Int21(0x4300, 0, 0, Offset(name)).carry; }

void Truename(const char* label, const char* name) {
  char canonical[128] = {};
  const Answer answer = Int21(0x6000, 0, 0, 0, Offset(name), Offset(canonical));
  if (answer.carry) {
    Line(label, answer, 0);
  } else {
    Text(label, canonical);
  }
}

// Calls the int 24h handler as DOS would: AH bit 3 set when "fail" is allowed, the error code
// in DI's low byte. Returns the answer in AL.
std::uint8_t CallCriticalErrorHandler(std::uint16_t ax, std::uint16_t di) {
  asm volatile("int $0x24" : "+a"(ax) : "D"(di) : "memory", "cc");
  return static_cast<std::uint8_t>(ax);
}

void HookDos() {
  std::uint16_t ax = 0x3521, offset = 0, segment = 0;
  asm volatile(
      "push %%es\n\t"
      "int $0x21\n\t"
      "movw %%es, %%dx\n\t"
      "pop %%es"
      : "+a"(ax), "=b"(offset), "=d"(segment)
      :
      : "memory", "cc");
  probe_dos_int21[0] = offset;
  probe_dos_int21[1] = segment;
  ax = 0x2521;
  asm volatile("int $0x21"
               : "+a"(ax)
               : "d"(Offset(reinterpret_cast<const void*>(&probe_int21_hook)))
               : "memory", "cc");
}

// DOS's own int 21h back, before the probe ends.
void UnhookDos() {
  std::uint16_t ax = 0x2521;
  asm volatile(
      "push %%ds\n\t"
      "movw %[segment], %%ds\n\t"
      "int $0x21\n\t"
      "pop %%ds"
      : "+a"(ax)
      : "d"(probe_dos_int21[0]), [segment] "r"(probe_dos_int21[1])
      : "memory", "cc");
}

// What the DOS layer answers for `call` when a critical error of `code` comes during its
// int 21h function `function`.
template <typename Call>
void CriticalErrorLine(const char* name, std::uint8_t function, std::uint8_t code, Call call) {
  probe_raise_function = function;
  probe_raise_code = static_cast<std::uint8_t>(code + 1);
  const dropswap::platform::ErrorNumber error = call();
  probe_raise_code = 0;
  NumberLine(name, error.value);
}

}  // namespace

int main(int /*count*/, char** /*values*/) {
  char report_name[128];
  std::uint8_t kept = 0;
  const char* tail = dos::CommandTailText();
  for (std::uint8_t i = 0; i < dos::CommandTailLength(); ++i) {
    if (static_cast<std::uint8_t>(tail[i]) > 0x20 && kept + 1u < sizeof report_name)
      report_name[kept++] = tail[i];
  }
  report_name[kept] = '\0';

  // The start-up's handler, which DOSBox never calls: it answers "fail" (3) where DOS allows
  // it and notes the error; otherwise "abort" (2), after its message.
  dos_critical_error = 0;
  NumberLine("critical-error-answer-write-protected", CallCriticalErrorHandler(0x0800, 0x0000));
  NumberLine("critical-error-note-write-protected", dos_critical_error);
  dos_critical_error = 0;
  NumberLine("critical-error-answer-general-failure", CallCriticalErrorHandler(0x0800, 0x000C));
  NumberLine("critical-error-note-general-failure", dos_critical_error);
  NumberLine("critical-error-answer-without-fail", CallCriticalErrorHandler(0x0000, 0x0002));

  const Answer version = Int21(0x3000, 0, 0, 0);
  Line("dos-major", version, static_cast<std::uint8_t>(version.ax));
  Line("dos-minor", version, static_cast<std::uint8_t>(version.ax >> 8));

  static const char first[] = "FIRST.TMP";
  static const char second[] = "SECOND.TMP";
  Close(Create(first));
  Close(Create(second));
  Line("rename-onto-existing", Int21(0x5600, 0, 0, Offset(first), 0, Offset(second)), 0);
  Text("rename-onto-existing-source-kept", Exists(first) ? "yes" : "no");
  Line("create-new-existing", Int21(0x5B00, 0, 0, Offset(first)), 0);
  Line("create-new-existing-lowercase", Int21(0x5B00, 0, 0, Offset("first.tmp")), 0);

  // The DOS layer's numbers for a critical error during a call, whatever DOS returns after
  // it (here 2 or 3), and never for a later call.
  HookDos();
  CriticalErrorLine("critical-error-open-write-protected", 0x3D, 0x00, [] {
    dos::Handle handle = 0;
    return dos::Open("MISSING.TMP", dos::Access::kRead, &handle);
  });
  CriticalErrorLine("critical-error-create-not-ready", 0x3C, 0x02, [] {
    dos::Handle handle = 0;
    return dos::Create("NOFOLDER\\NEW.TMP", &handle);
  });
  CriticalErrorLine("critical-error-open-general-failure", 0x3D, 0x0C, [] {
    dos::Handle handle = 0;
    return dos::Open("MISSING.TMP", dos::Access::kRead, &handle);
  });
  CriticalErrorLine("critical-error-open-sharing-violation", 0x3D, 0x0D, [] {
    dos::Handle handle = 0;
    return dos::Open("MISSING.TMP", dos::Access::kRead, &handle);
  });
  CriticalErrorLine("critical-error-open-that-succeeds", 0x3D, 0x02, [] {
    dos::Handle handle = 0;
    const dropswap::platform::ErrorNumber error = dos::Open(first, dos::Access::kRead, &handle);
    if (!error.Failed()) static_cast<void>(dos::Close(handle));
    return error;
  });
  {
    dos::Handle handle = 0;
    NumberLine("critical-error-next-call",
               dos::Open("MISSING.TMP", dos::Access::kRead, &handle).value);
  }
  UnhookDos();

  // 6Ch: open if it exists, create if not; CX says which (1 opened, 2 created).
  const Answer opened = Int21(0x6C00, 2, 0, 0x11, Offset(first));
  Line("extended-open-existing", opened, opened.cx);
  if (!opened.carry) Close(opened.ax);
  const Answer created = Int21(0x6C00, 2, 0, 0x11, Offset("THIRD.TMP"));
  Line("extended-open-missing", created, created.cx);
  if (!created.carry) Close(created.ax);

  const Answer file = Int21(0x3D02, 0, 0, Offset(first));
  Line("lock", Int21(0x5C00, file.ax, 0, 0, 0, 100), 0);
  Line("unlock", Int21(0x5C01, file.ax, 0, 0, 0, 100), 0);
  const Answer file_info = Int21(0x4400, file.ax, 0, 0);
  Line("device-info-file", file_info, file_info.dx);
  static const char ten[] = "0123456789";
  (void)Int21(0x4000, file.ax, 10, Offset(ten));
  (void)Int21(0x4200, file.ax, 0, 4);
  (void)Int21(0x4000, file.ax, 0, Offset(ten));
  const Answer end = Int21(0x4202, file.ax, 0, 0);
  Line("size-after-zero-byte-write-at-4", end, end.ax);
  // The file's time stamp, which a lock's age is read from: set to 1 January 2000, 12:00.
  const Answer stamped = Int21(0x5701, file.ax, 0x6000, 0x2821);
  Line("set-file-time", stamped, 0);
  Close(file.ax);
  const Answer reopened = Int21(0x3D00, 0, 0, Offset(first));
  const Answer stamp = Int21(0x5700, reopened.ax, 0, 0);
  Line("file-date-after-set", stamp, stamp.dx);
  Line("file-time-after-set", stamp, stamp.cx);
  Close(reopened.ax);

  for (const char* device : {"CON", "NUL"}) {
    const Answer handle = Int21(0x3D02, 0, 0, Offset(device));
    const Answer info = Int21(0x4400, handle.ax, 0, 0);
    Line(device[0] == 'C' ? "device-info-con" : "device-info-nul", info, info.dx);
    if (!handle.carry) Close(handle.ax);
  }

  // The read-only attribute: whether it can be set, whether it is kept, whether it is obeyed.
  const Answer set = Int21(0x4301, 0, 0x01, Offset(second));
  Line("set-read-only", set, 0);
  const Answer attributes = Int21(0x4300, 0, 0, Offset(second));
  Line("attributes-after-set", attributes, attributes.cx);
  const Answer write_open = Int21(0x3D02, 0, 0, Offset(second));
  Line("open-read-only-for-writing", write_open, 0);
  if (!write_open.carry) Close(write_open.ax);
  Line("delete-read-only", Int21(0x4100, 0, 0, Offset(second)), 0);

  Truename("truename-plain", "exitinfo.bbs");
  Truename("truename-long-extension", "EXITINFO.BBSX");
  Truename("truename-long-name", "EXITINFOXY.BBS");
  Truename("truename-dot-dot", "..\\PROBE\\EXITINFO.BBS");

  // The folder lock's primitives: a lock made, written, cut by a shorter write and read back;
  // ages of files the test dated; a missing one, a folder and a device under the name; whether
  // SHARE's lock is there to take.
  dropswap::platform::FileHandle lock = 0;
  bool made_here = false;
  const auto made = native::OpenLockFile("PROBE.LCK", true, &lock, &made_here);
  ErrorOr("lock-file-created", made, made_here ? 1 : 0);
  std::uint32_t size = 0;
  std::int64_t now = 0;
  if (!made.Failed()) {
    const auto long_write = native::WriteLockFile(lock, "0000BEEF 00001234 F\r\n", 21);
    ErrorOr("lock-file-write", long_write, 0);
    const auto short_write = native::WriteLockFile(lock, "1\r\n", 3);
    ErrorOr("lock-file-short-write", short_write, 0);
    // Read as another run reads it: DOSBox's handle that wrote may still show the cut bytes.
    native::CloseLockFile(lock);
    const auto opened_again = native::OpenLockFile("PROBE.LCK", false, &lock, &made_here);
    ErrorOr("lock-file-reopened", opened_again, made_here ? 1 : 0);
    char content[32];
    const auto read = native::ReadLockFile(lock, content, sizeof content, &size, &now);
    ErrorOr("lock-file-size-after-short-write", read, size);
    ErrorOr("lock-file-dated", read, now != 0 ? 1 : 0);
    Text("lock-file-kernel-lock",
         native::TryKernelLock(lock) == native::KernelLock::kNone ? "none" : "held or busy");
    native::CloseAndEraseLockFile(lock, "PROBE.LCK");
  }
  Text("lock-file-erased", Exists("PROBE.LCK") ? "no" : "yes");
  NumberLine("share-installed", dos::ShareInstalled() ? 1 : 0);
  // Against a file the test dated as it made the others, and the lock just made against it.
  std::int64_t then = 0;
  const auto dated = ReadLock("AGENOW.TXT", &size, &then);
  ErrorOr("lock-file-age-of-new", dated, now - then);
  AgeLine("lock-file-age-hour-ago", "AGEPAST.TXT", then);
  AgeLine("lock-file-age-hour-ahead", "AGEFUT.TXT", then);
  AgeLine("lock-file-age-missing", "MISSING.TXT", then);
  (void)Int21(0x3900, 0, 0, Offset("FOLDER.LCK"));
  ErrorOr("lock-file-open-folder", native::OpenLockFile("FOLDER.LCK", true, &lock, &made_here), 0);
  (void)Int21(0x3A00, 0, 0, Offset("FOLDER.LCK"));
  ErrorOr("lock-file-open-device", native::OpenLockFile("NUL", true, &lock, &made_here), 0);

  (void)Int21(0x4100, 0, 0, Offset(first));
  (void)Int21(0x4100, 0, 0, Offset(second));
  (void)Int21(0x4100, 0, 0, Offset("THIRD.TMP"));

  const std::uint16_t handle = Create(report_name);
  (void)Int21(0x4000, handle, report_length, Offset(report));
  Close(handle);
  dos::Exit(0);
}
