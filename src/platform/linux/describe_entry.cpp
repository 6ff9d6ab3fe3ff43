// SPDX-License-Identifier: MIT
// What a name finds, for the line that names a failure's cause: the entry's own lstat.
#include <sys/stat.h>

#include "platform/linux/names.h"
#include "platform/record_files.h"

namespace dropswap::platform {

EntryDescription DescribeEntry(const char* name) {
  const posix::Entry entry = posix::FindEntry(name);
  EntryDescription description;
  if (!entry.Exists()) {
    description.kind = entry.directory == posix::Directory::kMissing ? EntryKind::kFolderMissing
                                                                     : EntryKind::kMissing;
    return description;
  }
  const mode_t mode = entry.status.st_mode;
  if (S_ISREG(mode)) {
    description.kind = EntryKind::kFile;
    constexpr off_t kLargest = 2147483647;
    description.size = static_cast<std::int32_t>(
        entry.status.st_size > kLargest ? kLargest : entry.status.st_size);
  } else if (S_ISDIR(mode)) {
    description.kind = EntryKind::kDirectory;
  } else if (S_ISLNK(mode)) {
    description.kind = EntryKind::kLink;
  } else if (S_ISFIFO(mode)) {
    description.kind = EntryKind::kFifo;
  } else if (S_ISCHR(mode) || S_ISBLK(mode)) {
    description.kind = EntryKind::kDevice;
  } else {
    description.kind = EntryKind::kOther;
  }
  // A file whose owner-write bit is clear is read-only, for root as well.
  description.read_only = (mode & S_IWUSR) == 0;
  return description;
}

}  // namespace dropswap::platform
