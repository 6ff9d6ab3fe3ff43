// SPDX-License-Identifier: MIT
// The built exitinfo program on drop files made here from the field list as the file spells
// it, and around a real dropswap O run with a door's changes.
#include <gtest/gtest.h>
#include <iconv.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/field_list_file.h"
#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace dropswap::testing {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// The two record sizes also draw the lines between layouts: 2363 bytes or more read as the new
// layout, 1493 to 2362 as the old one with a tail, fewer as too short. A file of 2362 bytes is
// thus an old record with 869 bytes behind it.
constexpr std::size_t kNewSize = 2363;
constexpr std::size_t kOldSize = 1493;

// Runs the built program with `directory` handed over as the run's directory, so the tests can
// pass bare file names and find them bare in its messages. A timeout is a non-fatal failure,
// because a function that returns a value can't use ASSERT; the caller still gets the result.
RunResult RunExitinfo(const std::string& directory, const std::vector<std::string>& arguments) {
  RunOptions options;
  options.program = EXITINFO_BINARY;
  options.directory = directory;
  options.arguments = arguments;
  RunResult result = RunProgram(options);
  EXPECT_FALSE(result.timed_out);
  return result;
}

// Splits at line ends. A final line end adds no empty line, and empty text gives an empty vector,
// which is why callers that can't be sure of output use at(0), which throws, rather than [0].
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Stores the low `size` bytes of `value`, lowest first: 65371 (0xFF5B) in two bytes becomes 5B FF.
// `size` must be at most 4, as a larger one would shift a 32-bit value by its full width, and the
// field must lie within the record.
void PutUnsigned(Bytes& record, std::size_t offset, std::size_t size, std::uint32_t value) {
  for (std::size_t i = 0; i < size; ++i)
    record[offset + i] = static_cast<std::uint8_t>(value >> 8 * i);
}

// Copies the bytes as they are, with no length byte and NULs included, so the caller spells out a
// text's length byte itself. The string's size decides how much is replaced; the rest of the field
// keeps what it held.
void Overwrite(Bytes& record, std::size_t offset, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    record[offset + i] = static_cast<std::uint8_t>(bytes[i]);
}

// Writes a length byte and then the characters, leaving the rest of the field untouched, so the
// filler behind a short text stays there. Capacity isn't checked: a text longer than its field
// would run into the next one.
void PutText(Bytes& record, std::size_t offset, const std::string& text) {
  record[offset] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
}

// A record with a value of its own in every field, and what JSON should say of each: field i
// holds numbers made from i, a text "F<i>" with 'x' behind it, flags from i's bits.
struct Fixture {
  Bytes record;
  // Keyed by field name and so sorted by it; the order of the fields is checked against the
  // listing instead.
  std::map<std::string, json> expected;
};

// Walks the field list and fills the record and the expected JSON side by side, so a field's value
// follows from its row number i. A row put into the list shifts the values of all rows behind it.
// A `layout` other than "new" gets the old size.
Fixture DistinctRecord(const std::string& layout) {
  const std::vector<ListedField> fields = ReadListedFields(layout);
  Fixture fixture;
  // The filler is 'x' and not zero, so a reader that runs past a text's length or takes a wrong
  // offset shows up in the value.
  fixture.record.assign(layout == "new" ? kNewSize : kOldSize, 'x');
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ListedField& field = fields[i];
    const std::string kind = KindName(field);
    const std::vector<std::size_t> n = KindNumbers(field);
    const auto number = static_cast<std::uint32_t>(i);
    // Stays null until one of the branches below sets it; the reference holds because std::map
    // doesn't move its entries.
    json& value = fixture.expected[field.name];
    // One more than the row, so that row 0 doesn't hold zero. The byte has room for rows up to
    // 254.
    if (kind == "u8") {
      PutUnsigned(fixture.record, field.offset, 1, number + 1);
      value = number + 1;
    } else if (kind == "u16") {
      PutUnsigned(fixture.record, field.offset, 2, 1000 + number);
      value = 1000 + number;
    } else if (kind == "s16") {
      // Two's complement in 16 bits: row 65 stores 65536 - 100 - 65 = 65371, which read as signed
      // is -165. A reader that takes the field as unsigned fails.
      PutUnsigned(fixture.record, field.offset, 2, 0x10000 - 100 - number);
      value = -100 - static_cast<int>(number);
    } else if (kind == "u32") {
      // Past 65535 in every row, so the upper two bytes matter: row 23 gives 123000, whose low 16
      // bits alone would read 57464.
      PutUnsigned(fixture.record, field.offset, 4, 100000 + 1000 * number);
      value = 100000 + 1000 * number;
    } else if (kind == "text") {
      // Cut to the field's capacity, n[0]: in a field of two characters row 12's "F12" becomes
      // "F1", and that is what's expected too.
      const std::string text = ("F" + std::to_string(i)).substr(0, n[0]);
      PutText(fixture.record, field.offset, text);
      value = text;
    } else if (kind == "bytes") {
      std::string hex;
      for (std::size_t k = 0; k < n[0]; ++k) {
        // Steps of 3 from the row number, wrapping at 256, make swapped or shifted bytes visible:
        // row 33 with three bytes gives 21 24 27, expected as "212427".
        const auto byte = static_cast<std::uint8_t>(i + 3 * k);
        fixture.record[field.offset + k] = byte;
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += {kDigits[byte >> 4], kDigits[byte & 15]};
      }
      value = hex;
    } else if (kind == "u16x") {
      value = json::array();
      for (std::size_t k = 0; k < n[0]; ++k) {
        // Row 6 with seven words holds 600 to 606, so both the row and the place within the array
        // can be read off a wrong value.
        const auto word = static_cast<std::uint32_t>(100 * i + k);
        PutUnsigned(fixture.record, field.offset + 2 * k, 2, word);
        value.push_back(word);
      }
    } else if (kind == "textx") {
      value = json::array();
      // n[0] is the capacity of one text and n[1] the number of texts. They lie n[0] + 1 bytes
      // apart, as each has its own length byte: with capacity 8, text 3 starts 27 bytes in.
      for (std::size_t k = 0; k < n[1]; ++k) {
        const std::string text = "M" + std::to_string(k);
        PutText(fixture.record, field.offset + k * (n[0] + 1), text);
        value.push_back(text);
      }
    } else if (kind == "flags4") {
      // A1, A(1 + i % 8), B8, D3.
      Overwrite(fixture.record, field.offset,
                {static_cast<char>(1 | 1 << i % 8), '\x80', '\0', '\x04'});
      // Each byte is a letter and bit 0 its number 1: 0x80 in the second byte is B8, 0x04 in the
      // fourth is D3. With i % 8 = 6 the first byte is 0x41, A1 and A7. With i % 8 = 0 both A
      // flags are the same bit, so the loop skips a name equal to the one before it.
      value = json::array();
      for (const std::string& name :
           std::vector<std::string>{"A1", "A" + std::to_string(1 + i % 8), "B8", "D3"})
        if (value.empty() || value.back() != name) value.push_back(name);
    } else if (kind == "areas") {
      // Areas 1, 9 + i % 8 and the last the bits hold; bit 0 of the first byte is area 1.
      std::fill_n(fixture.record.begin() + static_cast<std::ptrdiff_t>(field.offset), n[0], 0);
      // The field was zeroed first because the filler 'x' has bits set, which would count as
      // areas.
      value = json::array();
      for (const std::size_t area : {std::size_t{1}, 9 + i % 8, 8 * n[0]}) {
        // Areas count from 1 and bits from 0: area 13 is bit 4 of the second byte, and area 200 is
        // bit 7 of byte 25, the last one of a 25-byte field.
        fixture.record[field.offset + (area - 1) / 8] |=
            static_cast<std::uint8_t>(1 << (area - 1) % 8);
        value.push_back(area);
      }
    } else {
      // Makes a kind that is new in the field list fail here instead of going unchecked; its
      // expected value stays null.
      ADD_FAILURE() << "unknown kind " << field.kind;
    }
  }
  return fixture;
}

