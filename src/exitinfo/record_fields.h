// SPDX-License-Identifier: MIT
// The fields of both drop-file layouts under RA's own names. The lists themselves are
// generated at build time from data/exitinfo-fields.tsv into exitinfo/field_list.h.
#pragma once

#include <cstdint>

namespace dropswap::exitinfo {

enum class FieldKind : std::uint8_t {
  kU8,
  kU16,
  kS16,  // minutes that can go negative
  kU32,
  kText,      // a length byte and `capacity` characters
  kBytes,     // `count` bytes
  kWords,     // `count` 16-bit words
  kTexts,     // `count` texts of `capacity` characters
  kFlags4,    // the 32 access flags A1 to D8, 8 to a byte, bit 0 first
  kAreaBits,  // `count` bytes, bit n (bit 0 of the first byte first) set for message area n + 1
};

/// One field of a layout, as the list names it. Integers are little-endian.
struct RecordField {
  const char* name;
  std::uint16_t offset;
  std::uint16_t size;
  FieldKind kind;
  std::uint16_t count;     // elements of an array; 1 for any other field
  std::uint16_t capacity;  // characters of each text; 0 for a field that holds no text
};

}  // namespace dropswap::exitinfo
