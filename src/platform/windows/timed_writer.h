// SPDX-License-Identifier: MIT
// Writes to standard output and standard error that never wait past a deadline. A pipe nobody
// reads blocks WriteFile, and a console held by a selection blocks WriteConsoleW, so a thread
// of the layer's own makes them while the caller waits for it with a bound.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/bounded_wait.h"

namespace dropswap::platform::windows {

/// Writes what of `bytes` goes out to the file or pipe `handle` by `deadline` and drops the
/// rest, quietly; once a write has outlived its deadline, everything later to `handle` is
/// dropped. Past the deadline, a write that goes out at once still goes.
void WriteFileBeforeDeadline(HANDLE handle, const char* bytes, std::size_t count,
                             const Deadline& deadline);

/// The same for UTF-16 `units` to the console `handle`.
void WriteConsoleBeforeDeadline(HANDLE handle, const wchar_t* units, std::size_t count,
                                const Deadline& deadline);

}  // namespace dropswap::platform::windows
