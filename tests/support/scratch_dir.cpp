// SPDX-License-Identifier: MIT
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace dropswap::testing {

// Makes a randomly named directory under the system's temporary folder, gives tests file access by
// name inside it, and removes the whole tree on destruction. An empty path_ marks a failed
// construction, which has already failed the test and leaves the destructor nothing to do.
ScratchDir::ScratchDir() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) {
    ADD_FAILURE() << "no folder for temporary files";
    return;
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 generator(seed());
  // create_directory returns false for a name already taken, so a clash only costs an attempt;
  // path_ is set on success alone, which ends the loop.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::string name = "dropswap-test-";
    // sizeof counts the closing NUL, hence the minus 1: the index runs from 0 to 35.
    for (int i = 0; i < 6; ++i) name += kLetters[generator() % (sizeof kLetters - 1)];
    const std::filesystem::path candidate = base / name;
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
  }
  if (path_.empty()) {
    ADD_FAILURE() << "cannot make a scratch directory in " << base.string();
    return;
  }
  // Scratch directories must be reachable by the unprivileged user of the drop-privilege tests.
  std::filesystem::permissions(path_, std::filesystem::perms::all, error);
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Restore write bits so that read-only test files never keep the directory alive.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Setting permissions follows links, so a link here would change its target, which may lie
    // outside this directory.
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& name, const Bytes& bytes) const {
  std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed ASSERT returns from this method only; the calling test runs on, marked as failed.
  ASSERT_TRUE(out.good()) << "cannot write " << name;
}

void ScratchDir::WriteText(const std::string& name, const std::string& text) const {
  Write(name, Bytes(text.begin(), text.end()));
}

Bytes ScratchDir::Read(const std::string& name) const {
  std::ifstream in(*this / name, std::ios::binary);
  // ASSERT cannot be used in a function that returns a value, so after a failed open the caller
  // gets empty Bytes.
  EXPECT_TRUE(in.good()) << "cannot read " << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::Exists(const std::string& name) const {
  std::error_code error;
  // The error overload reports a missing entry as a status instead of throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(*this / name, error));
}

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(path_, error), end; !error && it != end;
       it.increment(error))
    names.push_back(it->path().filename().string());
  // Directory iteration has no specified order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

Bytes SeededBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  // The C++ standard fixes mt19937's sequence, so a seed gives the same bytes with every library;
  // the cast keeps the low eight bits.
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

}  // namespace dropswap::testing
