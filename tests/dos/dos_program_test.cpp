// SPDX-License-Identifier: MIT
// DROPSWAP.COM in DOSBox: every case of the table runs in one session, each in its own folder,
// started by RUNCASE.COM with its command tail; then its files, its status, its standard output
// and the text screen (characters and attribute bytes) are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/dos/dosbox_session.h"
#include "support/layout_model.h"
#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_model.h"
#include "support/screen_texts.h"
#include "support/usage_text.h"

#ifndef DROPSWAP_DOS_BUILD
#define DROPSWAP_DOS_BUILD ""
#endif

namespace dropswap::testing::dos {
namespace {

// Attribute bytes: the colour on DOSBox's black screen, which starts in light grey (07h).
constexpr int kGrey = 0x07;

// Four cases are added for each seed (TOOLD, TONEW, TRIPO and TRIPN), so 8 seeds make 32 runs of
// the program in the one session.
constexpr int kRandomRecords = 8;

// A file that can't be opened gives empty Bytes and no error, so a missing file shows up as a
// mismatch in the comparison that follows. Binary mode keeps CR LF and the end-of-file mark as
// they are.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the file or replaces its whole content, in binary mode so that records and CR LF lines
// reach DOS byte for byte.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A directory iterator promises no order, so the names are sorted; the expected lists in the tests
// must therefore be in byte order too, EXITINFO.BBS before EXITINFO.N$$. Subfolders are listed as
// well, and a folder that doesn't exist throws.
std::vector<std::string> List(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The screen texts of the other tests use UTF-8 bullets; the DOS screen holds CP437 bytes.
std::string CodePage437(std::string text) {
  // The search starts again from the front after each replacement and still ends, because the one
  // byte put in can't form a new UTF-8 bullet. The sizeof counts the terminating null, hence the
  // less one.
  for (std::size_t at = text.find(kBullet); at != std::string::npos; at = text.find(kBullet))
    text.replace(at, sizeof kBullet - 1, "\xFE");
  return text;
}

// The tests call this again with the same seed to get the expected bytes instead of storing them.
// The bases 1000 and 2000 keep the two records of a TONEW case on different seeds, so a field
// taken from the wrong record can be noticed.
Bytes RandomNewRecord(int seed) {
  return SeededBytes(layout::kNewSize, 1000u + static_cast<std::uint32_t>(seed));
}
Bytes RandomOldRecord(int seed) {
  return SeededBytes(layout::kOldSize, 2000u + static_cast<std::uint32_t>(seed));
}

std::string Numbered(const char* prefix, int number) { return prefix + std::to_string(number); }

// A log with an end-of-file mark (1Ah) in the middle. The literal is split because "\x1Ad" would
// be read as one longer hex escape. The length is given outright: 11 bytes of "kept line" with CR
// LF, 1 for the mark and 7 for "dropped" make 19.
Bytes LogWithMark() {
  const std::string text(
      "kept line\r\n\x1A"
      "dropped",
      19);
  return {text.begin(), text.end()};
}

auto Files(std::vector<std::pair<std::string, Bytes>> files) {
  // The closure owns the files, since it is called when the session prepares the case, long after
  // the caller's list is gone.
  return [files = std::move(files)](const std::string& folder) {
    for (const auto& [name, bytes] : files) WriteFile(folder + "/" + name, bytes);
  };
}

// The failure kinds: a folder state and a mode that meets it.
struct FailureCase {
  // Serves as the case's name too, by which the tests look up its result and its folder.
  const char* name;
  // The blank comes first and the mode letter second: the cell-for-cell screen test reads the
  // letter as tail[1].
  const char* tail;
  // Names with sizes instead of contents. A size of 2363 stands for SampleNewRecord(), another
  // size for SeededBytes(size, 3); the test must rebuild the bytes by the same rule to show that
  // nothing changed.
  std::vector<std::pair<std::string, std::size_t>> files;
  // Gives the exit status (kind), the screen from row 4 on and the text to be found in the log.
  const KindScreen* expected;
};

// A command tail of 127 characters, all the program segment prefix holds, under a length byte
// that claims more: the last word ends at the 127th character, or at a CR before it.
struct LongTail {
  const char* name;
  const char* length_byte;  // hex
  std::string tail;
  const char* log;  // the log the words name, or null
};

const std::vector<LongTail>& LongTails() {
  static const std::vector<LongTail> tails = {
      {"TAILFF", "FF", std::string(126, ' ') + "o", nullptr},
      {"TAIL80", "80", " O" + std::string(118, ' ') + "TAILLOG", "TAILLOG"},
      {"TAILCR", "FF", " O CR.LOG\r" + std::string(117, 'X'), "CR.LOG"},
  };
  return tails;
}

// Standard handles the parent closed before the program started: a failed mode N, whose
// "Runtime error" line goes to standard output while EXITINFO.N$$ is open, and a mode O.
struct ClosedHandles {
  const char* name;
  const char* handles;
  char mode;
  const char* tail;
};
constexpr ClosedHandles kClosedHandles[] = {
    {"CLOSEDN", "012", 'N', " N"},
    {"CLOSED1", "1", 'N', " N"},
    {"CLOSEDO", "012", 'O', " O CLOSED.LOG"},
};

// The shipped DOOR.BAT around doors that are batch files: two that leave another folder (and
// drive) current, given the node folder (and its drive) as arguments, and two that take a
// drop file away, so that mode N fails. Each batch file is DOOR.BAT with DOOR set to its door.
struct BatchDoor {
  const char* name;  // the case, its folder, and its copy of DOOR.BAT (.BAT)
  const char* door;  // the door batch file, in the root of C:
  const char* door_text;
  const char* arguments;
  std::string drive;  // where DOOR.BAT is started, instead of the case's folder on C:
};
const std::vector<BatchDoor>& BatchDoors() {
  static const std::vector<BatchDoor> doors = {
      {"DOORCD", "CDDOOR.BAT", "@ECHO OFF\r\nC:\\TESTDOOR.COM\r\nCD \\\r\n", " \\DOORCD", ""},
      {"DOORDRV", "DRVDOOR.BAT", "@ECHO OFF\r\nC:\\TESTDOOR.COM\r\nCD \\\r\nE:\r\n",
       " \\DOORDRV C:", "E"},
      {"DOORNSS", "DELNSS.BAT", "@ECHO OFF\r\nDEL EXITINFO.N$$\r\n", "", ""},
      {"DOORBBS", "DELBBS.BAT", "@ECHO OFF\r\nDEL EXITINFO.BBS\r\n", "", ""},
  };
  return doors;
}

// A log that is another node's drop file, named by a path to its folder: node 1's door is
// running there, with RA's record in EXITINFO.N$$.
struct OtherNodeLog {
  const char* name;
  const char* tail;
};
constexpr OtherNodeLog kOtherNodeLogs[] = {
    {"LOGNODE", " O C:\\NODE1\\EXITINFO.N$$"},
    {"LOGNODEL", " o ..\\node1\\exitinfo.bbs"},
    {"LOGNODET", " O C:/NODE1/EXITINFO.$$$"},
    {"LOGNODEK", " O C:\\NODE1\\EXITINFO.LCK"},
};
constexpr char kOtherNode[] = "NODE1";

std::map<std::string, Bytes> OtherNodeFiles() {
  return {{"EXITINFO.BBS", ExpectedOldRecord(SampleNewRecord(7))},
          {"EXITINFO.N$$", SampleNewRecord(7)}};
}

const std::vector<FailureCase>& FailureCases() {
  // The layout is told by size here: 2363 bytes is the new one, 1493 the old. So KIND4 is mode N
  // on a file that is new already, and KIND7 mode O on one that is old already. KIND5N has a saved
  // copy but no drop file, KIND6 the reverse.
  static const std::vector<FailureCase> cases = {
      {"KIND4", " N", {{"EXITINFO.BBS", 2363}, {"EXITINFO.N$$", 2363}}, &kNewStyleFound},
      {"KIND5O", " O", {}, &kDropFileNotFound},
      {"KIND5N", " N", {{"EXITINFO.N$$", 2363}}, &kDropFileNotFound},
      {"KIND6", " N", {{"EXITINFO.BBS", 1493}}, &kSavedCopyMissing},
      {"KIND7", " O", {{"EXITINFO.BBS", 1493}}, &kOldStyleFound},
  };
  return cases;
}

// The usage asked for as DOS users ask, "/?", also straight after the name (DROPSWAP/?), on a
// screen filled first and in a graphics mode, neither of which may change; the spellings of
// other systems are usage failures.
struct HelpTail {
  const char* name;
  const char* tail;
  const char* video_mode;
  const char* fill_attribute;
  int status;
};
constexpr HelpTail kHelpTails[] = {
    {"HELP", " /?", "-", "1F", 0},
    {"HELPTAIL", "/? O LOG.TXT", "-", "1F", 0},  // typed as DROPSWAP/? O LOG.TXT
    {"HELPGRAF", " /?", "13", "", 0},
    {"HELPLONG", " --help", "-", "", 1},  // the other systems' spellings
    {"HELPVERS", " --version", "-", "", 1},
    {"HELPH", " -h", "-", "", 1},
};

// The line that names the cause, the last the screen shows: a folder state, a command tail and
// the status it ends with.
struct CauseCase {
  const char* name;
  const char* tail;
  std::function<void(const std::string& folder)> prepare;
  int status;
  const char* stop;  // where a "Runtime error" stops; empty for a failure kind's screen
  const char* cause;
};

const std::vector<CauseCase>& CauseCases() {
  static const std::vector<CauseCase> cases = {
      {"CAUSEDIR", " O",
       [](const std::string& folder) {
         std::filesystem::create_directory(folder + "/EXITINFO.BBS");
       },
       5, "", "EXITINFO.BBS: a directory, not a file"},
      {"CAUSE100", " O",
       [](const std::string& folder) { WriteFile(folder + "/EXITINFO.BBS", SeededBytes(100, 3)); },
       7, "", "EXITINFO.BBS: 100 bytes, neither layout (2363 or 1493)"},
      {"CAUSETMP", " O",
       [](const std::string& folder) {
         WriteFile(folder + "/EXITINFO.BBS", SampleNewRecord());
         std::filesystem::create_directory(folder + "/EXITINFO.$$$");
       },
       5, "0001:0010", "EXITINFO.$$$: a directory, not a file"},
      {"CAUSELOG", " O C:\\CAUSELOG\\NOPE\\RA.LOG",
       [](const std::string& folder) { WriteFile(folder + "/EXITINFO.BBS", SampleNewRecord()); }, 3,
       "0003:0010", "log C:\\CAUSELOG\\NOPE\\RA.LOG: the folder does not exist"},
      // Another run's lock, made now: without SHARE it is judged by its age, and waited for.
      {"CAUSELCK", " O",
       [](const std::string& folder) {
         WriteFile(folder + "/EXITINFO.BBS", SampleNewRecord());
         const std::string lock = "0000BEEF 00001234 F\r\n";
         WriteDated(folder + "/EXITINFO.LCK", Bytes(lock.begin(), lock.end()));
       },
       5, "0004:0010", "another run holds this folder (waited 10 s)"},
  };
  return cases;
}

// Two cases given the same folder name share its files, as TRIPO and TRIPN do. A null `prepare`
// adds no files. The program is left at DosCase's own default; callers that need another, such as
// DOOR and PROBE, set it on the returned case.
DosCase Case(std::string name, std::string folder, std::string tail,
             std::function<void(const std::string&)> prepare) {
  DosCase c;
  c.name = std::move(name);
  c.folder = std::move(folder);
  c.tail = std::move(tail);
  c.prepare = std::move(prepare);
  return c;
}

std::vector<DosCase> Cases() {
  std::vector<DosCase> cases;
  for (int seed = 0; seed < kRandomRecords; ++seed) {
    cases.push_back(
        Case(Numbered("TOOLD", seed), "", " O", Files({{"EXITINFO.BBS", RandomNewRecord(seed)}})));
    cases.push_back(Case(
        Numbered("TONEW", seed), "", " N",
        Files({{"EXITINFO.BBS", RandomOldRecord(seed)}, {"EXITINFO.N$$", RandomNewRecord(seed)}})));
    // A round trip: RA's record, the door's turn (nothing changed), RA's record back.
    cases.push_back(
        Case(Numbered("TRIPO", seed), Numbered("TRIP", seed), " o",
             Files({{"EXITINFO.BBS", SampleNewRecord(static_cast<std::uint32_t>(seed + 1))}})));
    cases.push_back(Case(Numbered("TRIPN", seed), Numbered("TRIP", seed), " n", nullptr));
  }
  for (const FailureCase& failure : FailureCases()) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& [name, size] : failure.files)
      files.emplace_back(name, size == 2363 ? SampleNewRecord() : SeededBytes(size, 3));
    cases.push_back(Case(failure.name, "", std::string(failure.tail) + " KIND.LOG", Files(files)));
  }
  for (const CauseCase& cause : CauseCases())
    cases.push_back(Case(cause.name, "", cause.tail, cause.prepare));
  cases.push_back(Case("USAGE", "", "", nullptr));
  cases.push_back(Case("USAGEX", "", " X LOG.TXT", nullptr));
  cases.push_back(Case("USAGEOO", "", " OO", nullptr));
  for (const HelpTail& help : kHelpTails) {
    DosCase c = Case(help.name, "", help.tail, Files({{"EXITINFO.BBS", SampleNewRecord()}}));
    c.video_mode = help.video_mode;
    c.fill_attribute = help.fill_attribute;
    cases.push_back(c);
  }
  // Tabs, several blanks, lower case and words past the second.
  cases.push_back(Case("TAIL", "", "\t o \t  tail.log   extra\twords",
                       Files({{"EXITINFO.BBS", SampleNewRecord()}})));
  for (const LongTail& long_tail : LongTails()) {
    DosCase c =
        Case(long_tail.name, "", long_tail.tail, Files({{"EXITINFO.BBS", SampleNewRecord()}}));
    c.tail_length = long_tail.length_byte;
    cases.push_back(c);
  }
  for (const ClosedHandles& closed : kClosedHandles) {
    DosCase c = Case(closed.name, "", closed.tail,
                     closed.mode == 'N' ? Files({{"EXITINFO.BBS", SeededBytes(1493, 1)},
                                                 {"EXITINFO.N$$", SeededBytes(10, 1)}})
                                        : Files({{"EXITINFO.BBS", SampleNewRecord()}}));
    c.closed_handles = closed.handles;
    cases.push_back(c);
  }
  // A short saved copy: the read's failure ends the run with its number on standard output.
  cases.push_back(
      Case("RUNTIME", "", " N",
           Files({{"EXITINFO.BBS", SeededBytes(1493, 1)}, {"EXITINFO.N$$", SeededBytes(10, 1)}})));
  // The attribute under the cursor, its blink bit cleared, is the one the program writes in.
  DosCase blink = Case("BLINK", "", " O", Files({{"EXITINFO.BBS", SampleNewRecord()}}));
  blink.fill_attribute = "9F";
  cases.push_back(blink);
  // A graphics mode is switched to 80 by 25 colour text.
  DosCase graphic = Case("GRAPHIC", "", " O", Files({{"EXITINFO.BBS", SampleNewRecord()}}));
  graphic.video_mode = "13";
  cases.push_back(graphic);
  cases.push_back(Case("LOGCUT", "", " O ra.log",
                       Files({{"EXITINFO.BBS", SampleNewRecord()}, {"RA.LOG", LogWithMark()}})));
  cases.push_back(Case("LOGNUL", "", " O NUL", Files({{"EXITINFO.BBS", SampleNewRecord()}})));
  cases.push_back(Case("LOGCON", "", " O CON", Files({{"EXITINFO.BBS", SampleNewRecord()}})));
  cases.push_back(Case("LOGCONN", "", " N CON",
                       Files({{"EXITINFO.BBS", ExpectedOldRecord(SampleNewRecord())},
                              {"EXITINFO.N$$", SampleNewRecord()}})));
  // On FAT images: a full disk, a read-only drop file, and a round trip on a real FAT file
  // system. The full disk goes first: once a program had written to another image in the
  // session, DOSBox 0.74 wrote a wrong FAT onto the full one.
  DosCase full = Case("FULL", "", " O", nullptr);
  full.drive = "F";
  cases.push_back(full);
  DosCase read_only = Case("RDONLY", "", " O", nullptr);
  read_only.drive = "D";
  cases.push_back(read_only);
  DosCase fat_to_old = Case("FATO", "", " O", nullptr);
  fat_to_old.drive = "E";
  cases.push_back(fat_to_old);
  DosCase fat_to_new = Case("FATN", "", " N", nullptr);
  fat_to_new.drive = "E";
  cases.push_back(fat_to_new);
  // A log that names a drop file by another spelling: cut to 8.3, through "..", in lower case.
  cases.push_back(
      Case("LOGSELF", "", " O EXITINFO.BBSX", Files({{"EXITINFO.BBS", SampleNewRecord()}})));
  cases.push_back(Case("LOGDOT", "", " O ..\\LOGDOT\\exitinfo.n$$",
                       Files({{"EXITINFO.BBS", SampleNewRecord()}})));
  for (const OtherNodeLog& log : kOtherNodeLogs) {
    cases.push_back(Case(log.name, "", log.tail, [](const std::string& folder) {
      WriteFile(folder + "/EXITINFO.BBS", SampleNewRecord());
      const std::string other = folder + "/../" + kOtherNode;
      std::filesystem::create_directories(other);
      for (const auto& [name, bytes] : OtherNodeFiles()) WriteFile(other + "/" + name, bytes);
    }));
  }
  // The shipped DOOR.BAT in DOSBox's own shell: around the door, and a folder it must refuse.
  DosCase door = Case("DOOR", "", " /C C:\\DOOR.BAT", Files({{"EXITINFO.BBS", SampleNewRecord()}}));
  door.program = "Z:\\COMMAND.COM";
  cases.push_back(door);
  DosCase no_door =
      Case("NODOOR", "", " /C C:\\DOOR.BAT", Files({{"EXITINFO.BBS", SeededBytes(1493, 4)}}));
  no_door.program = "Z:\\COMMAND.COM";
  cases.push_back(no_door);
  // DOSBox's COMMAND.COM /C never comes back from a CALL: DOOR.BAT runs in the session's own
  // shell, and RUNCASE.COM only reads the screen it left, through a command that shows nothing.
  for (const BatchDoor& batch_door : BatchDoors()) {
    DosCase c = Case(batch_door.name, "", " /C REM", Files({{"EXITINFO.BBS", SampleNewRecord()}}));
    c.program = "Z:\\COMMAND.COM";
    c.drive = batch_door.drive;
    c.before = std::string("CALL C:\\") + batch_door.name + ".BAT" + batch_door.arguments + "\r\n";
    // Back to C: for the next case, also where the batch file stayed on another drive.
    c.after = "C:\r\n";
    cases.push_back(c);
  }
  // The start-up's refusals: a DOS before 3.1, and less than the whole 64 KB segment.
  for (const auto& [name, version] : {std::pair{"DOS30", "3 0"}, std::pair{"DOS310", "3 10"}}) {
    DosCase old_dos = Case(name, "", " O", Files({{"EXITINFO.BBS", SampleNewRecord()}}));
    old_dos.before = std::string("VER SET ") + version + "\r\n";
    old_dos.after = "VER SET 5 0\r\n";
    cases.push_back(old_dos);
  }
  for (const auto& [name, paragraphs] : {std::pair{"SMALL", "F00"}, std::pair{"ENOUGH", "1100"}}) {
    DosCase memory = Case(name, "", " O", Files({{"EXITINFO.BBS", SampleNewRecord()}}));
    memory.free_memory = paragraphs;
    cases.push_back(memory);
  }
  // What DOSBox answers to the calls the DOS layer relies on, in a host folder and on FAT.
  DosCase probe = Case("PROBE", "", " C:\\RESULTS\\PROBE.TXT", [](const std::string& folder) {
    // Files dated now, an hour ago and an hour ahead, for a lock's age.
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& [name, shift] : {std::pair{"AGENOW.TXT", std::chrono::hours(0)},
                                      std::pair{"AGEPAST.TXT", -std::chrono::hours(1)},
                                      std::pair{"AGEFUT.TXT", std::chrono::hours(1)}}) {
      WriteFile(folder + "/" + name, Bytes{'x'});
      std::filesystem::last_write_time(folder + "/" + name, now + shift);
    }
  });
  probe.program = "C:\\PROBE.COM";
  cases.push_back(probe);
  DosCase fat_probe = Case("FATPROBE", "PROBE", " C:\\RESULTS\\FATPROBE.TXT", nullptr);
  fat_probe.program = "C:\\PROBE.COM";
  fat_probe.drive = "E";
  cases.push_back(fat_probe);
  return cases;
}

