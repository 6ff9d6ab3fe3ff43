// SPDX-License-Identifier: MIT
#include "support/field_list_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace dropswap::testing {

// Reads the tab-separated field list into rows of one layout and takes a row's kind apart into its
// name and numbers. The kind stays as text in ListedField until KindNumbers or KindName splits it
// at the colons.
std::vector<ListedField> ReadListedFields(const std::string& layout) {
  std::ifstream in(EXITINFO_FIELDS_TSV);
  // The test carries on after this failure: no line is read, and the empty result fails the check
  // at the end too.
  EXPECT_TRUE(in) << "cannot open " << EXITINFO_FIELDS_TSV;
  std::vector<ListedField> fields;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream columns(line);
    ListedField field;
    std::string offset;
    std::string size;
    std::getline(columns, field.layout, '\t');
    std::getline(columns, offset, '\t');
    std::getline(columns, size, '\t');
    std::getline(columns, field.kind, '\t');
    std::getline(columns, field.name, '\t');
    // std::stoul throws on a column without a number, whichever layout the row belongs to.
    field.offset = std::stoul(offset);
    field.size = std::stoul(size);
    if (field.layout == layout) fields.push_back(field);
  }
  EXPECT_FALSE(fields.empty()) << "no " << layout << " rows in " << EXITINFO_FIELDS_TSV;
  return fields;
}

std::vector<std::size_t> KindNumbers(const ListedField& field) {
  std::vector<std::size_t> numbers;
  std::istringstream parts(field.kind);
  std::string part;
  // Drops the name before the first colon, so "u8" gives an empty list.
  std::getline(parts, part, ':');
  while (std::getline(parts, part, ':')) numbers.push_back(std::stoul(part));
  return numbers;
}

std::string KindName(const ListedField& field) {
  // Without a colon, find gives npos and the whole kind is returned.
  return field.kind.substr(0, field.kind.find(':'));
}

}  // namespace dropswap::testing
