// SPDX-License-Identifier: MIT
// The log's text files on DOS, one attempt each: the seam's primitives (text_files.h). A
// device (CON, NUL, PRN) is written where it stands; a disk file at its end.
#include "platform/text_files.h"
#include "platform/primitives.h"

#include <cstdint>

#include "platform/bounded_wait.h"
#include "platform/dos/dos.h"
#include "platform/dos/entries.h"
#include "platform/dos/open_files.h"

namespace dropswap::platform::native {

namespace {

constexpr ErrorNumber kSharingViolation{32};

dos::Handle DosHandle(FileHandle handle) { return static_cast<dos::Handle>(handle); }

// One DOS read or write moves at most 64 KB; the log's requests are far smaller.
std::uint16_t OneTransfer(std::uint32_t count) {
  return static_cast<std::uint16_t>(count < 0xFFFF ? count : 0xFFFF);
}

ErrorNumber Opened(dos::Handle handle, FileHandle* opened, TextKind* kind) {
  bool device = false;
  if (const ErrorNumber error = dos::IsDevice(handle, &device); error.Failed()) {
    static_cast<void>(dos::Close(handle));
    return error;
  }
  if (dos::TextFileNote* note = dos::NoteTextFile(handle); note != nullptr) note->device = device;
  *opened = handle;
  *kind = device ? TextKind::kDevice : TextKind::kDiskFile;
  return kSuccess;
}

}  // namespace

ErrorNumber OpenTextFileForReading(const char* name, FileHandle* handle) {
  dos::Handle opened = 0;
  if (const ErrorNumber error = dos::Open(name, dos::Access::kRead, &opened); error.Failed())
    return error;
  *handle = opened;
  return kSuccess;
}

ErrorNumber CreateTextFile(const char* name, FileHandle* handle, TextKind* kind, bool* created) {
  *created = false;
  if (const ErrorNumber error = dos::RefuseUnwritable(name); error.Failed()) return error;
  dos::Handle opened = 0;
  bool made = false;
  ErrorNumber error = dos::OpenOrCreate(name, &opened, &made);
  if (error == kInvalidFunction) {
    // Before DOS 4: create it new, or open the one another node made meanwhile.
    error = dos::CreateNew(name, &opened);
    made = !error.Failed();
    if (error == kAccessDenied) error = dos::Open(name, dos::Access::kReadWrite, &opened);
  }
  if (error.Failed()) return error;
  if (error = Opened(opened, handle, kind); error.Failed()) return error;
  // A device is never made: CON, NUL and PRN are there before any run.
  *created = made && *kind == TextKind::kDiskFile;
  return kSuccess;
}

ErrorNumber OpenTextFile(const char* name, FileHandle* handle, TextKind* kind) {
  if (const ErrorNumber error = dos::RefuseUnwritable(name); error.Failed()) return error;
  dos::Handle opened = 0;
  if (const ErrorNumber error = dos::Open(name, dos::Access::kReadWrite, &opened); error.Failed())
    return error;
  return Opened(opened, handle, kind);
}

TryAnswer TryLockTextFile(FileHandle handle, bool* locked) {
  *locked = false;
  const ErrorNumber error = dos::LockWholeFile(DosHandle(handle));
  // Without SHARE DOS has no locks and answers 1.
  if (error == kInvalidFunction) return TryAnswer::Done();
  // 5Ch answers a lock violation while another process holds the range.
  if (error == kSharingViolation || error == kLockViolation) return TryAnswer::Busy();
  if (error.Failed()) return TryAnswer::Gave(error);
  *locked = true;
  if (dos::TextFileNote* note = dos::FindTextFile(DosHandle(handle)); note != nullptr)
    note->locked = true;
  return TryAnswer::Done();
}

ErrorNumber TextFileSize(FileHandle handle, TextOffset* size) {
  std::uint32_t end = 0;
  if (const ErrorNumber error = dos::Seek(DosHandle(handle), dos::SeekFrom::kEnd, 0, &end);
      error.Failed())
    return error;
  *size = end;
  return kSuccess;
}

ErrorNumber ReadTextAt(FileHandle handle, TextOffset offset, void* buffer, std::uint32_t count,
                       std::uint32_t* got) {
  std::uint32_t position = 0;
  if (const ErrorNumber error = dos::Seek(DosHandle(handle), dos::SeekFrom::kStart,
                                          static_cast<std::int32_t>(offset), &position);
      error.Failed())
    return error;
  std::uint16_t done = 0;
  const ErrorNumber error = dos::Read(DosHandle(handle), buffer, OneTransfer(count), &done);
  *got = done;
  return error;
}

ErrorNumber CutTextFile(FileHandle handle, TextOffset length) {
  std::uint32_t position = 0;
  if (const ErrorNumber error = dos::Seek(DosHandle(handle), dos::SeekFrom::kStart,
                                          static_cast<std::int32_t>(length), &position);
      error.Failed())
    return error;
  // A write of 0 bytes cuts the file at the position.
  std::uint16_t none = 0;
  return dos::Write(DosHandle(handle), &none, 0, &none);
}

ErrorNumber TextFilePosition(FileHandle handle, TextOffset* position) {
  std::uint32_t at = 0;
  if (const ErrorNumber error = dos::Seek(DosHandle(handle), dos::SeekFrom::kCurrent, 0, &at);
      error.Failed())
    return error;
  *position = at;
  return kSuccess;
}

// Under SHARE, the only time the file is locked, DOS erases no file that another program holds
// open.
ErrorNumber TextFileErased(FileHandle /*handle*/, bool* erased) {
  *erased = false;
  return kSuccess;
}

// DOS erases by name only, a file open here after it is closed; without links the name is the
// file itself. The caller's close that follows answers 6, ignored.
ErrorNumber EraseTextFile(FileHandle handle, const char* name) {
  static_cast<void>(dos::CloseOpenFile(DosHandle(handle)));
  return dos::Delete(name);
}

TryAnswer AppendText(FileHandle handle, const char* text, std::uint32_t count,
                     std::uint32_t* stored) {
  *stored = 0;
  // A write of 0 bytes would cut a disk file at the position.
  if (count == 0) return TryAnswer::Done();
  const dos::TextFileNote* note = dos::FindTextFile(DosHandle(handle));
  if (note == nullptr || !note->device) {
    std::uint32_t end = 0;
    if (const ErrorNumber error = dos::Seek(DosHandle(handle), dos::SeekFrom::kEnd, 0, &end);
        error.Failed())
      return TryAnswer::Gave(error);
  }
  std::uint16_t done = 0;
  const ErrorNumber error = dos::Write(DosHandle(handle), text, OneTransfer(count), &done);
  *stored = done;
  return TryAnswer::Gave(error);
}

// A write-behind cache reports a failed write only at the file's commit or close: a duplicate
// (45h, DOS 2 on; 68h only came with 3.3) is closed, and the original keeps its lock.
ErrorNumber CommitTextFile(FileHandle handle) {
  dos::Handle duplicate = 0;
  if (const ErrorNumber error = dos::Duplicate(DosHandle(handle), &duplicate); error.Failed())
    return error;
  return dos::Close(duplicate);
}

}  // namespace dropswap::platform::native
