// SPDX-License-Identifier: MIT
// DROPSWAP.COM on FreeDOS in QEMU, where DOSBox cannot show it: a real kernel that refuses
// read-only files and keeps attributes and file times, SHARE's sharing modes and locks held by
// another program, critical errors of a write-protected or empty drive, a nearly full diskette,
// FreeCOM running the shipped DOOR.BAT. Each suite is one boot over a table of cases; its tests
// only read what the boot left. Needs DROPSWAP_FREEDOS, the FreeDOS kit's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/freedos/freedos_machine.h"
#include "support/layout_model.h"
#include "support/records.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

#ifndef DROPSWAP_DOS_BUILD
#define DROPSWAP_DOS_BUILD ""
#endif
#ifndef DROPSWAP_HOLDRUN
#define DROPSWAP_HOLDRUN ""
#endif

namespace dropswap::testing::freedos {
namespace {

using std::chrono::seconds;

constexpr int kRandomRecords = 4;
constexpr int kHourAgo = 3600;
constexpr char kBbs[] = "EXITINFO.BBS";
constexpr char kSaved[] = "EXITINFO.N$$";

const std::string kToOld = "DROPSWAP Converting EXITINFO.BBS to OLD format.";
const std::string kToNew = "DROPSWAP Converting EXITINFO.BBS to NEW format.";
const std::string kVersion = "DROPSWAP v0.50";

std::string Kit() {
  const char* kit = std::getenv("DROPSWAP_FREEDOS");
  return kit == nullptr ? "" : kit;
}

Bytes Text(const std::string& text) { return {text.begin(), text.end()}; }
std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

Bytes RandomNewRecord(int seed) {
  return SeededBytes(layout::kNewSize, 5000u + static_cast<std::uint32_t>(seed));
}
Bytes RandomOldRecord(int seed) {
  return SeededBytes(layout::kOldSize, 6000u + static_cast<std::uint32_t>(seed));
}
// A door's old-layout file as mode O leaves it.
Bytes DoorRecord() { return ExpectedOldRecord(SampleNewRecord()); }

std::string Numbered(const char* prefix, int number) { return prefix + std::to_string(number); }

DiskFile File(std::string name, Bytes bytes, int age_seconds = 0, std::string attributes = "") {
  return DiskFile{std::move(name), std::move(bytes), age_seconds, std::move(attributes)};
}

FreeDosCase Case(std::string name, std::vector<DiskFile> files, std::string tail) {
  FreeDosCase c;
  c.name = std::move(name);
  c.files = std::move(files);
  c.tail = std::move(tail);
  return c;
}

using Folder = std::map<std::string, Bytes>;

// A folder's names, sizes and a hash of each file, for comparisons that read well when they fail.
std::string Described(const Folder& folder) {
  std::string text;
  for (const auto& [name, bytes] : folder) {
    std::uint32_t hash = 2166136261u;
    for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
    text += name + " (" + std::to_string(bytes.size()) + " bytes, " + std::to_string(hash) + ") ";
  }
  return text.empty() ? "nothing" : text;
}

Folder Unchanged(const std::vector<DiskFile>& files) {
  Folder folder;
  for (const DiskFile& file : files) folder[file.name] = file.bytes;
  return folder;
}

// Each line "> dd-Mmm hh:mm:ss TEXT" and CR LF: the events' lines as a pattern.
std::string EventPattern(const std::vector<std::string>& texts) {
  std::string pattern;
  for (const std::string& text : texts) {
    std::string escaped;
    for (const char c : text) {
      if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
      escaped += c;
    }
    pattern += "> [0-3][0-9]-[A-Z][a-z]{2} [0-2][0-9]:[0-5][0-9]:[0-5][0-9] " + escaped + "\r\n";
  }
  return pattern;
}

bool IsEvents(const Bytes& log, const std::vector<std::string>& texts) {
  return std::regex_match(Text(log), std::regex(EventPattern(texts)));
}

std::string RuntimeError(int number) {
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03d", number);
  return std::string("Runtime error ") + digits + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n";
}

bool IsRuntimeError(const std::string& output, int number) {
  return std::regex_match(output, std::regex(RuntimeError(number)));
}

std::vector<std::string> Attrib(const std::string& flags, const std::string& file) {
  return {"A:\\ATTRIB.COM " + flags + " " + file + " > NUL"};
}

// Seconds from `to` to `from`, for time stamps.
long long SecondsBetween(std::filesystem::file_time_type from, std::filesystem::file_time_type to) {
  return std::chrono::duration_cast<seconds>(from - to).count();
}

// The machine of a suite: booted once before its tests, which only read what it left.
template <typename Boot>
class FreeDosBootTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Kit().empty() || std::string(DROPSWAP_DOS_BUILD).empty()) return;
    machine_ = std::make_unique<FreeDosMachine>(Kit(), DROPSWAP_DOS_BUILD, DROPSWAP_HOLDRUN,
                                                Boot::Cases(), Boot::Options());
    if (!machine_->Boot(&error_)) machine_.reset();
  }
  static void TearDownTestSuite() { machine_.reset(); }
  void SetUp() override {
    if (Kit().empty()) GTEST_SKIP() << "DROPSWAP_FREEDOS names no FreeDOS kit";
    if (std::string(DROPSWAP_DOS_BUILD).empty())
      GTEST_SKIP() << "no DOS build given (-DDROPSWAP_DOS_BUILD=<folder>)";
    ASSERT_TRUE(machine_ != nullptr) << error_;
  }

  // The case's result line; the program started and ended by itself, without a prompt.
  static const CaseResult& Result(const std::string& name) {
    const CaseResult& result = machine_->Result(name);
    EXPECT_TRUE(result.ran) << name << ": no result on COM1\n" << machine_->serial();
    EXPECT_EQ(result.exec_error, 0) << name << ": the program did not start";
    EXPECT_EQ(result.how_ended, 0) << name << ": the program did not end by itself";
    EXPECT_EQ(result.hold_error, 0) << name << ": the file was not held";
    return result;
  }
  static void ExpectFolder(const std::string& name, const Folder& expected) {
    EXPECT_EQ(Described(machine_->Files(name)), Described(expected)) << name;
  }

  static inline std::unique_ptr<FreeDosMachine> machine_;
  static inline std::string error_;
};