// The names that ReadListedFields and DistinctRecord take. Loops copy them into std::string, so
// that comparing with "new" compares characters and not pointers.
const char* const kLayouts[] = {"new", "old"};

// The value column of the line that shows `name`; empty when no line does.
std::string ShownValue(const std::string& listing, const std::string& name) {
  // The offset in front of the name is part of the pattern, so "ExtraSpace" doesn't find the line
  // of "SysInfo.ExtraSpace". The name goes in as a pattern itself, where its dot stands for any
  // character. The group takes the rest of the line, a fate at its end included.
  const std::regex line("^ *[0-9]+  " + name + " +(.*)$");
  for (const std::string& text : Lines(listing)) {
    std::smatch match;
    if (std::regex_match(text, match, line)) return match[1];
  }
  // A field shown with nothing behind its name would look the same as a missing one, so tests of a
  // left-out field also count the lines.
  return {};
}

// Compares the listing with the field list row by row: a heading, then one line for each field in
// the list's order.
TEST(ExitinfoShowTest, EveryFieldInOrderWithItsOffset) {
  for (const std::string layout : kLayouts) {
    ScratchDir dir;
    dir.Write("EXITINFO.BBS", DistinctRecord(layout).record);
    const RunResult result = RunExitinfo(dir.path(), {"show", "EXITINFO.BBS"});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "");
    const std::vector<std::string> lines = Lines(result.standard_output);
    const std::vector<ListedField> fields = ReadListedFields(layout);
    // Has to be fatal, since the loop below indexes the lines by the field's row.
    ASSERT_EQ(lines.size(), fields.size() + 1) << result.standard_output;
    EXPECT_EQ(lines[0], layout == "new" ? "EXITINFO.BBS: RA 2.00 layout, 2363 bytes"
                                        : "EXITINFO.BBS: RA 1.10/1.11 layout, 1493 bytes");
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::ostringstream start;
      // The width holds for the next output alone, which is the offset: 42 comes out as two blanks
      // and "42", and the name isn't padded.
      start.width(4);
      start << fields[i].offset << "  " << fields[i].name << " ";
      // rfind with position 0 looks at the start of the line and nowhere else, so this is a prefix
      // test; the value is left to the other tests.
      EXPECT_EQ(lines[i + 1].rfind(start.str(), 0), 0u) << lines[i + 1];
    }
    EXPECT_EQ(result.standard_output.find('\x1B'), std::string::npos) << "no colour in a pipe";
  }
}

