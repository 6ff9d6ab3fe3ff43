// SPDX-License-Identifier: MIT
#include "dropfile/exit_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/layout_model.h"

namespace dropswap {
namespace {

using namespace testing::layout;  // NOLINT(google-build-using-namespace)

// Checks both mappings against a second description of the layouts, the kNewLayout list, which is
// ordered by new fields where the mapping table is ordered by old ones. One test first proves that
// list complete, since the others take their expected bytes from it. The random tests then compare
// whole records over fixed seeds, and the remaining tests pin chosen offsets and values by hand.
// Most hand-written cases go through RunAroundDoor, which plays mode O, a door and mode N in turn.
constexpr std::string_view kName = "DROPSWAP";

// Gives the old bytes filled by the field's main reader only. Second readers and the password
// fields are counted separately by the layout test.
std::size_t OldSize(const NewField& field) {
  switch (field.mode_o) {
    case kNotRead:
      return 0;
    case kSame:
      return field.size;
    case kFirst12Characters:
      // The length byte and 12 characters, whatever capacity the new field has.
      return 13;
    case kLow16Bits:
      return 2;
    case kAreaBits:
      return kAreaBitsSize;
  }
  return 0;
}

// The offset is that of the length byte, and the capacity counts the characters behind it, so the
// whole field takes capacity + 1 bytes.
struct TextAt {
  std::size_t offset;
  std::size_t capacity;
};

// Every text of the old layout.
std::vector<TextAt> OldTexts() {
  std::vector<TextAt> texts;
  for (const std::size_t offset : kPasswordOffsets) texts.push_back({offset, kPasswordCapacity});
  for (const NewField& field : kNewLayout) {
    // The capacity is 12 here and not field.capacity, because the old field is shorter than the
    // new one. The kSame test on the next line keeps this field from being added a second time.
    if (field.mode_o == kFirst12Characters) texts.push_back({field.old, 12});
    if (field.mode_o != kSame || field.capacity == 0) continue;
    for (std::size_t k = 0; k < Elements(field); ++k)
      texts.push_back({field.old + k * ElementSize(field), field.capacity});
  }
  return texts;
}

// Every text of the new layout, or only those that mode N writes back.
std::vector<TextAt> NewTexts(bool only_copied_back) {
  std::vector<TextAt> texts;
  for (const NewField& field : kNewLayout) {
    if (field.capacity == 0 || (only_copied_back && field.mode_n != kFromOld)) continue;
    for (std::size_t k = 0; k < Elements(field); ++k)
      texts.push_back({field.offset + k * ElementSize(field), field.capacity});
  }
  return texts;
}

// The standard fixes the sequence std::mt19937 produces for a seed, so the seed printed by a
// failed test rebuilds the same record.
template <std::size_t N>
void FillRandom(std::array<std::uint8_t, N>& record, std::mt19937& rng) {
  for (auto& byte : record) byte = static_cast<std::uint8_t>(rng());
}

// Replaces the length bytes and leaves the characters random. The + 1 makes a completely full text
// possible as well as an empty one.
void LimitLengths(std::span<std::uint8_t> record, const std::vector<TextAt>& texts,
                  std::mt19937& rng) {
  for (const TextAt& text : texts)
    record[text.offset] = static_cast<std::uint8_t>(rng() % (text.capacity + 1));
}

// A random new record; every second one has all its length bytes within capacity, and every
// third one area numbers around the 200 the old layout can hold.
NewStyleExitInfo RandomRa(std::uint32_t seed) {
  std::mt19937 rng(seed);
  NewStyleExitInfo ra;
  FillRandom(ra, rng);
  // Must follow the random fill, which would overwrite the limited lengths.
  if (seed % 2 == 0) LimitLengths(ra, NewTexts(false), rng);
  if (seed % 3 == 0) {
    for (const NewField& field : kNewLayout) {
      if (field.mode_o != kAreaBits) continue;
      for (std::size_t at = field.offset; at < field.offset + field.size; at += 2) {
        // The range 0 to 259 mixes empty slots, areas 1 to 200 that have a bit, and numbers from
        // 201 on that have none. From 256 on the high byte is in use too.
        const auto area = static_cast<std::uint16_t>(rng() % 260);
        ra[at] = static_cast<std::uint8_t>(area);
        ra[at + 1] = static_cast<std::uint8_t>(area >> 8);
      }
    }
  }
  return ra;
}

// Stops at the first byte that differs, so a failed comparison reports one offset and two values
// instead of printing 1493 or 2363 bytes.
template <std::size_t N>
std::string FirstDifference(const std::array<std::uint8_t, N>& actual,
                            const std::array<std::uint8_t, N>& expected) {
  for (std::size_t i = 0; i < N; ++i) {
    if (actual[i] != expected[i])
      return "byte " + std::to_string(i) + " is " + std::to_string(actual[i]) + ", expected " +
             std::to_string(expected[i]);
  }
  return "";
}

using ByteList = std::vector<std::uint8_t>;

// Copies the bytes out so that ranges from different records can be compared with ==. A size of 0
// is valid and gives an empty list, which the check behind a completely full text needs.
template <std::size_t N>
ByteList At(const std::array<std::uint8_t, N>& record, std::size_t offset, std::size_t size) {
  return ByteList(record.begin() + static_cast<std::ptrdiff_t>(offset),
                  record.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// Writes exactly as many bytes as the list has and checks no bounds, so offset + bytes.size() must
// stay within the record.
template <std::size_t N>
void Put(std::array<std::uint8_t, N>& record, std::size_t offset, const ByteList& bytes) {
  std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

ByteList Chars(std::string_view characters) {
  return ByteList(characters.begin(), characters.end());
}

// The left list is taken by value, so appending changes a copy and neither operand.
ByteList operator+(ByteList left, const ByteList& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// Builds the stored form of a text, the length byte and then the characters, with no padding up to
// a field's size. The braces make a list of one byte; round brackets would make a list of that
// many zeros.
ByteList Text(std::string_view characters) {
  return ByteList{static_cast<std::uint8_t>(characters.size())} + Chars(characters);
}

ByteList Zeros(std::size_t count) { return ByteList(count, 0); }

// One program run around a door: mode O, the door, mode N.
struct DoorRun {
  NewStyleExitInfo ra;       // RA's record, read by mode O and saved
  OldStyleExitInfo mapped;   // what mode O hands the door
  OldStyleExitInfo door;     // what the door leaves behind
  NewStyleExitInfo rebuilt;  // what mode N writes
};

// Keeps each stage of the run, so that a check can look at what the door was given as well as at
// the final record. A null door stands for one that leaves the file as it was.
DoorRun RunAroundDoor(const NewStyleExitInfo& ra,
                      const std::function<void(OldStyleExitInfo&)>& door,
                      std::string_view name = kName) {
  // The mapped record starts at zero because MapNewToOld requires it, and the rebuilt one starts
  // as RA's record because MapOldToNew overlays a saved record.
  DoorRun run{ra, {}, {}, ra};
  MapNewToOld(run.ra, MakeShortText(name), run.mapped);
  // The door changes a copy, so run.mapped still shows what mode O produced.
  run.door = run.mapped;
  if (door) door(run.door);
  MapOldToNew(run.door, run.rebuilt);
  return run;
}

TEST(ExitInfoLayoutTest, TheNewLayoutListIsWhole) {
  // The list is contiguous over the new record, and its old fields cover the old record once.
  std::size_t next = 0;
  // Counts writes per old byte, which tells a byte written twice from one that was missed.
  std::vector<int> old_writes(kOldRecordSize, 0);
  const auto mark = [&](std::size_t offset, std::size_t size) {
    // A failed ASSERT leaves only this lambda, and does so before the loop could index past the
    // end of old_writes.
    ASSERT_LE(offset + size, kOldRecordSize);
    for (std::size_t i = offset; i < offset + size; ++i) ++old_writes[i];
  };
  for (const NewField& field : kNewLayout) {
    EXPECT_EQ(field.offset, next);
    // Continues from the field's own offset rather than adding to next, so one misplaced field
    // does not make all later ones fail.
    next = field.offset + field.size;
    EXPECT_EQ(field.size % ElementSize(field), 0u) << "new " << field.offset;
    EXPECT_EQ(field.mode_o == kNotRead, field.mode_n == kNeverTouched) << "new " << field.offset;
    // A field that is not read has size 0 and marks nothing.
    mark(field.old, OldSize(field));
  }
  EXPECT_EQ(next, kNewRecordSize);
  // Some new fields feed a second old field, and the two password texts have no new field at all.
  // Without these two loops their old bytes would stay at 0.
  for (const SecondReader& reader : kSecondReaders) mark(reader.old_offset, reader.size);
  for (const std::size_t offset : kPasswordOffsets) mark(offset, kPasswordCapacity + 1);
  for (std::size_t i = 0; i < kOldRecordSize; ++i) EXPECT_EQ(old_writes[i], 1) << "old " << i;
}

TEST(MapNewToOldTest, AgreesWithTheNewLayoutOnRandomRecords) {
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    const NewStyleExitInfo ra = RandomRa(seed);
    const NewStyleExitInfo untouched = ra;
    OldStyleExitInfo old{};
    MapNewToOld(ra, MakeShortText(kName), old);
    ASSERT_EQ(FirstDifference(old, ExpectedOld(ra, kName)), "") << "seed " << seed;
    // The input is compared with a copy taken earlier, to show that the mapping leaves RA's record
    // alone.
    ASSERT_EQ(ra, untouched) << "seed " << seed;
  }
}

TEST(MapNewToOldTest, LeavesTheBytesBehindEveryOldTextZero) {
  const std::vector<TextAt> texts = OldTexts();
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    OldStyleExitInfo old{};
    MapNewToOld(RandomRa(seed), MakeShortText(kName), old);
    for (const TextAt& text : texts) {
      const std::size_t length = old[text.offset];
      // This has to be an ASSERT: with a length above the capacity, the unsigned subtraction below
      // would wrap to a huge size.
      ASSERT_LE(length, text.capacity) << "old " << text.offset << ", seed " << seed;
      ASSERT_EQ(At(old, text.offset + 1 + length, text.capacity - length),
                Zeros(text.capacity - length))
          << "old " << text.offset << ", seed " << seed;
    }
  }
}

TEST(MapOldToNewTest, WritesTheCopiedBackFieldsAndNothingElse) {
  // Marks which new bytes mode N may write, taken from the layout list, so that every other byte
  // can be compared with the saved record directly.
  std::vector<bool> copied_back(kNewRecordSize, false);
  for (const NewField& field : kNewLayout) {
    if (field.mode_n != kFromOld) continue;
    for (std::size_t i = field.offset; i < field.offset + field.size; ++i) copied_back[i] = true;
  }
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    std::mt19937 rng(seed);
    OldStyleExitInfo door;
    FillRandom(door, rng);
    if (seed % 2 == 0) LimitLengths(door, OldTexts(), rng);
    const OldStyleExitInfo untouched = door;
    // The shift by 100000 gives the saved record another random sequence than the door's. With the
    // same seed both would begin with equal bytes, and a field at the same offset in both layouts
    // could be skipped unnoticed. The shift is even, so even seeds still get lengths within
    // capacity.
    const NewStyleExitInfo saved = RandomRa(seed + 100000);
    NewStyleExitInfo rebuilt = saved;
    MapOldToNew(door, rebuilt);
    for (std::size_t i = 0; i < kNewRecordSize; ++i) {
      if (!copied_back[i]) {
        ASSERT_EQ(rebuilt[i], saved[i]) << "new " << i << ", seed " << seed;
      }
    }
    ASSERT_EQ(FirstDifference(rebuilt, ExpectedNew(door, saved)), "") << "seed " << seed;
    ASSERT_EQ(door, untouched) << "seed " << seed;
  }
}

TEST(ExitInfoRoundTripTest, ModeOThenModeNGivesRasRecordBack) {
  const std::vector<TextAt> copied_back_texts = NewTexts(true);
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    const NewStyleExitInfo ra = RandomRa(seed);
    NewStyleExitInfo expected = ra;
    // The one change a round trip may make is to cut a length byte above its capacity down to that
    // capacity. Texts that are not copied back keep even an excessive length, so they are left
    // out.
    for (const TextAt& text : copied_back_texts) {
      if (expected[text.offset] > text.capacity)
        expected[text.offset] = static_cast<std::uint8_t>(text.capacity);
    }
    const DoorRun run = RunAroundDoor(ra, nullptr);
    ASSERT_EQ(FirstDifference(run.rebuilt, expected), "") << "seed " << seed;
    // Every second record has its lengths within capacity and must come back as it was.
    if (seed % 2 == 0) {
      // Compares with the untouched record, so an error in how the expectation was adjusted cannot
      // hide a changed byte.
      ASSERT_EQ(FirstDifference(run.rebuilt, ra), "") << "seed " << seed;
    }
  }
}

// The offsets are written out by hand, so a mistake shared by the mapping table and the layout
// list would still show for these fields. The pair at old 1182 covers three one-byte fields in one
// comparison.
TEST(ExitInfoSpotCheckTest, CrossedAndOutOfPlaceFields) {
  struct Pair {
    std::size_t old_offset;
    std::size_t new_offset;
    std::size_t size;
    bool copied_back;
  } pairs[] = {
      {0, 0, 2, true},       {2, 2, 4, true},         {360, 675, 1, true},
      {361, 677, 4, true},   {365, 681, 2, false},    {369, 689, 2, true},
      {371, 693, 2, false},  {373, 691, 2, true},     {391, 725, 1, true},
      {392, 676, 1, true},   {393, 726, 1, false},    {394, 1203, 2, false},
      {396, 1209, 3, false}, {441, 681, 4, false},    {928, 1770, 1, true},
      {1098, 1155, 1, true}, {1099, 1194, 1, false},  {1100, 1196, 1, false},
      {1101, 1156, 1, true}, {1102, 1157, 1, true},   {1139, 1209, 43, false},
      {1182, 1971, 3, true}, {1390, 2179, 1, true},   {1391, 2180, 1, true},
      {1392, 2181, 1, true}, {1393, 2263, 100, true},
  };
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    OldStyleExitInfo door;
    FillRandom(door, rng);
    // The door replaces the whole record with random bytes, so a field that wrongly comes back, or
    // fails to, stands out against RA's bytes.
    const DoorRun run = RunAroundDoor(RandomRa(seed), [&](OldStyleExitInfo& old) { old = door; });
    for (const Pair& pair : pairs) {
      SCOPED_TRACE("old " + std::to_string(pair.old_offset) + ", new " +
                   std::to_string(pair.new_offset) + ", seed " + std::to_string(seed));
      EXPECT_EQ(At(run.mapped, pair.old_offset, pair.size), At(run.ra, pair.new_offset, pair.size));
      // A one-way field must still hold RA's bytes here, although the door overwrote its old
      // counterpart.
      EXPECT_EQ(At(run.rebuilt, pair.new_offset, pair.size),
                pair.copied_back ? At(door, pair.old_offset, pair.size)
                                 : At(run.ra, pair.new_offset, pair.size));
    }
  }
}

// The combined message areas of an old record, as a door reads the bits: bit n is area n + 1.
std::vector<unsigned> AreasIn(const OldStyleExitInfo& old) {
  std::vector<unsigned> areas;
  for (unsigned bit = 0; bit < 8 * kAreaBitsSize; ++bit) {
    // The bitmap starts at old 1055. Bit 11 is bit 3 of byte 1056 and reads as area 12. Scanning
    // upwards gives a sorted list, whatever order the slots had.
    if ((old[1055 + bit / 8] >> bit % 8 & 1) != 0) areas.push_back(bit + 1);
  }
  return areas;
}

TEST(MapNewToOldTest, CombinedAreasBecomeABitEachAndStayRasInModeN) {
  std::vector<std::uint16_t> one_to_200(200);
  // Descending numbers put area 200 in slot 0 and area 1 in slot 199, so a mapping that used the
  // slot instead of the number would fail in the cases with fewer areas and the order is exercised
  // here.
  for (std::size_t k = 0; k < one_to_200.size(); ++k)
    one_to_200[k] = static_cast<std::uint16_t>(200 - k);
  std::vector<unsigned> all_areas(200);
  for (unsigned k = 0; k < 200; ++k) all_areas[k] = k + 1;
  struct Case {
    const char* what;
    std::size_t first_slot;
    std::vector<std::uint16_t> numbers;  // from the first slot on; every other slot is 0
    std::vector<unsigned> areas;
  };
  // The numbers that cannot be held include 201, the first beyond the bitmap, and 0x0105, which
  // would wrongly set area 5 if only its low byte were read.
  const Case cases[] = {
      {"areas 1, 2, 5 and 12", 0, {1, 2, 5, 12}, {1, 2, 5, 12}},
      {"empty slots between them", 0, {0, 3, 0, 0, 9}, {3, 9}},
      {"the same area twice", 0, {5, 5}, {5}},
      {"the first and the last area", 0, {200, 1}, {1, 200}},
      {"numbers the old layout cannot hold", 0, {201, 256, 300, 0x0105, 65535}, {}},
      {"a number in the 26th slot", 25, {9}, {9}},
      {"a number in the last slot", 199, {7}, {7}},
      {"every slot used", 0, one_to_200, all_areas},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewStyleExitInfo ra = RandomRa(2);
    // Clears all 200 two-byte slots, because the random record already has numbers there that
    // would set bits of their own.
    std::fill(ra.begin() + 728, ra.begin() + 1128, 0);
    for (std::size_t k = 0; k < c.numbers.size(); ++k) {
      // Slots are 2 bytes wide: slot 25 is at 728 + 50 = 778, and slot 199 at 1126, the last two
      // bytes of the list.
      Put(ra, 728 + 2 * (c.first_slot + k),
          {static_cast<std::uint8_t>(c.numbers[k]), static_cast<std::uint8_t>(c.numbers[k] >> 8)});
    }
    // The door flips the bits of areas 9 to 16, so the list at new 728 can come back whole only if
    // mode N ignores the bitmap.
    const DoorRun run = RunAroundDoor(ra, [](OldStyleExitInfo& door) { door[1056] ^= 0xFF; });
    EXPECT_EQ(AreasIn(run.mapped), c.areas);
    EXPECT_EQ(FirstDifference(run.mapped, ExpectedOld(ra, kName)), "");
    EXPECT_EQ(At(run.rebuilt, 728, 400), At(ra, 728, 400)) << "RA's list comes back whole";
  }
}

TEST(ExitInfoEdgeCaseTest, Cases) {
  // A null ra or door means no change at that stage. A case that names no program gets kName.
  struct Case {
    const char* what;
    std::function<void(NewStyleExitInfo&)> ra;
    std::function<void(OldStyleExitInfo&)> door;
    std::function<void(const DoorRun&)> check;
    std::string_view name = kName;
  };
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  const Case cases[] = {
      {"length 200 at new 6 gives 35 characters", [](auto& ra) { ra[6] = 200; }, nullptr,
       [](const DoorRun& run) {
         EXPECT_EQ(run.mapped[6], 35);
         EXPECT_EQ(At(run.mapped, 7, 35), At(run.ra, 7, 35));
       }},
      {"length 60 at old 6 comes back as 35", nullptr,
       [&](auto& door) { Put(door, 6, ByteList{60} + Chars(std::string(35, 'D'))); },
       [](const DoorRun& run) {
         EXPECT_EQ(run.rebuilt[6], 35);
         EXPECT_EQ(At(run.rebuilt, 7, 35), Chars(std::string(35, 'D')));
       }},
      {"length 3 at new 6 leaves old 10..41 zero", [](auto& ra) { ra[6] = 3; }, nullptr,
       [](const DoorRun& run) {
         EXPECT_EQ(At(run.mapped, 6, 4), At(run.ra, 6, 4));
         // Bytes 6 to 9 hold the length and three characters; the other 32 of the 36-byte field
         // must not carry RA's leftover bytes to the door.
         EXPECT_EQ(At(run.mapped, 10, 32), Zeros(32));
       }},
      {"a door that shortens a 20-character text", [&](auto& ra) { Put(ra, 6, Text(twenty)); },
       [](auto& door) { Put(door, 6, Text("VWXYZ") + Chars(std::string(30, 'x'))); },
       [](const DoorRun& run) {
         EXPECT_EQ(At(run.rebuilt, 6, 6), Text("VWXYZ"));
         // The bytes behind the new text are RA's own, not the x characters the door left there.
         EXPECT_EQ(At(run.rebuilt, 12, 30), At(run.ra, 12, 30));
       }},
      {"15 characters at new 628 are cut to 12 and kept",
       [](auto& ra) { Put(ra, 628, Text("ABCDEFGHIJKLMNO")); },
       [](auto& door) { Put(door, 319, Text("XY")); },
       [](const DoorRun& run) {
         EXPECT_EQ(At(run.mapped, 319, 13), Text("ABCDEFGHIJKL"));
         // The full 15 characters survive and the door's "XY" is dropped, because a text that was
         // cut on the way out is not copied back.
         EXPECT_EQ(At(run.rebuilt, 628, 16), Text("ABCDEFGHIJKLMNO"));
       }},
      {"length 0 at new 628", [](auto& ra) { ra[628] = 0; }, nullptr,
       [](const DoorRun& run) { EXPECT_EQ(At(run.mapped, 319, 13), Zeros(13)); }},
      {"length 255 at new 628 and new 644",
       [](auto& ra) {
         ra[628] = 255;
         ra[644] = 255;
       },
       nullptr,
       [](const DoorRun& run) {
         EXPECT_EQ(At(run.mapped, 319, 13), ByteList{12} + At(run.ra, 629, 12));
         EXPECT_EQ(At(run.mapped, 332, 13), ByteList{12} + At(run.ra, 645, 12));
       }},
      {"70000 at new 681",
       [](auto& ra) {
         // 70000 is 0x11170, stored low byte first. The two-byte field at old 365 gets 0x1170,
         // which is 4464, while old 441 gets all four bytes.
         Put(ra, 681, {0x70, 0x11, 0x01, 0x00});
       },
       [](auto& door) {
         Put(door, 365, {0xAA, 0xBB});
         Put(door, 441, {1, 2, 3, 4});
       },
       [](const DoorRun& run) {
         EXPECT_EQ(At(run.mapped, 365, 2), (ByteList{0x70, 0x11}));
         EXPECT_EQ(At(run.mapped, 441, 4), (ByteList{0x70, 0x11, 0x01, 0x00}));
         EXPECT_EQ(At(run.rebuilt, 681, 4), (ByteList{0x70, 0x11, 0x01, 0x00}));
       }},
      {"a door that changes old 369, 371 and 373",
       [](auto& ra) {
         Put(ra, 689, {1, 2});
         Put(ra, 691, {3, 4});
         Put(ra, 693, {5, 6, 7, 8});
       },
       [](auto& door) {
         Put(door, 369, {0x11, 0x12});
         Put(door, 371, {0x13, 0x14});
         Put(door, 373, {0x15, 0x16});
       },
       [](const DoorRun& run) {
         // New 691 and 693 change places on the way out: old 371 takes the low half of new 693,
         // and old 373 takes new 691.
         EXPECT_EQ(At(run.mapped, 369, 6), (ByteList{1, 2, 5, 6, 3, 4}));
         // The door's 0x13 and 0x14 are missing because old 371 is one-way, so new 693 keeps its
         // four bytes.
         EXPECT_EQ(At(run.rebuilt, 689, 8), (ByteList{0x11, 0x12, 0x15, 0x16, 5, 6, 7, 8}));
       }},
      {"a door that changes the one-way fields", nullptr,
       [](auto& door) {
         // Each pair is a half-open range, and neighbouring one-way fields are joined: 375 to 387
         // covers six two-byte fields.
         const std::pair<std::size_t, std::size_t> one_way[] = {
             {303, 319}, {319, 345}, {365, 369},   {371, 373},   {375, 387},   {393, 399},
             {441, 445}, {459, 475}, {1055, 1080}, {1099, 1101}, {1139, 1182},
         };
         for (const auto& [first, end] : one_way)
           std::fill(door.begin() + static_cast<std::ptrdiff_t>(first),
                     door.begin() + static_cast<std::ptrdiff_t>(end), 0xA5);
       },
       [](const DoorRun& run) { EXPECT_EQ(FirstDifference(run.rebuilt, run.ra), ""); }},
      {"both password fields hold the name", nullptr, nullptr,
       [](const DoorRun& run) {
         // The 16 bytes are the length 8, the eight characters and 7 zeros that come from the
         // cleared record.
         EXPECT_EQ(At(run.mapped, 303, 16), Text("DROPSWAP") + Zeros(7));
         EXPECT_EQ(At(run.mapped, 459, 16), Text("DROPSWAP") + Zeros(7));
       }},
      {"a name of 20 characters keeps its first 15", nullptr, nullptr,
       [](const DoorRun& run) {
         EXPECT_EQ(At(run.mapped, 303, 16), Text("ABCDEFGHIJKLMNO"));
         EXPECT_EQ(At(run.mapped, 459, 16), Text("ABCDEFGHIJKLMNO"));
       },
       twenty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lengths within capacity, so that only what a case changes can show.
    NewStyleExitInfo ra = RandomRa(2);
    if (c.ra) c.ra(ra);
    // Each case starts from the same seed with its own copy of the record, so no case depends on
    // one before it.
    c.check(RunAroundDoor(ra, c.door, c.name));
  }
}

}  // namespace
}  // namespace dropswap
