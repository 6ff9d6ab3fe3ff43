// SPDX-License-Identifier: MIT
// The sample door scripts as a sysop copies them (the README's, doc/examples/door.sh and the
// manual page's), run by /bin/sh around a door that spends 15 minutes of the caller's time:
// the door and dropswap N run only after a dropswap O that ended 0, whatever the folder holds.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
  return "dropswap O ended with status " + std::to_string(status) +
         ": the door and dropswap N are skipped.";
}

std::string ModeNFailed(int status) {
  return "dropswap N ended with status " + std::to_string(status) +
         ": see EXIT STATUS in dropswap(1).";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// A sysop's name in the script, which must be there to be changed.
std::string Set(const std::string& text, const std::string& from, const std::string& to) {
  EXPECT_NE(text.find(from), std::string::npos) << "the script has no " << from << ":\n" << text;
  return ReplacedAll(text, from, to);
}

// The names a sysop sets in a copy of the script.
struct Names {
  std::string node, log, door;
};

std::string SourceFile(const std::string& relative) {
  return ReadText(std::string(DROPSWAP_SOURCE_DIR) + "/" + relative);
}

// The README's first shell block; it runs in the node folder it is started in.
std::string ReadmeScript(const Names& names) {
  const std::string readme = SourceFile("README.md");
  const std::size_t start = readme.find("```sh\n");
  const std::size_t end = readme.find("```\n", start + 1);
  EXPECT_NE(end, std::string::npos) << "the README has no shell block";
  if (end == std::string::npos) return "exit 125\n";
  const std::string script = readme.substr(start + 6, end - start - 6);
  return Set(Set(script, "/bbs/ra/ra.log", names.log), "run-the-old-door", names.door);
}

std::string ExampleScript(const Names& names) {
  std::string script;
  bool node = false, log = false, door = false;
  for (const std::string& line : Lines(SourceFile("doc/examples/door.sh"))) {
    if (line.rfind("node=", 0) == 0) {
      script += "node=" + names.node + "\n";
      node = true;
    } else if (line.rfind("log=", 0) == 0) {
      script += "log=" + names.log + "\n";
      log = true;
    } else if (line.rfind("door=", 0) == 0) {
      script += "door=" + names.door + "\n";
      door = true;
    } else {
      script += line + "\n";
    }
  }
  EXPECT_TRUE(node && log && door) << "door.sh does not set node, log and door:\n" << script;
  return script;
}

// The EXAMPLES section's example, with the page's escapes read as man reads them.
std::string ManualPageScript(const Names& names) {
  const std::string page = SourceFile("doc/dropswap.1");
  const std::size_t section = page.find("\n.SH EXAMPLES\n");
  const std::size_t start = page.find("\n.EX\n", section);
  const std::size_t end = page.find("\n.EE\n", start + 1);
  EXPECT_NE(section, std::string::npos) << "the page has no EXAMPLES section";
  EXPECT_NE(end, std::string::npos) << "the page's EXAMPLES section has no .EX block";
  if (section == std::string::npos || end == std::string::npos) return "exit 125\n";
  std::string script = page.substr(start + 5, end - start - 4);
  for (const auto& [escape, character] : {std::pair<const char*, const char*>{"\\-", "-"},
                                          {"\\(aq", "'"},
                                          {"\\(dq", "\""},
                                          {"\\e", "\\"}})
    script = ReplacedAll(script, escape, character);
  script = Set(script, "/bbs/ra/node1", names.node);
  script = Set(script, "/bbs/ra/ra.log", names.log);
  return Set(script, "/bbs/doors/olddoor/olddoor", names.door);
}

struct Script {
  const char* name;
  std::string (*make)(const Names&);
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

const Script kDoorSh = {"DoorSh", ExampleScript};
const Script kScripts[] = {
    {"Readme", ReadmeScript},
    kDoorSh,
    {"ManualPage", ManualPageScript},
};

void WriteExecutable(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The test door: notes the size of the drop file it was given (or "none"), waits while the
// test holds it, may take EXITINFO.N$$ away, then spends the caller's time as a door does. As
// the doors of Linux door kits, it may read exitinfo.bbs alone, and write a new one in its
// place.
std::string DoorText(const std::string& marks) {
  return "#!/bin/sh\n"
         "marks='" +
         marks +
         "'\n"
         "name=$(ls | grep -ix 'exitinfo.bbs' | head -n 1)\n"
         "if [ -e \"$marks/lower-case\" ]; then name=; [ -e exitinfo.bbs ] && name=exitinfo.bbs; "
         "fi\n"
         "if [ -z \"$name\" ]; then echo none >>\"$marks/door-runs\"; exit 1; fi\n"
         "wc -c <\"$name\" >>\"$marks/door-runs\"\n"
         "waited=0\n"
         "while [ -e \"$marks/hold\" ] && [ \"$waited\" -lt 400 ]; do\n"
         "  sleep 0.05\n"
         "  waited=$((waited + 1))\n"
         "done\n"
         "if [ -e \"$marks/lose-saved-copy\" ]; then rm -f 'EXITINFO.N$$'; fi\n"
         "if [ -e \"$marks/write-new\" ]; then\n"
         "  cp \"$name\" door.new && '" DROPSWAP_DEMO_TOOL
         "' play-door door.new >/dev/null &&\n"
         "    exec mv -f door.new \"$name\"\n"
         "fi\n"
         "exec '" DROPSWAP_DEMO_TOOL "' play-door \"$name\" >/dev/null\n";
}

// One node folder, its log in a folder of its own, and the script with dropswap and the door
// on its PATH.
class Scene {
 public:
  explicit Scene(const Script& script) {
    std::filesystem::create_symlink(DROPSWAP_BINARY, bin / "dropswap");
    WriteExecutable(bin / "run-the-old-door", DoorText(marks.path()));
    WriteExecutable(bin / "door.sh",
                    script.make({node.path(), log_dir / "RA.LOG", bin / "run-the-old-door"}));
  }

  // dropswap as the script finds it, mode O killed before the file operation `number`.
  void KillModeOBefore(std::uint32_t number) const {
    std::filesystem::remove(bin / "dropswap");
    WriteExecutable(bin / "dropswap",
                    "#!/bin/sh\n"
                    "if [ \"$1\" = O ]; then exec '" DROPSWAP_FAULT_RUNNER "' --kill " +
                        std::to_string(number) +
                        " -- \"$@\"; fi\n"
                        "exec '" DROPSWAP_BINARY "' \"$@\"\n");
  }

  // dropswap as the script finds it, every bounded wait of mode O shortened.
  void ShortenModeOWaits() const {
    std::filesystem::remove(bin / "dropswap");
    WriteExecutable(bin / "dropswap",
                    "#!/bin/sh\n"
                    "if [ \"$1\" = O ]; then exec '" DROPSWAP_FAULT_RUNNER "' --wait-limit " +
                        std::to_string(kShortWaitMilliseconds) +
                        " -- \"$@\"; fi\n"
                        "exec '" DROPSWAP_BINARY "' \"$@\"\n");
  }

  void RestoreDropswap() const {
    std::filesystem::remove(bin / "dropswap");
    std::filesystem::create_symlink(DROPSWAP_BINARY, bin / "dropswap");
  }

  RunResult Run() const { return Run({}, node.path()); }

  // The script with `arguments`, started in `directory`, with `settings` in its environment.
  RunResult Run(const std::vector<std::string>& arguments, const std::string& directory,
                const std::vector<std::string>& settings = {}) const {
    RunOptions options;
    options.directory = directory;
    options.program = "/bin/sh";
    options.arguments = {bin / "door.sh"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = {"PATH=" + bin.path() + ":/usr/bin:/bin", "TZ=UTC"};
    options.environment.insert(options.environment.end(), settings.begin(), settings.end());
    options.timeout_seconds = 40;
    return RunProgram(options);
  }

  Directory Folder() const { return FolderOf(node); }

  static Directory FolderOf(const ScratchDir& folder) {
    Directory contents;
    for (const std::string& name : folder.List()) contents[name] = folder.Read(name);
    return contents;
  }

  std::string DoorRuns() const {
    return marks.Exists("door-runs") ? ReadText(marks / "door-runs") : "";
  }

  // The first line of each event in the log, after its time stamp.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    if (!log_dir.Exists("RA.LOG")) return events;
    for (std::string line : Lines(ReadText(log_dir / "RA.LOG"))) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 18 && line.compare(18, 10, "DROPSWAP v") != 0)
        events.push_back(line.substr(18));
    }
    return events;
  }

  // What the calls of the script with `results` left.
  ScriptOutcome Outcome(std::initializer_list<const RunResult*> results) const;

  ScratchDir node, log_dir, bin, marks;
};

// The script's own lines about dropswap's statuses, in the order it wrote them.
std::vector<std::string> StatusLines(const RunResult& result) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(result.standard_error))
    if (line.find(" ended with status ") != std::string::npos) lines.push_back(line);
  return lines;
}

