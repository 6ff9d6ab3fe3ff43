// SPDX-License-Identifier: MIT
// The node folder on DOS: no links, and the log's name compared with the drop files' by its
// last component, also as DOS makes names canonical.
#include "platform/node_folder.h"

#include <cstdint>
#include <span>

#include "platform/dos/dos.h"
#include "platform/dos/entries.h"
#include "platform/primitives.h"

namespace dropswap::platform {

// DOS matches names regardless of case itself: nothing to look up beforehand.
void ExpectNames(std::span<const char* const> /*names*/) {}

namespace native {

// DOS has no links: no name reaches another's file.
ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> /*names*/) { return kSuccess; }

const char* ComponentEnds() { return "\\/:"; }

ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names) {
  // The canonical name is what DOS opens: a name cut to 8.3 (EXITINFO.BBSX) there, and the
  // whole names compared past "..", SUBST and JOIN.
  char canonical[128];
  if (dos::Truename(name, canonical).Failed()) return kSuccess;
  if (LastComponentIsOneOf(canonical, names)) return kAccessDenied;
  for (const char* other : names) {
    char other_canonical[128];
    if (dos::Truename(other, other_canonical).Failed()) continue;
    if (dos::SameText(canonical, other_canonical)) return kAccessDenied;
  }
  return kSuccess;
}

}  // namespace native

}  // namespace dropswap::platform

namespace dropswap::platform::native {

// DOS has no owners: whoever may erase a file may replace it.
ErrorNumber CheckReplaceAllowed(const char* /*name*/) { return kSuccess; }

}  // namespace dropswap::platform::native
