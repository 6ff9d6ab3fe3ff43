// SPDX-License-Identifier: MIT
// Every file operation of a successful run made to fail, or the process killed just before it:
// the exit status and the screen follow the step the operation belongs to, and no record is
// ever lost. The operations are learnt from the trace of a successful run, never counted here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

namespace dropswap::testing {
namespace {

constexpr char kDropFile[] = "EXITINFO.BBS";
constexpr char kSavedCopy[] = "EXITINFO.N$$";
constexpr char kTemporary[] = "EXITINFO.$$$";
constexpr char kDotLock[] = "EXITINFO.LCK";

const std::vector<KindScreen> kKindScreens = {kNewStyleFound, kDropFileNotFound, kSavedCopyMissing,
                                              kOldStyleFound};

const KindScreen& ScreenOfKind(int kind) {
  for (const KindScreen& screen : kKindScreens)
    if (screen.kind == kind) return screen;
  ADD_FAILURE() << "no screen for kind " << kind;
  return kKindScreens.front();
}

// The error classes injected at every operation.
constexpr int kErrors[] = {2, 5, 101, 162};

enum class LogFile { kNone, kMissing, kExisting };

struct Variant {
  const char* name;
  char mode;  // 'O' or 'N'
  LogFile log;
  bool stale_copy;                // mode O: an EXITINFO.N$$ of an earlier run is still there
  bool no_hard_links = false;     // as on FAT: mode O moves RA's file with two renames
  bool dot_locked = false;        // the folder cannot be locked (NFS): the run takes EXITINFO.LCK
  bool two_step_replace = false;  // as on DOS: a replace is an erase, then a rename
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

const Variant kVariants[] = {
    {"OWithoutLog", 'O', LogFile::kNone, false},
    {"OCreatingItsLog", 'O', LogFile::kMissing, false},
    {"OAppendingToItsLog", 'O', LogFile::kExisting, false},
    {"OOverAStaleSavedCopy", 'O', LogFile::kNone, true},
    {"OWithoutHardLinks", 'O', LogFile::kExisting, true, true},
    {"NWithoutLog", 'N', LogFile::kNone, false},
    {"NCreatingItsLog", 'N', LogFile::kMissing, false},
    {"NAppendingToItsLog", 'N', LogFile::kExisting, false},
    {"ODotLocked", 'O', LogFile::kExisting, false, false, true},
    {"NDotLocked", 'N', LogFile::kExisting, false, false, true},
    {"OReplacingInTwoSteps", 'O', LogFile::kExisting, true, false, false, true},
    {"NReplacingInTwoSteps", 'N', LogFile::kExisting, false, false, false, true},
};

// Lines another program wrote before; no end-of-file mark, so either way of opening appends.
const std::string kEarlierLog =
    "> 24-Dec 23:58:01 Node 2 logged off\r\n"
    "> 24-Dec 23:59:30 Another door's long line, long enough that the end of the file lies "
    "well past the window in which an end-of-file mark is searched for.\r\n";

using Directory = std::map<std::string, Bytes>;

struct State {
  const char* name;
  Directory files;
  int next_status;  // of the next run of the same mode; 0: it converts
};

Directory Initial(const Variant& variant, const SweepRecords& records) {
  if (variant.mode == 'N') return {{kDropFile, records.door}, {kSavedCopy, records.sample}};
  Directory initial = {{kDropFile, records.sample}};
  if (variant.stale_copy) initial[kSavedCopy] = records.stale;
  return initial;
}

Directory Converted(const Variant& variant, const SweepRecords& records) {
  if (variant.mode == 'O') return {{kDropFile, records.old}, {kSavedCopy, records.sample}};
  return {{kDropFile, records.merged}};
}

// Every state a run may leave: RA's record whole in EXITINFO.BBS or EXITINFO.N$$, the door's
// record whole or merged into a complete new one, nothing half-written. In mode O there is
// always an EXITINFO.BBS, except between the two renames where hard links are refused, or
// between the two steps of a replace; the temporary file then holds the finished record.
std::vector<State> SoundStates(const Variant& variant, const SweepRecords& records) {
  const bool two_steps = variant.no_hard_links || variant.two_step_replace;
  if (variant.mode == 'O') {
    std::vector<State> states = {{"as before", Initial(variant, records), 0},
                                 {"stale copy erased", {{kDropFile, records.sample}}, 0},
                                 {"RA's file under both names",
                                  {{kDropFile, records.sample}, {kSavedCopy, records.sample}},
                                  0},
                                 {"converted", Converted(variant, records), 7}};
    if (variant.no_hard_links)
      states.push_back({"RA's file set aside as EXITINFO.N$$", {{kSavedCopy, records.sample}}, 5});
    if (two_steps)
      states.push_back({"RA's file set aside, the old layout finished and not in place",
                        {{kSavedCopy, records.sample}, {kTemporary, records.old}},
                        0});
    return states;
  }
  std::vector<State> states = {{"as before", Initial(variant, records), 0},
                               {"rebuilt file in place, saved copy still there",
                                {{kDropFile, records.merged}, {kSavedCopy, records.sample}},
                                4},
                               {"converted", Converted(variant, records), 4}};
  if (two_steps)
    states.push_back({"the door's file erased, the rebuilt file finished and not in place",
                      {{kSavedCopy, records.sample}, {kTemporary, records.merged}},
                      0});
  return states;
}

// The folder but for the dot-lock, whose content is its run's own.
Directory Snapshot(const ScratchDir& dir) {
  Directory contents;
  for (const std::string& name : dir.List()) {
    if (name == kDotLock) continue;
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name, error)))
      contents[name] = dir.Read(name);
    else
      contents[name] = {};
  }
  return contents;
}