// Fixed strings, worked out by hand from the row numbers, check how values are formatted without
// going through DistinctRecord's expected JSON. For the new layout Baud is row 0 (1000), the name
// row 7 ("F7") and Credit row 23 (123000); TimeLimit is row 44 in the old one (-144).
TEST(ExitinfoShowTest, ValuesOfAFewFields) {
  struct Case {
    const char* layout;
    const char* name;
    const char* shown;
  };
  // The values follow from the rows' places in the list: TimeLimit is row 65 of the new one.
  const Case cases[] = {
      {"new", "Baud", "1000"},
      {"new", "UserInfo.Name", "\"F7\""},
      {"new", "UserInfo.Flags", "A1 A7 B8 D3"},
      {"new", "TimeLimit", "-165"},
      {"new", "UserInfo.Credit", "123000"},
      {"new", "TimeLogInfo.BusyPerDay", "600 601 602 603 604 605 606"},
      {"old", "UserInfo.Flags", "A1 A8 B8 D3"},
      {"old", "UserInfo.ExtraSpace", "212427"},
      {"old", "TimeLimit", "-144"},
      {"old", "UserXIinfo.CombinedInfo", "1 13 200"},
  };
  // One run per layout serves all the cases.
  std::map<std::string, std::string> listings;
  for (const std::string layout : kLayouts) {
    ScratchDir dir;
    dir.Write("EXITINFO.BBS", DistinctRecord(layout).record);
    listings[layout] = RunExitinfo(dir.path(), {"show", "EXITINFO.BBS"}).standard_output;
  }
  for (const Case& c : cases) {
    EXPECT_EQ(ShownValue(listings[c.layout], c.name), c.shown) << c.layout << " " << c.name;
  }
  // Builds the whole line, "M0" to "M49", each in quotes and one blank apart, so a wrapped or
  // shortened list fails.
  std::string menu = "\"M0\"";
  for (int k = 1; k < 50; ++k) menu += " \"M" + std::to_string(k) + "\"";
  EXPECT_EQ(ShownValue(listings["new"], "MenuStack"), menu) << "a menu stack on one line";
}

