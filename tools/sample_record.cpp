// SPDX-License-Identifier: MIT
#include "sample_record.h"

#include <algorithm>
#include <iterator>

namespace dropswap::sample {

namespace {

struct Region {
  std::size_t first, last;
};
// Bytes of the new layout that neither mapping reads or writes.
constexpr Region kUntouchedRegions[] = {{303, 506},   {624, 627},   {727, 727},   {1195, 1195},
                                        {1197, 1202}, {1205, 1208}, {1252, 1256}, {1313, 1316},
                                        {1771, 1970}, {2182, 2262}};

}  // namespace

void PutText(std::vector<std::uint8_t>& record, std::size_t offset, std::string_view text) {
  record[offset] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
}

void PutWord(std::vector<std::uint8_t>& record, std::size_t offset, std::uint16_t value) {
  record[offset] = static_cast<std::uint8_t>(value & 0xFF);
  record[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetWord(const std::vector<std::uint8_t>& record, std::size_t offset) {
  return static_cast<std::uint16_t>(record[offset] | record[offset + 1] << 8);
}

std::vector<std::uint8_t> SampleNewRecord(std::uint32_t seed) {
  std::vector<std::uint8_t> record(2363, 0);
  std::uint32_t state = seed * 2654435761u + 1;
  for (const Region& region : kUntouchedRegions) {
    for (std::size_t i = region.first; i <= region.last; ++i) {
      state = state * 1664525u + 1013904223u;
      record[i] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  PutWord(record, kBaudRateOffset, 9600);
  PutText(record, kCallerNameOffset, "Ann Example");
  PutText(record, kLocationOffset, "Sample City");
  record[kNewAttributeOffset] = 0x08;
  PutWord(record, kNewSecurityOffset, 100);
  PutWord(record, kNewTimeLeftOffset, 60);
  // 70000 at new 681: the old layout keeps its low 16 bits in one field, all of it in another.
  record[681] = 0x70;
  record[682] = 0x11;
  record[683] = 0x01;
  PutText(record, 628, "0123456789ABCDE");  // fifteen characters; the old layout keeps twelve
  // The combined message areas 1, 2, 5 and 12 in RA's list, the other 196 slots empty.
  const std::uint16_t areas[] = {1, 2, 5, 12};
  for (std::size_t k = 0; k < std::size(areas); ++k)
    PutWord(record, kCombinedAreasOffset + 2 * k, areas[k]);
  return record;
}

}  // namespace dropswap::sample
