// SPDX-License-Identifier: MIT
// The benchmark's yardstick for a crowded node folder: one reading of the current folder to its
// end, with the call and the buffer a run reads it with, and nothing else.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

alignas(struct dirent64) char entries[32768];

}  // namespace

int main() {
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1;
  ssize_t got;
  while ((got = getdents64(fd, entries, sizeof entries)) > 0) {
  }
  return close(fd) == 0 && got == 0 ? 0 : 2;
}
