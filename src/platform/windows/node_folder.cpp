// SPDX-License-Identifier: MIT
// The node folder on Windows: the checks that no name reaches another's file.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/node_folder.h"
#include "platform/primitives.h"
#include "platform/windows/names.h"
#include "platform/windows/text.h"

namespace dropswap::platform::native {

namespace {

using windows::Entry;
using windows::FindEntry;
using windows::FullPath;
using windows::Identity;
using windows::IdentityOf;
using windows::PlainFullPath;
using windows::SameNameIgnoringCase;
using windows::WideFromUtf8;

}  // namespace

ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> names) {
  std::vector<Entry> entries;
  for (const char* name : names) entries.push_back(FindEntry(name));
  for (const Entry& link : entries) {
    if (!link.Exists() || !link.Has(FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    Identity reached;
    if (!IdentityOf(link.path, true, &reached)) continue;
    for (const Entry& other : entries) {
      if (&other == &link || !other.Exists()) continue;
      Identity own;
      if (IdentityOf(other.path, false, &own) && own == reached) return kAccessDenied;
    }
  }
  return kSuccess;
}

ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names) {
  const std::wstring full = PlainFullPath(WideFromUtf8(name));
  // A ':' past the drive letter names a stream, of a drop file as like as not.
  if (full.find(L':', 2) != std::wstring::npos) return kAccessDenied;
  const std::wstring last = full.substr(full.find_last_of(L"\\/") + 1);
  // Where the open really lands (a Unix link under Wine, an NTFS symbolic link), the same rule;
  // a second name of the file may be another node's drop file.
  DWORD links = 0;
  const std::wstring reached = windows::ReachedPath(full, &links);
  if (links > 1) return kAccessDenied;
  const std::wstring reached_last = reached.substr(reached.find_last_of(L"\\/") + 1);
  Identity identity;
  const bool known = IdentityOf(full, true, &identity);
  for (const char* other : names) {
    // The full path's last component, compared as the file system folds case.
    if (SameNameIgnoringCase(last, WideFromUtf8(other))) return kAccessDenied;
    if (!reached.empty() && SameNameIgnoringCase(reached_last, WideFromUtf8(other)))
      return kAccessDenied;
    Identity other_identity;
    if (known && IdentityOf(FullPath(WideFromUtf8(other)), true, &other_identity) &&
        other_identity == identity)
      return kAccessDenied;
  }
  return kSuccess;
}

const char* ComponentEnds() { return "\\/:"; }

// Windows has no sticky folders: whoever may delete in a folder may replace there too.
ErrorNumber CheckReplaceAllowed(const char* /*name*/) { return kSuccess; }

}  // namespace dropswap::platform::native

namespace dropswap::platform {

void ExpectNames(std::span<const char* const> /*names*/) {
  // Windows finds a name regardless of case itself, without a scan of the folder.
}

}  // namespace dropswap::platform