// The count finds fields that shouldn't be there, and the loop finds missing ones and wrong
// values, so the two together pin the whole object.
TEST(ExitinfoShowTest, JsonHasEveryFieldWithItsValue) {
  for (const std::string layout : kLayouts) {
    ScratchDir dir;
    const Fixture fixture = DistinctRecord(layout);
    dir.Write("EXITINFO.BBS", fixture.record);
    const RunResult result = RunExitinfo(dir.path(), {"show", "--json", "EXITINFO.BBS"});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // With exceptions turned off, bad JSON gives a discarded value, which is no object, so the
    // assertion below fails and prints the output.
    const json parsed = json::parse(result.standard_output, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << result.standard_output;
    EXPECT_EQ(parsed.size(), fixture.expected.size());
    for (const auto& [name, value] : fixture.expected) {
      // Fatal because operator[] on a const json needs the key to exist.
      ASSERT_TRUE(parsed.contains(name)) << layout << " " << name;
      EXPECT_EQ(parsed[name], value) << layout << " " << name;
    }
  }
}

// RA's list of areas 1, 2, 5 and 12, as mode O hands it to the door and exitinfo shows it.
TEST(ExitinfoShowTest, CombinedAreasByTheirNumbers) {
  ScratchDir node;
  node.Write("EXITINFO.BBS", SampleNewRecord());
  // Mode O leaves an old-layout EXITINFO.BBS for the door and the new-layout record in
  // EXITINFO.N$$; both are shown below.
  ASSERT_EQ(RunDropswap(node.path(), {"O"}).exit_status, 0);
  const std::string listing = RunExitinfo(node.path(), {"show", "EXITINFO.BBS"}).standard_output;
  EXPECT_EQ(ShownValue(listing, "UserXIinfo.CombinedInfo"), "1 2 5 12") << listing;
  const json parsed =
      json::parse(RunExitinfo(node.path(), {"show", "--json", "EXITINFO.BBS"}).standard_output);
  EXPECT_EQ(parsed["UserXIinfo.CombinedInfo"], json::parse("[1, 2, 5, 12]"));
  const std::string saved = RunExitinfo(node.path(), {"show", "EXITINFO.N$$"}).standard_output;
  // The new layout holds the areas as a list of words, not as bits, and the listing keeps the
  // unused zeros behind the four numbers, hence the prefix test.
  EXPECT_EQ(ShownValue(saved, "UserInfo.CombinedInfo").rfind("1 2 5 12 0 0 ", 0), 0u) << saved;

  Bytes none = DistinctRecord("old").record;
  // The 25 bytes at old offset 1055 hold a bit for each of 200 areas. With none set the listing
  // shows "-", so the value column isn't left blank.
  std::fill_n(none.begin() + 1055, 25, 0);
  node.Write("NONE.BBS", none);
  EXPECT_EQ(ShownValue(RunExitinfo(node.path(), {"show", "NONE.BBS"}).standard_output,
                       "UserXIinfo.CombinedInfo"),
            "-");
}

TEST(ExitinfoShowTest, TextsDecodedFromTheCodePage) {
  Fixture fixture = DistinctRecord("new");
  // UserInfo.Name at 241, capacity 35: the length byte says 200, so the 35 characters count.
  Bytes& record = fixture.record;
  record[241] = 200;
  // Six chosen characters and 29 fillers make exactly 35, filling the field up to offset 276.
  // Among them are two control codes, a byte above ASCII, a quote and a backslash.
  const std::string characters = "\x01\x0A\x82t\"\\" + std::string(29, 'z');
  std::copy(characters.begin(), characters.end(), record.begin() + 242);
  // UserInfo.Location at 277: a short text, with the characters behind it not shown.
  PutText(record, 277, "K\xF6ln");
  ScratchDir dir;
  dir.Write("EXITINFO.BBS", record);
  const std::string listing = RunExitinfo(dir.path(), {"show", "EXITINFO.BBS"}).standard_output;
  // The listing turns control codes into the code page's pictures, 0x01 into a smiley and 0x0A
  // into an inverse circle, so they can't act on a terminal. Quote and backslash appear without
  // escapes, and the bad length byte is told behind the text.
  EXPECT_EQ(
      ShownValue(listing, "UserInfo.Name"),
      "\"\u263A\u25D9\u00E9t\"\\" + std::string(29, 'z') + "\" (length byte 200 over capacity 35)");
  EXPECT_EQ(ShownValue(listing, "UserInfo.Location"), "\"K\u00F7ln\"");

  const json parsed =
      json::parse(RunExitinfo(dir.path(), {"show", "--json", "EXITINFO.BBS"}).standard_output);
  // JSON keeps 0x01 and 0x0A as control characters instead of pictures, so that a program can get
  // the bytes back. The length is cut to the capacity here too.
  EXPECT_EQ(parsed["UserInfo.Name"], "\x01\n\u00E9t\"\\" + std::string(29, 'z'));
  EXPECT_EQ(parsed["UserInfo.Location"], "K\u00F7ln");
}

// Covers both sides of the rule: an all-zero spare field loses its line in the listing, one with
// content keeps it, and JSON leaves out neither.
TEST(ExitinfoShowTest, SpareFieldsOnlyWhenTheyHoldSomething) {
  Fixture fixture = DistinctRecord("new");
  // ExtraSpace, the last 86 bytes, all zero; SysInfo.ExtraSpace (42..169) keeps its bytes.
  std::fill(fixture.record.end() - 86, fixture.record.end(), 0);
  ScratchDir dir;
  dir.Write("EXITINFO.BBS", fixture.record);
  const std::string listing = RunExitinfo(dir.path(), {"show", "EXITINFO.BBS"}).standard_output;
  EXPECT_EQ(ShownValue(listing, "ExtraSpace"), "");
  EXPECT_NE(ShownValue(listing, "SysInfo.ExtraSpace"), "");
  // The heading plus all fields but one comes to the number of fields.
  EXPECT_EQ(Lines(listing).size(), ReadListedFields("new").size()) << "one line fewer";
  const json parsed =
      json::parse(RunExitinfo(dir.path(), {"show", "--json", "EXITINFO.BBS"}).standard_output);
  // 86 zero bytes are 172 hex digits.
  EXPECT_EQ(parsed["ExtraSpace"], std::string(172, '0')) << "JSON has every field";
}

TEST(ExitinfoShowTest, LayoutFromTheSizeAndTrailingBytes) {
  struct Case {
    std::size_t size;
    const char* heading;  // empty: too short
  };
  // Sizes on both sides of each limit. One byte short of the new size falls back to the old
  // layout, and a single extra byte takes the singular "byte".
  const Case cases[] = {
      {kNewSize, "D: RA 2.00 layout, 2363 bytes"},
      {kNewSize + 7, "D: RA 2.00 layout, 2363 bytes, then 7 trailing bytes"},
      {kNewSize - 1, "D: RA 1.10/1.11 layout, 1493 bytes, then 869 trailing bytes"},
      {kOldSize + 1, "D: RA 1.10/1.11 layout, 1493 bytes, then 1 trailing byte"},
      {kOldSize, "D: RA 1.10/1.11 layout, 1493 bytes"},
      {kOldSize - 1, ""},
      {100, ""},
      {0, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // The contents are seeded bytes and no real record, so the size alone has to decide the
    // layout, and the JSON must still parse whatever the texts and numbers hold.
    dir.Write("D", SeededBytes(c.size, 5));
    const RunResult text = RunExitinfo(dir.path(), {"show", "D"});
    const RunResult as_json = RunExitinfo(dir.path(), {"show", "--json", "D"});
    if (std::string(c.heading).empty()) {
      for (const RunResult& result : {text, as_json}) {
        // Trouble is exit status 2 with nothing on standard output, so that a caller never takes
        // half a result for a record.
        EXPECT_EQ(result.exit_status, 2) << c.size;
        EXPECT_EQ(result.standard_output, "") << c.size;
        EXPECT_EQ(result.standard_error, "exitinfo: D: " + std::to_string(c.size) +
                                             " bytes, too short for a drop file: RA 1.10/1.11's "
                                             "layout has 1493 bytes, RA 2.00's 2363\n");
      }
      continue;
    }
    EXPECT_EQ(text.exit_status, 0) << c.size;
    EXPECT_EQ(Lines(text.standard_output)[0], c.heading);
    EXPECT_EQ(as_json.exit_status, 0) << c.size;
    EXPECT_TRUE(json::parse(as_json.standard_output, nullptr, false).is_object()) << c.size;
    // JSON has no heading to tell of trailing bytes, so the note goes to standard error, and
    // standard output stays one parsable object. It must be absent when nothing trails.
    const bool trailing = std::string(c.heading).find("trailing") != std::string::npos;
    EXPECT_EQ(as_json.standard_error.find("trailing byte") != std::string::npos, trailing)
        << as_json.standard_error;
  }
}

TEST(ExitinfoCommandLineTest, HelpVersionAndTrouble) {
  ScratchDir dir;
  dir.Write("EXITINFO.BBS", DistinctRecord("new").record);
  // The first list names its type so that the braces behind it are read as vectors too. Help wins
  // even behind a command and in front of a file name.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"diff", "--help"}, {"show", "-h", "EXITINFO.BBS"}}) {
    const RunResult help = RunExitinfo(dir.path(), arguments);
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.standard_output.rfind("Usage: exitinfo show [--json] FILE\n", 0), 0u);
    EXPECT_EQ(help.standard_error, "");
  }
  const RunResult version = RunExitinfo(dir.path(), {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.standard_output, std::string("exitinfo ") + DROPSWAP_VERSION + "\n");

  struct Case {
    std::vector<std::string> arguments;
    std::string error;  // the first line on standard error
  };
  const std::vector<Case> cases = {
      {{}, "exitinfo: no command"},
      {{"list", "EXITINFO.BBS"}, "exitinfo: unknown command 'list'"},
      {{"show"}, "exitinfo: show takes one file"},
      {{"show", "--xml", "EXITINFO.BBS"}, "exitinfo: unknown option '--xml'"},
      {{"diff", "EXITINFO.BBS"}, "exitinfo: diff takes two files"},
      {{"show", "MISSING.BBS"}, "exitinfo: MISSING.BBS: cannot open: No such file or directory"},
      {{"diff", "EXITINFO.BBS", "MISSING.BBS"},
       "exitinfo: MISSING.BBS: cannot open: No such file or directory"},
      {{"show", "."}, "exitinfo: .: a directory, not a regular file"},
  };
  // Compares the first line of standard error, so more text may follow it. Status 2 sets trouble
  // apart from diff's 1 for files that differ.
  for (const Case& c : cases) {
    const RunResult result = RunExitinfo(dir.path(), c.arguments);
    EXPECT_EQ(result.exit_status, 2) << c.error;
    EXPECT_EQ(result.standard_output, "") << c.error;
    EXPECT_EQ(Lines(result.standard_error).at(0), c.error);
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"EXITINFO.BBS"}) << "it only reads";
}