// mtools on a floppy image in `root`: its commands' failures fail the test.
void Mtools(const std::string& root, const std::string& arguments) {
  // The change of folder happens in the shell that std::system starts, so the test process keeps
  // its own. Image names in the arguments are relative to `root`.
  const std::string command = "cd '" + root + "' && MTOOLS_NO_VFAT=1 " + arguments;
  // A failed assertion leaves this helper, not its caller: the failure is recorded and the caller
  // goes on to its next step.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

Bytes ReadFromImage(const std::string& root, const std::string& image, const std::string& name) {
  const std::string copy = root + "/copied.bin";
  // The earlier copy goes first. Otherwise a failed mcopy would leave the file of the last call,
  // and the test would compare the wrong bytes; now it reads as empty.
  std::filesystem::remove(copy);
  Mtools(root, "mcopy -n -i " + image + " ::" + name + " copied.bin");
  return ReadFile(copy);
}

// The names on an image (mdir -b), or with `options` "" its whole listing.
std::string ImageListing(const std::string& root, const std::string& image,
                         const std::string& options = "-b") {
  // std::system gives back a status but no output, so the listing takes the way through a file in
  // `root`. With -b there is one full path a line, such as "::/EXITINFO.BBS".
  const std::string listing = root + "/listing.txt";
  Mtools(root, "mdir " + options + " -i " + image + " :: > listing.txt");
  const Bytes bytes = ReadFile(listing);
  return {bytes.begin(), bytes.end()};
}

// Builds the three 1440 KB floppy images before DOSBox starts. The sample record lies on all of
// them as EXITINFO.BBS, and the tests later compare what is on the image with that same record.
void MakeImages(const std::string& root) {
  WriteFile(root + "/new.bin", SampleNewRecord());
  for (const char* image : {"RDONLY.IMA", "FAT.IMA"}) {
    Mtools(root, std::string("mformat -C -f 1440 -i ") + image + " ::");
    Mtools(root, std::string("mcopy -i ") + image + " new.bin ::EXITINFO.BBS");
  }
  // The attribute is set last, after the copy, so that the file is on the image before it becomes
  // read-only.
  Mtools(root, "mattrib -i RDONLY.IMA +r ::EXITINFO.BBS");
  // A full disk: RA's file, and 1 KiB free, less than the old layout needs.
  Mtools(root, "mformat -C -f 1440 -i FULL.IMA ::");
  Mtools(root, "mcopy -i FULL.IMA new.bin ::EXITINFO.BBS");
  // The full listing is asked for, as the line with the free bytes isn't part of the brief one.
  const std::string listing = ImageListing(root, "FULL.IMA", "");
  const std::size_t free_at = listing.find(" bytes free");
  ASSERT_NE(free_at, std::string::npos) << listing;
  std::string digits;
  // Gathers the digits between the start of that line and " bytes free", passing over the blanks
  // that group them: "1 455 104 bytes free" gives 1455104.
  for (std::size_t at = listing.rfind('\n', free_at) + 1; at < free_at; ++at) {
    if (listing[at] >= '0' && listing[at] <= '9') digits += listing[at];
  }
  const std::size_t free_bytes = std::stoul(digits);
  // Keeps the subtraction below from wrapping round, as the sizes are unsigned.
  ASSERT_GT(free_bytes, 1024u);
  // 1474560 is 1440 times 1024, the whole floppy. A larger number would mean that digits from
  // elsewhere were read as part of the figure.
  ASSERT_LT(free_bytes, 1474560u) << "more than a floppy holds: " << listing;
  // Leaves 1024 bytes free. With 1455104 free, for example, the file is 1454080 bytes long. The
  // old layout takes 1493, so the write of the converted record can't fit.
  WriteFile(root + "/fill.bin", Bytes(free_bytes - 1024, 0));
  Mtools(root, "mcopy -i FULL.IMA fill.bin ::FILL.BIN");
  std::filesystem::remove(root + "/fill.bin");
  // For FATPROBE, which runs in this folder. The listing expected after the round trip on this
  // image includes it.
  Mtools(root, "mmd -i FAT.IMA ::PROBE");
}

// The shipped DOOR.BAT, its two settings made as a sysop makes them.
void MakeDoorBatch(const std::string& root, const std::string& name = "DOOR.BAT",
                   const std::string& door = "C:\\TESTDOOR.COM") {
  const Bytes shipped = ReadFile(std::string(DROPSWAP_DOS_BUILD) + "/package/DOOR.BAT");
  std::string text(shipped.begin(), shipped.end());
  ASSERT_NE(text.find("SET LOG=C:\\RA\\RA.LOG\r\n"), std::string::npos) << text;
  ASSERT_NE(text.find("SET DOOR=C:\\DOORS\\OLDDOOR.EXE\r\n"), std::string::npos) << text;
  text.replace(text.find("C:\\RA\\RA.LOG"), 12, "C:\\DOOR.LOG");
  text.replace(text.find("C:\\DOORS\\OLDDOOR.EXE"), 20, door);
  WriteFile(root + "/" + name, Bytes(text.begin(), text.end()));
}

// The batch-file doors and their copies of DOOR.BAT; the node folder of the case that starts
// on another drive, which has no folder of its own on C:.
void MakeBatchDoors(const std::string& root) {
  for (const BatchDoor& door : BatchDoors()) {
    const std::string door_text = door.door_text;
    WriteFile(root + "/" + door.door, Bytes(door_text.begin(), door_text.end()));
    MakeDoorBatch(root, std::string(door.name) + ".BAT", std::string("C:\\") + door.door);
    if (door.drive.empty()) continue;
    std::filesystem::create_directory(root + "/" + door.name);
    WriteFile(root + "/" + door.name + "/EXITINFO.BBS", SampleNewRecord());
  }
}

SessionOptions Options() {
  SessionOptions options;
  options.images = {{"D", "RDONLY.IMA"}, {"E", "FAT.IMA"}, {"F", "FULL.IMA"}};
  options.prepare = [](const std::string& root) {
    MakeImages(root);
    MakeDoorBatch(root);
    MakeBatchDoors(root);
  };
  return options;
}

// RA's record after a door that used up 15 minutes, as mode N must rebuild it.
Bytes ExpectedAfterDoor() {
  // Takes the way of the real run: convert to the old layout, let the door lower the time left by
  // 15, then merge with the untouched record as the saved copy.
  const Bytes ra = SampleNewRecord();
  Bytes door = ExpectedOldRecord(ra);
  PutWord(door, kOldTimeLeftOffset,
          static_cast<std::uint16_t>(GetWord(door, kOldTimeLeftOffset) - 15));
  return ExpectedNewRecord(door, ra);
}

// Asked in two places: StartSession then leaves the session unset, and SetUp skips the test before
// it would fail on the null pointer.
bool HaveDosBuild() { return !std::string(DROPSWAP_DOS_BUILD).empty(); }

// Runs the session of a test suite once, before its tests, which only read what it left.
void StartSession(std::vector<DosCase> cases, SessionOptions options,
                  std::unique_ptr<DosSession>& session, std::string& error) {
  if (!HaveDosBuild()) return;
  session = std::make_unique<DosSession>(DROPSWAP_DOS_BUILD, std::move(cases), std::move(options));
  // A session that failed is dropped, so a null pointer stands for it; SetUp then fails each test
  // with the text left in `error`.
  if (!session->Run(&error)) session.reset();
}

constexpr char kNoDosBuild[] = "no DOS build given (-DDROPSWAP_DOS_BUILD=<folder>)";

// The session is static because starting DOSBox is the costly part: it runs once for the suite,
// and the tests look up finished results by case name. They don't depend on each other's order, as
// none of them changes the files of a case.
class DosProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartSession(Cases(), Options(), session_, session_error_); }
  static void TearDownTestSuite() { session_.reset(); }
  void SetUp() override {
    // The skip has to come first: without a DOS build the session is null as well, and the
    // assertion would report a failure.
    if (!HaveDosBuild()) GTEST_SKIP() << kNoDosBuild;
    ASSERT_TRUE(session_ != nullptr) << session_error_;
  }

  // Checks what a case must meet before its status says anything: it ran, the program was started
  // and it ended normally. A stop with a runtime error still counts as normal here, as RUNTIME
  // shows. These are expectations, so the result is returned even when one fails.
  static const CaseResult& Result(const std::string& name) {
    const CaseResult& result = session_->Result(name);
    EXPECT_TRUE(result.ran) << name << ": RUNCASE.COM wrote no result";
    EXPECT_EQ(result.exec_error, 0) << name << ": the program did not start";
    EXPECT_EQ(result.how_ended, 0) << name << ": the program did not end normally";
    return result;
  }
  static std::string Folder(const std::string& name) { return session_->Folder(name); }

  static std::unique_ptr<DosSession> session_;
  static std::string session_error_;
};