std::string Describe(const Directory& directory, const SweepRecords& records) {
  if (directory.empty()) return " (empty)";
  std::string listing;
  for (const auto& [name, bytes] : directory) {
    listing += "\n  " + name + ", " + std::to_string(bytes.size()) + " bytes";
    if (bytes == records.sample)
      listing += ", RA's record";
    else if (bytes == records.stale)
      listing += ", the stale saved copy";
    else if (bytes == records.old)
      listing += ", the old-layout record of mode O";
    else if (bytes == records.door)
      listing += ", the door's record";
    else if (bytes == records.merged)
      listing += ", the merged new record of mode N";
    else
      listing += ", none of the records";
  }
  return listing;
}

// The step of the conversion, or the log, that a file operation belongs to.
enum class Step {
  kClaimFolder,
  kTakeLog,  // mode O, before anything changes
  kRemoveLeftover,
  kMeasure,
  kReadRecord,  // mode O: RA's record; mode N: the door's
  kReadSavedCopy,
  kWriteTemporary,
  kStaleCopy,
  kSetAside,
  kPutInPlace,
  kEraseSavedCopy,
  kLog,         // mode N's event, after the merge; mode O's, just before the change
  kReleaseLog,  // mode O, with the change in place
  kFreeFolder,
};

const char* StepName(Step step) {
  switch (step) {
    case Step::kClaimFolder:
      return "claiming the folder";
    case Step::kTakeLog:
      return "taking the log";
    case Step::kRemoveLeftover:
      return "removing a leftover temporary file";
    case Step::kMeasure:
      return "measuring EXITINFO.BBS";
    case Step::kReadRecord:
      return "reading EXITINFO.BBS";
    case Step::kReadSavedCopy:
      return "reading EXITINFO.N$$";
    case Step::kWriteTemporary:
      return "writing the temporary file";
    case Step::kStaleCopy:
      return "probing for a stale EXITINFO.N$$";
    case Step::kSetAside:
      return "keeping RA's file as EXITINFO.N$$";
    case Step::kPutInPlace:
      return "moving the temporary file into place";
    case Step::kEraseSavedCopy:
      return "erasing EXITINFO.N$$";
    case Step::kLog:
      return "logging";
    case Step::kReleaseLog:
      return "letting go of the log";
    case Step::kFreeFolder:
      return "freeing the folder";
  }
  return "?";
}

struct Operation {
  std::uint32_t number;
  std::string name;  // OpenExistingFile, CloseFile, ...
  std::string file;  // "-" for an operation on an open handle
  Step step;
  bool in_lock_check = false;  // a part of the look at the folder's lock before a change
};

bool IsTextFileOperation(const std::string& name) {
  return name == "OpenTextFileForReading" || name == "CreateTextFile" || name == "AppendTextFile" ||
         name == "WriteTextFile";
}