// The failure kinds: a folder state and a mode that meets it.
struct FailureCase {
  const char* name;
  const char* mode;
  std::vector<DiskFile> files;
  const KindScreen* expected;  // null: the usage screen, kind 1
};

const std::vector<FailureCase>& FailureCases() {
  static const std::vector<FailureCase> cases = {
      {"KIND1", "X", {File(kBbs, SampleNewRecord())}, nullptr},
      {"KIND4",
       "N",
       {File(kBbs, SampleNewRecord()), File(kSaved, SampleNewRecord())},
       &kNewStyleFound},
      {"KIND5O", "O", {}, &kDropFileNotFound},
      {"KIND5N", "N", {File(kSaved, SampleNewRecord())}, &kDropFileNotFound},
      {"KIND6", "N", {File(kBbs, DoorRecord())}, &kSavedCopyMissing},
      {"KIND7", "O", {File(kBbs, DoorRecord())}, &kOldStyleFound},
  };
  return cases;
}

// Read-only files, made so with FreeDOS's own ATTRIB: the kernel refuses to write them.
struct ReadOnlyCase {
  const char* name;
  const char* mode;
  std::vector<DiskFile> files;
  const char* read_only;
  int status;
  bool runtime_error;  // the status comes with a "Runtime error" line, not a failure screen
};

const std::vector<ReadOnlyCase>& ReadOnlyCases() {
  static const std::vector<ReadOnlyCase> cases = {
      {"ROO", "O", {File(kBbs, SampleNewRecord())}, kBbs, 5, false},
      {"RON", "N", {File(kBbs, DoorRecord()), File(kSaved, SampleNewRecord())}, kBbs, 5, false},
      {"ROSAVE",
       "N",
       {File(kBbs, DoorRecord()), File(kSaved, SampleNewRecord())},
       kSaved,
       6,
       false},
      // A stale saved copy that cannot be erased: the second rename is refused.
      {"ROSTALE",
       "O",
       {File(kBbs, SampleNewRecord()), File(kSaved, SeededBytes(2363, 7))},
       kSaved,
       5,
       true},
      {"ROLOG",
       "O RA.LOG",
       {File(kBbs, SampleNewRecord()), File("RA.LOG", Text("old line\r\n"))},
       "RA.LOG",
       5,
       true},
  };
  return cases;
}