std::unique_ptr<DosSession> DosProgramTest::session_;
std::string DosProgramTest::session_error_;

// Compares text and colours on rows 1 and 2 and wants row 3 blank. It doesn't fit a run that logs
// to the console in mode O, where the log starts on row 3, nor one with another background, such
// as BLINK.
void ExpectBanner(const CaseResult& result) {
  EXPECT_EQ(result.Runs(1), kBannerRuns[0]);
  EXPECT_EQ(result.Runs(2), kBannerRuns[1]);
  EXPECT_EQ(result.Row(3), "");
}

// The closing line ends with a line break, so the cursor stands at the start of the next row.
// After a plain success that line is on row 6: the success line on 4, a blank row 5, then this
// one.
void ExpectClosingLineOn(const CaseResult& result, int row) {
  EXPECT_EQ(result.Runs(row), kClosingRuns) << result.Text();
  EXPECT_EQ(result.cursor_column, 1);
  EXPECT_EQ(result.cursor_row, row + 1);
}

// Besides the converted file this checks the saved copy, which must be the original record
// unchanged, and that no temporary file or lock is left in the folder.
TEST_F(DosProgramTest, ModeOWritesTheOldLayoutOfRandomRecordsByteForByte) {
  for (int seed = 0; seed < kRandomRecords; ++seed) {
    const std::string name = Numbered("TOOLD", seed);
    const CaseResult& result = Result(name);
    EXPECT_EQ(result.status, 0) << name << "\n" << result.Text();
    EXPECT_EQ(List(Folder(name)), (std::vector<std::string>{"EXITINFO.BBS", "EXITINFO.N$$"}));
    EXPECT_EQ(ReadFile(Folder(name) + "/EXITINFO.BBS"), ExpectedOldRecord(RandomNewRecord(seed)))
        << name;
    EXPECT_EQ(ReadFile(Folder(name) + "/EXITINFO.N$$"), RandomNewRecord(seed)) << name;
  }
}