// Operations on a handle belong to the step of the named operation before them. Mode O takes
// its log before anything else and lets go of it, a CloseFile, as its last operation.
bool AssignSteps(char mode, std::vector<Operation>& trace) {
  int drop_file_opens = 0;
  bool log_taken = false;
  bool folder_claimed = false;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    Operation& op = trace[i];
    const bool first = i == 0;
    if (op.name == "CheckFolderLockKept") {
      // The look at the lock belongs to the step it comes just before.
      op.in_lock_check = true;
      continue;
    }
    if (op.file == kDotLock && i > 0 && trace[i - 1].in_lock_check) {
      op.in_lock_check = true;
      continue;
    }
    if (op.file == kDotLock) {
      op.step = folder_claimed ? Step::kFreeFolder : Step::kClaimFolder;
      continue;
    }
    if (op.name != "LockCurrentDirectory") folder_claimed = true;
    if (IsTextFileOperation(op.name)) {
      log_taken = true;
      op.step = mode == 'O' && op.name != "WriteTextFile" ? Step::kTakeLog : Step::kLog;
    } else if (mode == 'O' && log_taken && op.name == "CloseFile" && op.file == "-" &&
               trace[i - 1].step == Step::kPutInPlace) {
      // Once the change is in place, the log goes first; only the dot-lock's release follows.
      op.step = Step::kReleaseLog;
    } else if (op.name == "LockCurrentDirectory" || op.name == "CheckNoNameReachesAnother" ||
               op.name == "CheckNotAmong" || op.name == "CheckReplaceAllowed") {
      op.step = Step::kClaimFolder;
    } else if (op.file == "-") {
      if (first) return false;
      op.step = trace[i - 1].step;
    } else if (op.file == kTemporary) {
      if (op.name == "EraseFile")
        op.step = Step::kRemoveLeftover;
      else if (op.name == "CreateNewFile")
        op.step = Step::kWriteTemporary;
      else if (op.name == "RenameFile" || op.name == "ReplaceExistingFile")
        op.step = Step::kPutInPlace;
      else
        return false;
    } else if (op.file == kDropFile) {
      if (op.name == "OpenExistingFile")
        op.step = ++drop_file_opens == 1 ? Step::kMeasure : Step::kReadRecord;
      else if (op.name == "EraseFile")
        op.step = Step::kPutInPlace;  // the first step of a replace in two
      else if ((op.name == "RenameFile" || op.name == "LinkFile") && mode == 'O')
        op.step = Step::kSetAside;
      else
        return false;
    } else if (op.file == kSavedCopy) {
      if (mode == 'O')
        op.step = Step::kStaleCopy;
      else if (op.name == "OpenExistingFile")
        op.step = Step::kReadSavedCopy;
      else if (op.name == "EraseFile")
        op.step = Step::kEraseSavedCopy;
      else
        return false;
    } else {
      return false;
    }
  }
  for (std::size_t i = trace.size(); i-- > 1;)
    if (trace[i - 1].in_lock_check) trace[i - 1].step = trace[i].step;
  return true;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Operation> ParseTrace(const std::string& text) {
  std::vector<Operation> trace;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Operation op{};
    fields >> op.number >> op.name;
    std::getline(fields >> std::ws, op.file);
    trace.push_back(op);
  }
  return trace;
}

// One run's directories: the drop files, and the log in a directory of its own.
class Scene {
 public:
  Scene(const Variant& variant, const SweepRecords& records) {
    for (const auto& [name, bytes] : Initial(variant, records)) dir.Write(name, bytes);
    arguments = {std::string(1, variant.mode)};
    if (variant.log == LogFile::kNone) return;
    log_path = log_dir / "RA.LOG";
    arguments.push_back(log_path);
    if (variant.log == LogFile::kExisting) {
      log_dir.WriteText("RA.LOG", kEarlierLog);
      earlier_log = kEarlierLog;
    }
  }

  std::string Log() const { return ReadWholeFile(log_path); }

  std::string Describe(const SweepRecords& records) const {
    std::string text = "\nleft in the directory:" + testing::Describe(Snapshot(dir), records);
    if (!log_path.empty()) text += "\nthe log:\n" + Log();
    return text;
  }

  ScratchDir dir;
  ScratchDir log_dir;
  std::vector<std::string> arguments;
  std::string log_path;  // empty: no logging
  std::string earlier_log;
};

