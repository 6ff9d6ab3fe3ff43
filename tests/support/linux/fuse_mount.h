// SPDX-License-Identifier: MIT
// A folder on the misbehaving FUSE file system (misbehaving_fs.py), mounted for one test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace dropswap::testing {

/// Mounts the passthrough over a scratch backing folder with the file system's switches
/// ("--links", "enosys", ...), waiting a bounded time for the mount to appear; unmounts it,
/// bounded too, however the test ends.
class FuseMount {
 public:
  explicit FuseMount(const std::vector<std::string>& switches);
  ~FuseMount();
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  bool mounted() const { return mounted_; }
  /// Why it is not mounted.
  const std::string& failure() const { return failure_; }
  /// The mounted folder, where the program runs.
  const ScratchDir& root() const { return mount_point_; }
  /// The folder behind it, which the tests may look at without the lies.
  const ScratchDir& backing() const { return backing_; }

 private:
  ScratchDir backing_;
  ScratchDir mount_point_;
  ScratchDir logs_;
  pid_t server_ = -1;
  bool mounted_ = false;
  std::string failure_;
};

/// Under CI=true a folder that cannot be mounted is a failure, elsewhere a reason to skip.
bool MountFailureIsFatal();

}  // namespace dropswap::testing

/// In a test body: skips, or under CI=true fails, when `fuse` did not mount.
#define DROPSWAP_REQUIRE_MOUNT(fuse)                                              \
  do {                                                                            \
    if (!(fuse).mounted()) {                                                      \
      if (::dropswap::testing::MountFailureIsFatal()) FAIL() << (fuse).failure(); \
      GTEST_SKIP() << (fuse).failure();                                           \
    }                                                                             \
  } while (false)