// The folder must hold the drop file alone afterwards: a finished mode N has removed the saved
// copy it merged from.
TEST_F(DosProgramTest, ModeNMergesRandomRecordsByteForByte) {
  for (int seed = 0; seed < kRandomRecords; ++seed) {
    const std::string name = Numbered("TONEW", seed);
    const CaseResult& result = Result(name);
    EXPECT_EQ(result.status, 0) << name << "\n" << result.Text();
    EXPECT_EQ(List(Folder(name)), std::vector<std::string>{"EXITINFO.BBS"});
    EXPECT_EQ(ReadFile(Folder(name) + "/EXITINFO.BBS"),
              ExpectedNewRecord(RandomOldRecord(seed), RandomNewRecord(seed)))
        << name;
  }
}

// Both runs are over when this looks, so the folder shows the end of the trip; the statuses tell
// which half went wrong. The seed plus one is the one Cases() made the record with.
TEST_F(DosProgramTest, RoundTripInLowerCaseGivesRasRecordBack) {
  for (int seed = 0; seed < kRandomRecords; ++seed) {
    EXPECT_EQ(Result(Numbered("TRIPO", seed)).status, 0);
    EXPECT_EQ(Result(Numbered("TRIPN", seed)).status, 0);
    const std::string folder = Folder(Numbered("TRIPO", seed));
    EXPECT_EQ(List(folder), std::vector<std::string>{"EXITINFO.BBS"});
    EXPECT_EQ(ReadFile(folder + "/EXITINFO.BBS"),
              SampleNewRecord(static_cast<std::uint32_t>(seed + 1)))
        << seed;
  }
}

TEST_F(DosProgramTest, SuccessLineStandsAtColumnOneOfRowFour) {
  const CaseResult& to_old = Result("TOOLD0");
  ExpectBanner(to_old);
  EXPECT_EQ(to_old.Runs(4), (Runs{{kYellow, "\xFE "},
                                  {kCyan, "Converting EXITINFO.BBS ("},
                                  {kYellow, "v2.00"},
                                  {kCyan, ") to EXITINFO.BBS ("},
                                  {kYellow, "v1.10"},
                                  {kCyan, "/"},
                                  {kYellow, "v1.11"},
                                  {kCyan, ")."}}));
  EXPECT_EQ(to_old.Row(5), "");
  ExpectClosingLineOn(to_old, 6);
  // Row() gives the text without a line end, while the shared screen text carries one, hence the
  // "\n" added.
  EXPECT_EQ(to_old.Row(4) + "\n", CodePage437(kToOldLine));
  const CaseResult& to_new = Result("TONEW0");
  ExpectBanner(to_new);
  EXPECT_EQ(to_new.Row(4) + "\n", CodePage437(kToNewLine));
  ExpectClosingLineOn(to_new, 6);
  // A cell the program never wrote keeps the attribute the screen was cleared in.
  EXPECT_EQ(to_new.AttributeAt(80, 25), kGrey);
}

// The screen and the redirected standard output are captured apart. A success, a usage screen and
// a failure must all leave the second one empty.
TEST_F(DosProgramTest, ScreenTextNeverGoesToStandardOutput) {
  EXPECT_EQ(Result("TOOLD0").standard_output, "");
  EXPECT_EQ(Result("USAGE").standard_output, "");
  EXPECT_EQ(Result("KIND5O").standard_output, "");
}

TEST_F(DosProgramTest, EachFailureKindShowsItsScreenLogsAndChangesNothing) {
  for (const FailureCase& failure : FailureCases()) {
    const CaseResult& result = Result(failure.name);
    EXPECT_EQ(result.status, failure.expected->kind) << failure.name << "\n" << result.Text();
    ExpectBanner(result);
    const std::string screen = CodePage437(failure.expected->screen);
    std::string shown;
    for (int row = 4; row <= result.rows; ++row) shown += result.Row(row) + "\n";
    // A search that may match at position 0 only, that is, "starts with": the rows from 4 on must
    // begin with the expected screen, and what stands below it isn't compared here.
    EXPECT_EQ(shown.rfind(screen, 0), 0u) << failure.name << "\n" << result.Text();
    // Column 3, since the bullet and a blank take the first two.
    EXPECT_EQ(result.AttributeAt(3, 4), kLightRed) << failure.name;  // "ERROR"
    std::vector<std::string> expected_files;
    for (const auto& [name, size] : failure.files) {
      expected_files.push_back(name);
      const Bytes bytes = ReadFile(Folder(failure.name) + "/" + name);
      EXPECT_EQ(bytes, size == 2363 ? SampleNewRecord() : SeededBytes(size, 3))
          << failure.name << " " << name;
    }
    expected_files.push_back("KIND.LOG");
    // Brings the names into the order of List(): the cases give them as they like, and the log is
    // added at the end.
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(List(Folder(failure.name)), expected_files) << failure.name;
    const Bytes log = ReadFile(Folder(failure.name) + "/KIND.LOG");
    const std::string log_text(log.begin(), log.end());
    EXPECT_NE(log_text.find(failure.expected->log_text), std::string::npos) << log_text;
    // The log must end in a whole line.
    EXPECT_EQ(log_text.substr(log_text.size() - 2), "\r\n");
  }
}

