// SPDX-License-Identifier: MIT
// data/exitinfo-fields.tsv read as it stands: the tests' own view of the field names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dropswap::testing {

struct ListedField {
  std::string layout;  // "new" or "old"
  std::size_t offset = 0;
  std::size_t size = 0;
  std::string kind;  // "u8", "text:35", "textx:8:50", ...
  std::string name;
};

/// The rows of one layout, in the file's order; fails the test when the file cannot be read.
std::vector<ListedField> ReadListedFields(const std::string& layout);

/// The numbers after the kind's name: text:35 gives {35}, textx:8:50 gives {8, 50}.
std::vector<std::size_t> KindNumbers(const ListedField& field);

/// The kind's name: "text" for text:35.
std::string KindName(const ListedField& field);

}  // namespace dropswap::testing
