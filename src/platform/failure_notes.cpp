// SPDX-License-Identifier: MIT
#include "platform/failure_notes.h"

#include "platform/bounded_wait.h"

namespace dropswap::platform {

namespace {

// A failure the program goes on from (a probe, a clean-up) may follow the one that stops it:
// a few notes are kept, the latest last.
constexpr std::uint32_t kNotesKept = 4;

FailureNote notes[kNotesKept];
std::uint32_t notes_made = 0;  // the latest is notes[(notes_made - 1) % kNotesKept]

// The files open at once: a record file or two, the log, the lock.
constexpr std::uint32_t kHandlesKept = 4;

struct OpenedFile {
  FileHandle handle = 0;
  FileRole role = FileRole::kRecord;
  const char* name = nullptr;  // null: the slot is free
};

OpenedFile opened[kHandlesKept];
std::uint32_t next_opened = 0;

// The bounded wait that ran out last, until a note tells it.
ErrorNumber ran_out;
std::uint32_t quiet = 0;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The end of a long path names the file; "..." says that its start is gone.
void CopyName(const char* name, char* into, std::uint32_t capacity) {
  std::uint32_t length = 0;
  while (name != nullptr && name[length] != 0) ++length;
  std::uint32_t at = 0;
  if (length >= capacity) {
    name += length - (capacity - 4);
    for (; at < 3; ++at) into[at] = '.';
  }
  for (; name != nullptr && *name != 0; ++name) into[at++] = *name;
  into[at] = 0;
}

OpenedFile* FindOpened(FileHandle handle) {
  for (OpenedFile& file : opened)
    if (file.name != nullptr && file.handle == handle) return &file;
  return nullptr;
}

}  // namespace

void NoteFailure(const char* operation, FileRole role, const char* name, ErrorNumber error,
                 const char* new_name) {
  if (!error.Failed() || quiet != 0) return;
  FailureNote& note = notes[notes_made++ % kNotesKept];
  note.operation = operation;
  note.role = role;
  note.error = error;
  note.waited_milliseconds = ran_out == error ? WaitLimitMilliseconds() : 0;
  ran_out = kSuccess;
  CopyName(name, note.name, kNotedNameCapacity);
  // DOS refuses a move onto a name that is taken: what stands there then is the cause.
  const bool taken = new_name != nullptr && error == kAccessDenied &&
                     DescribeEntry(new_name).kind != EntryKind::kMissing;
  CopyName(taken ? new_name : nullptr, note.in_the_way, sizeof note.in_the_way);
}

void NoteHandleFailure(const char* operation, FileHandle handle, ErrorNumber error) {
  const OpenedFile* file = FindOpened(handle);
  if (file == nullptr) {
    NoteFailure(operation, FileRole::kRecord, nullptr, error);
  } else {
    NoteFailure(operation, file->role, file->name, error);
  }
}

void NoteOpenedFile(FileHandle handle, FileRole role, const char* name) {
  // A number the system gave again replaces the closed file it named.
  OpenedFile* slot = FindOpened(handle);
  for (OpenedFile& file : opened)
    if (slot == nullptr && file.name == nullptr) slot = &file;
  if (slot == nullptr) slot = &opened[next_opened++ % kHandlesKept];
  *slot = OpenedFile{handle, role, name};
}

void ForgetOpenedFile(FileHandle handle) {
  if (OpenedFile* file = FindOpened(handle)) file->name = nullptr;
}

void NoteWaitRanOut(ErrorNumber error) {
  if (quiet == 0) ran_out = error;
}

bool WaitRanOutUntold(ErrorNumber error) { return error.Failed() && ran_out == error; }

const FailureNote* LatestFailureWith(ErrorNumber error) {
  for (std::uint32_t back = 1; back <= kNotesKept && back <= notes_made; ++back) {
    const FailureNote& note = notes[(notes_made - back) % kNotesKept];
    if (note.error == error) return &note;
  }
  return nullptr;
}

const FailureNote* LatestFailureNaming(FileRole role, const char* name) {
  for (std::uint32_t back = 1; back <= kNotesKept && back <= notes_made; ++back) {
    const FailureNote& note = notes[(notes_made - back) % kNotesKept];
    const char* a = note.name;
    const char* b = name;
    while (*a != 0 && Upper(*a) == Upper(*b)) ++a, ++b;
    if (note.role == role && *a == 0 && *b == 0) return &note;
  }
  return nullptr;
}

QuietFailures::QuietFailures() { ++quiet; }

QuietFailures::~QuietFailures() { --quiet; }

}  // namespace dropswap::platform
