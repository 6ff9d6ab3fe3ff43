// SPDX-License-Identifier: MIT
// The shipped DOOR.BAT through cmd.exe, around a door that spends 15 minutes of the caller's
// time and leaves another folder current: the door and dropswap N run only after a dropswap O
// that ended 0 and left EXITINFO.N$$, whatever the folder holds, with RA's file in either
// spelling, twice at once, with a held log, with a killed run; in the node folder given, or
// else in the current directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/door_scripts.h"
#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

namespace dropswap::testing {
namespace {

std::string ModeOSkipped(int status) {
  return "DROPSWAP O ended with status " + std::to_string(status) +
         ": the door and DROPSWAP N are skipped.";
}

std::string ModeNFailed(int status) {
  return "DROPSWAP N ended with status " + std::to_string(status) +
         ": see Exit statuses in README.txt.";
}

// The test door, called in the door's place: notes the size of the drop file it was given
// (or "none"), waits while the test holds it, may take EXITINFO.N$$ away, then spends the
// caller's time as a door does, and leaves the root folder current.
constexpr char kTestDoor[] =
    "@ECHO OFF\r\n"
    "SET SIZE=none\r\n"
    "IF EXIST EXITINFO.BBS FOR %%F IN (EXITINFO.BBS) DO SET SIZE=%%~zF\r\n"
    ">>DOOR.TXT ECHO %SIZE%\r\n"
    "SET WAITED=0\r\n"
    ":HOLD\r\n"
    "IF NOT EXIST HOLD GOTO PLAY\r\n"
    "SET /A WAITED+=1\r\n"
    "IF %WAITED% LSS 100000 GOTO HOLD\r\n"
    ":PLAY\r\n"
    "IF EXIST LOSESAVE DEL EXITINFO.N$$\r\n"
    "\"%~dp0PLAYDOOR.EXE\" play-door EXITINFO.BBS >NUL\r\n"
    "CD \\\r\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

void Copy(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(std::filesystem::u8path(from), std::filesystem::u8path(to),
                             std::filesystem::copy_options::overwrite_existing);
}

constexpr char kModeO[] = "\"%~dp0dropswap.exe\" O \"%LOG%\"";

// DOOR.BAT as shipped (the log and the door set, the door's path in quotes as a path with
// blanks needs them), dropswap.exe and the test door in a folder of their own, as a sysop
// installs them; the node folder and the log in folders of their own.
class Scene {
 public:
  Scene() : batch_(ReadFile(DROPSWAP_DOOR_BATCH)) {
    EXPECT_NE(batch_.find("\r\n"), std::string::npos) << "DOOR.BAT has no CR LF line ends";
    batch_ = Replaced(batch_, "SET LOG=C:\\RA\\RA.LOG", "SET LOG=" + (log_dir / "RA.LOG"));
    batch_ = Replaced(batch_, "SET DOOR=C:\\DOORS\\OLDDOOR.EXE",
                      "SET DOOR=\"" + bin.path() + "\\TESTDOOR.BAT\"");
    bin.WriteText("DOOR.BAT", batch_);
    bin.WriteText("TESTDOOR.BAT", kTestDoor);
    Copy(DROPSWAP_BINARY, bin / "dropswap.exe");
    Copy(DROPSWAP_DEMO_TOOL, bin / "PLAYDOOR.EXE");
  }

  // DOOR.BAT with `command` in the place of its dropswap O.
  void ReplaceModeO(const std::string& command) const {
    bin.WriteText("DOOR.BAT", Replaced(batch_, kModeO, command));
  }

  // DOOR.BAT with its dropswap O killed before the file operation `number`.
  void KillModeOBefore(std::uint32_t number) const {
    Copy(DROPSWAP_FAULT_RUNNER, bin / "FAULTRUN.EXE");
    ReplaceModeO("\"%~dp0FAULTRUN.EXE\" --kill " + std::to_string(number) + " -- O \"%LOG%\"");
  }

