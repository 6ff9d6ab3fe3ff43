// SPDX-License-Identifier: MIT
// Turns data/exitinfo-fields.tsv into exitinfo/field_list.h, the program's own list of the
// drop file's fields. The list is checked on the way: a faulty row stops the build.
//   field_list_generator INPUT.tsv OUTPUT.h
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One checked row of the table. ParseKind fills kind, count and capacity; scalar kinds keep the
// defaults of count 1 and capacity 0.
struct Field {
  std::string layout;
  unsigned long offset = 0;
  unsigned long size = 0;
  std::string kind;  // the enumerator
  unsigned long count = 1;
  unsigned long capacity = 0;
  std::string name;
};

// Keeps empty parts and returns at least one, so callers may read parts[0] unchecked. "a::b" split
// at ':' gives "a", "" and "b"; an empty text gives one empty string.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = text.find(separator, start);
    // For the last part end is npos, and the huge count that results is cut by substr to the rest
    // of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

bool ParseNumber(const std::string& text, unsigned long* value) {
  // Five digits limit the value to 99999, so the sum below cannot overflow even a 32-bit unsigned
  // long. Signs and spaces are refused as non-digits.
  if (text.empty() || text.size() > 5) return false;
  *value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + static_cast<unsigned long>(c - '0');
  }
  return true;
}

// The kind column, and whether the size column agrees with it.
bool ParseKind(const std::string& kind, Field* field) {
  const std::vector<std::string> parts = Split(kind, ':');
  const std::string& base = parts[0];
  unsigned long n = 0;
  unsigned long m = 0;
  if (parts.size() == 1) {
    struct Scalar {
      const char* kind;
      const char* enumerator;
      unsigned long size;
    };
    static const Scalar kScalars[] = {{"u8", "kU8", 1},
                                      {"u16", "kU16", 2},
                                      {"s16", "kS16", 2},
                                      {"u32", "kU32", 4},
                                      {"flags4", "kFlags4", 4}};
    // Without a parameter the base must be one of these names, and the size column must match its
    // width exactly.
    for (const Scalar& scalar : kScalars) {
      if (base != scalar.kind) continue;
      field->kind = scalar.enumerator;
      return field->size == scalar.size;
    }
    return false;
  }
  // At least two parts exist from here on. A zero parameter would describe a field that holds
  // nothing.
  if (!ParseNumber(parts[1], &n) || n == 0) return false;
  // A text takes a length byte plus its capacity: "text:35" needs size 36. One length byte cannot
  // count beyond 255.
  if (parts.size() == 2 && base == "text") {
    field->kind = "kText";
    field->capacity = n;
    return n <= 255 && field->size == n + 1;
  }
  if (parts.size() == 2 && base == "bytes") {
    field->kind = "kBytes";
    field->count = n;
    return field->size == n;
  }
  if (parts.size() == 2 && base == "areas") {
    field->kind = "kAreaBits";
    field->count = n;
    return field->size == n;
  }
  if (parts.size() == 2 && base == "u16x") {
    field->kind = "kWords";
    field->count = n;
    return field->size == 2 * n;
  }
  // The first number is the capacity of each text, the second how many there are: "textx:20:3"
  // needs (20 + 1) * 3 = 63 bytes.
  if (parts.size() == 3 && base == "textx" && ParseNumber(parts[2], &m) && m > 0) {
    field->kind = "kTexts";
    field->capacity = n;
    field->count = m;
    // The capacity limit is tested first, so the product is at most 256 * 99999 and fits 32 bits.
    return n <= 255 && field->size == (n + 1) * m;
  }
  return false;
}

// WriteLayout puts names into a C++ string literal without escaping, so a quote or backslash must
// not get through.
bool PlainName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_' && c != '.') return false;
  }
  return true;
}

