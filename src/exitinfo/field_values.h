// SPDX-License-Identifier: MIT
// A field's value read from a record's bytes: shown to a person, written as JSON, compared.
#pragma once

#include <cstdint>
#include <span>
#include <string>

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

/// A JSON string of code page 437 characters: the quote, the backslash and bytes below 0x20
/// escaped, the rest as UTF-8.
void AppendJsonString(std::string& out, std::span<const std::uint8_t> characters);

/// Whether the field holds the same value in both records: texts up to their length (within
/// the capacity), every other field byte for byte.
bool SameValue(RecordBytes a, RecordBytes b, const RecordField& field);

bool AllZero(RecordBytes record, const RecordField& field);

}  // namespace dropswap::exitinfo
