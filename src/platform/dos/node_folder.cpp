// SPDX-License-Identifier: MIT
// The node folder on DOS: no links, and the log's name compared with the drop files' by its
// last component, also as DOS makes names canonical.
#include "platform/node_folder.h"

#include <cstdint>
#include <span>

#include "platform/dos/dos.h"
#include "platform/dos/entries.h"

namespace dropswap::platform {

// DOS matches names regardless of case itself: nothing to look up beforehand.
void ExpectNames(std::span<const char* const> /*names*/) {}

namespace native {

// DOS has no links: no name reaches another's file.
ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> /*names*/) { return kSuccess; }

namespace {

// What follows the last folder or drive of a path.
const char* LastComponent(const char* path) {
  const char* last = path;
  for (const char* at = path; *at != '\0'; ++at)
    if (*at == '\\' || *at == '/' || *at == ':') last = at + 1;
  return last;
}

bool IsOneOf(const char* component, std::span<const char* const> names) {
  for (const char* candidate : names)
    if (dos::SameText(component, candidate)) return true;
  return false;
}

}  // namespace

ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names) {
  // Another node's drop file is no log either, whatever folder it is in.
  if (IsOneOf(LastComponent(name), names)) return kAccessDenied;
  // The canonical name is what DOS opens: a name cut to 8.3 (EXITINFO.BBSX) there, and the
  // whole names compared past "..", SUBST and JOIN.
  char canonical[128];
  if (dos::Truename(name, canonical).Failed()) return kSuccess;
  if (IsOneOf(LastComponent(canonical), names)) return kAccessDenied;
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