TEST_F(DosProgramTest, UsageScreenForNoArgumentAndEveryBadFirstArgument) {
  for (const char* name : {"USAGE", "USAGEX", "USAGEOO"}) {
    const CaseResult& result = Result(name);
    EXPECT_EQ(result.status, 1) << name;
    ExpectBanner(result);
    EXPECT_EQ(result.Runs(4), (Runs{{kYellow, "\xFE "},
                                    {kCyan, "Use : "},
                                    {kYellow, "DROPSWAP"},
                                    {kCyan, " <"},
                                    {kYellow, "O"},
                                    {kCyan, "|"},
                                    {kYellow, "N"},
                                    {kCyan, "> [LogFile path and Name]"}}))
        << name << "\n"
        << result.Text();
    EXPECT_EQ(result.Row(6),
              "\xFE O       : Convert NEW (v2.00)       -> OLD (v1.10/v1.11) EXITINFO.BBS");
    EXPECT_EQ(result.Row(20), "              stored as a string anymore but as CRC.");
    EXPECT_TRUE(List(Folder(name)).empty()) << name << ": a usage failure is never logged";
  }
}

TEST_F(DosProgramTest, SlashQuestionMarkWritesTheUsageToStandardOutputAndLeavesTheScreen) {
  const std::string help = WithCrLf(CodePage437(HelpText("DROPSWAP O C:\\RA\\RA.LOG")));
  for (const HelpTail& tail : kHelpTails) {
    const CaseResult& result = Result(tail.name);
    EXPECT_EQ(result.status, tail.status) << tail.name << "\n" << result.Text();
    EXPECT_EQ(List(Folder(tail.name)), std::vector<std::string>{"EXITINFO.BBS"}) << tail.name;
    EXPECT_EQ(ReadFile(Folder(tail.name) + "/EXITINFO.BBS"), SampleNewRecord()) << tail.name;
    if (tail.status != 0) {
      EXPECT_EQ(result.standard_output, "") << tail.name;
      ExpectBanner(result);
      EXPECT_EQ(result.Row(4), "\xFE Use : DROPSWAP <O|N> [LogFile path and Name]") << tail.name;
      continue;
    }
    EXPECT_EQ(result.standard_output, help) << tail.name;
    if (std::string(tail.video_mode) == "13") {
      EXPECT_EQ(result.video_mode, 0x13) << tail.name << ": the mode switched, the screen wiped";
      continue;
    }
    // Not one cell written: the screen as RUNCASE.COM filled it.
    for (int row = 1; row <= result.rows; ++row) {
      EXPECT_EQ(result.Row(row), "") << tail.name << " row " << row << "\n" << result.Text();
      EXPECT_EQ(result.AttributeAt(1, row), 0x1F) << tail.name << " row " << row;
      EXPECT_EQ(result.AttributeAt(result.columns, row), 0x1F) << tail.name << " row " << row;
    }
  }
}

// Every screen the program has, cell for cell as the Linux program paints it on a terminal
// (whose screens the screen tests pin): each character, its colour as the attribute byte on
// the black background, and the cursor at the end.
TEST_F(DosProgramTest, EveryScreenIsTheTerminalsCellForCell) {
  // One DOS case that has run already, with the arguments and files that bring the Linux program
  // to the same screen.
  struct Pair {
    const char* dos_case;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, Bytes>> files;
  };
  // TOOLD0 and TONEW0 ran on random records in DOS, and the sample is used here. That is enough,
  // as just the status, the screen and the cursor are compared, and these don't depend on the
  // record's content.
  const Bytes ra = SampleNewRecord();
  std::vector<Pair> pairs = {
      {"TOOLD0", {"O"}, {{"EXITINFO.BBS", ra}}},
      {"TONEW0", {"N"}, {{"EXITINFO.BBS", ExpectedOldRecord(ra)}, {"EXITINFO.N$$", ra}}},
      {"USAGE", {}, {}},
      {"USAGEX", {"X", "LOG.TXT"}, {}},
      {"RUNTIME",
       {"N"},
       {{"EXITINFO.BBS", SeededBytes(1493, 1)}, {"EXITINFO.N$$", SeededBytes(10, 1)}}},
  };
  for (const FailureCase& failure : FailureCases()) {
    // The mode is the letter after the leading blank of the tail: " N" gives "N".
    Pair pair{failure.name, {std::string(1, failure.tail[1]), "KIND.LOG"}, {}};
    for (const auto& [name, size] : failure.files)
      pair.files.emplace_back(name, size == 2363 ? SampleNewRecord() : SeededBytes(size, 3));
    pairs.push_back(std::move(pair));
  }
  for (const Pair& pair : pairs) {
    const CaseResult& dos = Result(pair.dos_case);
    // A new folder for each pair, as the program changes its files and a leftover would alter the
    // next run.
    ScratchDir dir;
    for (const auto& [name, bytes] : pair.files) dir.Write(name, bytes);
    RunOptions options;
    options.directory = dir.path();
    options.arguments = pair.arguments;
    // The Linux program paints its screen on standard error, and with colours when that is a
    // terminal; the run is given one so that there are cells to compare.
    options.standard_error_on_terminal = true;
    const RunResult linux_run = RunProgram(options);
    ScreenModel terminal;
    terminal.Feed(linux_run.standard_error);
    EXPECT_EQ(dos.status, linux_run.exit_status) << pair.dos_case;
    // An assertion, because the loops below go by the model's columns and would read outside a
    // narrower DOS screen.
    ASSERT_EQ(dos.columns, ScreenModel::kColumns) << pair.dos_case;
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      EXPECT_EQ(dos.Row(row), terminal.Row(row)) << pair.dos_case << " row " << row;
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        if (dos.AttributeAt(column, row) == terminal.ColourAt(column, row)) continue;
        ADD_FAILURE() << pair.dos_case << " column " << column << " row " << row << ": attribute "
                      << dos.AttributeAt(column, row) << ", the terminal's colour "
                      << terminal.ColourAt(column, row) << "\n"
                      << dos.Text();
        // Ends the column loop after the first wrong cell, so a row in the wrong colour is
        // reported once and not up to 80 times.
        break;
      }
    }
    EXPECT_EQ(dos.cursor_column, terminal.cursor_column()) << pair.dos_case;
    EXPECT_EQ(dos.cursor_row, terminal.cursor_row()) << pair.dos_case;
  }
}

TEST_F(DosProgramTest, CommandTailWithTabsBlanksLowerCaseAndExtraWords) {
  const CaseResult& result = Result("TAIL");
  EXPECT_EQ(result.status, 0) << result.Text();
  // The second word became the log, and "extra" and "words" left no file behind.
  EXPECT_EQ(List(Folder("TAIL")),
            (std::vector<std::string>{"EXITINFO.BBS", "EXITINFO.N$$", "TAIL.LOG"}));
  const Bytes log = ReadFile(Folder("TAIL") + "/TAIL.LOG");
  const std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("DROPSWAP Converting EXITINFO.BBS to OLD format.\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("DROPSWAP v0.50\r\n"), std::string::npos) << text;
}

TEST_F(DosProgramTest, RuntimeErrorLineGoesToStandardOutputAndChangesNothing) {
  const CaseResult& result = Result("RUNTIME");
  EXPECT_EQ(result.status, 100);
  EXPECT_EQ(result.standard_output, "Runtime error 100 at 0002:0030.\r\n");
  ExpectBanner(result);
  // One empty row below the banner, then the file and the cause.
  EXPECT_EQ(result.Row(4), "EXITINFO.N$$: read past the end of the file (it holds 10 bytes)");
  EXPECT_EQ(result.cursor_row, 5);
  EXPECT_EQ(ReadFile(Folder("RUNTIME") + "/EXITINFO.BBS"), SeededBytes(1493, 1));
  EXPECT_EQ(ReadFile(Folder("RUNTIME") + "/EXITINFO.N$$"), SeededBytes(10, 1));
}

TEST_F(DosProgramTest, AttributeUnderTheCursorWithoutItsBlinkBitIsTheProgramsOwn) {
  const CaseResult& result = Result("BLINK");
  EXPECT_EQ(result.status, 0);
  // The blue background (1) of 9Fh stays and the program's own foregrounds replace the F: 1Eh is
  // yellow on blue, 13h cyan on blue.
  EXPECT_EQ(result.Runs(1),
            (Runs{{0x1E, "DROPSWAP v0.50"}, {0x13, " EXITINFO.BBS layout swapper"}}));
  // The screen is cleared in it too.
  EXPECT_EQ(result.AttributeAt(80, 25), 0x1F);
}

TEST_F(DosProgramTest, GraphicsModeIsSwitchedToColourText) {
  const CaseResult& result = Result("GRAPHIC");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.video_mode, 3);
  EXPECT_EQ(result.columns, 80);
  EXPECT_EQ(result.rows, 25);
  ExpectBanner(result);
  ExpectClosingLineOn(result, 6);
}