// exitinfo with its standard output on a pseudo terminal: what the terminal received.
std::string OnTerminal(const std::string& directory, const std::vector<std::string>& arguments,
                       const std::string& environment) {
  int master = -1;
  int slave = -1;
  // The caller looks for a field name in the result, so this text makes its check fail and is
  // printed with it.
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
  std::vector<std::string> words = {EXITINFO_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, which therefore must not change or go away before the
  // exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string variable = environment;
  // execve wants a list that ends in a null pointer. For an empty `environment` the child gets the
  // address of the second entry, which is that null, and so starts with no variables at all.
  char* envp[] = {variable.data(), nullptr};
  const pid_t child = ::fork();
  // The child makes plain system calls and leaves by _exit, so none of the test program's exit
  // handlers run twice. Its standard output alone goes to the terminal; standard input and error
  // stay the test's own.
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(slave, 1);
    ::close(slave);
    ::close(master);
    ::execve(argv[0], argv.data(), variable.empty() ? &envp[1] : envp);
    ::_exit(127);
  }
  ::close(slave);
  // The parent had to close its own copy of the terminal's child side first, or the read below
  // would never see the end. Reading comes before waitpid, since a child with more output than the
  // terminal buffers would block while the parent waited for it.
  std::string received;
  char buffer[4096];
  ssize_t got = 0;
  // The terminal reports EIO once the child's side is closed.
  while ((got = ::read(master, buffer, sizeof buffer)) > 0)
    received.append(buffer, static_cast<std::size_t>(got));
  ::close(master);
  // Reaps the child. If the chdir or the exec failed, the received text lacks the listing, and the
  // caller's check finds that.
  int status = 0;
  ::waitpid(child, &status, 0);
  return received;
}

TEST(ExitinfoCommandLineTest, ColourOnlyOnATerminalThatShowsIt) {
  ScratchDir dir;
  dir.Write("EXITINFO.BBS", DistinctRecord("new").record);
  struct Case {
    std::string environment;
    bool colour;
  };
  // A terminal isn't enough for colour: TERM must be set and not be "dumb".
  const Case cases[] = {{"TERM=xterm", true}, {"TERM=dumb", false}, {"", false}};
  for (const Case& c : cases) {
    const std::string received = OnTerminal(dir.path(), {"show", "EXITINFO.BBS"}, c.environment);
    EXPECT_NE(received.find("TimeLimit"), std::string::npos) << received;
    // The colour code must stand directly before the name, so colour elsewhere in the line
    // wouldn't satisfy this.
    EXPECT_EQ(received.find("\x1B[36mTimeLimit") != std::string::npos, c.colour) << c.environment;
    if (!c.colour) {
      EXPECT_EQ(received.find('\x1B'), std::string::npos) << c.environment;
    }
  }
}

struct DiffLine {
  std::string name;
  std::string values;  // "A -> B"
  std::string fate;    // empty within one layout
};

// Splits each line of a diff into its columns. A line that doesn't fit is a failure and adds an
// entry with empty strings, so the loop goes on to the rest.
std::vector<DiffLine> ParseDiff(const std::string& output) {
  std::vector<DiffLine> lines;
  // The values match as little as they can, which leaves a fate at the end to its own group: "-165
  // -> 45  (carried back)" splits into "-165 -> 45" and "carried back". Without a fate group 4 is
  // unmatched and becomes an empty string.
  const std::regex line(R"(^ *[0-9]+  (\S+) +(.*?)(  \((carried back|dropped)\))?$)");
  for (const std::string& text : Lines(output)) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(text, match, line)) << text;
    lines.push_back({match[1], match[2], match[4]});
  }
  return lines;
}

