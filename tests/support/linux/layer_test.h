// SPDX-License-Identifier: MIT
// What the POSIX layer's tests share: a scratch directory as the current directory, a child
// process, a small file system.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/node_folder.h"
#include "platform/process.h"
#include "platform/record_files.h"
#include "platform/text_files.h"
#include "support/fault_seam.h"
#include "support/scratch_dir.h"

namespace dropswap::platform {

// Internal linkage: other test files may print ErrorNumber their own way.
[[maybe_unused]] static void PrintTo(ErrorNumber error, std::ostream* out) {
  *out << "error " << error.value;
}

namespace posix_test {

using dropswap::testing::Bytes;
using dropswap::testing::ScratchDir;

/// Works in a directory for the lifetime of the object, then returns to where it was.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) {
    char* old = ::getcwd(nullptr, 0);
    if (old != nullptr) old_ = old;
    std::free(old);
    EXPECT_EQ(::chdir(path.c_str()), 0) << path;
  }
  ~InDirectory() {
    if (!old_.empty()) {
      EXPECT_EQ(::chdir(old_.c_str()), 0);
    }
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string old_;
};

/// One scratch directory as the current directory, and a fault seam that starts clean.
class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override { fault::Reset(); }
  void TearDown() override { fault::Reset(); }

  ScratchDir dir_;
  InDirectory in_dir_{dir_.path()};
};

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline void Close(FileHandle handle) { EXPECT_EQ(CloseFile(handle), kSuccess); }

/// Runs `body` in a forked child and gives its wait status.
inline int StatusOfChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

/// A small tmpfs mounted in a scratch directory while the object lives.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : path_(path) {
    if (::geteuid() != 0 || ::mkdir(path.c_str(), 0777) != 0) return;
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) {
      EXPECT_EQ(::umount2(path_.c_str(), MNT_DETACH), 0);
    }
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace posix_test

}  // namespace dropswap::platform
