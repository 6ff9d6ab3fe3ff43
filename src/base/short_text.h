// SPDX-License-Identifier: MIT
// Length-prefixed texts of fixed capacity: byte 0 is the length, the characters follow with
// no terminator. Bytes behind the text belong to the field and are never cleared.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace dropswap {

inline constexpr std::size_t kShortTextCapacity = 255;

/// A text of capacity 255: the form of every text that is not a record field.
using ShortText = std::array<std::uint8_t, kShortTextCapacity + 1>;

/// The bytes of a text: a field of capacity N is a span of N + 1 bytes, length byte first.
using ByteSpan = std::span<std::uint8_t>;
using ConstByteSpan = std::span<const std::uint8_t>;

/// Copies min(source length, destination capacity) characters and sets the length; the
/// destination's bytes behind them stay. Characters beyond the source field are never read.
void AssignShortText(ByteSpan destination, ConstByteSpan source);

/// Up to `count` characters from the 1-based position `start`.
ShortText ShortTextSlice(ConstByteSpan source, std::int16_t start, std::int16_t count);

/// Appends, clamped at 255 characters.
void AppendShortText(ShortText& destination, ConstByteSpan source);

/// A text of the given characters, cut to 255.
ShortText MakeShortText(std::string_view characters);

/// The characters of a text, as far as its length (clamped to its capacity) says.
std::string_view ShortTextView(ConstByteSpan text);

}  // namespace dropswap
