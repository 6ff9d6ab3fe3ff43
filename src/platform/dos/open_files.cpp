// SPDX-License-Identifier: MIT
#include "platform/dos/open_files.h"

namespace dropswap::platform::dos {

namespace {

constexpr std::uint32_t kWholeFile = 0x7FFFFFFF;

// The log is the only text file; a few notes spare.
OpenTextFile notes[4];

}  // namespace

OpenTextFile* NoteTextFile(Handle handle) {
  for (OpenTextFile& note : notes) {
    if (note.in_use) continue;
    note = OpenTextFile{handle, true, false, false};
    return &note;
  }
  return nullptr;
}

OpenTextFile* FindTextFile(Handle handle) {
  for (OpenTextFile& note : notes) {
    if (note.in_use && note.handle == handle) return &note;
  }
  return nullptr;
}

ErrorNumber LockWholeFile(Handle handle) { return Lock(handle, 0, kWholeFile); }

ErrorNumber UnlockWholeFile(Handle handle) { return Unlock(handle, 0, kWholeFile); }

ErrorNumber CloseOpenFile(Handle handle) {
  if (OpenTextFile* note = FindTextFile(handle); note != nullptr) {
    // A close with the lock held leaves the region locked on some versions of SHARE.
    if (note->locked) (void)UnlockWholeFile(handle);
    *note = OpenTextFile{};
  }
  return Close(handle);
}

void UnlockEveryFile() {
  for (OpenTextFile& note : notes) {
    if (!note.in_use || !note.locked) continue;
    (void)UnlockWholeFile(note.handle);
    note.locked = false;
  }
}

}  // namespace dropswap::platform::dos
