// SPDX-License-Identifier: MIT
// Which layout a drop file holds, and its fields by name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "exitinfo/record_fields.h"

namespace dropswap::exitinfo {

enum class Layout { kNew, kOld };

/// The layout a file of `size` bytes holds, as door kits tell it: 2363 bytes or more is
/// RA 2.00, 1493 or more RA 1.10/1.11; bytes past the record are trailing. Shorter: none.
std::optional<Layout> LayoutOfSize(std::uint64_t size);

std::size_t RecordSize(Layout layout);

/// "RA 2.00" or "RA 1.10/1.11".
std::string_view LayoutName(Layout layout);

std::span<const RecordField> FieldsOf(Layout layout);

/// The longest field name of the layout, for lining up a column.
std::size_t LongestName(Layout layout);

/// A spare field, named ExtraSpace or FreeSpace: shown only where it holds something.
bool IsSpare(const RecordField& field);

}  // namespace dropswap::exitinfo
