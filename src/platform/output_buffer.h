// SPDX-License-Identifier: MIT
// The bytes a console backend gathers so that a run's screen goes out in few writes.
#pragma once

#include <cstddef>
#include <cstring>

namespace dropswap::platform {

struct OutputBuffer {
  /// A whole run writes about 2 KiB, so the buffer normally goes out once, at the end.
  static constexpr std::size_t kCapacity = std::size_t{16} * 1024;
  std::size_t length = 0;
  char bytes[kCapacity];

  /// Whether `count` more bytes fit; when not, the backend writes the buffer out first.
  [[nodiscard]] bool Fits(std::size_t count) const { return count <= kCapacity - length; }

  /// Appends what fits of `text`; the backend's pieces are far smaller than the buffer.
  void Append(const char* text, std::size_t count) {
    if (count > kCapacity - length) count = kCapacity - length;
    std::memcpy(bytes + length, text, count);
    length += count;
  }
};

}  // namespace dropswap::platform
