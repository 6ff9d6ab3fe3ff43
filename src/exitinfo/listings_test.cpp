// SPDX-License-Identifier: MIT
#include "exitinfo/listings.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/alphabet.h"

namespace dropswap::exitinfo {
namespace {

TEST(DiffRecordsTest, AcrossTheLayoutsLeavesDropswapsProgramStateAlone) {
  const ShortText alphabet = TextAlphabet;
  TextAlphabet = ShortText{};
  const std::vector<std::uint8_t> ra(RecordSize(Layout::kNew), 0);
  const std::vector<std::uint8_t> door(RecordSize(Layout::kOld), 0);
  const std::vector<FieldDifference> differences =
      DiffRecords(Layout::kNew, ra, Layout::kOld, door);
  EXPECT_EQ(TextAlphabet, ShortText{});
  TextAlphabet = alphabet;
  // The door's empty passwords against the name mode O gives both.
  ASSERT_EQ(differences.size(), 2u);
  EXPECT_EQ(differences[0].value_a, "\"DROPSWAP\"");
  EXPECT_EQ(differences[0].value_b, "\"\"");
}

}  // namespace
}  // namespace dropswap::exitinfo
