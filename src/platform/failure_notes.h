// SPDX-License-Identifier: MIT
// What the last failed file operations were about, so that a stop or a failure screen can name
// the file and the cause: the shared wrappers over the primitives (record_files.cpp,
// text_files.cpp, folder_lock.cpp, node_folder.cpp) note each failure as they give it back,
// and the bounded waits say when theirs ran out. Shared code; it keeps a few notes, no more.
#pragma once

#include <cstdint>

#include "platform/errors.h"
#include "platform/fault_points.h"
#include "platform/record_files.h"

namespace dropswap::platform {

/// Which kind of file a failed operation was about.
enum class FileRole : std::uint8_t {
  kRecord,  // one of the drop files
  kLog,
  kLock,    // the folder's lock, EXITINFO.LCK, or a run's own name beside it
  kFolder,  // the node folder as a whole, or the checks of its names
};

/// Characters of a name a note keeps, its NUL included; a longer name keeps its end.
inline constexpr std::uint32_t kNotedNameCapacity = 80;

struct FailureNote {
  const char* operation = nullptr;  // as the test seam's trace names it: "OpenExistingFile", ...
  FileRole role = FileRole::kRecord;
  ErrorNumber error;
  /// How long the bounded wait that gave `error` waited for another process; 0 when none ran out.
  std::uint32_t waited_milliseconds = 0;
  char name[kNotedNameCapacity] = {};  // empty for an operation on a handle of no known name
  /// A move's new name (one of the program's names in the folder) where an entry stood in the
  /// way when the move failed; empty otherwise.
  char in_the_way[16] = {};
};

#ifndef DROPSWAP_WITHOUT_FAILURE_NOTES

/// Notes a failed operation (a text that lasts the run) on `name` (null: none), and of a move
/// refused with 5 its new name where an entry stands there; success notes nothing.
void NoteFailure(const char* operation, FileRole role, const char* name, ErrorNumber error,
                 const char* new_name = nullptr);

/// Notes a failed operation on an open handle, under the name it was opened by.
void NoteHandleFailure(const char* operation, FileHandle handle, ErrorNumber error);

/// The name and role of a handle just opened, for its later failures; `name` outlives the handle.
void NoteOpenedFile(FileHandle handle, FileRole role, const char* name);

/// The handle is closed: its number may name another file next.
void ForgetOpenedFile(FileHandle handle);

/// A bounded wait that gave up gives `error`: the next note of that error says it waited.
void NoteWaitRanOut(ErrorNumber error);

/// Whether a wait ran out giving `error` and no note has told it yet.
bool WaitRanOutUntold(ErrorNumber error);

/// The latest note of a failure that gave `error`; null when none is kept.
const FailureNote* LatestFailureWith(ErrorNumber error);

/// The latest note of a failure of `role` about `name` (ASCII letters in either case); null
/// when none is kept.
const FailureNote* LatestFailureNaming(FileRole role, const char* name);

/// While one lives, failures are not noted: the looks and clean-ups that follow a failure the
/// run stops for, whose own outcomes are no cause of the stop.
class QuietFailures {
 public:
  QuietFailures();
  ~QuietFailures();
  QuietFailures(const QuietFailures&) = delete;
  QuietFailures& operator=(const QuietFailures&) = delete;
};

#else

// A test build that leaves the notes out (DSFAULT.COM, which must fit one 64 KB segment):
// nothing is noted, and no failure is ever found.
inline void NoteFailure(const char* /*operation*/, FileRole /*role*/, const char* /*name*/,
                        ErrorNumber /*error*/, const char* /*new_name*/ = nullptr) {}
inline void NoteHandleFailure(const char* /*operation*/, FileHandle /*handle*/,
                              ErrorNumber /*error*/) {}
inline void NoteOpenedFile(FileHandle /*handle*/, FileRole /*role*/, const char* /*name*/) {}
inline void ForgetOpenedFile(FileHandle /*handle*/) {}
inline void NoteWaitRanOut(ErrorNumber /*error*/) {}
inline bool WaitRanOutUntold(ErrorNumber /*error*/) { return false; }
inline const FailureNote* LatestFailureWith(ErrorNumber /*error*/) { return nullptr; }
inline const FailureNote* LatestFailureNaming(FileRole /*role*/, const char* /*name*/) {
  return nullptr;
}
class QuietFailures {
 public:
  QuietFailures() {}   // NOLINT(modernize-use-equals-default): a scope, not an unused value
  ~QuietFailures() {}  // NOLINT(modernize-use-equals-default)
};

#endif

/// A file operation on `name`, counted by the test seam (fault::Counted), its failure noted as
/// `role`'s: the one wrapper of every counted primitive.
template <typename Run>
ErrorNumber CountedAndNoted(const char* operation, FileRole role, const char* name, Run run) {
  const ErrorNumber error = fault::Counted(operation, name, run);
  NoteFailure(operation, role, name, error);
  return error;
}

/// The same for an operation on an open handle, noted under the name it was opened by.
template <typename Run>
ErrorNumber CountedAndNoted(const char* operation, FileHandle handle, Run run) {
  const ErrorNumber error = fault::Counted(operation, nullptr, run);
  NoteHandleFailure(operation, handle, error);
  return error;
}

}  // namespace dropswap::platform
