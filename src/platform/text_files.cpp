// SPDX-License-Identifier: MIT
// The event log's rules, the same on every platform, over each platform's text primitives.
#include "platform/text_files.h"

#include "platform/bounded_wait.h"
#include "platform/fault_points.h"

namespace dropswap::platform {

namespace {

using native::TextKind;
using native::TextOffset;

constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr std::uint32_t kEndOfFileWindow = 128;

// What WriteTextFile must know of the text file opened last; one is open at a time.
struct OpenText {
  FileHandle handle = -1;
  bool locked = false;  // a disk file under its exclusive lock
};

OpenText open_text;

ErrorNumber CloseAndGive(FileHandle handle, ErrorNumber error) {
  static_cast<void>(native::CloseFile(handle));
  return error;
}

// A disk file is written under its lock, waited for within the bound; a file system without
// locks still gets its log line.
ErrorNumber StartWriting(FileHandle handle, TextKind kind) {
  open_text = OpenText{handle, false};
  if (kind != TextKind::kDiskFile) return kSuccess;
  bool locked = false;
  const ErrorNumber error =
      WaitWithinBound([&] { return native::TryLockTextFile(handle, &locked); });
  if (error.Failed()) {
    open_text = OpenText{};
    return CloseAndGive(handle, error);
  }
  open_text.locked = locked;
  return kSuccess;
}

// The first end-of-file mark among the last 128 bytes of a disk file cuts the file there.
ErrorNumber CutAtEndOfFileMark(FileHandle handle) {
  TextOffset size = 0;
  // The size is read under the lock: a writer we waited for may have made the file longer.
  if (const ErrorNumber error = native::TextFileSize(handle, &size); error.Failed()) return error;
  const auto window = static_cast<std::uint32_t>(size < kEndOfFileWindow ? size : kEndOfFileWindow);
  const TextOffset start = size - window;
  std::uint8_t tail[kEndOfFileWindow];
  std::uint32_t got = 0;
  if (const ErrorNumber error = native::ReadTextAt(handle, start, tail, window, &got);
      error.Failed())
    return error;
  for (std::uint32_t at = 0; at < got; ++at)
    if (tail[at] == kEndOfFileMark) return native::CutTextFile(handle, start + at);
  return kSuccess;
}

}  // namespace

ErrorNumber OpenTextFileForReading(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("OpenTextFileForReading", name);
      injected.Failed())
    return injected;
  return WaitWhileHeldOpen([&] { return native::OpenTextFileForReading(name, handle); });
}

ErrorNumber CreateTextFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("CreateTextFile", name); injected.Failed())
    return injected;
  FileHandle created;
  TextKind kind;
  if (const ErrorNumber error =
          WaitWhileHeldOpen([&] { return native::CreateTextFile(name, &created, &kind); });
      error.Failed())
    return error;
  if (const ErrorNumber error = StartWriting(created, kind); error.Failed()) return error;
  *handle = created;
  return kSuccess;
}

ErrorNumber AppendTextFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("AppendTextFile", name); injected.Failed())
    return injected;
  FileHandle opened;
  TextKind kind;
  if (const ErrorNumber error =
          WaitWhileHeldOpen([&] { return native::OpenTextFile(name, &opened, &kind); });
      error.Failed())
    return error;
  if (const ErrorNumber error = StartWriting(opened, kind); error.Failed()) return error;
  if (kind == TextKind::kDiskFile) {
    if (const ErrorNumber error = CutAtEndOfFileMark(opened); error.Failed()) {
      open_text = OpenText{};
      return CloseAndGive(opened, error);
    }
  }
  *handle = opened;
  return kSuccess;
}

ErrorNumber WriteTextFile(FileHandle handle, const char* text, std::uint32_t count) {
  if (const ErrorNumber injected = fault::StartOperation("WriteTextFile", nullptr);
      injected.Failed())
    return injected;
  // Under the lock nobody else appends, so this length is where the event starts.
  TextOffset before = -1;
  if (handle == open_text.handle && open_text.locked) {
    if (const ErrorNumber error = native::TextFileSize(handle, &before); error.Failed())
      return error;
  }
  // Below PIPE_BUF a FIFO takes the whole event or nothing, never part of it.
  std::uint32_t stored = 0;
  ErrorNumber error =
      WaitWithinBound([&] { return native::AppendText(handle, text, count, &stored); });
  if (!error.Failed() && stored < count) error = kDiskFull;
  // An event is in the log whole or not at all: a torn one would glue the next onto it.
  if (error.Failed() && before >= 0) static_cast<void>(native::CutTextFile(handle, before));
  return error;
}

}  // namespace dropswap::platform