  // DOOR.BAT with every bounded wait of its dropswap O shortened.
  void ShortenModeOWaits() const {
    Copy(DROPSWAP_FAULT_RUNNER, bin / "FAULTRUN.EXE");
    ReplaceModeO("\"%~dp0FAULTRUN.EXE\" --wait-limit " + std::to_string(kShortWaitMilliseconds) +
                 " -- O \"%LOG%\"");
  }

  void RestoreBatch() const { bin.WriteText("DOOR.BAT", batch_); }

  // DOOR.BAT started in `directory` with `arguments`, then cmd.exe's current directory shown.
  RunResult RunOnce(const std::vector<std::string>& arguments, const std::string& directory) const {
    RunOptions options;
    options.directory = directory;
    options.program = "C:\\windows\\system32\\cmd.exe";
    options.arguments = {"/c", "CALL", bin.path() + "\\DOOR.BAT"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.arguments.insert(options.arguments.end(), {"&", "CD"});
    options.timeout_seconds = 60;
    return RunProgram(options);
  }

  // Started in the node folder, as RA starts it, with no argument.
  RunResult RunOnce() const { return RunOnce({}, node.path()); }

  RunResult Run(const std::vector<std::string>& arguments, const std::string& directory) const {
    RunResult result = RunOnce(arguments, directory);
    for (int retry = 0; retry < 2 && DropswapONotStarted(result); ++retry)
      result = RunOnce(arguments, directory);
    return result;
  }

  RunResult Run() const { return Run({}, node.path()); }

  // cmd.exe under a loaded Wine now and then fails to start a program that starts the next
  // moment, and says 9009 ("not recognized"): when that was dropswap O, nothing has changed
  // and the call can be tried again.
  static bool DropswapONotStarted(const RunResult& result) {
    return result.standard_output.find(ModeOSkipped(9009)) != std::string::npos;
  }

  // The drop files, under the spellings the folder holds them.
  Directory Folder() const { return DropFilesOf(node); }

  static Directory DropFilesOf(const ScratchDir& folder) {
    Directory contents;
    for (const std::string& name : folder.List()) {
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
      if (upper.rfind("EXITINFO.", 0) == 0) contents[name] = folder.Read(name);
    }
    return contents;
  }

  std::string DoorRuns() const {
    std::string runs;
    if (node.Exists("DOOR.TXT"))
      for (const std::string& line : Lines(ReadFile(node / "DOOR.TXT"))) runs += line + "\n";
    return runs;
  }

  // The first line of each event in the log, after its time stamp.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    if (!log_dir.Exists("RA.LOG")) return events;
    for (const std::string& line : Lines(ReadFile(log_dir / "RA.LOG")))
      if (line.size() > 18 && line.compare(18, 10, "DROPSWAP v") != 0)
        events.push_back(line.substr(18));
    return events;
  }

  // What the calls of the batch file with `results` left.
  ScriptOutcome Outcome(std::initializer_list<const RunResult*> results) const;

  ScratchDir node, log_dir, bin;

 private:
  std::string batch_;
};

// The batch file's own lines about dropswap's statuses, in the order it wrote them.
std::vector<std::string> StatusLines(const RunResult& result) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(result.standard_output))
    if (line.find(" ended with status ") != std::string::npos) lines.push_back(line);
  return lines;
}

ScriptOutcome Scene::Outcome(std::initializer_list<const RunResult*> results) const {
  ScriptOutcome outcome{{}, DoorRuns(), Folder(), Events()};
  for (const RunResult* result : results)
    for (const std::string& line : StatusLines(*result)) outcome.lines.push_back(line);
  return outcome;
}

TEST(DoorBatchTest, RunsTheDoorOnlyAfterAConversionWhateverTheSpelling) {
  const Records r;
  for (const SpellingCase& c : SpellingCases(r, ModeOSkipped, ModeNFailed)) {
    SCOPED_TRACE(c.name);
    const Scene scene;
    if (c.drop_file != DropFile::kNone)
      scene.node.Write(c.spelling, c.drop_file == DropFile::kRas ? r.sample : r.old);
    if (c.door_loses_saved_copy) scene.node.WriteText("LOSESAVE", "");
    const RunResult result = scene.Run();
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(StatusLines(result), c.lines) << result.standard_output;
    EXPECT_EQ(scene.DoorRuns(), c.door_runs);
    EXPECT_EQ(Described(scene.Folder()), Described(c.after));
  }
}

