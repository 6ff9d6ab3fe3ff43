#include "support/records.h"

#include <algorithm>

#include "dropfile/exit_info.h"

namespace dropswap::testing {

namespace {

struct Region {
  std::size_t first, last;
};
// Bytes of the new layout that neither mapping reads or writes.
constexpr Region kUntouchedRegions[] = {{303, 506},   {624, 627},   {727, 727},   {778, 1127},
                                        {1195, 1195}, {1197, 1202}, {1205, 1208}, {1252, 1256},
                                        {1313, 1316}, {1771, 1970}, {2182, 2262}};

}  // namespace

void PutText(Bytes& record, std::size_t offset, std::string_view text) {
  record[offset] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
}

void PutWord(Bytes& record, std::size_t offset, std::uint16_t value) {
  record[offset] = static_cast<std::uint8_t>(value & 0xFF);
  record[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetWord(const Bytes& record, std::size_t offset) {
  return static_cast<std::uint16_t>(record[offset] | record[offset + 1] << 8);
}

Bytes SampleNewRecord(std::uint32_t seed) {
  Bytes record(kNewRecordSize, 0);
  const Bytes noise = SeededBytes(kNewRecordSize, seed);
  for (const Region& region : kUntouchedRegions) {
    std::copy(noise.begin() + static_cast<std::ptrdiff_t>(region.first),
              noise.begin() + static_cast<std::ptrdiff_t>(region.last) + 1,
              record.begin() + static_cast<std::ptrdiff_t>(region.first));
  }
  PutWord(record, kBaudRateOffset, 9600);
  PutText(record, kCallerNameOffset, "Ann Example");
  PutText(record, kLocationOffset, "Sample City");
  record[kNewAttributeOffset] = 0x08;
  PutWord(record, kNewSecurityOffset, 100);
  PutWord(record, kNewTimeLeftOffset, 60);
  // A 32-bit value above 65535 at new 681, so the low-16-bit cut shows.
  record[681] = 0x70;
  record[682] = 0x11;
  record[683] = 0x01;
  PutText(record, 628, "0123456789ABCDE");  // fifteen characters: the old layout keeps twelve
  return record;
}

Bytes ExpectedOldRecord(const Bytes& new_record) {
  NewStyleExitInfo source;
  std::copy(new_record.begin(), new_record.begin() + kNewRecordSize, source.begin());
  OldStyleExitInfo result{};
  MapNewToOld(source, MakeShortText("DROPSWAP"), result);
  return Bytes(result.begin(), result.end());
}

Bytes ExpectedNewRecord(const Bytes& old_record, const Bytes& saved_copy) {
  OldStyleExitInfo source;
  std::copy(old_record.begin(), old_record.begin() + kOldRecordSize, source.begin());
  NewStyleExitInfo result;
  std::copy(saved_copy.begin(), saved_copy.begin() + kNewRecordSize, result.begin());
  MapOldToNew(source, result);
  return Bytes(result.begin(), result.end());
}

}  // namespace dropswap::testing
