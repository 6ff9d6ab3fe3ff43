// SPDX-License-Identifier: MIT
#include "base/alphabet.h"

namespace dropswap {

// Static storage, zero before the first step.
ShortText TextAlphabet;

namespace {

constexpr std::size_t kAlphabetInUse = 44;

constexpr std::uint8_t kProgramNamePositions[] = {3, 10, 8, 9, 11, 13, 1, 9};

// The two steps of loading TextAlphabet, into any alphabet: 48 characters, then 44 in use.
void LoadAlphabet(ShortText& alphabet) {
  alphabet = MakeShortText({kFullAlphabet, kAlphabetLength});
  const ShortText in_use = MakeShortText({kFullAlphabet, kAlphabetInUse});
  AssignShortText(alphabet, in_use);
}

ShortText ComposeFrom(const ShortText& alphabet, std::span<const std::uint8_t> positions) {
  ShortText text{};
  for (const std::uint8_t position : positions) {
    text[++text[0]] = alphabet[position];
  }
  return text;
}

}  // namespace

void LoadTextAlphabet() { LoadAlphabet(TextAlphabet); }

ShortText ComposeText(std::span<const std::uint8_t> positions) {
  return ComposeFrom(TextAlphabet, positions);
}

ShortText ComposeProgramName() { return ComposeText(kProgramNamePositions); }

ShortText ComposeProgramNameOnItsOwn() {
  ShortText alphabet{};
  LoadAlphabet(alphabet);
  return ComposeFrom(alphabet, kProgramNamePositions);
}

}  // namespace dropswap