// Another program holds a file while the run goes on: open in a sharing mode that denies
// writing (22h), or open in compatibility mode with all its bytes locked (02h and 5Ch).
struct HoldCase {
  const char* name;
  const char* mode;
  std::vector<DiskFile> files;
  const char* hold;
  int status;
  bool runtime_error;
  bool merged;  // mode N had merged before it met the log
};

const std::vector<HoldCase>& HoldCases() {
  static const Bytes log = Text("old line\r\n");
  static const std::vector<HoldCase> cases = {
      {"HELDLOG",
       "O RA.LOG",
       {File(kBbs, SampleNewRecord()), File("RA.LOG", log)},
       "RA.LOG:22",
       32,
       true,
       false},
      {"LOCKLOG",
       "O RA.LOG",
       {File(kBbs, SampleNewRecord()), File("RA.LOG", log)},
       "RA.LOG:02L",
       5,
       true,
       false},
      {"LOCKLOGN",
       "N RA.LOG",
       {File(kBbs, DoorRecord()), File(kSaved, SampleNewRecord()), File("RA.LOG", log)},
       "RA.LOG:02L",
       5,
       true,
       true},
      {"HELDBBS", "O", {File(kBbs, SampleNewRecord())}, "EXITINFO.BBS:22", 5, false, false},
      {"LOCKBBS", "O", {File(kBbs, SampleNewRecord())}, "EXITINFO.BBS:02L", 33, true, false},
      {"HELDSAVE",
       "N",
       {File(kBbs, DoorRecord()), File(kSaved, SampleNewRecord())},
       "EXITINFO.N$$:22",
       6,
       false,
       false},
  };
  return cases;
}

// The write-protected diskette in B:, and the folders the cases there find on it.
const Folder& ProtectedDiskette() {
  static const Folder files = {{"O/EXITINFO.BBS", SampleNewRecord()},
                               {"N/EXITINFO.BBS", DoorRecord()},
                               {"N/EXITINFO.N$$", SampleNewRecord()},
                               {"OLD.LOG", Text("old line\r\n")}};
  return files;
}

