// SPDX-License-Identifier: MIT
// A recognisable RA 2.00 drop file for the demo and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dropswap::sample {

// Offsets of a few well-known fields.
inline constexpr std::size_t kBaudRateOffset = 0;        // 16-bit, both layouts
inline constexpr std::size_t kCallerNameOffset = 241;    // text(35), both layouts
inline constexpr std::size_t kLocationOffset = 277;      // text(25), both layouts
inline constexpr std::size_t kNewAttributeOffset = 675;  // old 360; bit 3: ANSI
inline constexpr std::size_t kOldAttributeOffset = 360;
inline constexpr std::size_t kNewSecurityOffset = 691;  // 16-bit, old 373
inline constexpr std::size_t kOldSecurityOffset = 373;
inline constexpr std::size_t kNewTimeLeftOffset = 1293;  // 16-bit minutes, old 435
inline constexpr std::size_t kOldTimeLeftOffset = 435;
inline constexpr std::size_t kCombinedAreasOffset =
    728;  // 200 x 16-bit; old 1055, 25 bytes of bits
inline constexpr std::size_t kOldCombinedAreasOffset = 1055;

/// Little-endian 16-bit fields and length-prefixed texts at byte offsets of a record.
void PutText(std::vector<std::uint8_t>& record, std::size_t offset, std::string_view text);
void PutWord(std::vector<std::uint8_t>& record, std::size_t offset, std::uint16_t value);
std::uint16_t GetWord(const std::vector<std::uint8_t>& record, std::size_t offset);

/// A 2363-byte new-layout record: a caller, a location, a security level, time left and four
/// combined message areas, every length byte within its capacity, and seeded noise in the
/// regions no mapping reads.
std::vector<std::uint8_t> SampleNewRecord(std::uint32_t seed = 1);

}  // namespace dropswap::sample