TEST(ExitinfoDiffTest, OneLayoutFieldsWhoseValuesDiffer) {
  struct Change {
    std::size_t offset;
    std::string bytes;
  };
  struct Case {
    const char* layout;
    std::vector<Change> changes;
    // An empty string asks that the field be listed without checking its values, for fields whose
    // values are too long to spell out here.
    std::map<std::string, std::string> expected;  // name: "A -> B"
  };
  // The s suffix keeps the NUL: without it "\x10\x00" would write one byte, the high byte 0xFF
  // would stay, and TimeLimit would read -240, not 16. "\x03" stands apart from "abc" because a
  // hex escape takes in all hex digits behind it.
  const Case cases[] = {
      {"new", {}, {}},
      // Characters behind a text's length are no part of its value.
      {"new", {{241 + 5, "qq"}, {6 + 30, "q"}}, {}},
      {"new",
       {{1293, "\x10\x00"s}, {241, "\x02Jo"}, {2300, "\x01"}, {728, "\x05\x00"s}},
       {{"TimeLimit", "-165 -> 16"},
        {"UserInfo.Name", "\"F7\" -> \"Jo\""},
        {"ExtraSpace", ""},
        {"UserInfo.CombinedInfo", ""}}},
      {"old",
       {{435, "\x2D\x00"s},
        {303,
         "\x03"
         "abc"}},
       {{"TimeLimit", "-144 -> 45"}, {"UserInfo.Password", "\"F9\" -> \"abc\""}}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const Bytes a = DistinctRecord(c.layout).record;
    // B starts as a copy of A, so the listed changes are the whole difference between them.
    Bytes b = a;
    for (const Change& change : c.changes) Overwrite(b, change.offset, change.bytes);
    dir.Write("A", a);
    dir.Write("B", b);
    const RunResult result = RunExitinfo(dir.path(), {"diff", "A", "B"});
    // As with the usual diff, 0 means no difference and 1 means some.
    EXPECT_EQ(result.exit_status, c.expected.empty() ? 0 : 1) << result.standard_error;
    std::map<std::string, std::string> found;
    for (const DiffLine& line : ParseDiff(result.standard_output)) {
      EXPECT_EQ(line.fate, "") << line.name;
      // Blanks the values where the case asks for presence alone, so that one comparison of the
      // maps does for all. count comes first, since at() throws on a name that isn't expected;
      // such a name keeps its values and makes the maps differ.
      found[line.name] =
          c.expected.count(line.name) && c.expected.at(line.name).empty() ? "" : line.values;
    }
    EXPECT_EQ(found, c.expected) << result.standard_output;
  }
}

// A door's change to one old-layout field, and where mode N would write it back.
struct DoorChange {
  const char* name;
  // Where the door writes, counted in the old layout that mode O gave it.
  std::size_t old_offset;
  std::string bytes;
  // One of the two words ParseDiff can return, "carried back" or "dropped".
  const char* fate;
  std::size_t new_offset;  // carried back: the bytes mode N writes; else ignored
};

TEST(ExitinfoDiffTest, AcrossLayoutsTheDoorsFieldsWithTheirFate) {
  Fixture ra = DistinctRecord("new");
  // Fifteen characters where the old layout keeps twelve; 32-bit values past 16 bits.
  PutText(ra.record, 628, "0123456789ABCDE");
  // The same bytes go in at the old offset and, if carried back, are expected at the new one.
  // MenuStack changes its fourth text, 27 bytes into the array. The two ExtraSpace offsets, 1400
  // and 2270, are both 93 bytes before the end of their record.
  const std::vector<DoorChange> changes = {
      {"TimeLimit", 435, "\x2D\x00"s, "carried back", 1293},
      {"UserXIinfo.Handle", 929,
       "\x03"
       "Bob",
       "carried back", 507},
      {"UserInfo.Flags", 361, "\xFF", "carried back", 677},
      {"MenuStack", 478 + 9 * 3,
       "\x04"
       "MAIN",
       "carried back", 1320 + 9 * 3},
      {"ExtraSpace", 1400, "\x42", "carried back", 2270},
      {"UserInfo.Credit", 365, "\x01\x02", "dropped", 0},
      {"NetCredit", 441, "\x01\x02\x03\x04", "dropped", 0},
      {"UserInfo.Password", 303,
       "\x04"
       "1234",
       "dropped", 0},
      {"UserXIinfo.CombinedInfo", 1055, "\x07", "dropped", 0},
      {"UserInfo.DataPhone", 319,
       "\x02"
       "99",
       "dropped", 0},
  };
  ScratchDir node;
  node.Write("EXITINFO.BBS", ra.record);
  ASSERT_EQ(RunDropswap(node.path(), {"O"}).exit_status, 0);
  // Before any change by a door, the new-layout copy and the old-layout file must count as equal.
  // The 15 characters at 628 and the 32-bit numbers can't fit the old fields, and that loss is not
  // a difference.
  const RunResult untouched = RunExitinfo(node.path(), {"diff", "EXITINFO.N$$", "EXITINFO.BBS"});
  EXPECT_EQ(untouched.exit_status, 0) << "cut phone numbers and low 16 bits are what mode O gives\n"
                                      << untouched.standard_output;
  EXPECT_EQ(untouched.standard_output, "");

  Bytes door = node.Read("EXITINFO.BBS");
  for (const DoorChange& change : changes) Overwrite(door, change.old_offset, change.bytes);
  node.Write("EXITINFO.BBS", door);
  const RunResult result = RunExitinfo(node.path(), {"diff", "EXITINFO.N$$", "EXITINFO.BBS"});
  EXPECT_EQ(result.exit_status, 1) << result.standard_error;
  std::map<std::string, std::string> found;
  // Keeps the fates alone; the values are checked for TimeLimit below.
  for (const DiffLine& line : ParseDiff(result.standard_output)) found[line.name] = line.fate;
  std::map<std::string, std::string> expected;
  for (const DoorChange& change : changes) expected[change.name] = change.fate;
  EXPECT_EQ(found, expected) << result.standard_output;
  // ShownValue takes the rest of the line, so the fate is part of it. The left side is RA's -165,
  // the right side the door's 0x2D = 45.
  EXPECT_EQ(ShownValue(result.standard_output, "TimeLimit"), "-165 -> 45  (carried back)");

  // What mode N really does: the carried-back bytes reach RA's record, nothing else changes.
  ASSERT_EQ(RunDropswap(node.path(), {"N"}).exit_status, 0);
  const Bytes rebuilt = node.Read("EXITINFO.BBS");
  // Starts from the record as it was before mode O, so dropped changes must leave no trace and the
  // full 15 characters must be back.
  Bytes expected_record = ra.record;
  for (const DoorChange& change : changes) {
    if (std::string(change.fate) != "carried back") continue;
    Overwrite(expected_record, change.new_offset, change.bytes);
  }
  // Compares all 2363 bytes, which also catches a write outside the listed fields.
  EXPECT_EQ(rebuilt, expected_record);
}

// Whether `text` holds a byte a terminal may take for a command; line ends between lines only.
bool HoldsControlBytes(const std::string& text) {
  for (const char c : text) {
    // char may be signed, and then bytes from 0x80 up would be negative and count as below 0x20;
    // 0xC3 in a plain UTF-8 name would be taken for a control code.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
  }
  // C2 9B is U+009B in UTF-8, a one-character form of ESC [ that some terminals obey.
  return text.find("\xC2\x9B") != std::string::npos;
}

TEST(ExitinfoSafetyTest, NamesShownWithoutControlCharactersOrBrokenUtf8) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  // Valid UTF-8 stays as it is; control characters and bytes that are no UTF-8 become \x and two
  // lower-case hex digits. Some literals are split so that a hex escape doesn't swallow the digits
  // behind it.
  const Case cases[] = {
      {"UTF-8 beyond ASCII", "\xC3\x86r\xC3\xB8 \xE2\x98\xBA.bbs",
       "\xC3\x86r\xC3\xB8 \xE2\x98\xBA.bbs"},
      {"a title-setting escape sequence", "EXIT\x1B]2;owned\x07.BBS", "EXIT\\x1b]2;owned\\x07.BBS"},
      {"a line end", "EXIT\nINFO.BBS", "EXIT\\x0aINFO.BBS"},
      {"DEL and a C1 CSI",
       "A\x7F\xC2\x9B"
       "31m",
       "A\\x7f\\xc2\\x9b31m"},
      {"Latin-1", "K\xF6ln.bbs", "K\\xf6ln.bbs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // Collects the runs that put the name into a heading, a note, an error about the contents, a
    // failed open, a command and an option, so that the loop at the end can search both streams of
    // each.
    std::vector<RunResult> results;
    dir.Write(c.name, DistinctRecord("old").record);
    results.push_back(RunExitinfo(dir.path(), {"show", c.name}));
    EXPECT_EQ(Lines(results.back().standard_output).at(0),
              c.shown + ": RA 1.10/1.11 layout, 1493 bytes");
    Bytes trailing = DistinctRecord("new").record;
    // resize adds three zero bytes, which bring out the note about trailing bytes with the name in
    // it.
    trailing.resize(kNewSize + 3);
    dir.Write(c.name, trailing);
    results.push_back(RunExitinfo(dir.path(), {"show", "--json", c.name}));
    EXPECT_EQ(results.back().standard_error,
              "exitinfo: " + c.shown + ": 3 trailing bytes past the record, not shown\n");
    // The same name now holds 1000 bytes, too few for either layout, so diff fails on its first
    // file and names it.
    dir.Write(c.name, SeededBytes(1000, 2));
    results.push_back(RunExitinfo(dir.path(), {"diff", c.name, c.name}));
    EXPECT_EQ(Lines(results.back().standard_error).at(0),
              "exitinfo: " + c.shown + ": 1000 bytes, too short for a drop file: RA 1.10/1.11's " +
                  "layout has 1493 bytes, RA 2.00's 2363");
    results.push_back(RunExitinfo(dir.path(), {"show", c.name + "2"}));
    EXPECT_EQ(results.back().standard_error,
              "exitinfo: " + c.shown + "2: cannot open: No such file or directory\n");
    results.push_back(RunExitinfo(dir.path(), {c.name}));
    EXPECT_EQ(Lines(results.back().standard_error).at(0),
              "exitinfo: unknown command '" + c.shown + "'");
    // Here the name is part of an option, so the two dashes come before the escaped form in the
    // message.
    results.push_back(RunExitinfo(dir.path(), {"show", "--" + c.name, "X"}));
    EXPECT_EQ(Lines(results.back().standard_error).at(0),
              "exitinfo: unknown option '--" + c.shown + "'");
    for (const RunResult& result : results) {
      EXPECT_FALSE(HoldsControlBytes(result.standard_output)) << result.standard_output;
      EXPECT_FALSE(HoldsControlBytes(result.standard_error)) << result.standard_error;
    }
  }
}

// The bytes through the system's own code page 437 table, one way or the other.
std::string Convert(const std::string& text, const char* to, const char* from) {
  // iconv_open takes the target first and the source second, the same order as this function's
  // parameters.
  const iconv_t converter = ::iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no conversion from " << from << " to " << to;
    return {};
  }
  // iconv wants a pointer to characters that aren't const, so it gets a copy.
  std::string in = text;
  // Four bytes for each input byte are ample: a code page 437 character takes at most three in
  // UTF-8, and the way back only shrinks.
  std::string out(4 * text.size() + 4, '\0');
  char* in_next = in.data();
  char* out_next = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  EXPECT_NE(::iconv(converter, &in_next, &in_left, &out_next, &out_left),
            static_cast<std::size_t>(-1))
      << "cannot convert from " << from;
  ::iconv_close(converter);
  // iconv counts out_left down as it writes, so what remains is the unused end of the buffer.
  out.resize(out.size() - out_left);
  return out;
}

