// SPDX-License-Identifier: MIT
// The folder of the drop files: one run at a time (folder_lock.h), and the checks of the names
// before any of them changes. Each operation is counted by the test seam, then left to the
// platform (node_folder.cpp).
#pragma once

#include <span>

#include "platform/errors.h"

namespace dropswap::platform {

/// The names (paths; null entries are skipped) the run will look for, so that each folder is
/// scanned at most once however many of their components are missing under their exact
/// spelling. Replaces the names given before and forgets every folder scanned. A primitive,
/// not counted.
void ExpectNames(std::span<const char* const> names);

/// Takes the current directory's lock, EXITINFO.LCK, held until the run lets go of it or ends,
/// waiting at most the bound for another holder: 5 when that wait runs out.
ErrorNumber LockCurrentDirectory();

/// Gives up the current directory's lock before the process ends, so that a slow screen never
/// holds another run; failures are ignored. Not counted.
void UnlockCurrentDirectory();

/// 5 when one of `names` is a symbolic link (a reparse point) that reaches the file another
/// of them names: erasing or replacing either would lose it.
ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> names);

/// 5 when `name` would reach one of `names`: its last component is one of them in any letter
/// case, in any folder; it leads there through links (followed as the system does, a dangling
/// last one by its name), or through too many of them; or it is the same file as one of them.
ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names);

/// Whether the last component of `path` is one of `names` in any ASCII letter case: the rule
/// by which another node's drop file is no log either, whatever folder it is in. CheckNotAmong
/// applies it to the name as given, the platforms to the paths they find it leads to.
bool LastComponentIsOneOf(const char* path, std::span<const char* const> names);

/// 5 when the folder's sticky bit will refuse this run replacing or erasing `name`, which
/// belongs to another user (checked before the first change, as the change could not be taken
/// back either).
ErrorNumber CheckReplaceAllowed(const char* name);

}  // namespace dropswap::platform
