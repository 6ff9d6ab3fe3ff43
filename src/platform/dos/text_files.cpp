// SPDX-License-Identifier: MIT
// The log's text files on DOS (platform/files.h): a disk file under its lock, every write at
// its end; a device (CON, NUL, PRN) written as it is.
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/entries.h"
#include "platform/dos/open_files.h"
#include "platform/files.h"

namespace dropswap::platform {

namespace {

constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr std::uint16_t kEndOfFileWindow = 128;
// 10 seconds of BIOS ticks (18.2 a second).
constexpr std::uint32_t kLockWaitTicks = 182;
constexpr ErrorNumber kSharingViolation{32};
constexpr ErrorNumber kLockViolation{33};

dos::Handle Native(FileHandle handle) { return static_cast<dos::Handle>(handle); }

// Waits at most 10 seconds for another holder. Without SHARE (DOSBox) DOS answers 1: the file
// stays unlocked, as on a POSIX file system that cannot lock.
ErrorNumber TakeLock(dos::OpenTextFile& note) {
  const std::uint32_t start = dos::ReadTicks();
  for (;;) {
    const ErrorNumber error = dos::LockWholeFile(note.handle);
    if (!error.Failed()) {
      note.locked = true;
      return kSuccess;
    }
    if (error == kInvalidFunction) return kSuccess;
    if (error != kLockViolation && error != kSharingViolation) return error;
    if (dos::TicksBetween(start, dos::ReadTicks()) >= kLockWaitTicks) return kAccessDenied;
  }
}

// Notes the opened file, learns whether it is a device and locks a disk file; closes it when
// any of that fails.
ErrorNumber PrepareTextFile(dos::Handle handle, dos::OpenTextFile** prepared) {
  dos::OpenTextFile* note = dos::NoteTextFile(handle);
  bool device = false;
  ErrorNumber error = dos::IsDevice(handle, &device);
  if (!error.Failed() && note != nullptr) {
    note->device = device;
    if (!device) error = TakeLock(*note);
  }
  if (error.Failed()) {
    (void)dos::CloseOpenFile(handle);
    return error;
  }
  *prepared = note;
  return kSuccess;
}

// The first end-of-file mark within the last 128 bytes cuts the file there.
ErrorNumber CutAtEndOfFileMark(dos::Handle handle) {
  std::uint32_t size = 0;
  if (const ErrorNumber error = dos::Seek(handle, dos::SeekFrom::kEnd, 0, &size); error.Failed())
    return error;
  const std::uint32_t start = size > kEndOfFileWindow ? size - kEndOfFileWindow : 0;
  std::uint32_t position = 0;
  if (const ErrorNumber error =
          dos::Seek(handle, dos::SeekFrom::kStart, static_cast<std::int32_t>(start), &position);
      error.Failed())
    return error;
  std::uint8_t tail[kEndOfFileWindow];
  const auto wanted = static_cast<std::uint16_t>(size - start);
  std::uint16_t got = 0;
  if (const ErrorNumber error = dos::Read(handle, tail, wanted, &got); error.Failed()) return error;
  for (std::uint16_t i = 0; i < got; ++i) {
    if (tail[i] != kEndOfFileMark) continue;
    if (const ErrorNumber error = dos::Seek(handle, dos::SeekFrom::kStart,
                                            static_cast<std::int32_t>(start + i), &position);
        error.Failed())
      return error;
    std::uint16_t none = 0;
    return dos::Write(handle, tail, 0, &none);
  }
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

ErrorNumber CreateTextFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber error = dos::RefuseUnwritable(name); error.Failed()) return error;
  dos::Handle opened = 0;
  bool created = false;
  ErrorNumber error = dos::OpenOrCreate(name, &opened, &created);
  if (error == kInvalidFunction) {
    // Before DOS 4: create it new, or open the one another node made meanwhile.
    error = dos::CreateNew(name, &opened);
    if (error == kAccessDenied) error = dos::Open(name, dos::Access::kReadWrite, &opened);
  }
  if (error.Failed()) return error;
  dos::OpenTextFile* note = nullptr;
  if (const ErrorNumber prepared = PrepareTextFile(opened, &note); prepared.Failed())
    return prepared;
  *handle = opened;
  return kSuccess;
}

ErrorNumber AppendTextFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber error = dos::RefuseUnwritable(name); error.Failed()) return error;
  dos::Handle opened = 0;
  if (const ErrorNumber error = dos::Open(name, dos::Access::kReadWrite, &opened); error.Failed())
    return error;
  dos::OpenTextFile* note = nullptr;
  if (const ErrorNumber error = PrepareTextFile(opened, &note); error.Failed()) return error;
  if (note == nullptr || !note->device) {
    if (const ErrorNumber error = CutAtEndOfFileMark(opened); error.Failed()) {
      (void)dos::CloseOpenFile(opened);
      return error;
    }
  }
  *handle = opened;
  return kSuccess;
}

ErrorNumber WriteTextFile(FileHandle handle, const char* text, std::uint32_t count) {
  const dos::Handle file = Native(handle);
  const dos::OpenTextFile* note = dos::FindTextFile(file);
  const bool device = note != nullptr && note->device;
  std::uint32_t length = 0;
  if (!device) {
    if (const ErrorNumber error = dos::Seek(file, dos::SeekFrom::kEnd, 0, &length); error.Failed())
      return error;
  }
  if (count == 0) return kSuccess;
  std::uint16_t done = 0;
  const ErrorNumber error = dos::Write(file, text, static_cast<std::uint16_t>(count), &done);
  if (!error.Failed() && done == count) return kSuccess;
  if (!device) {
    // What part of the request went out is cut off again: the log keeps whole lines.
    std::uint32_t position = 0;
    std::uint16_t none = 0;
    if (!dos::Seek(file, dos::SeekFrom::kStart, static_cast<std::int32_t>(length), &position)
             .Failed())
      (void)dos::Write(file, text, 0, &none);
  }
  return error.Failed() ? error : kDiskFull;
}

}  // namespace dropswap::platform
