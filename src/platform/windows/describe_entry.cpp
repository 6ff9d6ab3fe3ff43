// SPDX-License-Identifier: MIT
// What a name finds, for the line that names a failure's cause: its attributes, never followed
// through a reparse point.
#include <windows.h>

#include "platform/record_files.h"
#include "platform/windows/names.h"

namespace dropswap::platform {

EntryDescription DescribeEntry(const char* name) {
  const windows::Entry entry = windows::FindEntry(name);
  EntryDescription description;
  if (windows::NamesDevice(entry.path)) {
    description.kind = EntryKind::kDevice;
    return description;
  }
  if (!entry.Exists()) {
    description.kind =
        entry.error == ERROR_PATH_NOT_FOUND ? EntryKind::kFolderMissing : EntryKind::kMissing;
    return description;
  }
  description.read_only = entry.Has(FILE_ATTRIBUTE_READONLY);
  if (entry.Has(FILE_ATTRIBUTE_REPARSE_POINT)) {
    description.kind = EntryKind::kLink;
  } else if (entry.Has(FILE_ATTRIBUTE_DIRECTORY)) {
    description.kind = EntryKind::kDirectory;
  } else if (windows::EntryReachesElsewhere(entry)) {
    // Under Wine a Unix symbolic link looks like a plain file: the path it reaches tells.
    description.kind = EntryKind::kLink;
  } else {
    description.kind = EntryKind::kFile;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (::GetFileAttributesExW(entry.path.c_str(), GetFileExInfoStandard, &data) != 0) {
      const ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      constexpr ULONGLONG kLargest = 2147483647;
      description.size = static_cast<std::int32_t>(size > kLargest ? kLargest : size);
    }
  }
  return description;
}

}  // namespace dropswap::platform
