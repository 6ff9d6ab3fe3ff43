// SPDX-License-Identifier: MIT
// The log's rules on DOS's text-file primitives (platform/files.h): a disk file under its lock,
// waited for at most 10 seconds; the first end-of-file mark within the last 128 bytes cuts it;
// a short write is cut back off.
#include <cstdint>

#include "platform/dos/clock.h"
#include "platform/dos/open_files.h"
#include "platform/dos/text_files.h"
#include "platform/files.h"

namespace dropswap::platform {

namespace {

constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr std::uint16_t kEndOfFileWindow = 128;
constexpr std::uint32_t kLockWaitMilliseconds = 10000;

dos::Handle Native(FileHandle handle) { return static_cast<dos::Handle>(handle); }

ErrorNumber LockWithin10Seconds(dos::Handle handle) {
  const std::uint32_t start = dos::MonotonicMilliseconds();
  for (;;) {
    bool locked = false;
    const ErrorNumber error = dos::TryLockTextFile(handle, &locked);
    if (error != dos::kBusy) return error;
    if (dos::MonotonicMilliseconds() - start >= kLockWaitMilliseconds) return kAccessDenied;
    dos::SleepMilliseconds(1);
  }
}

ErrorNumber CutAtEndOfFileMark(dos::Handle handle) {
  std::int32_t size = 0;
  if (const ErrorNumber error = dos::TextFileSize(handle, &size); error.Failed()) return error;
  const std::int32_t start = size > kEndOfFileWindow ? size - kEndOfFileWindow : 0;
  std::uint8_t tail[kEndOfFileWindow];
  std::uint16_t got = 0;
  if (const ErrorNumber error =
          dos::ReadTextAt(handle, start, tail, static_cast<std::uint16_t>(size - start), &got);
      error.Failed())
    return error;
  for (std::uint16_t i = 0; i < got; ++i) {
    if (tail[i] == kEndOfFileMark) return dos::CutTextFile(handle, start + i);
  }
  return kSuccess;
}

// A disk file is locked, and its mark searched when `cut`; on failure it is closed again.
ErrorNumber Prepare(dos::Handle handle, dos::TextKind kind, bool cut) {
  if (kind == dos::TextKind::kDevice) return kSuccess;
  ErrorNumber error = LockWithin10Seconds(handle);
  if (!error.Failed() && cut) error = CutAtEndOfFileMark(handle);
  if (error.Failed()) (void)dos::CloseOpenFile(handle);
  return error;
}

}  // namespace

ErrorNumber OpenTextFileForReading(const char* name, FileHandle* handle) {
  dos::Handle opened = 0;
  if (const ErrorNumber error = dos::OpenTextFileForReading(name, &opened); error.Failed())
    return error;
  *handle = opened;
  return kSuccess;
}

ErrorNumber CreateTextFile(const char* name, FileHandle* handle) {
  dos::Handle opened = 0;
  dos::TextKind kind = dos::TextKind::kDiskFile;
  if (const ErrorNumber error = dos::CreateTextFile(name, &opened, &kind); error.Failed())
    return error;
  if (const ErrorNumber error = Prepare(opened, kind, false); error.Failed()) return error;
  *handle = opened;
  return kSuccess;
}

ErrorNumber AppendTextFile(const char* name, FileHandle* handle) {
  dos::Handle opened = 0;
  dos::TextKind kind = dos::TextKind::kDiskFile;
  if (const ErrorNumber error = dos::OpenTextFile(name, &opened, &kind); error.Failed())
    return error;
  if (const ErrorNumber error = Prepare(opened, kind, true); error.Failed()) return error;
  *handle = opened;
  return kSuccess;
}

ErrorNumber WriteTextFile(FileHandle handle, const char* text, std::uint32_t count) {
  const dos::Handle file = Native(handle);
  const dos::TextFileNote* note = dos::FindTextFile(file);
  const bool device = note != nullptr && note->device;
  std::int32_t length = 0;
  if (!device) {
    if (const ErrorNumber error = dos::TextFileSize(file, &length); error.Failed()) return error;
  }
  if (count == 0) return kSuccess;
  std::uint16_t stored = 0;
  const ErrorNumber error = dos::AppendText(file, text, static_cast<std::uint16_t>(count), &stored);
  if (!error.Failed() && stored == count) return kSuccess;
  // What part of the request went out is cut off again: the log keeps whole lines.
  if (!device) (void)dos::CutTextFile(file, length);
  return error.Failed() ? error : kDiskFull;
}

}  // namespace dropswap::platform