// "> " and the 17-character timestamp, then the text; each line ended with CR LF.
void ExpectLogLines(const std::string& log, const std::vector<std::string>& texts) {
  // The texts go into the pattern as regular expressions, so a dot in them matches any character.
  // regex_match has to cover the log from end to end, so an extra or a missing line fails as well.
  std::string pattern;
  for (const std::string& text : texts)
    pattern += "> [0-9]{2}-[A-Z][a-z]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + text + "\r\n";
  EXPECT_TRUE(std::regex_match(log, std::regex(pattern))) << log;
}

TEST_F(DosProgramTest, LogGetsTwoLinesAfterItsCutAtAnEndOfFileMark) {
  EXPECT_EQ(Result("LOGCUT").status, 0);
  EXPECT_EQ(List(Folder("LOGCUT")),
            (std::vector<std::string>{"EXITINFO.BBS", "EXITINFO.N$$", "RA.LOG"}));
  const Bytes bytes = ReadFile(Folder("LOGCUT") + "/RA.LOG");
  const std::string log(bytes.begin(), bytes.end());
  // The 11 bytes before the mark stay; the mark and "dropped" are gone, and the new lines start
  // right there, at offset 11.
  ASSERT_EQ(log.rfind("kept line\r\n", 0), 0u) << log;
  ExpectLogLines(log.substr(11),
                 {"DROPSWAP Converting EXITINFO.BBS to OLD format.", "DROPSWAP v0.50"});
  const Bytes tail_log = ReadFile(Folder("TAIL") + "/TAIL.LOG");
  ExpectLogLines({tail_log.begin(), tail_log.end()},
                 {"DROPSWAP Converting EXITINFO.BBS to OLD format.", "DROPSWAP v0.50"});
}

TEST_F(DosProgramTest, DevicesServeAsTheLog) {
  for (const char* name : {"LOGNUL", "LOGCON"}) {
    EXPECT_EQ(Result(name).status, 0) << name;
    // NUL and CON are devices in any folder, so no file of that name may appear.
    EXPECT_EQ(List(Folder(name)), (std::vector<std::string>{"EXITINFO.BBS", "EXITINFO.N$$"}))
        << name;
  }
  EXPECT_EQ(Result("LOGCONN").status, 0);
  EXPECT_EQ(List(Folder("LOGCONN")), (std::vector<std::string>{"EXITINFO.BBS"}));
  // CON is the display. Mode N logs after its success line: the event's two lines stand below
  // it, and the closing line follows them instead of overwriting them.
  const CaseResult& con = Result("LOGCONN");
  // Offsets count from 0: "> " takes 2 characters, a stamp such as "24-Dec 23:58:01" takes 15 and
  // a blank 1, so the text starts at 18.
  EXPECT_EQ(con.Row(5).find("DROPSWAP Converting EXITINFO.BBS to NEW format."), 18u) << con.Text();
  EXPECT_EQ(con.Row(6).find("DROPSWAP v0.50"), 18u) << con.Text();
  EXPECT_EQ(con.Row(7), "") << con.Text();
  // Two rows lower than after a run without a console log, for the two event lines.
  ExpectClosingLineOn(con, 8);
  // Mode O logs before it changes anything: the event starts below the banner, and the success
  // line takes its place on row 4, over the event's second line.
  const CaseResult& ahead = Result("LOGCON");
  // Row 3 is blank in other runs, so ExpectBanner isn't used here.
  EXPECT_EQ(ahead.Row(3).find("DROPSWAP Converting EXITINFO.BBS to OLD format."), 18u)
      << ahead.Text();
  EXPECT_EQ(ahead.Row(4).rfind("\xFE Converting EXITINFO.BBS (v2.00)", 0), 0u) << ahead.Text();
  ExpectClosingLineOn(ahead, 6);
}

// The last row the screen shows.
std::string LastRow(const CaseResult& result) {
  for (int row = result.rows; row >= 1; --row)
    if (!result.Row(row).empty()) return result.Row(row);
  return "";
}

TEST_F(DosProgramTest, TheLastRowNamesTheFileAndTheCause) {
  for (const CauseCase& cause : CauseCases()) {
    const CaseResult& result = Result(cause.name);
    EXPECT_EQ(result.status, cause.status) << cause.name << "\n" << result.Text();
    if (*cause.stop == 0) {
      EXPECT_EQ(result.standard_output, "") << cause.name;
    } else {
      EXPECT_EQ(result.standard_output,
                "Runtime error " + std::string(cause.status < 10 ? "00" : "0") +
                    std::to_string(cause.status) + " at " + cause.stop + ".\r\n")
          << cause.name;
    }
    EXPECT_EQ(LastRow(result), cause.cause) << cause.name << "\n" << result.Text();
    EXPECT_EQ(result.AttributeAt(1, result.cursor_row - 1), kCyan) << cause.name;
  }
  EXPECT_EQ(LastRow(Result("RDONLY")), "EXITINFO.BBS: access denied (the file is read-only)");
  EXPECT_EQ(LastRow(Result("FULL")), "EXITINFO.$$$: the disk is full");
  EXPECT_EQ(LastRow(Result("LOGSELF")), "log EXITINFO.BBSX: a drop file or lock, never a log");
}

TEST_F(DosProgramTest, ReadOnlyDropFileOnAFatImageGivesFiveAndChangesNothing) {
  const CaseResult& result = Result("RDONLY");
  EXPECT_EQ(result.status, 5) << result.Text();
  const std::string root = session_->root().path();
  EXPECT_EQ(ReadFromImage(root, "RDONLY.IMA", "EXITINFO.BBS"), SampleNewRecord());
  // The listing proves that no saved copy, temporary file or lock was left on the image.
  EXPECT_EQ(ImageListing(root, "RDONLY.IMA"), "::/EXITINFO.BBS\n");
}

TEST_F(DosProgramTest, FullDiskStopsWithRuntimeError101AndChangesNothing) {
  const CaseResult& result = Result("FULL");
  EXPECT_EQ(result.status, 101) << result.Text();
  EXPECT_EQ(result.standard_output.rfind("Runtime error 101 at ", 0), 0u) << result.standard_output;
  const std::string root = session_->root().path();
  // What the run had begun to write must be gone again: the two files from MakeImages are all that
  // may be there.
  EXPECT_EQ(ImageListing(root, "FULL.IMA"), "::/EXITINFO.BBS\n::/FILL.BIN\n");
  EXPECT_EQ(ReadFromImage(root, "FULL.IMA", "EXITINFO.BBS"), SampleNewRecord());
}

TEST_F(DosProgramTest, RoundTripOnAFatImage) {
  EXPECT_EQ(Result("FATO").status, 0) << Result("FATO").Text();
  EXPECT_EQ(Result("FATN").status, 0) << Result("FATN").Text();
  const std::string root = session_->root().path();
  EXPECT_EQ(ReadFromImage(root, "FAT.IMA", "EXITINFO.BBS"), SampleNewRecord());
  EXPECT_EQ(ImageListing(root, "FAT.IMA"), "::/EXITINFO.BBS\n::/PROBE/\n");
}

// LOGSELF names the drop file itself and LOGDOT the saved copy still to be made. Logging into
// either would spoil a record, so the run must stop with 5 before it writes, and not even a saved
// copy may exist.
TEST_F(DosProgramTest, LogNamingADropFileByAnotherSpellingStopsBeforeAnythingChanges) {
  for (const char* name : {"LOGSELF", "LOGDOT"}) {
    const CaseResult& result = Result(name);
    EXPECT_EQ(result.status, 5) << name;
    EXPECT_EQ(result.standard_output.rfind("Runtime error 005 at ", 0), 0u)
        << name << ": " << result.standard_output;
    EXPECT_EQ(List(Folder(name)), std::vector<std::string>{"EXITINFO.BBS"}) << name;
    EXPECT_EQ(ReadFile(Folder(name) + "/EXITINFO.BBS"), SampleNewRecord()) << name;
  }
}

