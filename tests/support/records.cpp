// SPDX-License-Identifier: MIT
#include "support/records.h"

#include <algorithm>

#include "sample_record.h"
#include "support/layout_model.h"

namespace dropswap::testing {

Bytes SampleNewRecord(std::uint32_t seed) { return sample::SampleNewRecord(seed); }

Bytes ExpectedOldRecord(const Bytes& new_record) {
  layout::NewRecord source;
  std::copy(new_record.begin(), new_record.begin() + layout::kNewSize, source.begin());
  const layout::OldRecord result = layout::ExpectedOld(source, "DROPSWAP");
  return Bytes(result.begin(), result.end());
}

Bytes ExpectedNewRecord(const Bytes& old_record, const Bytes& saved_copy) {
  layout::OldRecord door;
  std::copy(old_record.begin(), old_record.begin() + layout::kOldSize, door.begin());
  layout::NewRecord saved;
  std::copy(saved_copy.begin(), saved_copy.begin() + layout::kNewSize, saved.begin());
  const layout::NewRecord result = layout::ExpectedNew(door, saved);
  return Bytes(result.begin(), result.end());
}

Bytes SweepRecords::DoorRecord(Bytes record) {
  PutWord(record, kOldTimeLeftOffset, 12);
  PutWord(record, kOldSecurityOffset, 250);
  return record;
}

}  // namespace dropswap::testing
