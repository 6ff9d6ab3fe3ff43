// SPDX-License-Identifier: MIT
#include "platform/dos/open_files.h"

namespace dropswap::platform::dos {

namespace {

constexpr std::uint32_t kWholeFile = 0x7FFFFFFF;

// The log is the only text file; a few notes spare.
TextFileNote notes[4];

}  // namespace

TextFileNote* NoteTextFile(Handle handle) {
  for (TextFileNote& note : notes) {
    if (note.in_use) continue;
    note = TextFileNote{handle, true, false, false};
    return &note;
  }
  return nullptr;
}

TextFileNote* FindTextFile(Handle handle) {
  for (TextFileNote& note : notes) {
    if (note.in_use && note.handle == handle) return &note;
  }
  return nullptr;
}

ErrorNumber LockWholeFile(Handle handle) { return Lock(handle, 0, kWholeFile); }

ErrorNumber UnlockWholeFile(Handle handle) { return Unlock(handle, 0, kWholeFile); }

ErrorNumber CloseOpenFile(Handle handle) {
  if (TextFileNote* note = FindTextFile(handle); note != nullptr) {
    // A close with the lock held leaves the region locked on some versions of SHARE.
    if (note->locked) (void)UnlockWholeFile(handle);
    *note = TextFileNote{};
  }
  return Close(handle);
}

void UnlockEveryFile() {
  for (TextFileNote& note : notes) {
    if (!note.in_use || !note.locked) continue;
    (void)UnlockWholeFile(note.handle);
    note.locked = false;
  }
}

}  // namespace dropswap::platform::dos
