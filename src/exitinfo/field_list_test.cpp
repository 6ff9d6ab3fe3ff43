// SPDX-License-Identifier: MIT
// The generated field list against the file it is made from, and against the conversion's
// rows: the names must describe the same bytes the mappings move.
#include "exitinfo/field_list.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "dropfile/exit_info.h"
#include "support/field_list_file.h"

namespace dropswap::exitinfo {
namespace {

using testing::ListedField;
using testing::ReadListedFields;

std::string KindOf(const RecordField& field) {
  const std::string n = std::to_string(field.count);
  const std::string capacity = std::to_string(field.capacity);
  switch (field.kind) {
    case FieldKind::kU8:
      return "u8";
    case FieldKind::kU16:
      return "u16";
    case FieldKind::kS16:
      return "s16";
    case FieldKind::kU32:
      return "u32";
    case FieldKind::kText:
      return "text:" + capacity;
    case FieldKind::kBytes:
      return "bytes:" + n;
    case FieldKind::kWords:
      return "u16x:" + n;
    case FieldKind::kTexts:
      return "textx:" + capacity + ":" + n;
    case FieldKind::kFlags4:
      return "flags4";
    case FieldKind::kAreaBits:
      return "areas:" + n;
  }
  return "?";
}

struct LayoutCase {
  const char* layout;
  std::span<const RecordField> generated;
  std::size_t record_size;
};

const LayoutCase kLayouts[] = {{"new", kNewLayoutFields, 2363}, {"old", kOldLayoutFields, 1493}};

TEST(FieldListTest, GeneratedListIsTheFileRowForRow) {
  for (const LayoutCase& layout : kLayouts) {
    const std::vector<ListedField> listed = ReadListedFields(layout.layout);
    ASSERT_EQ(layout.generated.size(), listed.size()) << layout.layout;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const RecordField& field = layout.generated[i];
      EXPECT_EQ(field.name, listed[i].name) << layout.layout << " row " << i;
      EXPECT_EQ(field.offset, listed[i].offset) << listed[i].name;
      EXPECT_EQ(field.size, listed[i].size) << listed[i].name;
      EXPECT_EQ(KindOf(field), listed[i].kind) << listed[i].name;
    }
  }
}

TEST(FieldListTest, EachListTilesItsRecord) {
  for (const LayoutCase& layout : kLayouts) {
    std::size_t next = 0;
    for (const ListedField& field : ReadListedFields(layout.layout)) {
      EXPECT_EQ(field.offset, next) << layout.layout << " " << field.name;
      next = field.offset + field.size;
    }
    EXPECT_EQ(next, layout.record_size) << layout.layout;
  }
}

struct Range {
  std::size_t offset;
  std::size_t size;
};

// The names of the fields that [offset, offset + size) meets, or why the range fits none:
// it must begin and end on field edges, or lie inside one field.
std::vector<std::string> FieldsMet(const std::vector<ListedField>& fields, Range range,
                                   std::string* misfit) {
  std::vector<std::string> met;
  const std::size_t end = range.offset + range.size;
  bool starts_on_edge = false;
  bool ends_on_edge = false;
  bool inside_one = false;
  for (const ListedField& field : fields) {
    if (field.offset >= end || field.offset + field.size <= range.offset) continue;
    met.push_back(field.name);
    starts_on_edge |= field.offset == range.offset;
    ends_on_edge |= field.offset + field.size == end;
    inside_one |= field.offset <= range.offset && end <= field.offset + field.size;
  }
  if (!(starts_on_edge && ends_on_edge) && !inside_one) *misfit = "cuts a field";
  return met;
}

std::string Where(const MappingRow& row) {
  return "old " + std::to_string(row.old_offset) + " (new " + std::to_string(row.new_offset) + ")";
}

TEST(FieldListTest, EachConversionRowCoversWholeFieldsOrLiesInsideOne) {
  const std::vector<ListedField> old_fields = ReadListedFields("old");
  const std::vector<ListedField> new_fields = ReadListedFields("new");
  for (const MappingRow& row : MappingRows()) {
    std::string misfit;
    FieldsMet(old_fields, {row.old_offset, row.old_size}, &misfit);
    EXPECT_EQ(misfit, "") << Where(row) << " in the old layout";
    if (row.new_size == 0) continue;  // the passwords: no new field is read
    misfit.clear();
    FieldsMet(new_fields, {row.new_offset, row.new_size}, &misfit);
    EXPECT_EQ(misfit, "") << Where(row) << " in the new layout";
  }
}

// The rows are the conversion's, the names RA's: where they part, the pairing is spelt out.
TEST(FieldListTest, RowsThatMeetSeveralFieldsOrPartOfOne) {
  const std::vector<ListedField> new_fields = ReadListedFields("new");
  struct Case {
    std::size_t old_offset;
    std::vector<std::string> new_fields;
  };
  const Case cases[] = {
      {1393, {"StatusLine", "LastCostMenu", "MenuCostPerMin", "DoesAVT", "RIPmode", "ExtraSpace"}},
      {393, {"UserInfo.Group"}},          // its low byte only
      {1055, {"UserInfo.CombinedInfo"}},  // all 200 words, as 200 bits
      {396, {"UserInfo.FreeSpace"}},
      {1139, {"UserInfo.FreeSpace"}},
      {1099, {"UserInfo.MsgArea"}},
      {394, {"UserInfo.XIrecord"}},
  };
  for (const Case& c : cases) {
    const MappingRow* found = nullptr;
    for (const MappingRow& row : MappingRows()) {
      if (row.old_offset == c.old_offset) found = &row;
    }
    ASSERT_NE(found, nullptr) << c.old_offset;
    std::string misfit;
    EXPECT_EQ(FieldsMet(new_fields, {found->new_offset, found->new_size}, &misfit), c.new_fields)
        << Where(*found);
  }
}

// exitinfo labels a door's change by the rows under the field, so they must agree.
TEST(FieldListTest, RowsUnderOneOldFieldAgreeOnCopyBack) {
  for (const ListedField& field : ReadListedFields("old")) {
    std::vector<CopyBack> copy_backs;
    for (const MappingRow& row : MappingRows()) {
      if (row.old_offset < field.offset + field.size &&
          field.offset < row.old_offset + row.old_size)
        copy_backs.push_back(row.copy_back);
    }
    ASSERT_FALSE(copy_backs.empty()) << field.name;
    for (const CopyBack copy_back : copy_backs) EXPECT_EQ(copy_back, copy_backs[0]) << field.name;
  }
}

}  // namespace
}  // namespace dropswap::exitinfo
