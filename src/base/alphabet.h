// SPDX-License-Identifier: MIT
// The program's alphabet, from which every text it shows of its own is composed by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/short_text.h"

namespace dropswap {

// The last four characters are reachable only through storage once the second load has set
// the length to 44.
inline constexpr char kFullAlphabet[] = "ABDEFINOPRSTWX05. adehilnoprstuwCGHJKLMQUVYZkgvy";
inline constexpr std::size_t kAlphabetLength = 48;
static_assert(sizeof kFullAlphabet - 1 == kAlphabetLength);

/// The alphabet's position of `character`, 0 when it has none.
constexpr std::uint8_t AlphabetPosition(char character) {
  for (std::size_t i = 0; i < kAlphabetLength; ++i) {
    if (kFullAlphabet[i] == character) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
}

/// The alphabet the program's texts are composed from: zero until LoadTextAlphabet.
extern ShortText TextAlphabet;

/// Loads TextAlphabet in its two steps: 48 characters, then the first 44 of them.
void LoadTextAlphabet();

/// The characters that TextAlphabet stores at the given 1-based positions (1 to 48),
/// read from storage whatever its current length says.
ShortText ComposeText(std::span<const std::uint8_t> positions);

/// The program's name as the banner shows it and the password fields receive; needs the
/// loaded TextAlphabet.
ShortText ComposeProgramName();

/// The same name for another program, composed from an alphabet of its own: it neither reads
/// nor writes TextAlphabet.
ShortText ComposeProgramNameOnItsOwn();

}  // namespace dropswap