std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (std::string("().$?*+[]{}|\\^").find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string ConversionTail(char mode) {
  return mode == 'O' ? "DROPSWAP Converting EXITINFO.BBS to OLD format."
                     : "DROPSWAP Converting EXITINFO.BBS to NEW format.";
}

std::string ErrorTail(int kind) { return "DROPSWAP ERROR: " + ScreenOfKind(kind).log_text; }

// The log holds its earlier lines, then exactly these events, each two whole lines.
void ExpectLogEvents(const Scene& scene, const std::vector<std::string>& first_line_tails) {
  if (scene.log_path.empty()) {
    EXPECT_TRUE(scene.log_dir.List().empty());
    return;
  }
  const std::string log = scene.Log();
  ASSERT_EQ(log.substr(0, scene.earlier_log.size()), scene.earlier_log)
      << "the earlier lines changed";
  const std::string stamp = "> [0-3][0-9]-[A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] ";
  std::string pattern;
  for (const std::string& tail : first_line_tails)
    pattern += stamp + Escaped(tail) + "\r\n" + stamp + Escaped("DROPSWAP v0.50") + "\r\n";
  EXPECT_TRUE(std::regex_match(log.substr(scene.earlier_log.size()), std::regex(pattern)))
      << "expected " << first_line_tails.size() << " event(s) after the earlier lines";
}

// The fault runner's settings for the variant, then `more`.
std::vector<std::string> Settings(const Variant& variant, std::vector<std::string> more) {
  if (variant.no_hard_links) more.insert(more.begin(), "--no-hard-links");
  if (variant.dot_locked) more.insert(more.begin(), "--folder-lock-refused");
  if (variant.two_step_replace) more.insert(more.begin(), "--replace-in-two-steps");
  return more;
}

// The run after a stop or a kill, as the variant's folder has it. A killed run's dot-lock is
// stale a second later, not a minute.
RunResult RunNext(const Variant& variant, const Scene& scene) {
  if (!variant.dot_locked) return RunDropswap(scene.dir.path(), scene.arguments);
  return RunFaultRunner(scene.dir.path(), Settings(variant, {"--lock-stale-seconds", "0"}),
                        scene.arguments);
}

// The successful run's operations, with their steps; empty after a failed check.
std::vector<Operation> TraceSuccessfulRun(const Variant& variant, const SweepRecords& records) {
  Scene scene(variant, records);
  ScratchDir trace_dir;
  const RunResult result = RunFaultRunner(
      scene.dir.path(),
      Settings(variant, {"--trace-file", trace_dir / "trace", "--count-file", trace_dir / "count"}),
      scene.arguments);
  EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
  EXPECT_EQ(Snapshot(scene.dir), Converted(variant, records)) << scene.Describe(records);
  EXPECT_FALSE(scene.dir.Exists(kDotLock));
  std::vector<Operation> trace = ParseTrace(ReadWholeFile(trace_dir / "trace"));
  EXPECT_EQ(std::to_string(trace.size()) + "\n", ReadWholeFile(trace_dir / "count"));
  for (std::size_t i = 0; i < trace.size(); ++i)
    EXPECT_EQ(trace[i].number, i + 1) << "trace line " << i + 1;
  EXPECT_TRUE(AssignSteps(variant.mode, trace)) << "an operation of no known step in the trace:\n"
                                                << ReadWholeFile(trace_dir / "trace");
  if (::testing::Test::HasFailure()) return {};
  return trace;
}

enum class Ending { kSuccess, kFailureKind, kStop };

struct Outcome {
  Ending ending;
  int status;
  const char* why;
};

// How the run ends when `op` fails with `error`, from the step and the operation alone.
Outcome ExpectedFaultOutcome(const Variant& variant, const Operation& op, int error) {
  if (op.step == Step::kRemoveLeftover && error == 2)
    return {Ending::kSuccess, 0, "no leftover temporary file to remove is no failure"};
  if (op.name == "OpenExistingFile") {
    switch (op.step) {
      case Step::kMeasure:
      case Step::kReadRecord:
        return {Ending::kFailureKind, 5, "EXITINFO.BBS does not open: DropFileNotFound"};
      case Step::kReadSavedCopy:
        return {Ending::kFailureKind, 6, "EXITINFO.N$$ does not open: SavedCopyMissing"};
      case Step::kStaleCopy:
        if (variant.stale_copy)
          return {Ending::kStop, 5, "the stale copy stays, and the rename refuses its name"};
        return {Ending::kSuccess, 0, "a probe that fails means no stale copy to erase"};
      default:
        break;
    }
  }
  if (op.name == "OpenTextFileForReading")
    return {Ending::kSuccess, 0, "a log that cannot be read is created, which appends"};
  if (op.step == Step::kReleaseLog)
    return {Ending::kSuccess, 0, "converted and logged: nothing changes the status now"};
  if (op.in_lock_check && op.name != "CheckFolderLockKept")
    return {Ending::kStop, 5, "a lock that cannot be looked at is lost: nothing more changes"};
  if (op.name == "LockFile")
    return {Ending::kSuccess, 0, "without the kernel's lock the file this run made stands alone"};
  if (op.step == Step::kFreeFolder)
    return {Ending::kSuccess, 0, "the run is over: a lock it cannot erase goes stale"};
  return {Ending::kStop, error, "a failure the program does not test for stops the run"};
}

// Whether the log's event was written before operation `number`.
bool EventWrittenBefore(const std::vector<Operation>& trace, std::uint32_t number) {
  for (const Operation& op : trace)
    if (op.name == "WriteTextFile" && op.number < number) return true;
  return false;
}

bool OpensAFile(const std::string& name) {
  return name == "OpenExistingFile" || name == "CreateNewFile" || IsTextFileOperation(name);
}

// The line that names why the run stopped when `op` failed with `error`: the file the operation
// was about, or the check it made, and the error's words.
std::string ExpectedStopCause(const std::vector<Operation>& trace, const Operation& op, int error,
                              const Scene& scene) {
  const std::string taken_over = "no longer this run's lock (another run took it over)";
  if (op.in_lock_check)
    return CauseLine(
        kDotLock, op.name != "CheckFolderLockKept" || error == 5 ? taken_over : ErrorWords(error));
  // The stale copy that could not be opened is still there when RA's file takes its name.
  if (op.step == Step::kStaleCopy && op.name == "OpenExistingFile")
    return CauseLine(kSavedCopy, "in the way");
  if (op.name == "LockCurrentDirectory") return CauseLine("this folder", ErrorWords(error));
  if (op.name == "CheckNoNameReachesAnother")
    return CauseLine("this folder",
                     error == 5 ? "a link under one of the drop files' names reaches another"
                                : ErrorWords(error));
  if (op.name == "CheckNotAmong")
    return CauseLine("log " + scene.log_path,
                     error == 5 ? "a drop file or lock, never a log" : ErrorWords(error));
  if (op.name == "CheckReplaceAllowed" && error == 5)
    return CauseLine(kDropFile, "another user's file in a sticky folder");
  // An operation on a handle is about the file the latest open before it named; the event's
  // write and commit are the log's, open all along in mode O.
  bool log = IsTextFileOperation(op.name) || op.name == "CommitTextFile";
  std::string file = op.file;
  if (file == "-" && !log) {
    for (std::uint32_t number = op.number - 1; number >= 1; --number) {
      const Operation& before = trace[number - 1];
      if (!OpensAFile(before.name)) continue;
      file = before.file;
      log = IsTextFileOperation(before.name);
      break;
    }
  }
  // A replace is about the file it would replace.
  if (op.name == "ReplaceExistingFile") file = kDropFile;
  const std::string subject = log ? "log " + scene.log_path : file;
  // A file that was to be made and is not there: the folder, as far as the run can tell.
  const bool creates =
      op.name == "CreateNewFile" || op.name == "CreateTextFile" || op.name == "OpenLockFile";
  if (error == 5 && creates) return CauseLine(subject, "access denied (it cannot be made there)");
  return CauseLine(subject, ErrorWords(error));
}

const std::regex kStopLine("Runtime error ([0-9]{3}) at ([0-9A-F]{4}:[0-9A-F]{4})\\.\r\n");

std::string ThreeDigits(int number) {
  const std::string digits = std::to_string(number);
  return std::string(3 - std::min<std::size_t>(digits.size(), 3), '0') + digits;
}

class FaultSweepTest : public ::testing::TestWithParam<Variant> {};

TEST_P(FaultSweepTest, EveryOperationFailingWithEveryErrorLosesNothing) {
  const Variant& variant = GetParam();
  const SweepRecords records;
  const std::vector<Operation> trace = TraceSuccessfulRun(variant, records);
  ASSERT_FALSE(trace.empty());
  const std::vector<State> sound = SoundStates(variant, records);
  const std::string success_line = variant.mode == 'O' ? kToOldLine : kToNewLine;
  std::map<std::string, std::uint32_t> operation_stopping_at;  // location -> operation

  for (const Operation& op : trace) {
    for (const int error : kErrors) {
      Scene scene(variant, records);
      const RunResult result = RunFaultRunner(
          scene.dir.path(),
          Settings(variant, {"--fail", std::to_string(op.number), std::to_string(error)}),
          scene.arguments);
      const Outcome expected = ExpectedFaultOutcome(variant, op, error);
      SCOPED_TRACE("mode " + std::string(1, variant.mode) + " (" + variant.name + "), operation " +
                   std::to_string(op.number) + " " + op.name + " " + op.file + " (" +
                   StepName(op.step) + ") failing with " + std::to_string(error) +
                   "; expected: " + expected.why + scene.Describe(records));

      ASSERT_FALSE(result.timed_out);
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exit_status, expected.status);

      // The screen of the step.
      switch (expected.ending) {
        case Ending::kSuccess:
          EXPECT_EQ(result.standard_output, "");
          EXPECT_EQ(result.standard_error, kBanner + "\n" + success_line + kClosing);
          break;
        case Ending::kFailureKind:
          EXPECT_EQ(result.standard_output, "");
          EXPECT_EQ(
              result.standard_error,
              kBanner + "\n" + ScreenOfKind(expected.status).screen + kClosing +
                  CauseLine(expected.status == 5 ? kDropFile : kSavedCopy, ErrorWords(error)));
          break;
        case Ending::kStop: {
          std::smatch stop;
          EXPECT_TRUE(std::regex_match(result.standard_output, stop, kStopLine))
              << "standard output: " << result.standard_output;
          if (stop.size() == 3) {
            EXPECT_EQ(stop[1].str(), ThreeDigits(expected.status));
            // Each place that stops prints its own location, whatever the error; the failed
            // stale-copy probe stops later, at the rename.
            // The claim of the folder stops at one place, whichever of its operations failed.
            // So does each look at the folder's lock.
            const bool stops_here =
                !(op.step == Step::kStaleCopy && op.name == "OpenExistingFile") &&
                op.step != Step::kClaimFolder &&
                !(op.in_lock_check && op.name != "CheckFolderLockKept");
            if (stops_here) {
              const auto owner = operation_stopping_at.emplace(stop[2].str(), op.number).first;
              EXPECT_EQ(owner->second, op.number)
                  << "location " << stop[2].str() << " also stops operation " << owner->second;
            }
          }
          EXPECT_EQ(result.standard_error.find("Thanks for using"), std::string::npos);
          // Only mode N shows its success line before its log stops it.
          const bool merged = variant.mode == 'N' && op.step == Step::kLog;
          EXPECT_EQ(result.standard_error, (merged ? kBanner + "\n" + success_line : kBanner) +
                                               "\n" + ExpectedStopCause(trace, op, error, scene));
          break;
        }
      }

      // Nothing lost, nothing half-written, no temporary file but a finished one not in place;
      // no lock left but by its erasure.
      const Directory left = Snapshot(scene.dir);
      if (op.step != Step::kFreeFolder) {
        EXPECT_FALSE(scene.dir.Exists(kDotLock));
      }
      if (expected.ending == Ending::kSuccess || (variant.mode == 'N' && op.step == Step::kLog)) {
        EXPECT_EQ(left, Converted(variant, records));
      } else if (expected.ending == Ending::kFailureKind) {
        EXPECT_EQ(left, Initial(variant, records));
      }
      const State* found = nullptr;
      for (const State& state : sound)
        if (left == state.files) found = &state;
      if (found == nullptr || found->files.count(kTemporary) == 0) {
        EXPECT_EQ(left.count(kTemporary), 0u);
      }
      if (expected.ending == Ending::kStop) {
        EXPECT_NE(found, nullptr) << "the directory is in none of the sound states";
        // A run that stops leaves RA's file under one name: a door script that finds
        // EXITINFO.N$$ would run the door on it.
        if (variant.mode == 'O' && found != nullptr) {
          EXPECT_STRNE(found->name, "RA's file under both names");
        }
      }

      switch (expected.ending) {
        case Ending::kSuccess:
          ExpectLogEvents(scene, {ConversionTail(variant.mode)});
          break;
        case Ending::kFailureKind:
          ExpectLogEvents(scene, {ErrorTail(expected.status)});
          break;
        case Ending::kStop:
          // Mode O's stop takes its event back with the change; a log the run made and left
          // without an event goes too.
          if (variant.mode == 'N' && EventWrittenBefore(trace, op.number)) {
            ExpectLogEvents(scene, {ConversionTail(variant.mode)});
          } else {
            ExpectLogEvents(scene, {});
            if (variant.log == LogFile::kMissing) {
              EXPECT_TRUE(scene.log_dir.List().empty()) << "the log this run made stays";
            }
          }
          break;
      }
      // Mode O's status is the one truth a door script needs: 0 means converted and logged,
      // anything else RA's record in EXITINFO.BBS.
      if (variant.mode == 'O') {
        if (result.exit_status == 0) {
          EXPECT_EQ(left, Converted(variant, records));
        } else {
          const auto drop_file = left.find(kDropFile);
          EXPECT_TRUE(drop_file != left.end() && drop_file->second == records.sample)
              << "mode O ended " << result.exit_status << " without RA's record in place";
        }
      }

      // The next run of the same mode takes the folder on from there.
      if (expected.ending != Ending::kStop || found == nullptr) continue;
      const RunResult next = RunNext(variant, scene);
      SCOPED_TRACE(std::string("the next run, from the state \"") + found->name + "\"" +
                   scene.Describe(records));
      EXPECT_EQ(next.exit_status, found->next_status);
      EXPECT_FALSE(scene.dir.Exists(kDotLock));
      EXPECT_EQ(Snapshot(scene.dir),
                found->next_status == 0 ? Converted(variant, records) : found->files);
      // Without hard links, or replacing in two steps, a stop takes its first step back or
      // leaves what the next run finishes: nothing waits for the sysop.
      if (variant.mode == 'O' && (variant.no_hard_links || variant.two_step_replace)) {
        EXPECT_EQ(Snapshot(scene.dir), Converted(variant, records))
            << "the next run of the same mode does not reach the end state";
      }
    }
  }
}

