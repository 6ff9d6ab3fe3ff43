// SPDX-License-Identifier: MIT
#include "dropfile/exit_info.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace dropswap {

static_assert(sizeof(OldStyleExitInfo) == 1493);
static_assert(sizeof(NewStyleExitInfo) == 2363);

namespace {

using Row = MappingRow;

using enum MappingRule;
using enum CopyBack;

// Every old field in old-offset order, one line per line of the old layout's table.
// clang-format off
constexpr Row kRows[] = {
//    old size   new size   n  rule                   mode N
    {   0,   2,    0,   2,  1, kCopy,                 kCopiedBack},
    {   2,   4,    2,   4,  1, kCopy,                 kCopiedBack},
    {   6,  36,    6,  36,  1, kTextCopy,             kCopiedBack},
    {  42, 128,   42, 128,  1, kCopy,                 kCopiedBack},
    { 170,   9,  170,   9,  1, kTextCopy,             kCopiedBack},
    { 179,  48,  179,  48,  1, kCopy,                 kCopiedBack},
    { 227,  14,  227,  14,  1, kCopy,                 kCopiedBack},
    { 241,  36,  241,  36,  1, kTextCopy,             kCopiedBack},
    { 277,  26,  277,  26,  1, kTextCopy,             kCopiedBack},
    { 303,  16, kNoNewField, 0, 1, kProgramName,      kNotCopiedBack},
    { 319,  13,  628,  16,  1, kFirst12Characters,    kNotCopiedBack},
    { 332,  13,  644,  16,  1, kFirst12Characters,    kNotCopiedBack},
    { 345,   6,  660,   6,  1, kTextCopy,             kCopiedBack},
    { 351,   9,  666,   9,  1, kTextCopy,             kCopiedBack},
    { 360,   1,  675,   1,  1, kCopy,                 kCopiedBack},
    { 361,   4,  677,   4,  1, kCopy,                 kCopiedBack},
    { 365,   2,  681,   4,  1, kLow16Bits,            kNotCopiedBack},
    { 367,   2,  685,   4,  1, kLow16Bits,            kNotCopiedBack},
    { 369,   2,  689,   2,  1, kCopy,                 kCopiedBack},
    { 371,   2,  693,   4,  1, kLow16Bits,            kNotCopiedBack},
    { 373,   2,  691,   2,  1, kCopy,                 kCopiedBack},
    { 375,   2,  697,   4,  1, kLow16Bits,            kNotCopiedBack},
    { 377,   2,  701,   4,  1, kLow16Bits,            kNotCopiedBack},
    { 379,   2,  705,   4,  1, kLow16Bits,            kNotCopiedBack},
    { 381,   2,  709,   4,  1, kLow16Bits,            kNotCopiedBack},
    { 383,   2,  713,   4,  1, kLow16Bits,            kNotCopiedBack},
    { 385,   2,  717,   4,  1, kLow16Bits,            kNotCopiedBack},
    { 387,   2,  721,   2,  1, kCopy,                 kCopiedBack},
    { 389,   2,  723,   2,  1, kCopy,                 kCopiedBack},
    { 391,   1,  725,   1,  1, kCopy,                 kCopiedBack},
    { 392,   1,  676,   1,  1, kCopy,                 kCopiedBack},
    { 393,   1,  726,   1,  1, kCopy,                 kNotCopiedBack},
    { 394,   2, 1203,   2,  1, kCopy,                 kNotCopiedBack},
    { 396,   3, 1209,   3,  1, kCopy,                 kNotCopiedBack},
    { 399,   1, 1257,   1,  1, kCopy,                 kCopiedBack},
    { 400,   6, 1258,   6,  1, kTextCopy,             kCopiedBack},
    { 406,   1, 1264,   1,  1, kCopy,                 kCopiedBack},
    { 407,   1, 1265,   1,  1, kCopy,                 kCopiedBack},
    { 408,   1, 1266,   1,  1, kCopy,                 kCopiedBack},
    { 409,   9, 1267,   9,  1, kTextCopy,             kCopiedBack},
    { 418,   1, 1276,   1,  1, kCopy,                 kCopiedBack},
    { 419,   1, 1277,   1,  1, kCopy,                 kCopiedBack},
    { 420,   6, 1278,   6,  1, kTextCopy,             kCopiedBack},
    { 426,   9, 1284,   9,  1, kTextCopy,             kCopiedBack},
    { 435,   2, 1293,   2,  1, kCopy,                 kCopiedBack},
    { 437,   4, 1295,   4,  1, kCopy,                 kCopiedBack},
    { 441,   4,  681,   4,  1, kCopy,                 kNotCopiedBack},
    { 445,   2, 1299,   2,  1, kCopy,                 kCopiedBack},
    { 447,   2, 1301,   2,  1, kCopy,                 kCopiedBack},
    { 449,   2, 1303,   2,  1, kCopy,                 kCopiedBack},
    { 451,   2, 1305,   2,  1, kCopy,                 kCopiedBack},
    { 453,   6, 1307,   6,  1, kTextCopy,             kCopiedBack},
    { 459,  16, kNoNewField, 0, 1, kProgramName,      kNotCopiedBack},
    { 475,   1, 1317,   1,  1, kCopy,                 kCopiedBack},
    { 476,   2, 1318,   2,  1, kCopy,                 kCopiedBack},
    { 478, 450, 1320, 450, 50, kTextCopy,             kCopiedBack},
    { 928,   1, 1770,   1,  1, kCopy,                 kCopiedBack},
    { 929,  36,  507,  36,  1, kTextCopy,             kCopiedBack},
    { 965,  81,  543,  81,  1, kTextCopy,             kCopiedBack},
    {1046,   9, 1128,   9,  1, kTextCopy,             kCopiedBack},
    {1055,  25,  728, 400,  1, kAreaBitmap,           kNotCopiedBack},
    {1080,   9, 1137,   9,  1, kTextCopy,             kCopiedBack},
    {1089,   9, 1146,   9,  1, kTextCopy,             kCopiedBack},
    {1098,   1, 1155,   1,  1, kCopy,                 kCopiedBack},
    {1099,   1, 1194,   1,  1, kCopy,                 kNotCopiedBack},
    {1100,   1, 1196,   1,  1, kCopy,                 kNotCopiedBack},
    {1101,   1, 1156,   1,  1, kCopy,                 kCopiedBack},
    {1102,   1, 1157,   1,  1, kCopy,                 kCopiedBack},
    {1103,  36, 1158,  36,  1, kTextCopy,             kCopiedBack},
    {1139,  43, 1209,  43,  1, kCopy,                 kNotCopiedBack},
    {1182,   1, 1971,   1,  1, kCopy,                 kCopiedBack},
    {1183,   1, 1972,   1,  1, kCopy,                 kCopiedBack},
    {1184,   1, 1973,   1,  1, kCopy,                 kCopiedBack},
    {1185,  41, 1974,  41,  1, kTextCopy,             kCopiedBack},
    {1226,  41, 2015,  41,  1, kTextCopy,             kCopiedBack},
    {1267,  41, 2056,  41,  1, kTextCopy,             kCopiedBack},
    {1308,  41, 2097,  41,  1, kTextCopy,             kCopiedBack},
    {1349,  41, 2138,  41,  1, kTextCopy,             kCopiedBack},
    {1390,   1, 2179,   1,  1, kCopy,                 kCopiedBack},
    {1391,   1, 2180,   1,  1, kCopy,                 kCopiedBack},
    {1392,   1, 2181,   1,  1, kCopy,                 kCopiedBack},
    {1393, 100, 2263, 100,  1, kCopy,                 kCopiedBack},
};
// clang-format on

constexpr std::size_t OldElementSize(const Row& row) { return row.old_size / row.elements; }
constexpr std::size_t NewElementSize(const Row& row) { return row.new_size / row.elements; }

constexpr bool CoversTheOldRecordOnce() {
  std::size_t next = 0;
  for (const Row& row : kRows) {
    if (row.old_offset != next) return false;
    next += row.old_size;
  }
  return next == kOldRecordSize;
}

constexpr bool FitsItsRule(const Row& row) {
  if (row.old_size == 0 || row.elements == 0 || row.old_size % row.elements != 0 ||
      row.new_size % row.elements != 0)
    return false;
  if (std::size_t{row.new_offset} + row.new_size > kNewRecordSize) return false;
  const std::size_t old_element = OldElementSize(row);
  const std::size_t new_element = NewElementSize(row);
  switch (row.rule) {
    case kCopy:
      return new_element == old_element;
    case kTextCopy:
      return new_element == old_element && old_element >= 2 && old_element <= 256;
    case kFirst12Characters:
      return row.elements == 1 && old_element == 13 && new_element == 16;
    case kProgramName:
      return row.elements == 1 && old_element == 16 && row.new_size == 0 &&
             row.copy_back == kNotCopiedBack;
    case kLow16Bits:
      return old_element == 2 && new_element == 4;
    case kAreaBitmap:
      return row.elements == 1 && row.new_size == 2 * 8 * row.old_size;
  }
  return false;
}

constexpr bool EveryRowFitsItsRule() {
  for (const Row& row : kRows) {
    if (!FitsItsRule(row)) return false;
  }
  return true;
}

// Only a copy and a text copy can run backwards with the same rule.
constexpr bool CopiedBackRowsRunBackwards() {
  for (const Row& row : kRows) {
    if (row.copy_back == kCopiedBack && row.rule != kCopy && row.rule != kTextCopy) return false;
  }
  return true;
}

constexpr bool NoNewByteIsWrittenTwice() {
  std::array<bool, kNewRecordSize> written{};
  for (const Row& row : kRows) {
    if (row.copy_back != kCopiedBack) continue;
    for (std::size_t i = row.new_offset; i < std::size_t{row.new_offset} + row.new_size; ++i) {
      if (written[i]) return false;
      written[i] = true;
    }
  }
  return true;
}

static_assert(CoversTheOldRecordOnce());
static_assert(EveryRowFitsItsRule());
static_assert(CopiedBackRowsRunBackwards());
static_assert(NoNewByteIsWrittenTwice());

template <typename Record>
auto Element(Record& record, std::size_t offset, std::size_t element_size, std::size_t k) {
  return std::span(record).subspan(offset + k * element_size, element_size);
}

// Bit n, counted from the least significant bit of the first byte, stands for area n + 1; an
// area number the bits cannot hold, and 0 for an empty slot, sets none.
void SetAreaBits(ConstByteSpan area_numbers, ByteSpan bits) {
  std::fill(bits.begin(), bits.end(), std::uint8_t{0});
  for (std::size_t k = 0; k + 1 < area_numbers.size(); k += 2) {
    const std::size_t area = area_numbers[k] | std::size_t{area_numbers[k + 1]} << 8;
    if (area == 0 || area > 8 * bits.size()) continue;
    bits[(area - 1) / 8] |= static_cast<std::uint8_t>(1u << (area - 1) % 8);
  }
}

}  // namespace

