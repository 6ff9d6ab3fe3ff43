// SPDX-License-Identifier: MIT
#include "base/short_text.h"

#include <algorithm>
#include <cstring>

namespace dropswap {

void AssignShortText(ByteSpan destination, ConstByteSpan source) {
  const std::size_t capacity = destination.size() - 1;
  std::size_t length = std::min<std::size_t>(source[0], capacity);
  // A damaged length byte may claim more than its own field holds; stay inside the field.
  length = std::min(length, source.size() - 1);
  destination[0] = static_cast<std::uint8_t>(length);
  std::memmove(destination.data() + 1, source.data() + 1, length);
}

ShortText ShortTextSlice(ConstByteSpan source, std::int16_t start, std::int16_t count) {
  ShortText result{};
  const int length = std::min<int>(source[0], static_cast<int>(source.size()) - 1);
  const int first = std::max<int>(start, 1);
  if (first > length) return result;
  const int taken = std::min(length - first + 1, std::max<int>(count, 0));
  result[0] = static_cast<std::uint8_t>(taken);
  std::memcpy(result.data() + 1, source.data() + first, static_cast<std::size_t>(taken));
  return result;
}

void AppendShortText(ShortText& destination, ConstByteSpan source) {
  const std::size_t old_length = destination[0];
  const std::size_t added = std::min<std::size_t>(
      std::min<std::size_t>(source[0], source.size() - 1), kShortTextCapacity - old_length);
  std::memmove(destination.data() + 1 + old_length, source.data() + 1, added);
  destination[0] = static_cast<std::uint8_t>(old_length + added);
}

ShortText MakeShortText(std::string_view characters) {
  ShortText result{};
  const std::size_t length = std::min(characters.size(), kShortTextCapacity);
  result[0] = static_cast<std::uint8_t>(length);
  std::memcpy(result.data() + 1, characters.data(), length);
  return result;
}

std::string_view ShortTextView(ConstByteSpan text) {
  const std::size_t length = std::min<std::size_t>(text[0], text.size() - 1);
  return {reinterpret_cast<const char*>(text.data() + 1), length};
}

}  // namespace dropswap
