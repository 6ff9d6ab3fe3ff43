// SPDX-License-Identifier: MIT
// The benchmark's yardstick: the file work of one safe swap and nothing else, to show what a run
// can cost on this machine. It moves bytes without converting them, checks only the sizes, and
// writes a screen of the same length as the real program's. Not a replacement for DROPSWAP.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr ssize_t kNewSize = 2363;
constexpr ssize_t kOldSize = 1493;
constexpr ssize_t kScreenSize = 191;

unsigned char record[kNewSize];
unsigned char saved[kNewSize];
char screen[kScreenSize];

bool ReadWhole(const char* name, unsigned char* into, ssize_t size) {
  const int fd = open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const bool ok = fstat(fd, &info) == 0 && info.st_size == size &&
                  read(fd, into, static_cast<size_t>(size)) == size;
  return close(fd) == 0 && ok;
}

bool WriteTemporary(const unsigned char* from, ssize_t size) {
  const int fd = open("EXITINFO.$$$", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, from, static_cast<size_t>(size)) == size;
  return close(fd) == 0 && ok;
}

bool NewToOld() {
  return ReadWhole("EXITINFO.BBS", record, kNewSize) && WriteTemporary(record, kOldSize) &&
         renameat2(AT_FDCWD, "EXITINFO.BBS", AT_FDCWD, "EXITINFO.N$$", RENAME_NOREPLACE) == 0 &&
         renameat2(AT_FDCWD, "EXITINFO.$$$", AT_FDCWD, "EXITINFO.BBS", RENAME_NOREPLACE) == 0;
}

bool OldToNew() {
  return ReadWhole("EXITINFO.BBS", record, kOldSize) &&
         ReadWhole("EXITINFO.N$$", saved, kNewSize) && WriteTemporary(saved, kNewSize) &&
         rename("EXITINFO.$$$", "EXITINFO.BBS") == 0 && unlink("EXITINFO.N$$") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const bool ok = argv[1][0] == 'O' ? NewToOld() : OldToNew();
  for (char& c : screen) c = ' ';
  if (write(2, screen, sizeof screen) != kScreenSize) return 2;
  return ok ? 0 : 3;
}