std::span<const MappingRow> MappingRows() { return kRows; }

void MapNewToOld(const NewStyleExitInfo& new_record, const ShortText& program_name,
                 OldStyleExitInfo& old_record) {
  for (const Row& row : kRows) {
    const std::size_t old_element = OldElementSize(row);
    const std::size_t new_element = NewElementSize(row);
    for (std::size_t k = 0; k < row.elements; ++k) {
      const ByteSpan destination = Element(old_record, row.old_offset, old_element, k);
      switch (row.rule) {
        case kCopy:
        case kLow16Bits:
          // Little-endian: the low bytes of a wider value are its first bytes.
          std::memcpy(destination.data(),
                      Element(new_record, row.new_offset, new_element, k).data(), old_element);
          break;
        case kTextCopy:
          AssignShortText(destination, Element(new_record, row.new_offset, new_element, k));
          break;
        case kFirst12Characters:
          AssignShortText(
              destination,
              ShortTextSlice(Element(new_record, row.new_offset, new_element, k), 1, 12));
          break;
        case kProgramName:
          AssignShortText(destination, program_name);
          break;
        case kAreaBitmap:
          SetAreaBits(Element(new_record, row.new_offset, new_element, k), destination);
          break;
      }
    }
  }
}

void MapOldToNew(const OldStyleExitInfo& old_record, NewStyleExitInfo& new_record) {
  for (const Row& row : kRows) {
    if (row.copy_back != kCopiedBack) continue;
    const std::size_t element = OldElementSize(row);
    for (std::size_t k = 0; k < row.elements; ++k) {
      const ByteSpan destination = Element(new_record, row.new_offset, element, k);
      const ConstByteSpan source = Element(old_record, row.old_offset, element, k);
      if (row.rule == kTextCopy) {
        AssignShortText(destination, source);
      } else {
        std::memcpy(destination.data(), source.data(), element);
      }
    }
  }
}

}  // namespace dropswap
