// SPDX-License-Identifier: MIT
// What `exitinfo show` and `exitinfo diff` print, made from records' bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exitinfo/field_values.h"
#include "exitinfo/layout.h"

namespace dropswap::exitinfo {

enum class Style { kPlain, kColour };

/// Bytes past the record are read and counted up to this many, and one more to tell a file
/// that holds more.
inline constexpr std::uint64_t kTrailingBytesCounted = std::uint64_t{1} << 20;

/// "1 trailing byte", "7 trailing bytes", or past kTrailingBytesCounted "more than 1 MiB of
/// trailing bytes".
std::string TrailingBytesText(std::uint64_t count);

/// A heading naming the file (safely shown), its layout and any trailing bytes, then one line
/// per field: offset, name, value. Spare fields that hold only zero bytes are left out.
std::string ShowListing(std::string_view file_name, std::uint64_t file_size, Layout layout,
                        RecordBytes record, Style style);

/// One JSON object, a key per field of the layout.
std::string JsonListing(Layout layout, RecordBytes record);

/// What becomes of a door's change to an old-layout field when mode N runs.
enum class Fate { kSameLayout, kCarriedBack, kDropped };

/// Whether mode N writes the old-layout field back into RA's record, by the conversion's rows.
Fate FateOf(const RecordField& old_field);

struct FieldDifference {
  const RecordField* field;
  std::string value_a;
  std::string value_b;
  Fate fate;
};

/// The fields whose values differ. Across the layouts the new-layout record is first turned
/// into the old layout as mode O does, and the two old-layout records are compared.
std::vector<FieldDifference> DiffRecords(Layout layout_a, RecordBytes a, Layout layout_b,
                                         RecordBytes b);

/// One line per difference: offset, name, both values and, across the layouts, the fate.
std::string DiffListing(const std::vector<FieldDifference>& differences, Style style);

}  // namespace dropswap::exitinfo
