// SPDX-License-Identifier: MIT
// What the DOS layer learns of a name before it acts on it.
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace dropswap::platform::dos {

struct Entry {
  bool exists = false;
  std::uint16_t attributes = 0;
};

/// The entry `name` finds; a missing file is no error, a missing folder on the way is (3).
ErrorNumber FindEntry(const char* name, Entry* entry);

/// 5 for an existing read-only file, folder or volume label under `name`; DOSBox would open
/// a read-only file for writing and erase it, which DOS refuses.
ErrorNumber RefuseUnwritable(const char* name);

/// Whether two texts are the same, ASCII letters in either case.
bool SameText(const char* first, const char* second);

}  // namespace dropswap::platform::dos
