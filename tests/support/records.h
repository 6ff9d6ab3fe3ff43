// Drop-file images for tests: a recognisable RA 2.00 record and what the mappings make of it.
#pragma once

#include "support/scratch_dir.h"

namespace dropswap::testing {

// Offsets of a few well-known fields (both layouts agree on the first ones).
inline constexpr std::size_t kBaudRateOffset = 0;           // 16-bit, both layouts
inline constexpr std::size_t kCallerNameOffset = 241;       // text(35), both layouts
inline constexpr std::size_t kLocationOffset = 277;         // text(25), both layouts
inline constexpr std::size_t kNewAttributeOffset = 675;     // old 360; bit 3: ANSI
inline constexpr std::size_t kNewSecurityOffset = 691;      // 16-bit, old 373
inline constexpr std::size_t kOldSecurityOffset = 373;
inline constexpr std::size_t kNewTimeLeftOffset = 1293;     // 16-bit minutes, old 435
inline constexpr std::size_t kOldTimeLeftOffset = 435;

/// A 2363-byte new-layout record with a caller, a location, a security level and time left,
/// every length byte within its capacity, and seeded noise in the regions no mapping reads.
Bytes SampleNewRecord(std::uint32_t seed = 1);

/// The 1493-byte old-layout record that mode O writes for `new_record`.
Bytes ExpectedOldRecord(const Bytes& new_record);

/// The 2363-byte record that mode N writes from the door's `old_record` and the saved copy.
Bytes ExpectedNewRecord(const Bytes& old_record, const Bytes& saved_copy);

void PutText(Bytes& record, std::size_t offset, std::string_view text);
void PutWord(Bytes& record, std::size_t offset, std::uint16_t value);
std::uint16_t GetWord(const Bytes& record, std::size_t offset);

}  // namespace dropswap::testing