TEST_F(DosProgramTest, CommandTailEndsAtItsHundredTwentySeventhCharacterOrItsFirstCr) {
  for (const LongTail& long_tail : LongTails()) {
    const CaseResult& result = Result(long_tail.name);
    EXPECT_EQ(result.status, 0) << long_tail.name << "\n" << result.Text();
    std::vector<std::string> expected = {"EXITINFO.BBS", "EXITINFO.N$$"};
    if (long_tail.log != nullptr) expected.emplace_back(long_tail.log);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(List(Folder(long_tail.name)), expected) << long_tail.name;
    if (long_tail.log == nullptr) continue;
    const Bytes log = ReadFile(Folder(long_tail.name) + "/" + long_tail.log);
    ExpectLogLines({log.begin(), log.end()},
                   {"DROPSWAP Converting EXITINFO.BBS to OLD format.", "DROPSWAP v0.50"});
  }
}

TEST_F(DosProgramTest, ClosedStandardHandlesNeverReachTheDropFiles) {
  for (const ClosedHandles& closed : kClosedHandles) {
    const CaseResult& result = Result(closed.name);
    const std::string folder = Folder(closed.name);
    if (closed.mode == 'N') {
      EXPECT_EQ(result.status, 100) << closed.name << "\n" << result.Text();
      EXPECT_EQ(List(folder), (std::vector<std::string>{"EXITINFO.BBS", "EXITINFO.N$$"}))
          << closed.name;
      EXPECT_EQ(ReadFile(folder + "/EXITINFO.BBS"), SeededBytes(1493, 1)) << closed.name;
      EXPECT_EQ(ReadFile(folder + "/EXITINFO.N$$"), SeededBytes(10, 1)) << closed.name;
      continue;
    }
    EXPECT_EQ(result.status, 0) << closed.name << "\n" << result.Text();
    EXPECT_EQ(List(folder),
              (std::vector<std::string>{"CLOSED.LOG", "EXITINFO.BBS", "EXITINFO.N$$"}));
    EXPECT_EQ(ReadFile(folder + "/EXITINFO.BBS"), ExpectedOldRecord(SampleNewRecord()));
    EXPECT_EQ(ReadFile(folder + "/EXITINFO.N$$"), SampleNewRecord());
    const Bytes log = ReadFile(folder + "/CLOSED.LOG");
    ExpectLogLines({log.begin(), log.end()},
                   {"DROPSWAP Converting EXITINFO.BBS to OLD format.", "DROPSWAP v0.50"});
  }
}

TEST_F(DosProgramTest, LogThatIsAnotherNodesDropFileStopsBeforeAnythingChanges) {
  for (const OtherNodeLog& log : kOtherNodeLogs) {
    const CaseResult& result = Result(log.name);
    EXPECT_EQ(result.status, 5) << log.name << "\n" << result.Text();
    EXPECT_EQ(result.standard_output.rfind("Runtime error 005 at ", 0), 0u)
        << log.name << ": " << result.standard_output;
    EXPECT_EQ(List(Folder(log.name)), std::vector<std::string>{"EXITINFO.BBS"}) << log.name;
    EXPECT_EQ(ReadFile(Folder(log.name) + "/EXITINFO.BBS"), SampleNewRecord()) << log.name;
  }
  const std::map<std::string, Bytes> other = FolderFiles(session_->root() / kOtherNode);
  EXPECT_TRUE(other == OtherNodeFiles()) << Describe(other);
}

TEST_F(DosProgramTest, ShippedDoorBatchRunsTheDoorBetweenTheTwoConversions) {
  EXPECT_EQ(Result("DOOR").status, 0) << Result("DOOR").Text();
  // DOOR.RAN isn't among the prepared files, and NODOOR's listing is without it: it tells a run in
  // which the door was started.
  EXPECT_EQ(List(Folder("DOOR")), (std::vector<std::string>{"DOOR.RAN", "EXITINFO.BBS"}));
  const Bytes rebuilt = ReadFile(Folder("DOOR") + "/EXITINFO.BBS");
  EXPECT_EQ(rebuilt, ExpectedAfterDoor());
  // A second check that doesn't lean on the merge model: the time left in the new layout must be
  // 15 lower than in the sample.
  EXPECT_EQ(GetWord(rebuilt, kNewTimeLeftOffset),
            GetWord(SampleNewRecord(), kNewTimeLeftOffset) - 15);
  ExpectClosingLineOn(Result("DOOR"), 6);
}

TEST_F(DosProgramTest, ShippedDoorBatchComesBackFromADoorBatchThatLeavesAnotherFolder) {
  for (const char* name : {"DOORCD", "DOORDRV"}) {
    const CaseResult& result = Result(name);
    EXPECT_EQ(List(Folder(name)), (std::vector<std::string>{"DOOR.RAN", "EXITINFO.BBS"}))
        << name << "\n"
        << result.Text();
    EXPECT_EQ(ReadFile(Folder(name) + "/EXITINFO.BBS"), ExpectedAfterDoor()) << name;
  }
}