ScriptOutcome Scene::Outcome(std::initializer_list<const RunResult*> results) const {
  ScriptOutcome outcome{{}, DoorRuns(), Folder(), Events()};
  for (const RunResult* result : results)
    for (const std::string& line : StatusLines(*result)) outcome.lines.push_back(line);
  return outcome;
}

class DoorScriptTest : public ::testing::TestWithParam<Script> {};

TEST_P(DoorScriptTest, RunsTheDoorOnlyAfterAConversionWhateverTheSpelling) {
  const Records r;
  for (const SpellingCase& c : SpellingCases(r, ModeOSkipped, ModeNFailed)) {
    SCOPED_TRACE(c.name);
    const Scene scene(GetParam());
    if (c.drop_file != DropFile::kNone)
      scene.node.Write(c.spelling, c.drop_file == DropFile::kRas ? r.sample : r.old);
    if (c.door_loses_saved_copy) scene.marks.WriteText("lose-saved-copy", "");
    const RunResult result = scene.Run();
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(StatusLines(result), c.lines) << result.standard_error;
    EXPECT_EQ(scene.DoorRuns(), c.door_runs);
    EXPECT_EQ(Described(scene.Folder()), Described(c.after));
  }
}

// The same script started twice at once in one folder. The door holds on until one script has
// ended, so that the second dropswap O always runs while the first script's door does.
TEST_P(DoorScriptTest, TwoAtOnceInOneFolderRunTheDoorOnce) {
  const Records r;
  for (const char* spelling : kRasSpellings) {
    for (int trial = 0; trial < 5; ++trial) {
      SCOPED_TRACE(std::string(spelling) + ", trial " + std::to_string(trial));
      const Scene scene(GetParam());
      scene.node.Write(spelling, r.sample);
      scene.marks.WriteText("hold", "");
      RunResult results[2];
      std::atomic<int> ended{0};
      std::vector<std::thread> scripts;
      for (RunResult& result : results)
        scripts.emplace_back([&scene, &result, &ended] {
          result = scene.Run();
          ++ended;
        });
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (ended == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::filesystem::remove(scene.marks / "hold");
      for (std::thread& script : scripts) script.join();

      for (const RunResult& result : results) EXPECT_FALSE(result.timed_out);
      ExpectOutcome(scene.Outcome({&results[0], &results[1]}),
                    TwiceAtOnce(r, spelling, ModeOSkipped),
                    results[0].standard_error + results[1].standard_error);
    }
  }
}

// Another program holds the log's lock past the bound (shortened: the log's own test waits out
// the real one): mode O stops before it changes anything, and the script leaves RA its drop
// file as it was.
TEST_P(DoorScriptTest, AHeldLogSkipsTheDoorAndLeavesRasFile) {
  const Records r;
  const Scene scene(GetParam());
  scene.node.Write("EXITINFO.BBS", r.sample);
  scene.log_dir.WriteText("RA.LOG", "old line\r\n");
  scene.ShortenModeOWaits();
  const int holder = ::open((scene.log_dir / "RA.LOG").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const RunResult result = scene.Run();
  ::close(holder);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(StatusLines(result), std::vector<std::string>{ModeOSkipped(5)})
      << result.standard_error;
  EXPECT_EQ(scene.DoorRuns(), "");
  EXPECT_EQ(Described(scene.Folder()), Described((Directory{{"EXITINFO.BBS", r.sample}})))
      << "RA's file as it was";
  EXPECT_EQ(ReadText(scene.log_dir / "RA.LOG"), "old line\r\n");
}

// dropswap O killed before each of its file operations in turn (learnt from the trace of a
// run like the script's): the script skips the door and dropswap N, RA's record is whole, and
// the next call of the script either runs the door or, after a finished conversion, skips it.
TEST_P(DoorScriptTest, AKilledModeOSkipsTheDoorAndLosesNothing) {
  const Records r;
  for (const char* spelling : kRasSpellings) {
    std::uint32_t operations = 0;
    {
      const Scene traced(GetParam());
      traced.node.Write(spelling, r.sample);
      const RunResult run =
          RunFaultRunner(traced.node.path(), {"--trace-file", traced.marks / "trace"},
                         {"O", traced.log_dir / "RA.LOG"});
      ASSERT_EQ(run.exit_status, 0) << run.standard_output;
      operations = static_cast<std::uint32_t>(Lines(ReadText(traced.marks / "trace")).size());
      ASSERT_GT(operations, 0u);
    }
    const std::vector<KilledState> states = StatesAfterAKilledModeO(r, spelling, ModeOSkipped);
    for (std::uint32_t number = 1; number <= operations; ++number) {
      SCOPED_TRACE(std::string(spelling) + ", mode O killed before operation " +
                   std::to_string(number));
      const Scene scene(GetParam());
      scene.node.Write(spelling, r.sample);
      scene.KillModeOBefore(number);
      const RunResult killed = scene.Run();
      ASSERT_FALSE(killed.timed_out);
      const ScriptOutcome after_kill = scene.Outcome({&killed});
      scene.RestoreDropswap();
      const RunResult next = scene.Run();
      ASSERT_FALSE(next.timed_out);
      ExpectAKilledModeOLosesNothing(states, after_kill, killed.standard_error,
                                     scene.Outcome({&next}), next.standard_error, ModeOSkipped);
    }
  }
}

// door.sh works in the node folder it is given, or else in the one its copy sets; started
// from another folder either way.
TEST(DoorShTest, WorksInTheNodeFolderGivenOrElseInItsOwn) {
  const Records r;
  for (const NodeFolderCase& c : NodeFolderCases(r)) {
    SCOPED_TRACE(c.name);
    const Scene scene(kDoorSh);
    ScratchDir given, elsewhere;
    given.Write("EXITINFO.BBS", r.sample);
    scene.node.Write("EXITINFO.BBS", r.sample);
    const RunResult result = scene.Run(
        c.node_given ? std::vector<std::string>{given.path()} : std::vector<std::string>{},
        elsewhere.path());
    ASSERT_FALSE(result.timed_out);
    EXPECT_TRUE(StatusLines(result).empty()) << result.standard_error;
    EXPECT_EQ(scene.DoorRuns(), "1493\n");
    EXPECT_EQ(Described(Scene::FolderOf(given)), Described(c.node_after)) << "the folder given";
    EXPECT_EQ(Described(scene.Folder()), Described(c.fallback_after)) << "door.sh's own folder";
    EXPECT_TRUE(elsewhere.List().empty());
  }
}

// LOWER_CASE_LINK=1: a door that reads exitinfo.bbs alone gets the old layout through the
// link, also one that writes a new exitinfo.bbs in the link's place, and its change goes back;
// no link is left for dropswap N. Unasked, the script makes no link.
TEST(DoorShTest, ALowerCaseLinkWhenAskedServesDoorsThatReadExitinfoBbs) {
  const Records r;
  struct Case {
    const char* name;
    bool asked;
    const char* spelling;
    bool door_writes_new;
    const char* door_runs;
    Directory after;
  };
  const Case cases[] = {
      {"asked", true, "EXITINFO.BBS", false, "1493\n", {{"EXITINFO.BBS", r.merged}}},
      {"asked, a door that writes a new exitinfo.bbs",
       true,
       "EXITINFO.BBS",
       true,
       "1493\n",
       {{"EXITINFO.BBS", r.merged}}},
      {"asked, RA's file spelt exitinfo.bbs",
       true,
       "exitinfo.bbs",
       false,
       "1493\n",
       {{"exitinfo.bbs", r.merged}}},
      {"not asked", false, "EXITINFO.BBS", false, "none\n", {{"EXITINFO.BBS", r.sample}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene(kDoorSh);
    scene.node.Write(c.spelling, r.sample);
    scene.marks.WriteText("lower-case", "");
    if (c.door_writes_new) scene.marks.WriteText("write-new", "");
    const RunResult result = scene.Run(
        {}, scene.node.path(),
        c.asked ? std::vector<std::string>{"LOWER_CASE_LINK=1"} : std::vector<std::string>{});
    ASSERT_FALSE(result.timed_out);
    EXPECT_TRUE(StatusLines(result).empty()) << result.standard_error;
    EXPECT_EQ(scene.DoorRuns(), c.door_runs);
    EXPECT_EQ(Described(scene.Folder()), Described(c.after));
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, DoorScriptTest, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script>& test) {
                           return std::string(test.param.name);
                         });

}  // namespace
}  // namespace dropswap::testing