TEST(ExitinfoSafetyTest, JsonTextsGiveEveryByteBackThroughTheStandardCodePage) {
  // MenuStack at new 1320: 50 texts of 8 characters; the first 32 hold each byte once.
  Fixture fixture = DistinctRecord("new");
  std::vector<std::string> texts;
  // Text k holds the bytes 8k to 8k + 7, so 32 texts cover 0 to 255, with NUL in the first.
  for (int k = 0; k < 32; ++k) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += static_cast<char>(8 * k + i);
    PutText(fixture.record, 1320 + 9 * static_cast<std::size_t>(k), text);
    texts.push_back(text);
  }
  ScratchDir dir;
  dir.Write("EXITINFO.BBS", fixture.record);
  const RunResult result = RunExitinfo(dir.path(), {"show", "--json", "EXITINFO.BBS"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // The raw output must hold no control bytes although the texts do, so they have to be written as
  // JSON escapes.
  EXPECT_FALSE(HoldsControlBytes(result.standard_output));
  const json parsed = json::parse(result.standard_output);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::string decoded = parsed["MenuStack"][k].get<std::string>();
    // iconv serves as an independent table for the decoding. The way back in the next check shows
    // that no two bytes fell together in one character.
    EXPECT_EQ(decoded, Convert(texts[k], "UTF-8", "CP437")) << "bytes from " << 8 * k;
    EXPECT_EQ(Convert(decoded, "CP437", "UTF-8"), texts[k]) << "bytes from " << 8 * k;
  }
}

