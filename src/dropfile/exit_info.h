// The two layouts of the drop file EXITINFO.BBS as exact byte images, and the field
// mappings between them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dropfile/short_text.h"

namespace dropswap {

inline constexpr std::size_t kOldRecordSize = 1493;  // written for doors of RA 1.10/1.11
inline constexpr std::size_t kNewRecordSize = 2363;  // written by RA 2.00

using OldStyleExitInfo = std::array<std::uint8_t, kOldRecordSize>;
using NewStyleExitInfo = std::array<std::uint8_t, kNewRecordSize>;

/// Fills `old_record`, which must be all zero, from `new_record`; both password texts get
/// `program_name`.
void MapNewToOld(const NewStyleExitInfo& new_record, const ShortText& program_name,
                 OldStyleExitInfo& old_record);

/// Overlays the fields that the old layout carries back onto `new_record`, which holds the
/// saved new-layout record; no other byte is written.
void MapOldToNew(const OldStyleExitInfo& old_record, NewStyleExitInfo& new_record);

}  // namespace dropswap
