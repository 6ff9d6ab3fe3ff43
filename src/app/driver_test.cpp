// SPDX-License-Identifier: MIT
#include "app/driver.h"

#include <gtest/gtest.h>

#include "app/program_state.h"
#include "base/alphabet.h"

namespace dropswap {
namespace {

TEST(ProgramNameTest, ComposedOnItsOwnLeavesTheProgramStateAlone) {
  const ShortText alphabet = TextAlphabet;
  const ShortText name = ProgramNameText;
  TextAlphabet = ShortText{};
  ProgramNameText = ShortText{};
  const ShortText composed = ComposeProgramNameOnItsOwn();
  EXPECT_EQ(ShortTextView(composed), "DROPSWAP");
  EXPECT_EQ(TextAlphabet, ShortText{});
  EXPECT_EQ(ProgramNameText, ShortText{});
  LoadTextAlphabet();
  EXPECT_EQ(composed, ComposeProgramName()) << "the banner's name, byte for byte";
  TextAlphabet = alphabet;
  ProgramNameText = name;
}

}  // namespace
}  // namespace dropswap