// Makes a FAT floppy image of `format` (mformat -f) in `root` holding `files`.
void MakeDiskette(const std::string& root, const std::string& image, const std::string& format,
                  const Folder& files) {
  Mtools(root, "mformat -C -f " + format + " -i " + image + " ::");
  const std::filesystem::path stage = std::filesystem::path(root) / (image + ".files");
  for (const auto& [path, bytes] : files) {
    std::filesystem::create_directories((stage / path).parent_path());
    std::ofstream out(stage / path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  Mtools(root, "mcopy -s -m -i " + image + " '" + stage.string() + "'/* ::/");
}

// The shipped DOOR.BAT with its settings made as a sysop makes them: the door, and one log for
// the door cases.
DiskFile DoorBatch() {
  std::ifstream in(std::string(DROPSWAP_DOS_BUILD) + "/package/DOOR.BAT", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const auto& [setting, value] :
       {std::pair{"SET LOG=", "C:\\OUT\\DOOR.LOG"}, std::pair{"SET DOOR=", "A:\\TESTDOOR.COM"}}) {
    const std::size_t at = text.find(setting);
    EXPECT_NE(at, std::string::npos) << "DOOR.BAT has no " << setting << "\n" << text;
    if (at == std::string::npos) continue;
    const std::size_t value_at = at + std::string(setting).size();
    text.replace(value_at, text.find("\r\n", value_at) - value_at, value);
  }
  return File("DOOR.BAT", Text(text));
}

// RA's record after a door that used up 15 minutes, as mode N must rebuild it.
Bytes ExpectedAfterDoor() {
  const Bytes ra = SampleNewRecord();
  Bytes door = ExpectedOldRecord(ra);
  PutWord(door, kOldTimeLeftOffset,
          static_cast<std::uint16_t>(GetWord(door, kOldTimeLeftOffset) - 15));
  return ExpectedNewRecord(door, ra);
}

// The main boot: SHARE loaded, a write-protected diskette in B:.
struct MainBoot {
  static std::vector<FreeDosCase> Cases() {
    std::vector<FreeDosCase> cases;
    for (int seed = 0; seed < kRandomRecords; ++seed) {
      cases.push_back(Case(Numbered("TOOLD", seed), {File(kBbs, RandomNewRecord(seed))}, "O"));
      cases.push_back(Case(Numbered("TONEW", seed),
                           {File(kBbs, RandomOldRecord(seed)), File(kSaved, RandomNewRecord(seed))},
                           "N"));
    }
    // DOOR.BAT under FreeCOM, called from another drive with the node's folder and its drive:
    // around the door, and in a folder where mode O fails and no door may start.
    for (const auto& [name, record] :
         {std::pair{"DOOR", SampleNewRecord()}, std::pair{"NODOOR", SeededBytes(1493, 4)}}) {
      FreeDosCase door = Case(name, {File(kBbs, record)}, "");
      door.folder = "A:\\";
      door.command = std::string("CALL C:\\DOOR.BAT \\") + name + " C:";
      cases.push_back(door);
    }
    for (const FailureCase& failure : FailureCases())
      cases.push_back(Case(failure.name, failure.files, std::string(failure.mode) + " KIND.LOG"));
    cases.push_back(Case("LOGNEW", {File(kBbs, SampleNewRecord())}, "o ra.log"));
    cases.push_back(
        Case("LOGCUT",
             {File(kBbs, SampleNewRecord()), File("RA.LOG", Text(std::string("kept line\r\n\x1A"
                                                                             "dropped",
                                                                             19)))},
             "O RA.LOG"));
    for (const char* device : {"CON", "NUL", "AUX"})
      cases.push_back(Case(std::string("LOG") + device, {File(kBbs, SampleNewRecord())},
                           std::string("O ") + device));
    for (const ReadOnlyCase& read_only : ReadOnlyCases()) {
      FreeDosCase c = Case(read_only.name, read_only.files, read_only.mode);
      c.before = Attrib("+R", read_only.read_only);
      cases.push_back(c);
    }
    // Hidden and system files dated an hour ago.
    cases.push_back(Case("ATTRO", {File(kBbs, SampleNewRecord(), kHourAgo, "HS")}, "O"));
    cases.push_back(Case(
        "ATTRN",
        {File(kBbs, DoorRecord(), kHourAgo, "HS"), File(kSaved, SampleNewRecord(), 2 * kHourAgo)},
        "N"));
    // The dot-lock by real file times: one left an hour ago, one made just before the run, and
    // a stale one made read-only.
    cases.push_back(
        Case("LCKSTALE",
             {File(kBbs, SampleNewRecord()), File("EXITINFO.LCK", Text("1\r\n"), kHourAgo)}, "O"));
    FreeDosCase fresh = Case("LCKFRESH", {File(kBbs, SampleNewRecord())}, "O");
    fresh.before = {"ECHO 1> EXITINFO.LCK"};
    cases.push_back(fresh);
    FreeDosCase read_only_lock =
        Case("LCKRO",
             {File(kBbs, SampleNewRecord()), File("EXITINFO.LCK", Text("1\r\n"), kHourAgo)}, "O");
    read_only_lock.before = Attrib("+R", "EXITINFO.LCK");
    cases.push_back(read_only_lock);
    // LCKFRESH waits out the real bound; these, through the fault seam, a shortened one.
    for (const HoldCase& held : HoldCases()) {
      FreeDosCase c = Case(held.name, held.files, "--wait-limit 1000 -- " + std::string(held.mode));
      c.program = "A:\\DSFAULT.COM";
      c.hold = held.hold;
      cases.push_back(c);
    }
    // The write-protected diskette: the node's folder on it, and the log on it.
    for (const auto& [name, folder, tail] :
         {std::tuple{"WPO", "B:\\O", "O"}, std::tuple{"WPN", "B:\\N", "N"}}) {
      FreeDosCase c = Case(name, {}, tail);
      c.folder = folder;
      cases.push_back(c);
    }
    cases.push_back(Case("WPLOG", {File(kBbs, SampleNewRecord())}, "O B:\\RA.LOG"));
    cases.push_back(Case("WPLOGX", {File(kBbs, SampleNewRecord())}, "O B:\\OLD.LOG"));
    cases.push_back(Case("WPLOGN", {File(kBbs, DoorRecord()), File(kSaved, SampleNewRecord())},
                         "N B:\\OLD.LOG"));
    return cases;
  }
  static BootOptions Options() {
    BootOptions options;
    options.b_drive = "ro:WP.IMA";
    options.prepare = [](const std::string& root) {
      MakeDiskette(root, "WP.IMA", "1440", ProtectedDiskette());
    };
    options.c_root_files = {DoorBatch()};
    return options;
  }
};

using FreeDosTest = FreeDosBootTest<MainBoot>;

TEST_F(FreeDosTest, ModeOWritesTheOldLayoutOfRandomRecordsByteForByte) {
  for (int seed = 0; seed < kRandomRecords; ++seed) {
    const std::string name = Numbered("TOOLD", seed);
    EXPECT_EQ(Result(name).status, 0) << name;
    EXPECT_EQ(Result(name).standard_output, "") << name;
    ExpectFolder(
        name, {{kBbs, ExpectedOldRecord(RandomNewRecord(seed))}, {kSaved, RandomNewRecord(seed)}});
  }
}

TEST_F(FreeDosTest, ModeNMergesRandomRecordsByteForByte) {
  for (int seed = 0; seed < kRandomRecords; ++seed) {
    const std::string name = Numbered("TONEW", seed);
    EXPECT_EQ(Result(name).status, 0) << name;
    ExpectFolder(name, {{kBbs, ExpectedNewRecord(RandomOldRecord(seed), RandomNewRecord(seed))}});
  }
}

TEST_F(FreeDosTest, ShippedDoorBatchUnderFreeComRunsTheDoorOnlyAfterAConversion) {
  const CaseResult& door = machine_->Result("DOOR");
  EXPECT_EQ(door.serial.find("failed"), std::string::npos) << door.serial;
  ExpectFolder("DOOR", {{"DOOR.RAN", {}}, {kBbs, ExpectedAfterDoor()}});
  const CaseResult& no_door = machine_->Result("NODOOR");
  // FreeCOM keeps the status through ECHO and SET for the batch file's IF ERRORLEVEL ladder.
  for (const char* line : {"DROPSWAP O failed: the door is not started.\r\n",
                           "Status 7: EXITINFO.BBS is not RA 2.00's layout of 2363 bytes.\r\n"})
    EXPECT_NE(no_door.serial.find(line), std::string::npos) << no_door.serial;
  ExpectFolder("NODOOR", {{kBbs, SeededBytes(1493, 4)}});
  const Folder out = machine_->Files("OUT");
  ASSERT_EQ(out.count("DOOR.LOG"), 1u);
  EXPECT_TRUE(IsEvents(
      out.at("DOOR.LOG"),
      {kToOld, kVersion, kToNew, kVersion, "DROPSWAP ERROR: " + kOldStyleFound.log_text, kVersion}))
      << Text(out.at("DOOR.LOG"));
}

TEST_F(FreeDosTest, EachFailureKindEndsWithItsStatusLogsAndChangesNothing) {
  for (const FailureCase& failure : FailureCases()) {
    const CaseResult& result = Result(failure.name);
    EXPECT_EQ(result.status, failure.expected == nullptr ? 1 : failure.expected->kind)
        << failure.name;
    EXPECT_EQ(result.standard_output, "") << failure.name;
    Folder expected = Unchanged(failure.files);
    const Folder left = machine_->Files(failure.name);
    // A usage failure is never logged.
    if (failure.expected != nullptr) {
      ASSERT_EQ(left.count("KIND.LOG"), 1u) << failure.name << ": " << Described(left);
      EXPECT_TRUE(IsEvents(left.at("KIND.LOG"),
                           {"DROPSWAP ERROR: " + failure.expected->log_text, kVersion}))
          << failure.name << ": " << Text(left.at("KIND.LOG"));
      expected["KIND.LOG"] = left.at("KIND.LOG");
    }
    ExpectFolder(failure.name, expected);
  }
}

TEST_F(FreeDosTest, LogLinesEndInCrLfAfterTheCutAtAnEndOfFileMark) {
  EXPECT_EQ(Result("LOGNEW").status, 0);
  const Folder made = machine_->Files("LOGNEW");
  ASSERT_EQ(made.count("RA.LOG"), 1u) << Described(made);
  EXPECT_TRUE(IsEvents(made.at("RA.LOG"), {kToOld, kVersion})) << Text(made.at("RA.LOG"));
  EXPECT_EQ(Result("LOGCUT").status, 0);
  const Folder cut = machine_->Files("LOGCUT");
  ASSERT_EQ(cut.count("RA.LOG"), 1u) << Described(cut);
  const std::string log = Text(cut.at("RA.LOG"));
  ASSERT_EQ(log.rfind("kept line\r\n", 0), 0u) << log;
  EXPECT_TRUE(IsEvents(Text(log.substr(11)), {kToOld, kVersion})) << log;
}

TEST_F(FreeDosTest, DevicesServeAsTheLog) {
  for (const char* name : {"LOGCON", "LOGNUL", "LOGAUX"}) {
    EXPECT_EQ(Result(name).status, 0) << name;
    ExpectFolder(name, {{kBbs, ExpectedOldRecord(SampleNewRecord())}, {kSaved, SampleNewRecord()}});
  }
  // AUX is COM1: the event comes on the serial line.
  EXPECT_TRUE(IsEvents(Text(Result("LOGAUX").serial), {kToOld, kVersion}))
      << Result("LOGAUX").serial;
}

TEST_F(FreeDosTest, ReadOnlyFilesAreRefusedAndNothingChanges) {
  for (const ReadOnlyCase& read_only : ReadOnlyCases()) {
    const CaseResult& result = Result(read_only.name);
    EXPECT_EQ(result.status, read_only.status) << read_only.name;
    if (read_only.runtime_error) {
      EXPECT_TRUE(IsRuntimeError(result.standard_output, read_only.status))
          << read_only.name << ": " << result.standard_output;
    } else {
      EXPECT_EQ(result.standard_output, "") << read_only.name;
    }
    ExpectFolder(read_only.name, Unchanged(read_only.files));
    EXPECT_EQ(machine_->Attributes(read_only.name, read_only.read_only), "AR") << read_only.name;
  }
}

TEST_F(FreeDosTest, ReplaceKeepsHiddenSystemAndArchiveAndTheKernelDatesTheFiles) {
  EXPECT_EQ(Result("ATTRO").status, 0);
  ExpectFolder("ATTRO", {{kBbs, DoorRecord()}, {kSaved, SampleNewRecord()}});
  // RA's file keeps its attributes and its time under its second name.
  EXPECT_EQ(machine_->Attributes("ATTRO", kSaved), "ASH");
  EXPECT_LE(
      std::abs(SecondsBetween(machine_->Time("ATTRO", kSaved), machine_->booted()) + kHourAgo), 4);
  EXPECT_GE(SecondsBetween(machine_->Time("ATTRO", kBbs), machine_->booted()), -3);
  EXPECT_LE(SecondsBetween(machine_->Time("ATTRO", kBbs), machine_->stopped()), 2);

  EXPECT_EQ(Result("ATTRN").status, 0);
  ExpectFolder("ATTRN", {{kBbs, ExpectedNewRecord(DoorRecord(), SampleNewRecord())}});
  // The merged file takes the attributes of the door's file it replaces, and is dated now.
  EXPECT_EQ(machine_->Attributes("ATTRN", kBbs), "ASH");
  EXPECT_GE(SecondsBetween(machine_->Time("ATTRN", kBbs), machine_->booted()), -3);
  EXPECT_LE(SecondsBetween(machine_->Time("ATTRN", kBbs), machine_->stopped()), 2);
}

TEST_F(FreeDosTest, StaleDotLockIsTakenOverAndAFreshOneIsWaitedForThenRefused) {
  EXPECT_EQ(Result("LCKSTALE").status, 0);
  ExpectFolder("LCKSTALE", {{kBbs, DoorRecord()}, {kSaved, SampleNewRecord()}});
  const CaseResult& fresh = Result("LCKFRESH");
  EXPECT_EQ(fresh.status, 5);
  EXPECT_TRUE(IsRuntimeError(fresh.standard_output, 5)) << fresh.standard_output;
  ExpectFolder("LCKFRESH", {{kBbs, SampleNewRecord()}, {"EXITINFO.LCK", Text("1\r\n")}});
}

// A stale read-only EXITINFO.LCK (ATTRIB +R, a restore) is a lock all the same: taken over,
// its attribute cleared, and nothing left under the run's own name.
TEST_F(FreeDosTest, StaleReadOnlyLockIsTakenOverAndNothingIsLeft) {
  const CaseResult& result = Result("LCKRO");
  EXPECT_EQ(result.status, 0) << result.standard_output;
  ExpectFolder("LCKRO",
               {{kBbs, ExpectedOldRecord(SampleNewRecord())}, {kSaved, SampleNewRecord()}});
}

TEST_F(FreeDosTest, FilesHeldOrLockedByAnotherProgramUnderShare) {
  for (const HoldCase& held : HoldCases()) {
    const CaseResult& result = Result(held.name);
    EXPECT_EQ(result.status, held.status) << held.name;
    if (held.runtime_error) {
      EXPECT_TRUE(IsRuntimeError(result.standard_output, held.status))
          << held.name << ": " << result.standard_output;
    } else {
      EXPECT_EQ(result.standard_output, "") << held.name;
    }
    Folder expected = Unchanged(held.files);
    if (held.merged) {
      expected.erase(kSaved);
      expected[kBbs] = ExpectedNewRecord(DoorRecord(), SampleNewRecord());
    }
    ExpectFolder(held.name, expected);
  }
}

TEST_F(FreeDosTest, NoRunLeavesALockFile) {
  for (const FreeDosCase& c : MainBoot::Cases()) {
    if (c.name == "LCKFRESH") continue;  // another run's lock
    for (const auto& [name, bytes] : machine_->Files(c.name))
      EXPECT_EQ(name.find(".LCK"), std::string::npos) << c.name << ": " << name;
  }
}

// A critical error, write-protect, is answered "fail" and never prompts: 150, and mode O changes
// nothing; mode N meets the log after its merge.
TEST_F(FreeDosTest, WriteProtectedDisketteEndsWithError150) {
  for (const char* name : {"WPO", "WPN", "WPLOG", "WPLOGN"}) {
    const CaseResult& result = Result(name);
    EXPECT_EQ(result.status, 150) << name;
    EXPECT_TRUE(IsRuntimeError(result.standard_output, 150))
        << name << ": " << result.standard_output;
  }
  ExpectFolder("WPLOG", {{kBbs, SampleNewRecord()}});
  ExpectFolder("WPLOGN", {{kBbs, ExpectedNewRecord(DoorRecord(), SampleNewRecord())}});
}

// DOS takes the event's write and fails it only when it writes it out: the commit of a
// duplicate handle reports it before the change.
TEST_F(FreeDosTest, ModeOWithALogOnAWriteProtectedDisketteChangesNothing) {
  const CaseResult& result = Result("WPLOGX");
  EXPECT_EQ(result.status, 150);
  EXPECT_TRUE(IsRuntimeError(result.standard_output, 150)) << result.standard_output;
  ExpectFolder("WPLOGX", {{kBbs, SampleNewRecord()}});
}

// An empty B: as the log.
struct EmptyDriveBoot {
  static std::vector<FreeDosCase> Cases() {
    return {Case("EMLOG", {File(kBbs, SampleNewRecord())}, "O B:\\RA.LOG"),
            Case("EMLOGN", {File(kBbs, DoorRecord()), File(kSaved, SampleNewRecord())},
                 "N B:\\RA.LOG")};
  }
  static BootOptions Options() {
    BootOptions options;
    options.b_drive = "empty";
    return options;
  }
};

using FreeDosEmptyDriveTest = FreeDosBootTest<EmptyDriveBoot>;

// No diskette: the critical error the kernel raises (general failure, on this kernel and QEMU's
// drive) is answered "fail" and never prompts; mode O changes nothing, and mode N meets the log
// after its merge.
TEST_F(FreeDosEmptyDriveTest, EndsWithTheDevicesErrorAndModeOChangesNothing) {
  for (const char* name : {"EMLOG", "EMLOGN"}) {
    const CaseResult& result = Result(name);
    EXPECT_GE(result.status, 150) << name;
    EXPECT_LE(result.status, 162) << name;
    EXPECT_TRUE(IsRuntimeError(result.standard_output, result.status))
        << name << ": " << result.standard_output;
  }
  ExpectFolder("EMLOG", {{kBbs, SampleNewRecord()}});
  ExpectFolder("EMLOGN", {{kBbs, ExpectedNewRecord(DoorRecord(), SampleNewRecord())}});
}

// A 360 KB diskette in B: whose log has 30 bytes left in its last cluster and no free cluster.
constexpr std::size_t kNearlyFullLogSize = 2 * 1024 - 30;

Bytes NearlyFullLog() {
  std::string text;
  while (text.size() + 10 <= kNearlyFullLogSize) text += "old line\r\n";
  text.resize(kNearlyFullLogSize - 2, 'x');
  return Text(text + "\r\n");
}

struct NearlyFullBoot {
  static std::vector<FreeDosCase> Cases() {
    return {
        Case("FULLLOG", {File(kBbs, SampleNewRecord())}, "O B:\\RA.LOG"),
        Case("FULLNEW", {File(kBbs, SampleNewRecord())}, "O B:\\NEW.LOG"),
        Case("FULLN", {File(kBbs, DoorRecord()), File(kSaved, SampleNewRecord())}, "N B:\\RA.LOG")};
  }
  static BootOptions Options() {
    BootOptions options;
    options.b_drive = "FULL.IMA";
    options.prepare = [](const std::string& root) {
      MakeDiskette(root, "FULL.IMA", "360", {{"RA.LOG", NearlyFullLog()}});
      const std::string listing = Mtools(root, "mdir -i FULL.IMA ::");
      const std::size_t free_at = listing.find(" bytes free");
      ASSERT_NE(free_at, std::string::npos) << listing;
      std::string digits;
      for (std::size_t at = listing.rfind('\n', free_at) + 1; at < free_at; ++at) {
        if (listing[at] >= '0' && listing[at] <= '9') digits += listing[at];
      }
      std::ofstream(root + "/fill.bin", std::ios::binary) << std::string(std::stoul(digits), '\0');
      Mtools(root, "mcopy -i FULL.IMA fill.bin ::FILL.BIN");
      ASSERT_NE(Mtools(root, "mdir -i FULL.IMA ::").find(" 0 bytes free"), std::string::npos);
    };
    return options;
  }
};

using FreeDosNearlyFullTest = FreeDosBootTest<NearlyFullBoot>;

TEST_F(FreeDosNearlyFullTest, LogWithoutRoomForTheEventStopsWith101AndIsCutBack) {
  for (const char* name : {"FULLLOG", "FULLNEW", "FULLN"}) {
    const CaseResult& result = Result(name);
    EXPECT_EQ(result.status, 101) << name;
    EXPECT_TRUE(IsRuntimeError(result.standard_output, 101))
        << name << ": " << result.standard_output;
  }
  ExpectFolder("FULLLOG", {{kBbs, SampleNewRecord()}});
  ExpectFolder("FULLNEW", {{kBbs, SampleNewRecord()}});
  // Mode N meets the log after its merge.
  ExpectFolder("FULLN", {{kBbs, ExpectedNewRecord(DoorRecord(), SampleNewRecord())}});
  // The log as it was, and no new one.
  Folder diskette = ImageFiles(machine_->root().path(), "FULL.IMA");
  EXPECT_EQ(diskette.count("FILL.BIN"), 1u) << Described(diskette);
  diskette.erase("FILL.BIN");
  EXPECT_EQ(Described(diskette), Described({{"RA.LOG", NearlyFullLog()}}));
}

}  // namespace
}  // namespace dropswap::testing::freedos