// Given the node folder, the batch file works there, started from any folder; given none, in
// the current directory. Either way it gives the caller its current directory back.
TEST(DoorBatchTest, WorksInTheNodeFolderGivenOrElseInTheCurrentOne) {
  const Records r;
  for (const NodeFolderCase& c : NodeFolderCases(r)) {
    SCOPED_TRACE(c.name);
    const Scene scene;
    ScratchDir current;
    scene.node.Write("EXITINFO.BBS", r.sample);
    current.Write("EXITINFO.BBS", r.sample);
    const RunResult result = scene.Run(
        c.node_given ? std::vector<std::string>{scene.node.path()} : std::vector<std::string>{},
        current.path());
    ASSERT_FALSE(result.timed_out);
    EXPECT_TRUE(StatusLines(result).empty()) << result.standard_output;
    EXPECT_EQ(Described(scene.Folder()), Described(c.node_after)) << "the folder given";
    EXPECT_EQ(Described(Scene::DropFilesOf(current)), Described(c.fallback_after))
        << "the current directory";
    const std::vector<std::string> lines = Lines(result.standard_output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), current.path()) << "the caller's current directory";
  }
}

// No conversion shown, no door: a dropswap O that ended 0 but left no EXITINFO.N$$ (as a
// killed one does under Wine), and a node folder that is not there.
TEST(DoorBatchTest, StartsNoDoorWithoutASavedCopyOrANodeFolder) {
  const Records r;
  {
    const Scene scene;
    scene.node.Write("EXITINFO.BBS", r.sample);
    scene.ReplaceModeO("CMD /C EXIT 0");
    const RunResult result = scene.Run();
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(StatusLines(result),
              std::vector<std::string>{"DROPSWAP O ended with status 0 but left no EXITINFO.N$$: "
                                       "the door and DROPSWAP N are skipped."})
        << result.standard_output;
    EXPECT_EQ(scene.DoorRuns(), "");
    EXPECT_EQ(Described(scene.Folder()), Described(Directory{{"EXITINFO.BBS", r.sample}}));
  }
  {
    // Killed between its link and its replace: RA's file under both names, still RA's layout.
    const Scene scene;
    scene.node.Write("EXITINFO.BBS", r.sample);
    scene.node.Write("EXITINFO.N$$", r.sample);
    scene.ReplaceModeO("CMD /C EXIT 0");
    const RunResult result = scene.Run();
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(StatusLines(result),
              std::vector<std::string>{"DROPSWAP O ended with status 0 but EXITINFO.BBS is not the "
                                       "old layout: the door and DROPSWAP N are skipped."})
        << result.standard_output;
    EXPECT_EQ(scene.DoorRuns(), "");
  }
  {
    const Scene scene;
    const std::string missing = scene.node.path() + "\\MISSING";
    const RunResult result = scene.Run({missing}, scene.log_dir.path());
    ASSERT_FALSE(result.timed_out);
    EXPECT_NE(result.standard_output.find(missing + " is no folder: the door is not started.\r\n"),
              std::string::npos)
        << result.standard_output;
    EXPECT_TRUE(StatusLines(result).empty()) << result.standard_output;
    EXPECT_FALSE(scene.log_dir.Exists("RA.LOG")) << "dropswap O ran";
  }
}

