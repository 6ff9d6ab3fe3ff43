// SPDX-License-Identifier: MIT
// A field's value read from a record's bytes: shown to a person, written as JSON, compared.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "exitinfo/record_fields.h"

namespace dropswap::exitinfo {

/// A record's bytes, at least as many as its layout's size.
using RecordBytes = std::span<const std::uint8_t>;

/// The value as one line of text: decimal numbers, quoted texts in UTF-8 with control bytes
/// as their PC glyphs, flag names, the numbers of the areas a bitmap holds, arrays
/// space-separated, bytes as lower-case hex.
std::string ShownValue(RecordBytes record, const RecordField& field);

/// The value as JSON: numbers, strings (the characters within the capacity), arrays; flags
/// as an array of names, an area bitmap as an array of area numbers.
void AppendJsonValue(std::string& out, RecordBytes record, const RecordField& field);

/// A JSON string of code page 437 characters by the standard table, in which 0x00 to 0x1F and
/// 0x7F are the control characters: those, the quote and the backslash escaped, the rest as
/// UTF-8.
void AppendJsonString(std::string& out, std::span<const std::uint8_t> characters);

/// Whether the field holds the same value in both records: texts up to their length (within
/// the capacity), every other field byte for byte.
bool SameValue(RecordBytes a, RecordBytes b, const RecordField& field);

bool AllZero(RecordBytes record, const RecordField& field);

/// A text a caller typed, such as a file name, safe to show on a terminal: UTF-8 as it is,
/// each byte of a control character or of what is not UTF-8 as \xNN.
std::string SafelyShown(std::string_view text);

}  // namespace dropswap::exitinfo