// The lines a batch file showed: on the screen where it ran in the session's shell, on standard
// output where COMMAND.COM ran it.
std::vector<std::string> ShownLines(const CaseResult& result) {
  std::vector<std::string> lines;
  for (int row = 1; row <= result.rows; ++row) lines.push_back(result.Row(row));
  const std::string& output = result.standard_output;
  for (std::size_t start = 0; start < output.size();) {
    std::size_t end = output.find("\r\n", start);
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// After a failed run the batch file shows the status and what holds for the node folder then,
// each in a line of its own, and nothing that does not hold.
TEST_F(DosProgramTest, ShippedDoorBatchShowsTheStatusAndWhatHoldsForTheFolder) {
  constexpr char kWhole[] = "RA's record is whole in EXITINFO.BBS or EXITINFO.N$$.";
  constexpr char kAgain[] = "Mend the cause, then run DROPSWAP N again in the node's folder.";
  struct Shown {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const Shown shown[] = {
      {"NODOOR",
       {"DROPSWAP O failed: the door is not started.",
        "Status 7: EXITINFO.BBS is not RA 2.00's layout of 2363 bytes.", kWhole},
       {kAgain, "DROPSWAP N"}},
      {"DOORNSS",
       {"DROPSWAP N failed: the door's changes are not merged.",
        "Status 6: there is no EXITINFO.N$$, RA's record of the call, to merge into.",
        "EXITINFO.BBS is the door's, in the old layout, which RA 2.00 cannot read."},
       {"RA's record is whole", kAgain}},
      {"DOORBBS",
       {"DROPSWAP N failed: the door's changes are not merged.",
        "Status 5: EXITINFO.BBS is missing, or a file could not be opened for writing.", kWhole,
        kAgain},
       {"DROPSWAP O failed"}},
  };
  for (const Shown& expected : shown) {
    const CaseResult& result = Result(expected.name);
    const std::vector<std::string> lines = ShownLines(result);
    const std::string all = result.Text() + result.standard_output;
    for (const std::string& line : expected.lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
          << expected.name << ": " << line << "\n"
          << all;
    for (const std::string& text : expected.absent)
      EXPECT_EQ(all.find(text), std::string::npos) << expected.name << ": " << text << "\n" << all;
  }
  EXPECT_EQ(List(Folder("DOORNSS")), std::vector<std::string>{"EXITINFO.BBS"});
  EXPECT_EQ(List(Folder("DOORBBS")), std::vector<std::string>{"EXITINFO.N$$"});
  EXPECT_EQ(ReadFile(Folder("DOORBBS") + "/EXITINFO.N$$"), SampleNewRecord());
}

// The folder the DOS build was made from, as its CMake cache says.
std::string DosBuildSources() {
  std::ifstream cache(std::string(DROPSWAP_DOS_BUILD) + "/CMakeCache.txt");
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(cache, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return {};
}

// The package's LSM as FreeDOS reads it: Begin3 to End in CR LF lines of at most 80 columns,
// the mandatory fields filled, and the version and the release's date as the manual page,
// dated by the release, has them.
TEST(DosPackageTest, LsmHoldsItsMandatoryFieldsInEightyColumnsAndTheReleasesDate) {
  if (!HaveDosBuild()) GTEST_SKIP() << kNoDosBuild;
  const Bytes bytes = ReadFile(std::string(DROPSWAP_DOS_BUILD) + "/package/DROPSWAP.LSM");
  const std::string text(bytes.begin(), bytes.end());
  ASSERT_TRUE(text.ends_with("\r\n")) << text;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_GE(lines.size(), 2u) << text;
  EXPECT_EQ(lines.front(), "Begin3");
  EXPECT_EQ(lines.back(), "End");
  std::map<std::string, std::string> fields;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    const std::size_t colon = line.find(':');
    // A line that starts with a blank goes on with the field above it.
    if (line.empty() || line[0] == ' ' || colon == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(' ', colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  for (const char* field :
       {"Title", "Version", "Entered-date", "Description", "Author", "Primary-site"})
    EXPECT_NE(fields[field], "") << field << "\n" << text;
  const Bytes page_bytes = ReadFile(DosBuildSources() + "/doc/dropswap.1");
  const std::string page(page_bytes.begin(), page_bytes.end());
  std::smatch heading;
  ASSERT_TRUE(std::regex_search(page, heading,
                                std::regex(R"re(\.TH DROPSWAP 1 ([0-9-]+) "DROPSWAP ([^"]+)")re")))
      << DosBuildSources();
  EXPECT_EQ(fields["Version"], heading[2].str());
  EXPECT_EQ(fields["Entered-date"], heading[1].str());
}

TEST_F(DosProgramTest, ShippedDoorBatchStartsNoDoorWhenNothingWasConverted) {
  const CaseResult& result = Result("NODOOR");
  EXPECT_EQ(List(Folder("NODOOR")), std::vector<std::string>{"EXITINFO.BBS"});
  EXPECT_EQ(ReadFile(Folder("NODOOR") + "/EXITINFO.BBS"), SeededBytes(1493, 4));
  // The screen and standard output are searched together, so the check holds whichever of the two
  // the batch's message went to.
  EXPECT_NE(
      (result.Text() + result.standard_output).find("DROPSWAP O failed: the door is not started."),
      std::string::npos)
      << result.Text() << result.standard_output;
}

TEST_F(DosProgramTest, StartUpRefusesAnOlderDosAndLessThanItsSegmentBeforeAnythingChanges) {
  // The whole text on standard output is compared, so a banner or a runtime error line beside the
  // refusal would fail the test.
  const std::pair<const char*, const char*> refusals[] = {
      {"DOS30", "DROPSWAP needs DOS 3.1 or later.\r\n"},
      {"SMALL", "DROPSWAP needs 64 KB of free memory.\r\n"}};
  for (const auto& [name, message] : refusals) {
    const CaseResult& result = Result(name);
    EXPECT_NE(result.status, 0) << name;
    // A status that no table of the program uses.
    EXPECT_GE(result.status, 200) << name;
    EXPECT_EQ(result.standard_output, message) << name;
    EXPECT_EQ(List(Folder(name)), std::vector<std::string>{"EXITINFO.BBS"}) << name;
    EXPECT_EQ(ReadFile(Folder(name) + "/EXITINFO.BBS"), SampleNewRecord()) << name;
  }
  EXPECT_NE(Result("DOS30").status, Result("SMALL").status);
  // The counterparts just inside the limits, DOS 3.10 and 68 KB, must convert as usual.
  for (const char* name : {"DOS310", "ENOUGH"}) EXPECT_EQ(Result(name).status, 0) << name;
}

// The answers of PROBE.COM, one "name value" line each.
std::map<std::string, std::string> ProbeAnswers(const std::string& path) {
  // The name ends at the first blank, so a value may hold blanks: "lock error 1" gives "error 1"
  // for "lock". The CR of the DOS line end is taken off first, or it would become part of the
  // value. A line without a blank is passed over.
  std::ifstream in(path);
  std::map<std::string, std::string> answers;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) answers[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return answers;
}

// What the DOS layer relies on, as DOSBox answers it; what DOSBox cannot show is in the README.
TEST_F(DosProgramTest, DosBoxAnswersAsTheDosLayerExpects) {
  for (const auto& [name, drive] : {std::pair{"PROBE", "C"}, std::pair{"FATPROBE", "E"}}) {
    EXPECT_EQ(Result(name).status, 0) << name;
    // What the handler says before DOS aborts a run it may not fail.
    EXPECT_EQ(Result(name).standard_output, "DROPSWAP: critical error, the run is aborted.\r\n");
    std::map<std::string, std::string> answers =
        ProbeAnswers(session_->root() / ("RESULTS/" + std::string(name) + ".TXT"));
    ASSERT_FALSE(answers.empty()) << name;
    const std::string folder = std::string(drive) + ":\\PROBE\\";
    const std::map<std::string, std::string> expected = {
        // The DOS rename, which never replaces.
        {"rename-onto-existing", "error 5"},
        {"rename-onto-existing-source-kept", "yes"},
        // The exclusive create, regardless of case.
        {"create-new-existing", "error 80"},
        {"create-new-existing-lowercase", "error 80"},
        {"extended-open-existing", "1"},
        {"extended-open-missing", "2"},
        // No SHARE: the log stays unlocked.
        {"lock", "error 1"},
        // The start-up's critical-error handler, called as DOS calls it: "fail" with the
        // error noted (code + 1), or "abort" where DOS allows no "fail".
        {"critical-error-answer-write-protected", "3"},
        {"critical-error-note-write-protected", "1"},
        {"critical-error-answer-general-failure", "3"},
        {"critical-error-note-general-failure", "13"},
        {"critical-error-answer-without-fail", "2"},
        // A critical error during a call decides the DOS layer's number, though DOS then
        // returns one of its own (2, 3); the note is never blamed on a later call.
        {"critical-error-open-write-protected", "150"},
        {"critical-error-create-not-ready", "152"},
        {"critical-error-open-general-failure", "162"},
        {"critical-error-open-sharing-violation", "32"},
        {"critical-error-open-that-succeeds", "0"},
        {"critical-error-next-call", "2"},
        {"device-info-con", std::to_string(0x80D3)},
        {"device-info-nul", std::to_string(0x8084)},
        // The names the log check compares: "..", and names cut to 8.3.
        {"truename-plain", folder + "EXITINFO.BBS"},
        {"truename-long-extension", folder + "EXITINFO.BBS"},
        {"truename-long-name", folder + "EXITINFO.BBS"},
        {"truename-dot-dot", folder + "EXITINFO.BBS"},
    };
    for (const auto& [question, answer] : expected)
      EXPECT_EQ(answers[question], answer) << name << ": " << question;
    // The folder lock's primitives: a shorter write cuts the lock (not on a FAT image, where
    // a write of 0 bytes cuts nothing), DOSBox's 5Ch counts for nothing without SHARE, a
    // folder or a device under the name is refused, a FAT image dates no file.
    const bool host_folder = std::string(drive) == "C";
    const std::map<std::string, std::string> lock_expected = {
        {"lock-file-created", "1"},
        {"lock-file-write", "0"},
        {"lock-file-short-write", "0"},
        {"lock-file-reopened", "0"},
        {"lock-file-size-after-short-write", host_folder ? "3" : "21"},
        {"lock-file-kernel-lock", "none"},
        {"lock-file-erased", "yes"},
        {"share-installed", "0"},
        {"lock-file-open-folder", "error 5"},
        {"lock-file-open-device", "error 5"},
        {"lock-file-dated", host_folder ? "1" : "0"},
    };
    for (const auto& [question, answer] : lock_expected)
      EXPECT_EQ(answers[question], answer) << name << ": " << question;
    // Ages from the time stamps (57h), which a host folder keeps: the host's times, to DOS's
    // two seconds, and a lock just made dated on the same clock, after the test's files.
    if (host_folder) {
      const auto age = [&](const char* question) { return std::stol(answers[question]); };
      EXPECT_GE(age("lock-file-age-hour-ago"), 3600 - 2) << name;
      EXPECT_LE(age("lock-file-age-hour-ago"), 3600 + 2) << name;
      EXPECT_GE(age("lock-file-age-hour-ahead"), -3600 - 2) << name;
      EXPECT_LE(age("lock-file-age-hour-ahead"), -3600 + 2) << name;
      EXPECT_GE(age("lock-file-age-of-new"), -2) << name;
      EXPECT_LE(age("lock-file-age-of-new"), 900) << name << ": longer than the session";
      EXPECT_EQ(answers["lock-file-age-missing"], "error 2") << name;
    }
    EXPECT_EQ(std::stoi(answers["dos-major"]) * 100 + std::stoi(answers["dos-minor"]) >= 310, true)
        << name;
  }
}

// DOSBox shows mode 7, the monochrome text mode, as a Hercules card.
class DosMonochromeTest : public ::testing::Test {
 protected:
  // The display adapter belongs to the whole DOSBox session, so this case needs a session of its
  // own and can't join the table in Cases().
  static void SetUpTestSuite() {
    SessionOptions options;
    options.machine = "hercules";
    std::vector<DosCase> cases;
    cases.push_back(Case("MONO", "", " O", Files({{"EXITINFO.BBS", SampleNewRecord()}})));
    StartSession(std::move(cases), options, session_, session_error_);
  }
  static void TearDownTestSuite() { session_.reset(); }
  void SetUp() override {
    if (!HaveDosBuild()) GTEST_SKIP() << kNoDosBuild;
    ASSERT_TRUE(session_ != nullptr) << session_error_;
  }

  static std::unique_ptr<DosSession> session_;
  static std::string session_error_;
};

std::unique_ptr<DosSession> DosMonochromeTest::session_;
std::string DosMonochromeTest::session_error_;

TEST_F(DosMonochromeTest, ModeSevenIsKept) {
  const CaseResult& result = session_->Result("MONO");
  ASSERT_TRUE(result.ran);
  EXPECT_EQ(result.status, 0) << result.Text();
  // A text mode already, so it must not be switched to mode 3 as a graphics mode is. The banner
  // and the closing line are expected with the same attribute bytes as on the colour screen.
  EXPECT_EQ(result.video_mode, 7);
  ExpectBanner(result);
  ExpectClosingLineOn(result, 6);
}

}  // namespace
}  // namespace dropswap::testing::dos