// Whether `op` moves a name: the renames, the replace, the link and a replace's erase of its
// target; not where the variant's system answers 1 without doing anything.
bool MovesAName(const Variant& variant, const Operation& op) {
  if (op.name == "RenameFile") return true;
  if (op.name == "ReplaceExistingFile") return !variant.two_step_replace;
  if (op.name == "LinkFile") return !variant.no_hard_links;
  return op.name == "EraseFile" && op.file == kDropFile;
}

// A file system may do the work and answer failure (an NFS reply lost and the call sent
// again): the folder shows that the step happened, and the run goes on as after success.
TEST_P(FaultSweepTest, EveryMoveThatAnswersFailureAfterItsWorkIsASuccess) {
  const Variant& variant = GetParam();
  const SweepRecords records;
  const std::vector<Operation> trace = TraceSuccessfulRun(variant, records);
  ASSERT_FALSE(trace.empty());
  const std::string success_line = variant.mode == 'O' ? kToOldLine : kToNewLine;
  bool erase_swept = false;
  int moves_swept = 0;
  for (const Operation& op : trace) {
    if (!MovesAName(variant, op)) continue;
    ++moves_swept;
    erase_swept = erase_swept || op.name == "EraseFile";
    for (const int error : kErrors) {
      Scene scene(variant, records);
      const RunResult result = RunFaultRunner(
          scene.dir.path(),
          Settings(variant, {"--fail-after", std::to_string(op.number), std::to_string(error)}),
          scene.arguments);
      SCOPED_TRACE("mode " + std::string(1, variant.mode) + " (" + variant.name + "), operation " +
                   std::to_string(op.number) + " " + op.name + " " + op.file + " (" +
                   StepName(op.step) + ") done, then answering " + std::to_string(error) +
                   scene.Describe(records));
      ASSERT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_status, 0) << result.standard_output;
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(result.standard_error, kBanner + "\n" + success_line + kClosing);
      EXPECT_EQ(Snapshot(scene.dir), Converted(variant, records));
      ExpectLogEvents(scene, {ConversionTail(variant.mode)});
    }
  }
  EXPECT_GT(moves_swept, 0) << "no move in the trace";
  EXPECT_EQ(erase_swept, variant.two_step_replace) << "the replace's erase of its target";
}

