// SPDX-License-Identifier: MIT
// The benchmark's yardstick: the steps of one correct run and nothing else, to show what a run
// can cost on this machine. The folder's lock (EXITINFO.LCK made and held with flock), one
// reading of the folder to its end, the drop files read, the temporary file written, then the
// change: a second name for RA's file and the rename that replaces EXITINFO.BBS (mode O), the
// rename that replaces it and the erase of the saved copy (mode N); the lock erased and let go.
// It moves bytes without converting them, checks only the sizes, and writes a screen of the
// same length as the real program's. Not a replacement for DROPSWAP.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr ssize_t kNewSize = 2363;
constexpr ssize_t kOldSize = 1493;
constexpr ssize_t kScreenSize = 191;

unsigned char record[kNewSize];
unsigned char saved[kNewSize];
char screen[kScreenSize];
alignas(struct dirent64) char entries[32768];

int TakeLock() {
  const int fd = open("EXITINFO.LCK", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  close(fd);
  return -1;
}

bool ReadFolder() {
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t got;
  while ((got = getdents64(fd, entries, sizeof entries)) > 0) {
  }
  return close(fd) == 0 && got == 0;
}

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
         link("EXITINFO.BBS", "EXITINFO.N$$") == 0 && rename("EXITINFO.$$$", "EXITINFO.BBS") == 0;
}

bool OldToNew() {
  return ReadWhole("EXITINFO.BBS", record, kOldSize) &&
         ReadWhole("EXITINFO.N$$", saved, kNewSize) && WriteTemporary(saved, kNewSize) &&
         rename("EXITINFO.$$$", "EXITINFO.BBS") == 0 && unlink("EXITINFO.N$$") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const int lock = TakeLock();
  if (lock < 0) return 4;
  const bool ok = ReadFolder() && (argv[1][0] == 'O' ? NewToOld() : OldToNew());
  const bool unlocked = unlink("EXITINFO.LCK") == 0 && close(lock) == 0;
  for (char& c : screen) c = ' ';
  if (write(2, screen, sizeof screen) != kScreenSize) return 2;
  return ok && unlocked ? 0 : 3;
}
