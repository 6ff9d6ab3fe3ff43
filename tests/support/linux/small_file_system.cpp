// SPDX-License-Identifier: MIT
#include "support/small_file_system.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace dropswap::testing {

SmallFileSystem::SmallFileSystem() {
  if (::geteuid() != 0) return;
  mounted_ = ::mount("tmpfs", mount_point_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     "size=64k,mode=0777") == 0;
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_ && ::umount2(mount_point_.path().c_str(), 0) != 0)
    ::umount2(mount_point_.path().c_str(), MNT_DETACH);
}

bool SmallFileSystem::Fill() const {
  const int filler =
      ::open((mount_point_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (filler < 0) return false;
  const std::vector<char> block(4096, 'f');
  ssize_t written;
  do {
    written = ::write(filler, block.data(), block.size());
  } while (written > 0);
  const bool full = written < 0 && errno == ENOSPC;
  ::close(filler);
  return full;
}

}  // namespace dropswap::testing