// The same batch file started twice at once in one folder. The door holds on until one batch
// file has ended, so that the second dropswap O always runs while the first one's door does.
TEST(DoorBatchTest, TwoAtOnceInOneFolderRunTheDoorOnce) {
  const Records r;
  for (const char* spelling : kRasSpellings) {
    for (int trial = 0, starts = 0; trial < 3; ++trial) {
      SCOPED_TRACE(std::string(spelling) + ", trial " + std::to_string(trial));
      const Scene scene;
      scene.node.Write(spelling, r.sample);
      scene.node.WriteText("HOLD", "");
      RunResult results[2];
      std::atomic<int> ended{0};
      std::vector<std::thread> batches;
      for (RunResult& result : results)
        batches.emplace_back([&scene, &result, &ended] {
          result = scene.RunOnce();
          ++ended;
        });
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (ended == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::filesystem::remove(std::filesystem::u8path(scene.node / "HOLD"));
      for (std::thread& batch : batches) batch.join();
      // A dropswap O that Wine did not start took no part: the trial is made afresh.
      if ((Scene::DropswapONotStarted(results[0]) || Scene::DropswapONotStarted(results[1])) &&
          ++starts <= 3) {
        --trial;
        continue;
      }

      for (const RunResult& result : results) EXPECT_FALSE(result.timed_out);
      ExpectOutcome(scene.Outcome({&results[0], &results[1]}),
                    TwiceAtOnce(r, spelling, ModeOSkipped),
                    results[0].standard_output + results[1].standard_output);
    }
  }
}

// Another program holds the log locked past the bound (shortened: WindowsProgramTest waits out
// the real one): mode O stops before it changes anything, and the batch file leaves RA its
// drop file as it was.
TEST(DoorBatchTest, AHeldLogSkipsTheDoorAndLeavesRasFile) {
  const Records r;
  const Scene scene;
  scene.node.Write("EXITINFO.BBS", r.sample);
  scene.log_dir.WriteText("RA.LOG", "old line\r\n");
  scene.ShortenModeOWaits();
  const std::wstring log = std::filesystem::u8path(scene.log_dir / "RA.LOG").wstring();
  const HANDLE holder =
      ::CreateFileW(log.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OVERLAPPED whole{};
  ASSERT_NE(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole), 0);
  const RunResult result = scene.Run();
  ::CloseHandle(holder);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(StatusLines(result), std::vector<std::string>{ModeOSkipped(5)})
      << result.standard_output;
  EXPECT_EQ(scene.DoorRuns(), "");
  EXPECT_EQ(Described(scene.Folder()), Described(Directory{{"EXITINFO.BBS", r.sample}}))
      << "RA's file as it was";
  EXPECT_EQ(ReadFile(scene.log_dir / "RA.LOG"), "old line\r\n");
}

// dropswap O killed before each of its file operations in turn (learnt from the trace of a
// run like the batch file's): the batch file skips the door and dropswap N, RA's record is
// whole, and the next call of the batch file either runs the door or, after a finished
// conversion, skips it.
TEST(DoorBatchTest, AKilledModeOSkipsTheDoorAndLosesNothing) {
  const Records r;
  for (const char* spelling : kRasSpellings) {
    std::uint32_t operations = 0;
    {
      const Scene traced;
      traced.node.Write(spelling, r.sample);
      const RunResult run =
          RunFaultRunner(traced.node.path(), {"--trace-file", traced.log_dir / "trace"},
                         {"O", traced.log_dir / "RA.LOG"});
      ASSERT_EQ(run.exit_status, 0) << run.standard_output;
      operations = static_cast<std::uint32_t>(Lines(ReadFile(traced.log_dir / "trace")).size());
      ASSERT_GT(operations, 0u);
    }
    const std::vector<KilledState> states = StatesAfterAKilledModeO(r, spelling, ModeOSkipped);
    for (std::uint32_t number = 1; number <= operations; ++number) {
      SCOPED_TRACE(std::string(spelling) + ", mode O killed before operation " +
                   std::to_string(number));
      const Scene scene;
      scene.node.Write(spelling, r.sample);
      scene.KillModeOBefore(number);
      const RunResult killed = scene.Run();
      ASSERT_FALSE(killed.timed_out);
      const ScriptOutcome after_kill = scene.Outcome({&killed});
      scene.RestoreBatch();
      const RunResult next = scene.Run();
      ASSERT_FALSE(next.timed_out);
      ExpectAKilledModeOLosesNothing(states, after_kill, killed.standard_output,
                                     scene.Outcome({&next}), next.standard_output, ModeOSkipped);
    }
  }
}

}  // namespace
}  // namespace dropswap::testing
