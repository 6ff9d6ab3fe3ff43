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

namespace dropswap {
namespace {

// The new layout field by field: checks the old-layout rows the mappings walk from the other side.
enum class ModeO { kNotRead, kSame, kFirst12Characters, kLow16Bits, kLowByteOfEachElement };
enum class ModeN { kNeverTouched, kKept, kFromOld };

struct NewField {
  std::size_t offset;
  std::size_t size;
  std::size_t capacity;  // of each text element; 0 for a field that is no text
  ModeO mode_o;
  std::size_t old;  // the old field it is read into and, for kFromOld, written back from
  ModeN mode_n;
};

using enum ModeO;
using enum ModeN;

// clang-format off
constexpr NewField kNewLayout[] = {
    {   0,   2,  0, kSame,                    0, kFromOld},
    {   2,   4,  0, kSame,                    2, kFromOld},
    {   6,  36, 35, kSame,                    6, kFromOld},
    {  42, 128,  0, kSame,                   42, kFromOld},
    { 170,   9,  8, kSame,                  170, kFromOld},
    { 179,  48,  0, kSame,                  179, kFromOld},
    { 227,  14,  0, kSame,                  227, kFromOld},
    { 241,  36, 35, kSame,                  241, kFromOld},
    { 277,  26, 25, kSame,                  277, kFromOld},
    { 303, 204,  0, kNotRead,                 0, kNeverTouched},
    { 507,  36, 35, kSame,                  929, kFromOld},
    { 543,  81, 80, kSame,                  965, kFromOld},
    { 624,   4,  0, kNotRead,                 0, kNeverTouched},
    { 628,  16, 15, kFirst12Characters,     319, kKept},
    { 644,  16, 15, kFirst12Characters,     332, kKept},
    { 660,   6,  5, kSame,                  345, kFromOld},
    { 666,   9,  8, kSame,                  351, kFromOld},
    { 675,   1,  0, kSame,                  360, kFromOld},
    { 676,   1,  0, kSame,                  392, kFromOld},
    { 677,   4,  0, kSame,                  361, kFromOld},
    { 681,   4,  0, kLow16Bits,             365, kKept},
    { 685,   4,  0, kLow16Bits,             367, kKept},
    { 689,   2,  0, kSame,                  369, kFromOld},
    { 691,   2,  0, kSame,                  373, kFromOld},
    { 693,   4,  0, kLow16Bits,             371, kKept},
    { 697,   4,  0, kLow16Bits,             375, kKept},
    { 701,   4,  0, kLow16Bits,             377, kKept},
    { 705,   4,  0, kLow16Bits,             379, kKept},
    { 709,   4,  0, kLow16Bits,             381, kKept},
    { 713,   4,  0, kLow16Bits,             383, kKept},
    { 717,   4,  0, kLow16Bits,             385, kKept},
    { 721,   2,  0, kSame,                  387, kFromOld},
    { 723,   2,  0, kSame,                  389, kFromOld},
    { 725,   1,  0, kSame,                  391, kFromOld},
    { 726,   1,  0, kSame,                  393, kKept},
    { 727,   1,  0, kNotRead,                 0, kNeverTouched},
    { 728,  50,  0, kLowByteOfEachElement, 1055, kKept},
    { 778, 350,  0, kNotRead,                 0, kNeverTouched},
    {1128,   9,  8, kSame,                 1046, kFromOld},
    {1137,   9,  8, kSame,                 1080, kFromOld},
    {1146,   9,  8, kSame,                 1089, kFromOld},
    {1155,   1,  0, kSame,                 1098, kFromOld},
    {1156,   1,  0, kSame,                 1101, kFromOld},
    {1157,   1,  0, kSame,                 1102, kFromOld},
    {1158,  36, 35, kSame,                 1103, kFromOld},
    {1194,   1,  0, kSame,                 1099, kKept},
    {1195,   1,  0, kNotRead,                 0, kNeverTouched},
    {1196,   1,  0, kSame,                 1100, kKept},
    {1197,   6,  0, kNotRead,                 0, kNeverTouched},
    {1203,   2,  0, kSame,                  394, kKept},
    {1205,   4,  0, kNotRead,                 0, kNeverTouched},
    {1209,  43,  0, kSame,                 1139, kKept},
    {1252,   5,  0, kNotRead,                 0, kNeverTouched},
    {1257,   1,  0, kSame,                  399, kFromOld},
    {1258,   6,  5, kSame,                  400, kFromOld},
    {1264,   1,  0, kSame,                  406, kFromOld},
    {1265,   1,  0, kSame,                  407, kFromOld},
    {1266,   1,  0, kSame,                  408, kFromOld},
    {1267,   9,  8, kSame,                  409, kFromOld},
    {1276,   1,  0, kSame,                  418, kFromOld},
    {1277,   1,  0, kSame,                  419, kFromOld},
    {1278,   6,  5, kSame,                  420, kFromOld},
    {1284,   9,  8, kSame,                  426, kFromOld},
    {1293,   2,  0, kSame,                  435, kFromOld},
    {1295,   4,  0, kSame,                  437, kFromOld},
    {1299,   2,  0, kSame,                  445, kFromOld},
    {1301,   2,  0, kSame,                  447, kFromOld},
    {1303,   2,  0, kSame,                  449, kFromOld},
    {1305,   2,  0, kSame,                  451, kFromOld},
    {1307,   6,  5, kSame,                  453, kFromOld},
    {1313,   4,  0, kNotRead,                 0, kNeverTouched},
    {1317,   1,  0, kSame,                  475, kFromOld},
    {1318,   2,  0, kSame,                  476, kFromOld},
    {1320, 450,  8, kSame,                  478, kFromOld},
    {1770,   1,  0, kSame,                  928, kFromOld},
    {1771, 200,  0, kNotRead,                 0, kNeverTouched},
    {1971,   1,  0, kSame,                 1182, kFromOld},
    {1972,   1,  0, kSame,                 1183, kFromOld},
    {1973,   1,  0, kSame,                 1184, kFromOld},
    {1974,  41, 40, kSame,                 1185, kFromOld},
    {2015,  41, 40, kSame,                 1226, kFromOld},
    {2056,  41, 40, kSame,                 1267, kFromOld},
    {2097,  41, 40, kSame,                 1308, kFromOld},
    {2138,  41, 40, kSame,                 1349, kFromOld},
    {2179,   1,  0, kSame,                 1390, kFromOld},
    {2180,   1,  0, kSame,                 1391, kFromOld},
    {2181,   1,  0, kSame,                 1392, kFromOld},
    {2182,  81,  0, kNotRead,                 0, kNeverTouched},
    {2263, 100,  0, kSame,                 1393, kFromOld},
};
// clang-format on

// The two new fields that mode O also reads into a second old field, as a plain byte copy.
struct SecondReader {
  std::size_t new_offset;
  std::size_t old_offset;
  std::size_t size;
};
constexpr SecondReader kSecondReaders[] = {{681, 441, 4}, {1209, 396, 3}};

// The password texts, which take the program's name.
constexpr std::size_t kPasswordOffsets[] = {303, 459};
constexpr std::size_t kPasswordCapacity = 15;

constexpr std::string_view kName = "DROPSWAP";

std::size_t Elements(const NewField& field) { return field.size / (field.capacity + 1); }
std::size_t ElementSize(const NewField& field) { return field.capacity + 1; }

std::size_t OldSize(const NewField& field) {
  switch (field.mode_o) {
    case kNotRead:
      return 0;
    case kSame:
      return field.size;
    case kFirst12Characters:
      return 13;
    case kLow16Bits:
      return 2;
    case kLowByteOfEachElement:
      return field.size / 2;
  }
  return 0;
}

struct TextAt {
  std::size_t offset;
  std::size_t capacity;
};

// Every text of the old layout.
std::vector<TextAt> OldTexts() {
  std::vector<TextAt> texts;
  for (const std::size_t offset : kPasswordOffsets) texts.push_back({offset, kPasswordCapacity});
  for (const NewField& field : kNewLayout) {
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

// A text copy spelt out: min(length, capacity) characters, the bytes behind them untouched.
void TextCopy(std::uint8_t* destination, const std::uint8_t* source, std::size_t capacity) {
  const std::size_t length = std::min<std::size_t>(source[0], capacity);
  destination[0] = static_cast<std::uint8_t>(length);
  std::copy_n(source + 1, length, destination + 1);
}

OldStyleExitInfo ExpectedOld(const NewStyleExitInfo& ra, std::string_view name) {
  OldStyleExitInfo old{};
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
        for (std::size_t at = 0; at < field.size; at += ElementSize(field))
          TextCopy(to + at, from + at, field.capacity);
        break;
      case kFirst12Characters:
        TextCopy(to, from, 12);
        break;
      case kLow16Bits:
        std::copy_n(from, 2, to);
        break;
      case kLowByteOfEachElement:
        for (std::size_t k = 0; k < field.size / 2; ++k) to[k] = from[2 * k];
        break;
    }
  }
  for (const SecondReader& reader : kSecondReaders)
    std::copy_n(ra.data() + reader.new_offset, reader.size, old.data() + reader.old_offset);
  const ShortText name_text = MakeShortText(name);
  for (const std::size_t offset : kPasswordOffsets)
    TextCopy(old.data() + offset, name_text.data(), kPasswordCapacity);
  return old;
}

NewStyleExitInfo ExpectedNew(const OldStyleExitInfo& door, const NewStyleExitInfo& saved) {
  NewStyleExitInfo result = saved;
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

template <std::size_t N>
void FillRandom(std::array<std::uint8_t, N>& record, std::mt19937& rng) {
  for (auto& byte : record) byte = static_cast<std::uint8_t>(rng());
}

void LimitLengths(std::span<std::uint8_t> record, const std::vector<TextAt>& texts,
                  std::mt19937& rng) {
  for (const TextAt& text : texts)
    record[text.offset] = static_cast<std::uint8_t>(rng() % (text.capacity + 1));
}

// A random new record; every second one has all its length bytes within capacity.
NewStyleExitInfo RandomRa(std::uint32_t seed) {
  std::mt19937 rng(seed);
  NewStyleExitInfo ra;
  FillRandom(ra, rng);
  if (seed % 2 == 0) LimitLengths(ra, NewTexts(false), rng);
  return ra;
}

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

template <std::size_t N>
ByteList At(const std::array<std::uint8_t, N>& record, std::size_t offset, std::size_t size) {
  return ByteList(record.begin() + static_cast<std::ptrdiff_t>(offset),
                  record.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

template <std::size_t N>
void Put(std::array<std::uint8_t, N>& record, std::size_t offset, const ByteList& bytes) {
  std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

ByteList Chars(std::string_view characters) {
  return ByteList(characters.begin(), characters.end());
}

ByteList operator+(ByteList left, const ByteList& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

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

DoorRun RunAroundDoor(const NewStyleExitInfo& ra,
                      const std::function<void(OldStyleExitInfo&)>& door,
                      std::string_view name = kName) {
  DoorRun run{ra, {}, {}, ra};
  MapNewToOld(run.ra, MakeShortText(name), run.mapped);
  run.door = run.mapped;
  if (door) door(run.door);
  MapOldToNew(run.door, run.rebuilt);
  return run;
}

TEST(ExitInfoLayoutTest, TheNewLayoutListIsWhole) {
  // The list is contiguous over the new record, and its old fields cover the old record once.
  std::size_t next = 0;
  std::vector<int> old_writes(kOldRecordSize, 0);
  const auto mark = [&](std::size_t offset, std::size_t size) {
    ASSERT_LE(offset + size, kOldRecordSize);
    for (std::size_t i = offset; i < offset + size; ++i) ++old_writes[i];
  };
  for (const NewField& field : kNewLayout) {
    EXPECT_EQ(field.offset, next);
    next = field.offset + field.size;
    EXPECT_EQ(field.size % ElementSize(field), 0u) << "new " << field.offset;
    EXPECT_EQ(field.mode_o == kNotRead, field.mode_n == kNeverTouched) << "new " << field.offset;
    mark(field.old, OldSize(field));
  }
  EXPECT_EQ(next, kNewRecordSize);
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
      ASSERT_LE(length, text.capacity) << "old " << text.offset << ", seed " << seed;
      ASSERT_EQ(At(old, text.offset + 1 + length, text.capacity - length),
                Zeros(text.capacity - length))
          << "old " << text.offset << ", seed " << seed;
    }
  }
}

TEST(MapOldToNewTest, WritesTheCopiedBackFieldsAndNothingElse) {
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
    for (const TextAt& text : copied_back_texts) {
      if (expected[text.offset] > text.capacity)
        expected[text.offset] = static_cast<std::uint8_t>(text.capacity);
    }
    const DoorRun run = RunAroundDoor(ra, nullptr);
    ASSERT_EQ(FirstDifference(run.rebuilt, expected), "") << "seed " << seed;
    // Every second record has its lengths within capacity and must come back as it was.
    if (seed % 2 == 0) {
      ASSERT_EQ(FirstDifference(run.rebuilt, ra), "") << "seed " << seed;
    }
  }
}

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
    const DoorRun run = RunAroundDoor(RandomRa(seed), [&](OldStyleExitInfo& old) { old = door; });
    for (const Pair& pair : pairs) {
      SCOPED_TRACE("old " + std::to_string(pair.old_offset) + ", new " +
                   std::to_string(pair.new_offset) + ", seed " + std::to_string(seed));
      EXPECT_EQ(At(run.mapped, pair.old_offset, pair.size), At(run.ra, pair.new_offset, pair.size));
      EXPECT_EQ(At(run.rebuilt, pair.new_offset, pair.size),
                pair.copied_back ? At(door, pair.old_offset, pair.size)
                                 : At(run.ra, pair.new_offset, pair.size));
    }
  }
}

TEST(ExitInfoEdgeCaseTest, Cases) {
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
         EXPECT_EQ(At(run.mapped, 10, 32), Zeros(32));
       }},
      {"a door that shortens a 20-character text", [&](auto& ra) { Put(ra, 6, Text(twenty)); },
       [](auto& door) { Put(door, 6, Text("VWXYZ") + Chars(std::string(30, 'x'))); },
       [](const DoorRun& run) {
         EXPECT_EQ(At(run.rebuilt, 6, 6), Text("VWXYZ"));
         EXPECT_EQ(At(run.rebuilt, 12, 30), At(run.ra, 12, 30));
       }},
      {"15 characters at new 628 are cut to 12 and kept",
       [](auto& ra) { Put(ra, 628, Text("ABCDEFGHIJKLMNO")); },
       [](auto& door) { Put(door, 319, Text("XY")); },
       [](const DoorRun& run) {
         EXPECT_EQ(At(run.mapped, 319, 13), Text("ABCDEFGHIJKL"));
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
      {"300 at new 728 and 32767 at new 776",
       [](auto& ra) {
         Put(ra, 728, {0x2C, 0x01});
         Put(ra, 776, {0xFF, 0x7F});
       },
       nullptr,
       [](const DoorRun& run) {
         EXPECT_EQ(run.mapped[1055], 0x2C);
         EXPECT_EQ(run.mapped[1079], 0xFF);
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
         EXPECT_EQ(At(run.mapped, 369, 6), (ByteList{1, 2, 5, 6, 3, 4}));
         EXPECT_EQ(At(run.rebuilt, 689, 8), (ByteList{0x11, 0x12, 0x15, 0x16, 5, 6, 7, 8}));
       }},
      {"a door that changes the one-way fields", nullptr,
       [](auto& door) {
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
    c.check(RunAroundDoor(ra, c.door, c.name));
  }
}

}  // namespace
}  // namespace dropswap