// What the next run of the same mode makes of a directory killed before a step.
struct CrashRow {
  char mode;
  Step step;
  int next_status;
  const char* why;
  bool only_without_hard_links = false;
};

const CrashRow kCrashTable[] = {
    {'O', Step::kClaimFolder, 0, "nothing has changed yet"},
    {'O', Step::kTakeLog, 0, "nothing has changed yet"},
    {'O', Step::kRemoveLeftover, 0, "nothing has changed yet"},
    {'O', Step::kMeasure, 0, "nothing has changed yet"},
    {'O', Step::kReadRecord, 0, "nothing has changed yet"},
    {'O', Step::kWriteTemporary, 0, "only the temporary file is new, and it is removed"},
    {'O', Step::kStaleCopy, 0, "RA's file is in place; a stale copy still there is erased"},
    {'O', Step::kLog, 0, "RA's file is in place"},
    // The event went ahead of a change the kill prevented: the next run logs its own as well.
    {'O', Step::kSetAside, 0, "RA's file is in place"},
    // Without hard links RA's file was renamed away and the old layout written whole: the next
    // run of the same mode puts it in place.
    {'O', Step::kPutInPlace, 0,
     "RA's file is already EXITINFO.N$$ and EXITINFO.$$$ finished: the next run finishes", true},
    // The old-layout file was finished but not yet in place, and RA's file has both names:
    // the next run takes EXITINFO.N$$ as a stale copy of itself and finishes.
    {'O', Step::kPutInPlace, 0, "RA's file is still EXITINFO.BBS, and also EXITINFO.N$$"},
    {'O', Step::kReleaseLog, 7, "the conversion is complete: a second mode O finds the old layout"},
    {'O', Step::kFreeFolder, 7, "the conversion is complete; the killed run's lock goes stale"},
    {'N', Step::kClaimFolder, 0, "nothing has changed yet"},
    {'N', Step::kRemoveLeftover, 0, "nothing has changed yet"},
    {'N', Step::kMeasure, 0, "nothing has changed yet"},
    {'N', Step::kReadSavedCopy, 0, "nothing has changed yet"},
    {'N', Step::kReadRecord, 0, "nothing has changed yet"},
    {'N', Step::kWriteTemporary, 0, "only the temporary file is new, and it is removed"},
    {'N', Step::kPutInPlace, 0, "the door's file is still in place"},
    {'N', Step::kEraseSavedCopy, 4,
     "the rebuilt file is in place: NewStyleFound, and EXITINFO.N$$ still holds RA's record"},
    {'N', Step::kLog, 4, "the conversion is complete: a second mode N finds the new layout"},
    {'N', Step::kFreeFolder, 4, "the conversion is complete; the killed run's lock goes stale"},
};

