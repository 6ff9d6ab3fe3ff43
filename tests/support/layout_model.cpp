// SPDX-License-Identifier: MIT
#include "support/layout_model.h"

#include <algorithm>

namespace dropswap::testing::layout {

// Computes the records the tests expect by walking kNewLayout in either direction. ExpectedOld
// starts from zeros and fills in what is read from the new record; ExpectedNew starts from the
// saved record and overwrites only the fields marked kFromOld. Both pass length-prefixed texts
// through TextCopy, which clips an overlong length, and copy other fields as bytes.
void TextCopy(std::uint8_t* destination, const std::uint8_t* source, std::size_t capacity) {
  const std::size_t length = std::min<std::size_t>(source[0], capacity);
  destination[0] = static_cast<std::uint8_t>(length);
  std::copy_n(source + 1, length, destination + 1);
}

OldRecord ExpectedOld(const NewRecord& ra, std::string_view name) {
  OldRecord old{};
  for (const NewField& field : kNewLayout) {
    const std::uint8_t* from = ra.data() + field.offset;
    std::uint8_t* to = old.data() + field.old;
    switch (field.mode_o) {
      case kNotRead:
        break;
      case kSame:
        if (field.capacity == 0) {
          std::copy_n(from, field.size, to);
          break;
        }
        // Walks arrays of texts too: 450 bytes with capacity 8 are 50 elements of 9 bytes. A
        // single text takes one pass.
        for (std::size_t at = 0; at < field.size; at += ElementSize(field))
          TextCopy(to + at, from + at, field.capacity);
        break;
      case kFirst12Characters:
        TextCopy(to, from, 12);
        break;
      case kLow16Bits:
        // Numbers are stored low byte first, so the first two bytes are the low half.
        std::copy_n(from, 2, to);
        break;
      case kAreaBits:
        for (std::size_t slot = 0; slot < field.size / 2; ++slot) {
          const unsigned area = from[2 * slot] + 256u * from[2 * slot + 1];
          // 0 and numbers above 200 set no bit. Area 10 sets bit 1 of byte 1, from (10 - 1) / 8
          // and (10 - 1) % 8.
          if (area >= 1 && area <= 8 * kAreaBitsSize)
            to[(area - 1) / 8] =
                static_cast<std::uint8_t>(to[(area - 1) / 8] | 1 << (area - 1) % 8);
        }
        break;
    }
  }
  for (const SecondReader& reader : kSecondReaders)
    std::copy_n(ra.data() + reader.new_offset, reader.size, old.data() + reader.old_offset);
  // Builds the name as a length-prefixed text; it must not exceed 255 characters, the room behind
  // the length byte.
  std::array<std::uint8_t, 256> name_text{};
  name_text[0] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), name_text.begin() + 1);
  for (const std::size_t offset : kPasswordOffsets)
    TextCopy(old.data() + offset, name_text.data(), kPasswordCapacity);
  return old;
}

NewRecord ExpectedNew(const OldRecord& door, const NewRecord& saved) {
  // Fields not written back, and the bytes behind a shorter text, keep their saved values.
  NewRecord result = saved;
  for (const NewField& field : kNewLayout) {
    if (field.mode_n != kFromOld) continue;
    if (field.capacity == 0) {
      std::copy_n(door.data() + field.old, field.size, result.data() + field.offset);
      continue;
    }
    for (std::size_t at = 0; at < field.size; at += ElementSize(field))
      TextCopy(result.data() + field.offset + at, door.data() + field.old + at, field.capacity);
  }
  return result;
}

}  // namespace dropswap::testing::layout
