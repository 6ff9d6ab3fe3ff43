// SPDX-License-Identifier: MIT
// The node folder on DOS (platform/files.h): no lock on a folder, no links, and the log's name
// compared with the drop files' as DOS makes names canonical.
#include <span>

#include "platform/dos/dos.h"
#include "platform/dos/entries.h"
#include "platform/files.h"

namespace dropswap::platform {

// DOS matches names regardless of case itself: nothing to look up beforehand.
void ExpectNames(std::span<const char* const> /*names*/) {}

// DOS knows no lock on a folder.
ErrorNumber LockCurrentDirectory() { return kSuccess; }

// DOS has no links: no name reaches another's file.
ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> /*names*/) { return kSuccess; }

ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names) {
  // The canonical names catch "..", another drive letter through SUBST and names cut to 8.3.
  char canonical[128];
  if (dos::Truename(name, canonical).Failed()) return kSuccess;
  for (const char* other : names) {
    char other_canonical[128];
    if (dos::Truename(other, other_canonical).Failed()) continue;
    if (dos::SameText(canonical, other_canonical)) return kAccessDenied;
  }
  return kSuccess;
}

}  // namespace dropswap::platform

namespace dropswap::platform::native {

// DOS has no owners: whoever may erase a file may replace it.
ErrorNumber CheckReplaceAllowed(const char* /*name*/) { return kSuccess; }

}  // namespace dropswap::platform::native
