// SPDX-License-Identifier: MIT
// The two layouts written out by hand from RA's record definitions, apart from the program's own
// table on purpose: every test computes the records it expects from this copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dropswap::testing::layout {

inline constexpr std::size_t kOldSize = 1493;
inline constexpr std::size_t kNewSize = 2363;
using OldRecord = std::array<std::uint8_t, kOldSize>;
using NewRecord = std::array<std::uint8_t, kNewSize>;

// The new layout field by field: checks the old-layout rows the mappings walk from the other side.
// kAreaBits: 200 area numbers of 16 bits (0 for none) read as a set, one bit per area 1 to 200.
enum class ModeO { kNotRead, kSame, kFirst12Characters, kLow16Bits, kAreaBits };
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
inline constexpr NewField kNewLayout[] = {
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
    { 728, 400,  0, kAreaBits,             1055, kKept},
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
inline constexpr SecondReader kSecondReaders[] = {{681, 441, 4}, {1209, 396, 3}};

// The password texts, which take the program's name.
inline constexpr std::size_t kPasswordOffsets[] = {303, 459};
inline constexpr std::size_t kPasswordCapacity = 15;

// The old layout's combined message areas: 25 bytes, a bit for each of the areas 1 to 200.
inline constexpr std::size_t kAreaBitsSize = 25;

constexpr std::size_t Elements(const NewField& field) { return field.size / (field.capacity + 1); }
constexpr std::size_t ElementSize(const NewField& field) { return field.capacity + 1; }

/// A text copy spelt out: min(length, capacity) characters, the bytes behind them untouched.
void TextCopy(std::uint8_t* destination, const std::uint8_t* source, std::size_t capacity);

/// What mode O must write for RA's record, with `name` in both password fields.
OldRecord ExpectedOld(const NewRecord& ra, std::string_view name);

/// What mode N must write for the door's record and RA's saved one.
NewRecord ExpectedNew(const OldRecord& door, const NewRecord& saved);

}  // namespace dropswap::testing::layout