TEST(ExitinfoSafetyTest, OnlyARegularFileIsReadAndNothingWaits) {
  ScratchDir dir;
  dir.Write("EXITINFO.BBS", DistinctRecord("new").record);
  ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0600), 0);  // no writer, ever
  // A link is followed, so the message tells what it leads to. A program that read /dev/zero to
  // its end would never finish.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "ZERO").c_str()), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir / "SOCKET";
  // Strictly less leaves room for the terminating NUL, which the zeroed `address` supplies, since
  // the copy below brings none.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  struct Case {
    std::string name;
    std::string what;
  };
  const Case cases[] = {
      {"FIFO", "a FIFO, not a regular file"},
      {"/dev/zero", "a character device, not a regular file"},
      {"ZERO", "a character device, not a regular file"},
      {".", "a directory, not a regular file"},
      {"SOCKET", "a socket, not a regular file"},
  };
  for (const Case& c : cases) {
    // In diff the good file comes first, so the refusal has to come from the second one. A run
    // that waited on the FIFO would be caught as a timeout in RunExitinfo.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"show", c.name},
                                                      {"show", "--json", c.name},
                                                      {"diff", "EXITINFO.BBS", c.name}}) {
      const RunResult result = RunExitinfo(dir.path(), arguments);
      EXPECT_EQ(result.exit_status, 2) << c.name;
      EXPECT_EQ(result.standard_output, "") << c.name;
      EXPECT_EQ(result.standard_error, "exitinfo: " + c.name + ": " + c.what + "\n");
    }
  }
  ::close(listening);
}

TEST(ExitinfoSafetyTest, AtMostAMebibyteOfTrailingBytesIsRead) {
  struct Case {
    // 64 bits wide, as 8 GiB doesn't fit in 32.
    std::uint64_t trailing;
    std::string told;
  };
  // The limit itself, 1048576, is still told as an exact count; one byte more is told as "more
  // than".
  const Case cases[] = {
      {1 << 20, "1048576 trailing bytes"},
      {(1 << 20) + 1, "more than 1 MiB of trailing bytes"},
      {std::uint64_t{8} << 30, "more than 1 MiB of trailing bytes"},  // sparse
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("D", DistinctRecord("new").record);
    // truncate lengthens the file with zeros that take up no disk space, so the 8 GiB case stays
    // cheap. A program that read the whole tail would show it by its time.
    ASSERT_EQ(::truncate((dir / "D").c_str(), static_cast<off_t>(kNewSize + c.trailing)), 0);
    const RunResult shown = RunExitinfo(dir.path(), {"show", "D"});
    EXPECT_EQ(shown.exit_status, 0) << shown.standard_error;
    EXPECT_EQ(Lines(shown.standard_output).at(0), "D: RA 2.00 layout, 2363 bytes, then " + c.told);
    const RunResult as_json = RunExitinfo(dir.path(), {"show", "--json", "D"});
    EXPECT_EQ(as_json.exit_status, 0);
    EXPECT_EQ(as_json.standard_error, "exitinfo: D: " + c.told + " past the record, not shown\n");
    EXPECT_TRUE(json::parse(as_json.standard_output, nullptr, false).is_object());
    // Files with a tail past the limit can still be compared.
    EXPECT_EQ(RunExitinfo(dir.path(), {"diff", "D", "D"}).exit_status, 0);
  }
}

}  // namespace
}  // namespace dropswap::testing
