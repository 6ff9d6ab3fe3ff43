// SPDX-License-Identifier: MIT
// Drop-file images for tests: a recognisable RA 2.00 record and the records the conversions
// must make of it, computed from the tests' own copy of the layouts.
#pragma once

#include "sample_record.h"
#include "support/scratch_dir.h"

namespace dropswap::testing {

using sample::kBaudRateOffset;
using sample::kCallerNameOffset;
using sample::kCombinedAreasOffset;
using sample::kLocationOffset;
using sample::kNewAttributeOffset;
using sample::kNewSecurityOffset;
using sample::kNewTimeLeftOffset;
using sample::kOldCombinedAreasOffset;
using sample::kOldSecurityOffset;
using sample::kOldTimeLeftOffset;

/// A 2363-byte new-layout record with a caller, a location, a security level, time left and
/// the combined message areas 1, 2, 5 and 12, every length byte within its capacity, and
/// seeded noise in the regions no mapping reads.
Bytes SampleNewRecord(std::uint32_t seed = 1);

/// The 1493-byte old-layout record that mode O writes for `new_record`.
Bytes ExpectedOldRecord(const Bytes& new_record);

/// The 2363-byte record that mode N writes from the door's `old_record` and the saved copy.
Bytes ExpectedNewRecord(const Bytes& old_record, const Bytes& saved_copy);

using sample::GetWord;
using sample::PutText;
using sample::PutWord;

/// The records the sweeps run on: RA's record, a stale saved copy of an earlier run, the
/// old layout mode O makes, the door's change of it (time left and security level), and RA's
/// record with that change merged back.
struct SweepRecords {
  Bytes sample = SampleNewRecord();
  Bytes stale = SeededBytes(2363, 4);
  Bytes old = ExpectedOldRecord(sample);
  Bytes door = DoorRecord(old);
  Bytes merged = ExpectedNewRecord(door, sample);

  static Bytes DoorRecord(Bytes record);
};

}  // namespace dropswap::testing
