// SPDX-License-Identifier: MIT
// The two layouts of the drop file EXITINFO.BBS as exact byte images, and the field
// mappings between them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/short_text.h"

namespace dropswap {

inline constexpr std::size_t kOldRecordSize = 1493;  // written for doors of RA 1.10/1.11
inline constexpr std::size_t kNewRecordSize = 2363;  // written by RA 2.00

using OldStyleExitInfo = std::array<std::uint8_t, kOldRecordSize>;
using NewStyleExitInfo = std::array<std::uint8_t, kNewRecordSize>;

/// How mode O fills an old field.
enum class MappingRule : std::uint8_t {
  kCopy,
  kTextCopy,
  kFirst12Characters,
  kProgramName,
  kLow16Bits,
  kAreaBitmap,  // a list of 16-bit area numbers, 0 for none, becomes one bit per area
};

/// Whether mode N copies the old field back into the new record.
enum class CopyBack : std::uint8_t { kCopiedBack, kNotCopiedBack };

/// One old field and the new field it is read from. An array row (n elements) applies its
/// rule per element, element k lying k element sizes in.
struct MappingRow {
  std::uint16_t old_offset;
  std::uint16_t old_size;
  std::uint16_t new_offset;
  std::uint16_t new_size;
  std::uint8_t elements;
  MappingRule rule;
  CopyBack copy_back;
};

/// The password fields take the program's name; no new field is involved.
inline constexpr std::uint16_t kNoNewField = 0;

/// Every old field in old-offset order, with its rule both ways: the table both mappings walk.
std::span<const MappingRow> MappingRows();

/// Fills `old_record`, which must be all zero, from `new_record`; both password texts get
/// `program_name`.
void MapNewToOld(const NewStyleExitInfo& new_record, const ShortText& program_name,
                 OldStyleExitInfo& old_record);

/// Overlays the fields that the old layout carries back onto `new_record`, which holds the
/// saved new-layout record; no other byte is written.
void MapOldToNew(const OldStyleExitInfo& old_record, NewStyleExitInfo& new_record);

}  // namespace dropswap
