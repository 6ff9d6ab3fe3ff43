// SPDX-License-Identifier: MIT
// One unique scratch directory per test, removed afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dropswap::testing {

using Bytes = std::vector<std::uint8_t>;

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const Bytes& bytes) const;
  void WriteText(const std::string& name, const std::string& text) const;
  Bytes Read(const std::string& name) const;   // fails the test when missing
  bool Exists(const std::string& name) const;  // lstat: a dangling link exists
  /// Entry names, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

/// Bytes made from a seed, the same every time.
Bytes SeededBytes(std::size_t size, std::uint32_t seed);

}  // namespace dropswap::testing