// A row for the file systems without hard links goes before the general one.
const CrashRow* CrashExpectation(const Variant& variant, Step step) {
  for (const CrashRow& row : kCrashTable)
    if (row.mode == variant.mode && row.step == step &&
        (!row.only_without_hard_links || variant.no_hard_links))
      return &row;
  return nullptr;
}

class CrashSweepTest : public ::testing::TestWithParam<Variant> {};

TEST_P(CrashSweepTest, KillBeforeEveryOperationLosesNothingAndTheNextRunRecovers) {
  const Variant& variant = GetParam();
  const SweepRecords records;
  const std::vector<Operation> trace = TraceSuccessfulRun(variant, records);
  ASSERT_FALSE(trace.empty());
  const std::vector<State> sound = SoundStates(variant, records);
  const std::string success_line = variant.mode == 'O' ? kToOldLine : kToNewLine;

  for (const Operation& op : trace) {
    const CrashRow* row = CrashExpectation(variant, op.step);
    ASSERT_NE(row, nullptr) << "no expectation for a kill while " << StepName(op.step);
    Scene scene(variant, records);
    const RunResult killed =
        RunFaultRunner(scene.dir.path(), Settings(variant, {"--kill", std::to_string(op.number)}),
                       scene.arguments);
    SCOPED_TRACE("mode " + std::string(1, variant.mode) + " (" + variant.name +
                 "), killed before operation " + std::to_string(op.number) + " " + op.name + " " +
                 op.file + " (" + StepName(op.step) + "); expected of the next run: " +
                 std::to_string(row->next_status) + ", " + row->why + scene.Describe(records));
    ASSERT_FALSE(killed.timed_out);
    EXPECT_EQ(killed.signal, kKillSignal);

    // The one temporary file may remain; everything else is in a sound state.
    Directory after_kill = Snapshot(scene.dir);
    bool is_sound = false;
    for (const State& state : sound) is_sound = is_sound || after_kill == state.files;
    after_kill.erase(kTemporary);
    for (const State& state : sound) is_sound = is_sound || after_kill == state.files;
    EXPECT_TRUE(is_sound) << "after the kill the directory is in none of the sound states";
    const bool logged_before_kill = EventWrittenBefore(trace, op.number);
    if (logged_before_kill)
      ExpectLogEvents(scene, {ConversionTail(variant.mode)});
    else
      ExpectLogEvents(scene, {});

    // The killed run's dot-lock dated a minute back, as one left by a run killed a while ago:
    // stale to the next run at once rather than after a second of waiting.
    if (variant.dot_locked && scene.dir.Exists(kDotLock))
      std::filesystem::last_write_time(
          std::filesystem::u8path(scene.dir / kDotLock),
          std::filesystem::last_write_time(std::filesystem::u8path(scene.dir / kDotLock)) -
              std::chrono::minutes(1));
    const RunResult next = RunNext(variant, scene);
    SCOPED_TRACE("after the next run:" + scene.Describe(records));
    ASSERT_FALSE(next.timed_out);
    EXPECT_EQ(next.exit_status, row->next_status);
    EXPECT_EQ(next.standard_output, "");
    EXPECT_FALSE(scene.dir.Exists(kDotLock)) << "the killed run's lock was not taken over";
    std::vector<std::string> events;
    if (logged_before_kill) events.push_back(ConversionTail(variant.mode));
    const Directory left = Snapshot(scene.dir);
    if (row->next_status == 0) {
      EXPECT_EQ(next.standard_error, kBanner + "\n" + success_line + kClosing);
      EXPECT_EQ(left, Converted(variant, records));
      events.push_back(ConversionTail(variant.mode));
    } else {
      const auto drop_file = left.find(kDropFile);
      ASSERT_NE(drop_file, left.end());
      EXPECT_EQ(next.standard_error, kBanner + "\n" + ScreenOfKind(row->next_status).screen +
                                         kClosing + LayoutCause(drop_file->second.size()));
      EXPECT_EQ(left, after_kill) << "a failure kind changes nothing but the leftover";
      events.push_back(ErrorTail(row->next_status));
    }
    ExpectLogEvents(scene, events);
  }
}

std::string VariantName(const ::testing::TestParamInfo<Variant>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryVariant, FaultSweepTest, ::testing::ValuesIn(kVariants), VariantName);
INSTANTIATE_TEST_SUITE_P(EveryVariant, CrashSweepTest, ::testing::ValuesIn(kVariants), VariantName);

}  // namespace
}  // namespace dropswap::testing