// Emits the rows of one layout in table order. That is also offset order, because main has refused
// gaps and overlaps by then.
void WriteLayout(std::ostringstream& out, const char* array, const std::vector<Field>& fields,
                 const std::string& layout) {
  out << "inline constexpr RecordField " << array << "[] = {\n";
  for (const Field& field : fields) {
    if (field.layout != layout) continue;
    out << "    {\"" << field.name << "\", " << field.offset << ", " << field.size
        << ", FieldKind::" << field.kind << ", " << field.count << ", " << field.capacity << "},\n";
  }
  out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: field_list_generator INPUT.tsv OUTPUT.h\n");
    return 2;
  }
  const std::string input = argv[1];
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open\n", input.c_str());
    return 1;
  }
  std::vector<Field> fields;
  // The offset at which each layout's next field must start. After the last row these are the
  // total sizes, written out as the listed-size constants.
  unsigned long next_new = 0;
  unsigned long next_old = 0;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The file is opened in binary mode, so a CRLF line ending leaves a '\r' that would spoil the
    // header comparison and the last column.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Returns the exit status, so a faulty row can be reported and main left in one statement. The
    // captured number makes the message point at the current line.
    const auto fail = [&](const char* why) {
      std::fprintf(stderr, "%s:%d: %s\n", input.c_str(), number, why);
      return 1;
    };
    const std::vector<std::string> columns = Split(line, '\t');
    if (number == 1) {
      if (line != "layout\toffset\tsize\tkind\tname\tnote") return fail("unexpected header");
      continue;
    }
    if (columns.size() != 6) return fail("a row has six columns");
    Field field;
    field.layout = columns[0];
    field.name = columns[4];
    // Each layout has its own running offset, so rows of the two may be mixed as long as each
    // layout's own rows stay in order.
    unsigned long* next = nullptr;
    if (field.layout == "new") next = &next_new;
    if (field.layout == "old") next = &next_old;
    if (next == nullptr) return fail("the layout is new or old");
    if (!ParseNumber(columns[1], &field.offset) || !ParseNumber(columns[2], &field.size))
      return fail("offset and size are decimal numbers");
    // A layout's first field must be at 0. If a field at 0 has size 2, the next row of that layout
    // must say 2: 3 would be a gap, 1 an overlap.
    if (field.offset != *next) return fail("a gap or an overlap before this field");
    // The size column has to be parsed before this call, since ParseKind compares it with the size
    // the kind implies.
    if (!ParseKind(columns[3], &field)) return fail("unknown kind, or a size that does not fit it");
    if (!PlainName(field.name)) return fail("a name is letters, digits, '_' and '.'");
    // The same name may appear once in each layout; only a repeat within one layout is refused.
    for (const Field& earlier : fields) {
      if (earlier.layout == field.layout && earlier.name == field.name)
        return fail("a name used twice in one layout");
    }
    *next += field.size;
    fields.push_back(field);
  }
  // The loop ends on a read error as well as at the end of the file, and bad() tells them apart. A
  // count of zero means there was not even a header.
  if (in.bad() || number == 0) {
    std::fprintf(stderr, "%s: cannot read\n", input.c_str());
    return 1;
  }

  // The header is built in memory, and the output is opened only after every row has passed, so a
  // faulty table leaves an existing output file unchanged.
  std::ostringstream out;
  out << "// Generated from data/exitinfo-fields.tsv by tools/field_list_generator.cpp.\n"
         "#pragma once\n\n#include \"exitinfo/record_fields.h\"\n\nnamespace dropswap::exitinfo "
         "{\n\n"
         "/// RA 2.00's record, in offset order.\n";
  WriteLayout(out, "kNewLayoutFields", fields, "new");
  out << "inline constexpr unsigned kNewLayoutListedSize = " << next_new << ";\n\n"
      << "/// RA 1.10/1.11's record, in offset order.\n";
  WriteLayout(out, "kOldLayoutFields", fields, "old");
  out << "inline constexpr unsigned kOldLayoutListedSize = " << next_old << ";\n\n"
      << "}  // namespace dropswap::exitinfo\n";

  const std::string output = argv[2];
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  // Tested after close so that a failed open, write or final flush all end in status 1.
  if (!file) {
    std::fprintf(stderr, "%s: cannot write\n", output.c_str());
    return 1;
  }
  return 0;
}
