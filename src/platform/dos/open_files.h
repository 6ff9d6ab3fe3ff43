// SPDX-License-Identifier: MIT
// The DOS layer's note of the text files it holds open: whether each is a device and whether
// it holds the file's lock, which must be given back before the close and at every way out.
#pragma once

#include "platform/dos/dos.h"

namespace dropswap::platform::dos {

struct TextFileNote {
  Handle handle = 0;
  bool in_use = false;
  bool device = false;
  bool locked = false;
};

/// The note for a text file just opened; null when every note is taken (then the file is
/// handled as unlocked).
TextFileNote* NoteTextFile(Handle handle);

/// The note of `handle`, null for a file that is not a noted text file.
TextFileNote* FindTextFile(Handle handle);

/// The lock taken in NoteTextFile's file: the whole of it, as far as a file can grow.
ErrorNumber LockWholeFile(Handle handle);
ErrorNumber UnlockWholeFile(Handle handle);

/// Unlocks (when locked) and closes; the note goes.
ErrorNumber CloseOpenFile(Handle handle);

/// Unlocks every locked file, before the process ends.
void UnlockEveryFile();

}  // namespace dropswap::platform::dos
