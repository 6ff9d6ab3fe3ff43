// SPDX-License-Identifier: MIT
// A small tmpfs for the tests of a full disk; only root may mount one, elsewhere they skip.
#pragma once

#include "support/scratch_dir.h"

namespace dropswap::testing {

/// 64 KiB of tmpfs on a scratch directory, unmounted however the test ends.
class SmallFileSystem {
 public:
  SmallFileSystem();
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const ScratchDir& root() const { return mount_point_; }

  /// Takes every block that is left.
  bool Fill() const;

 private:
  ScratchDir mount_point_;
  bool mounted_ = false;
};

}  // namespace dropswap::testing
