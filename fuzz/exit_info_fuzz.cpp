// SPDX-License-Identifier: MIT
// Input: RA's 2363-byte record, then the door's 1493-byte one, each zero-padded or cut to size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dropfile/exit_info.h"

namespace {

using dropswap::kNewRecordSize;
using dropswap::kOldRecordSize;
using dropswap::NewStyleExitInfo;
using dropswap::OldStyleExitInfo;

void Require(bool holds) {
  if (!holds) std::abort();
}

// The texts mode N writes back: a round trip may change only their length bytes, by clamping.
struct Text {
  std::size_t offset;
  std::size_t capacity;
  std::size_t elements;
};
constexpr Text kCopiedBackTexts[] = {
    {6, 35, 1},    {170, 8, 1},   {241, 35, 1},  {277, 25, 1},  {507, 35, 1},  {543, 80, 1},
    {660, 5, 1},   {666, 8, 1},   {1128, 8, 1},  {1137, 8, 1},  {1146, 8, 1},  {1158, 35, 1},
    {1258, 5, 1},  {1267, 8, 1},  {1278, 5, 1},  {1284, 8, 1},  {1307, 5, 1},  {1320, 8, 50},
    {1974, 40, 1}, {2015, 40, 1}, {2056, 40, 1}, {2097, 40, 1}, {2138, 40, 1},
};

NewStyleExitInfo WithLengthsClamped(NewStyleExitInfo record) {
  for (const Text& text : kCopiedBackTexts) {
    for (std::size_t k = 0; k < text.elements; ++k) {
      std::uint8_t& length = record[text.offset + k * (text.capacity + 1)];
      length = static_cast<std::uint8_t>(std::min<std::size_t>(length, text.capacity));
    }
  }
  return record;
}

OldStyleExitInfo ModeO(const NewStyleExitInfo& ra, const dropswap::ShortText& name) {
  OldStyleExitInfo old{};
  dropswap::MapNewToOld(ra, name, old);
  return old;
}

NewStyleExitInfo ModeN(const OldStyleExitInfo& door, const NewStyleExitInfo& saved) {
  NewStyleExitInfo rebuilt = saved;
  dropswap::MapOldToNew(door, rebuilt);
  return rebuilt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NewStyleExitInfo ra{};
  OldStyleExitInfo door{};
  const std::size_t new_bytes = std::min(size, kNewRecordSize);
  const std::size_t door_bytes = std::min(size - new_bytes, kOldRecordSize);
  if (new_bytes > 0) std::memcpy(ra.data(), data, new_bytes);
  if (door_bytes > 0) std::memcpy(door.data(), data + new_bytes, door_bytes);
  const dropswap::ShortText name = dropswap::MakeShortText("DROPSWAP");

  // A door that leaves its record alone: RA's record comes back, copied-back lengths clamped.
  const OldStyleExitInfo mapped = ModeO(ra, name);
  const NewStyleExitInfo rebuilt = ModeN(mapped, ra);
  Require(rebuilt == WithLengthsClamped(ra));
  // The rebuilt record shows a door the same old record and, its lengths clamped, comes back whole.
  const OldStyleExitInfo remapped = ModeO(rebuilt, name);
  Require(remapped == mapped);
  Require(ModeN(remapped, rebuilt) == rebuilt);

  // Any door record: overlaying it again, or the old record it now shows, changes nothing.
  const NewStyleExitInfo overlaid = ModeN(door, ra);
  Require(ModeN(door, overlaid) == overlaid);
  Require(ModeN(ModeO(overlaid, name), overlaid) == overlaid);
  return 0;
}
