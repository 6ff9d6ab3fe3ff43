// SPDX-License-Identifier: MIT
#include "platform/dos/text_files.h"

#include "platform/dos/entries.h"
#include "platform/dos/open_files.h"

namespace dropswap::platform::dos {

namespace {

ErrorNumber KindOf(Handle handle, TextKind* kind) {
  bool device = false;
  if (const ErrorNumber error = IsDevice(handle, &device); error.Failed()) {
    (void)CloseOpenFile(handle);
    return error;
  }
  *kind = device ? TextKind::kDevice : TextKind::kDiskFile;
  if (TextFileNote* note = NoteTextFile(handle); note != nullptr) note->device = device;
  return kSuccess;
}

}  // namespace

ErrorNumber OpenTextFileForReading(const char* name, Handle* handle) {
  return Open(name, Access::kRead, handle);
}

ErrorNumber CreateTextFile(const char* name, Handle* handle, TextKind* kind) {
  if (const ErrorNumber error = RefuseUnwritable(name); error.Failed()) return error;
  bool created = false;
  ErrorNumber error = OpenOrCreate(name, handle, &created);
  if (error == kInvalidFunction) {
    // Before DOS 4: create it new, or open the one another node made meanwhile.
    error = CreateNew(name, handle);
    if (error == kAccessDenied) error = Open(name, Access::kReadWrite, handle);
  }
  if (error.Failed()) return error;
  return KindOf(*handle, kind);
}

ErrorNumber OpenTextFile(const char* name, Handle* handle, TextKind* kind) {
  if (const ErrorNumber error = RefuseUnwritable(name); error.Failed()) return error;
  if (const ErrorNumber error = Open(name, Access::kReadWrite, handle); error.Failed())
    return error;
  return KindOf(*handle, kind);
}

ErrorNumber TryLockTextFile(Handle handle, bool* locked) {
  constexpr ErrorNumber kSharingViolation{32};
  *locked = false;
  const ErrorNumber error = LockWholeFile(handle);
  if (error == kInvalidFunction) return kSuccess;
  if (error == kSharingViolation) return kBusy;
  if (error.Failed()) return error;
  *locked = true;
  if (TextFileNote* note = FindTextFile(handle); note != nullptr) note->locked = true;
  return kSuccess;
}

ErrorNumber TextFileSize(Handle handle, std::int32_t* size) {
  std::uint32_t end = 0;
  if (const ErrorNumber error = Seek(handle, SeekFrom::kEnd, 0, &end); error.Failed()) return error;
  *size = static_cast<std::int32_t>(end);
  return kSuccess;
}

ErrorNumber ReadTextAt(Handle handle, std::int32_t offset, void* buffer, std::uint16_t count,
                       std::uint16_t* got) {
  std::uint32_t position = 0;
  if (const ErrorNumber error = Seek(handle, SeekFrom::kStart, offset, &position); error.Failed())
    return error;
  return Read(handle, buffer, count, got);
}

ErrorNumber CutTextFile(Handle handle, std::int32_t length) {
  std::uint32_t position = 0;
  if (const ErrorNumber error = Seek(handle, SeekFrom::kStart, length, &position); error.Failed())
    return error;
  // A write of 0 bytes cuts the file at the position.
  std::uint16_t none = 0;
  return Write(handle, &none, 0, &none);
}

ErrorNumber AppendText(Handle handle, const char* text, std::uint16_t count,
                       std::uint16_t* stored) {
  const TextFileNote* note = FindTextFile(handle);
  if (note == nullptr || !note->device) {
    std::uint32_t end = 0;
    if (const ErrorNumber error = Seek(handle, SeekFrom::kEnd, 0, &end); error.Failed())
      return error;
  }
  return Write(handle, text, count, stored);
}

}  // namespace dropswap::platform::dos
