// The demo's helper: writes the sample RA 2.00 drop file, plays a door on the old layout, and
// shows a sysop the well-known fields of a drop file and the bytes in which two files differ.
// Exit status as cmp has it: 0 done (compare: identical), 1 compare: they differ, 2 trouble.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sample_record.h"

namespace {

using dropswap::sample::GetWord;
using dropswap::sample::PutWord;

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kNewSize = 2363;
constexpr std::size_t kOldSize = 1493;
constexpr std::uint16_t kMinutesSpentByDoor = 15;

enum class Layout { kNew, kOld };

enum class FieldKind { kText, kWord, kAttribute };

struct Field {
  const char* label;
  FieldKind kind;
  std::size_t offset;
  std::size_t size;  // bytes, the length byte of a text included
};

// The fields a sysop recognises, at their offsets in each layout.
const std::vector<Field>& FieldsOf(Layout layout) {
  namespace s = dropswap::sample;
  static const std::vector<Field> new_fields = {
      {"caller's name", FieldKind::kText, s::kCallerNameOffset, 36},
      {"location", FieldKind::kText, s::kLocationOffset, 26},
      {"security level", FieldKind::kWord, s::kNewSecurityOffset, 2},
      {"time left (minutes)", FieldKind::kWord, s::kNewTimeLeftOffset, 2},
      {"baud rate", FieldKind::kWord, s::kBaudRateOffset, 2},
      {"attributes", FieldKind::kAttribute, s::kNewAttributeOffset, 1},
  };
  static const std::vector<Field> old_fields = {
      {"caller's name", FieldKind::kText, s::kCallerNameOffset, 36},
      {"location", FieldKind::kText, s::kLocationOffset, 26},
      {"security level", FieldKind::kWord, s::kOldSecurityOffset, 2},
      {"time left (minutes)", FieldKind::kWord, s::kOldTimeLeftOffset, 2},
      {"baud rate", FieldKind::kWord, s::kBaudRateOffset, 2},
      {"attributes", FieldKind::kAttribute, s::kOldAttributeOffset, 1},
      {"password", FieldKind::kText, 303, 16},
  };
  return layout == Layout::kNew ? new_fields : old_fields;
}

const char* LayoutName(Layout layout) {
  return layout == Layout::kNew ? "new layout (RA 2.00)" : "old layout (RA 1.10/1.11)";
}

std::optional<Layout> LayoutOfSize(std::size_t size) {
  if (size == kNewSize) return Layout::kNew;
  if (size == kOldSize) return Layout::kOld;
  return std::nullopt;
}

std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "demo_tool: cannot open %s\n", path.c_str());
    return std::nullopt;
  }
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "demo_tool: cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  return bytes;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "demo_tool: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// A length byte beyond the field's capacity is shown cut to the capacity, as a reader would.
std::string TextField(const Bytes& bytes, const Field& field) {
  const std::size_t capacity = field.size - 1;
  std::size_t length = bytes[field.offset];
  if (length > capacity) length = capacity;
  std::string text = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = bytes[field.offset + 1 + i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text + "\"";
}

std::string FieldValue(const Bytes& bytes, const Field& field) {
  switch (field.kind) {
    case FieldKind::kText:
      return TextField(bytes, field);
    case FieldKind::kWord:
      return std::to_string(GetWord(bytes, field.offset));
    case FieldKind::kAttribute: {
      char value[40];
      const std::uint8_t a = bytes[field.offset];
      std::snprintf(value, sizeof value, "0x%02X (ANSI %s)", a, (a & 0x08) != 0 ? "on" : "off");
      return value;
    }
  }
  return {};
}

int WriteSample(const std::string& path) {
  const Bytes record = dropswap::sample::SampleNewRecord();
  if (!WriteFile(path, record)) return 2;
  std::printf("Wrote %s: a sample RA 2.00 drop file of %zu bytes.\n", path.c_str(), record.size());
  return 0;
}

int PlayDoor(const std::string& path) {
  std::optional<Bytes> bytes = ReadFile(path);
  if (!bytes) return 2;
  if (bytes->size() != kOldSize) {
    std::fprintf(stderr, "demo_tool: %s is %zu bytes; the door reads the old layout (%zu bytes)\n",
                 path.c_str(), bytes->size(), kOldSize);
    return 2;
  }
  const std::size_t offset = dropswap::sample::kOldTimeLeftOffset;
  const std::uint16_t before = GetWord(*bytes, offset);
  const std::uint16_t after =
      before > kMinutesSpentByDoor ? static_cast<std::uint16_t>(before - kMinutesSpentByDoor) : 0;
  PutWord(*bytes, offset, after);
  if (!WriteFile(path, *bytes)) return 2;
  std::printf(
      "The door changed one field: the caller spent %u minutes, time left %u -> %u minutes "
      "(old offset %zu).\n",
      kMinutesSpentByDoor, before, after, offset);
  return 0;
}

int Show(const std::string& path) {
  std::optional<Bytes> bytes = ReadFile(path);
  if (!bytes) return 2;
  const std::optional<Layout> layout = LayoutOfSize(bytes->size());
  if (!layout) {
    std::fprintf(stderr, "demo_tool: %s is %zu bytes, neither layout (%zu or %zu bytes)\n",
                 path.c_str(), bytes->size(), kNewSize, kOldSize);
    return 2;
  }
  std::printf("%s: %zu bytes, %s\n", path.c_str(), bytes->size(), LayoutName(*layout));
  for (const Field& field : FieldsOf(*layout)) {
    std::printf("  %-20s %-28s (offset %zu)\n", field.label, FieldValue(*bytes, field).c_str(),
                field.offset);
  }
  return 0;
}

std::string Hex(const Bytes& bytes, std::size_t first, std::size_t end) {
  constexpr std::size_t kShown = 16;
  std::string hex;
  for (std::size_t i = first; i < end && i < first + kShown; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
    if (!hex.empty()) hex += ' ';
    hex += byte;
  }
  if (end - first > kShown) hex += " ...";
  return hex;
}

// The field holding `offset`, if any.
const Field* FieldAt(Layout layout, std::size_t offset) {
  for (const Field& field : FieldsOf(layout)) {
    if (offset >= field.offset && offset < field.offset + field.size) return &field;
  }
  return nullptr;
}

int Compare(const std::string& path_a, const std::string& path_b) {
  std::optional<Bytes> a = ReadFile(path_a);
  std::optional<Bytes> b = ReadFile(path_b);
  if (!a || !b) return 2;
  if (a->size() != b->size()) {
    std::printf("%s is %zu bytes, %s is %zu bytes: different sizes, not compared.\n",
                path_a.c_str(), a->size(), path_b.c_str(), b->size());
    return 1;
  }
  const std::optional<Layout> layout = LayoutOfSize(a->size());
  std::size_t differing = 0;
  std::size_t i = 0;
  while (i < a->size()) {
    if ((*a)[i] == (*b)[i]) {
      ++i;
      continue;
    }
    // Runs are split at the edges of known fields, so that each run gets one label.
    const Field* field = layout ? FieldAt(*layout, i) : nullptr;
    std::size_t end = i;
    while (end < a->size() && (*a)[end] != (*b)[end] &&
           (layout ? FieldAt(*layout, end) : nullptr) == field) {
      ++end;
    }
    differing += end - i;
    const std::string label = field ? "  " + std::string(field->label) + ": " +
                                          FieldValue(*a, *field) + " -> " + FieldValue(*b, *field)
                                    : std::string();
    const std::string where =
        end - i == 1 ? std::to_string(i) : std::to_string(i) + ".." + std::to_string(end - 1);
    std::printf("  offset %s  %s -> %s%s\n", where.c_str(), Hex(*a, i, end).c_str(),
                Hex(*b, i, end).c_str(), label.c_str());
    i = end;
  }
  if (differing == 0) {
    std::printf("Verdict: identical (%zu bytes).\n", a->size());
    return 0;
  }
  std::printf("Verdict: %zu %s (of %zu).\n", differing,
              differing == 1 ? "byte differs" : "bytes differ", a->size());
  return 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: dropswap_demo_tool write-sample FILE\n"
               "       dropswap_demo_tool play-door FILE\n"
               "       dropswap_demo_tool show FILE\n"
               "       dropswap_demo_tool compare FILE_A FILE_B\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "write-sample") return WriteSample(args[1]);
  if (args.size() == 2 && args[0] == "play-door") return PlayDoor(args[1]);
  if (args.size() == 2 && args[0] == "show") return Show(args[1]);
  if (args.size() == 3 && args[0] == "compare") return Compare(args[1], args[2]);
  return Usage();
}
