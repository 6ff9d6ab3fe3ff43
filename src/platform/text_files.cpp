// SPDX-License-Identifier: MIT
// The event log's rules, the same on every platform, over each platform's text primitives.
#include "platform/text_files.h"

#include "platform/bounded_wait.h"
#include "platform/failure_notes.h"
#include "platform/fault_points.h"
#include "platform/primitives.h"

namespace dropswap::platform {

namespace {

using native::TextKind;
using native::TextOffset;

constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr std::uint32_t kEndOfFileWindow = 128;

// What WriteTextFile and AbandonTextFile must know of the text file opened last; one is open at
// a time.
struct OpenText {
  FileHandle handle = -1;
  bool disk = false;     // a disk file, whose bytes can be cut back
  bool locked = false;   // under its exclusive lock
  bool created = false;  // made by this run's CreateTextFile
  // Where the last whole write began and ended; -1 when there is none to take back.
  TextOffset written_from = -1;
  TextOffset written_to = -1;
};

OpenText open_text;

ErrorNumber CloseAndGive(FileHandle handle, ErrorNumber error) {
  static_cast<void>(native::CloseFile(handle));
  return error;
}

// An open of the log: counted, its failure noted, the handle known by the name once opened.
template <typename Open>
ErrorNumber Opened(const char* operation, const char* name, const FileHandle* handle, Open open) {
  const ErrorNumber error = CountedAndNoted(operation, FileRole::kLog, name, open);
  if (!error.Failed()) NoteOpenedFile(*handle, FileRole::kLog, name);
  return error;
}

// The notice names the log itself; a write on its handle has no name to give.
constexpr WaitFor TheLog(const char* name) { return {WaitSubject::kLog, name}; }

// One attempt at the lock. A file that lost its name while we waited was given up by a run that
// made it: appended to, its event would be lost, so the name is opened afresh.
TryAnswer TryLockNamedFile(const char* name, FileHandle* handle, TextKind* kind, bool* created,
                           bool* locked) {
  if (const TryAnswer answer = native::TryLockTextFile(*handle, locked);
      answer.kind != TryAnswer::Kind::kDone)
    return answer;
  if (!*locked) return TryAnswer::Done();
  bool erased = false;
  if (native::TextFileErased(*handle, &erased).Failed() || !erased) return TryAnswer::Done();
  static_cast<void>(native::CloseFile(*handle));
  *locked = false;
  // Opened for reading too where it exists again, for the search of its end-of-file mark.
  *created = false;
  ErrorNumber error = native::OpenTextFile(name, handle, kind);
  if (error.Failed()) error = native::CreateTextFile(name, handle, kind, created);
  if (error.Failed()) {
    *handle = -1;
    return TryAnswer::Gave(error);
  }
  return *kind == TextKind::kDiskFile ? TryAnswer::Busy() : TryAnswer::Done();
}

// A disk file is written under its lock, waited for within the bound; a file system without
// locks still gets its log line.
ErrorNumber StartWriting(const char* name, FileHandle* handle, TextKind* kind, bool created) {
  open_text = OpenText{};
  if (*kind == TextKind::kDiskFile) {
    bool locked = false;
    const ErrorNumber error = WaitWithinBound(
        TheLog(name), [&] { return TryLockNamedFile(name, handle, kind, &created, &locked); });
    if (error.Failed()) {
      if (*handle != -1) static_cast<void>(native::CloseFile(*handle));
      return error;
    }
    open_text.locked = locked;
    open_text.disk = true;
  }
  open_text.handle = *handle;
  open_text.created = created;
  return kSuccess;
}

// Bytes of ours at the end of a disk file go while nobody has appended after them.
ErrorNumber CutBackOwnBytes(FileHandle handle, TextOffset from, TextOffset to) {
  TextOffset size = 0;
  if (const ErrorNumber error = native::TextFileSize(handle, &size); error.Failed()) return error;
  return size == to ? native::CutTextFile(handle, from) : kSuccess;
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

// One write of the whole event at the end; a disk file that took part of it is cut back.
ErrorNumber AppendWhole(FileHandle handle, const char* text, std::uint32_t count) {
  open_text.written_from = open_text.written_to = -1;
  const bool ours = handle == open_text.handle && open_text.disk;
  // Where this write begins: a write that answered failure may have stored all or part of it.
  TextOffset start = -1;
  if (ours && native::TextFileSize(handle, &start).Failed()) start = -1;
  // Below PIPE_BUF a FIFO takes the whole event or nothing, never part of it.
  std::uint32_t stored = 0;
  ErrorNumber error = WaitWithinBound(TheLog(nullptr), [&] {
    const TryAnswer answer = native::AppendText(handle, text, count, &stored);
    // Another program's lock on the range written (Windows, DOS under SHARE) is waited for as
    // the log's own lock is.
    return answer.kind == TryAnswer::Kind::kFailed && answer.error == kLockViolation
               ? TryAnswer::Busy()
               : answer;
  });
  if (!error.Failed() && stored < count) error = kDiskFull;
  if (!ours) return error;
  // With every write at the end, the position after it is where our bytes end.
  TextOffset end = 0;
  const bool placed = !native::TextFilePosition(handle, &end).Failed() && end >= stored;
  if (!error.Failed()) {
    if (placed) {
      open_text.written_from = end - stored;
      open_text.written_to = end;
    }
    return error;
  }
  // An event is in the log whole or not at all: a torn one would glue the next onto it. The
  // length tells what went, whatever the write answered: this write's bytes end at
  // start + count or start + stored, and nothing of another writer follows them.
  TextOffset size = -1;
  if (start >= 0 && !native::TextFileSize(handle, &size).Failed() && size > start &&
      (size == start + count || size == start + stored))
    static_cast<void>(native::CutTextFile(handle, start));
  return error;
}

ErrorNumber CreateLog(const char* name, FileHandle* handle) {
  FileHandle opened;
  TextKind kind;
  bool created = false;
  if (const ErrorNumber error = WaitWhileHeldOpen(
          TheLog(name), [&] { return native::CreateTextFile(name, &opened, &kind, &created); });
      error.Failed())
    return error;
  if (const ErrorNumber error = StartWriting(name, &opened, &kind, created); error.Failed())
    return error;
  *handle = opened;
  return kSuccess;
}

ErrorNumber OpenLogForAppending(const char* name, FileHandle* handle) {
  FileHandle opened;
  TextKind kind;
  if (const ErrorNumber error = WaitWhileHeldOpen(
          TheLog(name), [&] { return native::OpenTextFile(name, &opened, &kind); });
      error.Failed())
    return error;
  if (const ErrorNumber error = StartWriting(name, &opened, &kind, false); error.Failed())
    return error;
  if (kind == TextKind::kDiskFile) {
    if (const ErrorNumber error = CutAtEndOfFileMark(opened); error.Failed()) {
      open_text = OpenText{};
      return CloseAndGive(opened, error);
    }
  }
  *handle = opened;
  return kSuccess;
}

}  // namespace

ErrorNumber OpenTextFileForReading(const char* name, FileHandle* handle) {
  return Opened("OpenTextFileForReading", name, handle, [&] {
    return WaitWhileHeldOpen(TheLog(name),
                             [&] { return native::OpenTextFileForReading(name, handle); });
  });
}

ErrorNumber CreateTextFile(const char* name, FileHandle* handle) {
  return Opened("CreateTextFile", name, handle, [&] { return CreateLog(name, handle); });
}

ErrorNumber AppendTextFile(const char* name, FileHandle* handle) {
  return Opened("AppendTextFile", name, handle, [&] { return OpenLogForAppending(name, handle); });
}

ErrorNumber WriteTextFile(FileHandle handle, const char* text, std::uint32_t count) {
  return CountedAndNoted("WriteTextFile", handle, [&] { return AppendWhole(handle, text, count); });
}

ErrorNumber CommitTextFile(FileHandle handle) {
  return CountedAndNoted("CommitTextFile", handle, [&] { return native::CommitTextFile(handle); });
}

void AbandonTextFile(FileHandle handle, const char* name) {
  // Without SHARE (DOS) or on a file system without locks the bytes are cut back all the same,
  // decided by the length alone.
  if (handle == open_text.handle && open_text.disk && open_text.written_to >= 0)
    static_cast<void>(CutBackOwnBytes(handle, open_text.written_from, open_text.written_to));
  if (handle == open_text.handle && open_text.locked) {
    TextOffset size = -1;
    if (open_text.created && !native::TextFileSize(handle, &size).Failed() && size == 0)
      static_cast<void>(native::EraseTextFile(handle, name));
  }
  if (handle == open_text.handle) open_text = OpenText{};
  static_cast<void>(native::CloseFile(handle));
  ForgetOpenedFile(handle);
}

}  // namespace dropswap::platform
