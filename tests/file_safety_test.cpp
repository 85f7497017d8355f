// The work folder and the outputs: a lock that fails closed, work files never written or read through
// a link or a special file, a clean-up that stays in the real work folder, temporary files of killed
// runs swept by a later conversion, and a conversion's outputs put in place together or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/batch_run.h"
#include "platform/work_folder.h"
#include "reader/convert.h"
#include "reader/messages.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"
#include "textio/output_set.h"
#include "textio/print_writer.h"
#include "textio/text_reader.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using testing::ConversionFixture;
using testing::FailureOf;
using testing::FileExists;
using testing::ReadFile;
using testing::RecordingMessageBox;
using testing::TempFolder;
using testing::WriteFile;

// A FIFO that is opened the blocking way hangs the test: the alarm turns that into a failure.
class HangGuard {
 public:
  HangGuard() { alarm(60); }
  ~HangGuard() { alarm(0); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};

std::string Message(std::string_view text, const std::string& path) { return std::string(text) + path; }

// A drawing from its records, each in its own block; with `figure` a group figure placed once comes
// first, so that the conversion writes figure files too.
std::string DrawingOf(bool figure) {
  std::vector<std::string> records = {"line_feature('1','1','1','1','0','0','10','0')"};
  if (figure) {
    records.push_back("sfig_org_feature(\\'F\\','3')");
    records.push_back("sfig_locate_feature('1',\\'F\\','5','5','0','1','1')");
  }
  records.push_back("layer_feature(\\'A\\','1')");
  return testing::DrawingOfRecords(records);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What may stand where the program wants a file of its own.
enum class Planted { kLink, kDanglingLink, kFifo, kFolder };

// Plants one at `path`; a link points to `target`.
void Plant(Planted kind, const std::string& path, const std::string& target) {
  switch (kind) {
    case Planted::kLink:
    case Planted::kDanglingLink:
      fs::create_symlink(target, path);
      break;
    case Planted::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      break;
    case Planted::kFolder:
      fs::create_directory(path);
      break;
  }
}

// One batch over one drawing, with the conversion counted instead of run.
struct Batch {
  TempFolder folder;
  RecordingMessageBox messages;
  BatchRequest request;
  int converted = 0;
  BatchHooks hooks;

  Batch() {
    request.MemoFolder = folder.File("MEMO/");
    fs::create_directories(request.MemoFolder + "PFG");
    WriteFile(folder.File("d.sfc"), "");
    request.drawings.push_back({folder.path(), "d.sfc"});
    hooks.convert = [this](const ConversionOptions&, MessageBox&) { ++converted; };
  }
  BatchOutcome Run() { return RunBatch(request, messages, hooks).outcome; }
};

TEST(WorkFolderLock, ARunThatCannotTakeTheLockEndsWithoutConverting) {
  HangGuard guard;
  struct Case {
    const char* what;
    std::function<void(const std::string& memo, const std::string& outside)> plant;
    std::string_view message;  // empty: the lock is taken and the drawing converted
    bool names_the_lock_file;
  };
  auto plant = [](Planted kind) {
    return [kind](const std::string& memo, const std::string& outside) {
      Plant(kind, memo + "TAVLO.LCK", outside + "lock");
    };
  };
  const Case cases[] = {
      {"no work folder", [](const std::string& memo, const std::string&) { fs::remove_all(memo); },
       messages::kWorkFolderNotLockable, false},
      {"a folder", plant(Planted::kFolder), messages::kWorkFileNotRegular, true},
      {"a link", plant(Planted::kDanglingLink), messages::kWorkFileNotRegular, true},
      {"a FIFO", plant(Planted::kFifo), messages::kWorkFileNotRegular, true},
      // Read-only is enough to lock: a lock file another user left serves.
      {"read-only",
       [](const std::string& memo, const std::string&) {
         WriteFile(memo + "TAVLO.LCK", "");
         fs::permissions(memo + "TAVLO.LCK", fs::perms::owner_read | fs::perms::group_read);
       },
       {},
       false},
  };
  for (const Case& c : cases) {
    Batch b;
    TempFolder outside;
    c.plant(b.request.MemoFolder, outside.path());
    const BatchOutcome outcome = b.Run();
    if (c.message.empty()) {
      EXPECT_EQ(outcome, BatchOutcome::kConverted) << c.what;
      EXPECT_EQ(b.converted, 1) << c.what;
      continue;
    }
    EXPECT_EQ(outcome, BatchOutcome::kFailed) << c.what;
    EXPECT_EQ(b.converted, 0) << c.what;
    const std::string named = b.request.MemoFolder + (c.names_the_lock_file ? "TAVLO.LCK" : "");
    EXPECT_EQ(b.messages.shown, std::vector<std::string>{Message(c.message, named)}) << c.what;
    EXPECT_TRUE(Names(outside.path()).empty()) << c.what << ": the lock was created through the link";
  }
}

TEST(WorkFiles, AreNeverWrittenOrReadThroughALinkOrASpecialFile) {
  HangGuard guard;
  TempFolder folder;
  const std::string victim = folder.File("thesis.dat");
  int n = 0;
  for (Planted kind : {Planted::kLink, Planted::kDanglingLink, Planted::kFifo, Planted::kFolder}) {
    WriteFile(victim, "mine");
    const std::string path = folder.File("ALL" + std::to_string(++n) + ".SAN");
    Plant(kind, path, kind == Planted::kLink ? victim : folder.File("nowhere"));
    const std::string expected = Message(messages::kWorkFileNotRegular, path);
    EXPECT_EQ(FailureOf([&] { PrintWriter writer(path); }), expected) << "written: " << n;
    EXPECT_EQ(FailureOf([&] { TextReader reader(path); }), expected) << "read: " << n;
    EXPECT_EQ(ReadFile(victim), "mine") << n;
    EXPECT_FALSE(FileExists(folder.File("nowhere"))) << n;
  }
  // A hard link is a regular file: the work file is made anew beside it, and what it shared stays,
  // also when that is empty (an empty work file of its own is taken as it stands).
  for (const std::string content : {"mine", ""}) {
    WriteFile(victim, content);
    const std::string hard = folder.File("BUN.DAT");
    fs::remove(hard);
    fs::create_hard_link(victim, hard);
    {
      PrintWriter writer(hard);
      writer.PrintLine({1.0, 2.0});
      writer.Commit();
    }
    EXPECT_EQ(ReadFile(victim), content);
    EXPECT_EQ(ReadFile(hard), " 1  2 \r\n");
  }
}

TEST(WorkFiles, AConversionRefusesWhatWasPlantedInTheWorkFolder) {
  HangGuard guard;
  struct Case {
    const char* name;
    Planted kind;
  };
  for (const Case& c :
       {Case{"ALL.SAN", Planted::kLink}, Case{"BUN.DAT", Planted::kFifo}, Case{"PFG/ 2", Planted::kLink}}) {
    ConversionFixture f(DrawingOf(true));
    const std::string victim = f.folder.File("thesis.dat");
    WriteFile(victim, "mine");
    const std::string path = f.options.MemoFolder + c.name;
    Plant(c.kind, path, victim);
    EXPECT_EQ(FailureOf(f), Message(messages::kWorkFileNotRegular, path)) << c.name;
    EXPECT_EQ(ReadFile(victim), "mine") << c.name;
    EXPECT_EQ(Names(f.folder.path()), (std::vector<std::string>{"MEMO", "drawing.sfc", "thesis.dat"}))
        << c.name;
  }
}

TEST(WorkFolderCleanUp, AWorkFolderThatIsALinkIsRefusedAndWhatItLeadsToStays) {
  struct Case {
    const char* what;
    std::string link;  // under the batch's folder: the work folder or its PFG
    std::string refused;
  };
  const Case cases[] = {{"MEMO", "MEMO", "MEMO/"}, {"PFG", "MEMO/PFG", "MEMO/PFG/"}};
  for (const Case& c : cases) {
    Batch b;
    TempFolder elsewhere;
    const std::vector<std::string> theirs = {"ALL.SAN", "notes", "thesis.dat"};
    for (const std::string& name : theirs) WriteFile(elsewhere.File(name), "theirs");
    fs::remove_all(b.folder.File(c.link));
    fs::create_directory_symlink(elsewhere.path(), b.folder.File(c.link));
    EXPECT_EQ(b.Run(), BatchOutcome::kFailed) << c.what;
    EXPECT_EQ(b.converted, 0) << c.what;
    EXPECT_EQ(b.messages.shown,
              std::vector<std::string>{Message(messages::kWorkFolderNotPlain, b.folder.File(c.refused))});
    EXPECT_EQ(DeleteWorkFiles(b.request.MemoFolder), 0) << c.what;
    EXPECT_EQ(Names(elsewhere.path()), theirs) << c.what;
  }
  // In a sound work folder a link among the work files goes nowhere either: it stays, and so does
  // what it points to, while the work files go.
  Batch b;
  TempFolder elsewhere;
  WriteFile(elsewhere.File("thesis.dat"), "theirs");
  fs::create_symlink(elsewhere.File("thesis.dat"), b.request.MemoFolder + "thesis.dat");
  WriteFile(b.request.MemoFolder + "ALL.SAN", "");
  WriteFile(b.request.MemoFolder + "PFG/ 1", "");
  EXPECT_EQ(b.Run(), BatchOutcome::kConverted);
  EXPECT_EQ(Names(b.request.MemoFolder), (std::vector<std::string>{"PFG", "TAVLO.LCK", "thesis.dat"}));
  EXPECT_TRUE(Names(b.request.MemoFolder + "PFG").empty());
  EXPECT_EQ(ReadFile(elsewhere.File("thesis.dat")), "theirs");
}

TEST(WorkFolderCleanUp, TavloBatchMakesNoFolderThroughAWorkFolderThatIsALink) {
  TempFolder root, elsewhere;
  fs::create_directory_symlink(elsewhere.path(), root.File("MEMO"));
  WriteFile(root.File("d.sfc"), DrawingOf(false));
  const std::string command = std::string(TAVLO_BATCH_PROGRAM) + " --yes --work-dir " + root.path() + " " +
                              root.File("d.sfc") + " </dev/null >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(Names(elsewhere.path()).empty());
  EXPECT_FALSE(FileExists(root.File("Bd.dxf")));
}

// A child process that begins writing each path in the replacing mode, as a conversion writes its
// outputs, and then waits until it is killed; it is returned once the temporary files are there.
pid_t StartWriting(const std::vector<std::string>& paths) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    try {
      std::vector<std::unique_ptr<PrintWriter>> writers;
      for (const std::string& path : paths) {
        writers.push_back(std::make_unique<PrintWriter>(path, PrintWriter::Mode::kReplacing));
        writers.back()->PrintItems({Text(Ascii("part of it"), Sep::kEndOfLine)});
      }
      const char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      for (;;) pause();
    } catch (...) {
      _exit(1);
    }
  }
  close(ready[1]);
  char byte = 0;
  const bool started = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return started ? pid : -1;
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> names = Names(folder);
  std::erase_if(names, [](const std::string& name) { return name.find(".tmp-") == std::string::npos; });
  return names;
}

TEST(LeftoverTemporaries, ALaterConversionRemovesWhatKilledRunsLeftButNotWhatALiveRunWrites) {
  ConversionFixture f(DrawingOf(false));
  const std::string copy = f.folder.File("Bdrawing.sfc"), report = f.folder.File("Bdrawing.csv");
  const pid_t killed = StartWriting({copy, report});
  ASSERT_GT(killed, 0);
  Kill(killed);
  const std::vector<std::string> left = Temporaries(f.folder.path());
  ASSERT_EQ(left.size(), 2u);
  const pid_t live = StartWriting({copy});
  ASSERT_GT(live, 0);
  std::vector<std::string> written = Temporaries(f.folder.path());
  std::erase_if(written, [&](const std::string& name) { return std::count(left.begin(), left.end(), name); });
  ASSERT_EQ(written.size(), 1u);
  // Not temporaries of this drawing's outputs.
  for (const char* name : {"Bother.sfc.tmp-Ab12Cd", "Bdrawing.sfc.tmp-1", "Bdrawing.sfc.old"}) {
    WriteFile(f.folder.File(name), "");
  }
  // Without repairs this conversion writes no copy; the copy's leftovers go all the same.
  EXPECT_EQ(FailureOf(f), "");
  // The live run's name is random: it may sort before the others.
  std::vector<std::string> kept = {"Bdrawing.sfc.tmp-1", written[0], "Bother.sfc.tmp-Ab12Cd"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Temporaries(f.folder.path()), kept);
  EXPECT_TRUE(FileExists(f.folder.File("Bdrawing.sfc.old")));
  Kill(live);
  EXPECT_EQ(FailureOf(f), "");
  EXPECT_EQ(Temporaries(f.folder.path()),
            (std::vector<std::string>{"Bdrawing.sfc.tmp-1", "Bother.sfc.tmp-Ab12Cd"}));
}

TEST(Outputs, AFailedConversionLeavesEveryEarlierOutputAsItWas) {
  ConversionFixture f(DrawingOf(true), 4);
  WriteFile(f.folder.File("Bdrawing.csv"), "earlier report");
  WriteFile(f.folder.File("Bdrawing.sfc"), "earlier copy");
  fs::create_directory(f.folder.File("Bdrawing.dxf"));
  EXPECT_EQ(FailureOf(f), Message(messages::kOutputIsFolder, f.folder.File("Bdrawing.dxf")));
  EXPECT_EQ(ReadFile(f.folder.File("Bdrawing.csv")), "earlier report");
  EXPECT_EQ(ReadFile(f.folder.File("Bdrawing.sfc")), "earlier copy");
  EXPECT_EQ(Names(f.folder.path()), (std::vector<std::string>{"Bdrawing.csv", "Bdrawing.dxf", "Bdrawing.sfc",
                                                              "MEMO", "drawing.sfc"}));
}

TEST(Outputs, AnOutputThatCannotBePutInPlaceGivesTheReplacedOnesTheirEarlierFilesBack) {
  TempFolder folder;
  const std::string csv = folder.File("B.csv"), dxf = folder.File("B.dxf"), sfc = folder.File("B.sfc");
  auto write_all = [&folder](OutputSet& set, const std::string& text) {
    for (const char* suffix : {".csv", ".dxf", ".sfc"}) {
      set.Add(folder.File("B") + suffix).PrintText(Ascii(text + suffix));
    }
  };
  OutputSet set;
  WriteFile(csv, "earlier");
  write_all(set, "first");
  set.Commit();
  EXPECT_EQ(ReadFile(csv) + ReadFile(dxf) + ReadFile(sfc), "first.csvfirst.dxffirst.sfc");
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"B.csv", "B.dxf", "B.sfc"}));

  fs::remove(dxf);
  write_all(set, "second");
  // The last one fails after the others are in place.
  set.before_replacing = [&](const std::string& path) {
    if (path != sfc) return;
    fs::remove(sfc);
    fs::create_directory(sfc);
  };
  EXPECT_EQ(FailureOf([&] { set.Commit(); }), "ファイルを作成できません: " + sfc);
  EXPECT_EQ(ReadFile(csv), "first.csv");
  EXPECT_FALSE(FileExists(dxf)) << "an output that was not there before is taken away again";
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"B.csv", "B.sfc"}));
}

// 3000 lines and a polyline of 40 000 points on layer 1 behind the most layers a drawing may have:
// the picture keeps the least of each layer in memory, so its first layer goes to its work file while
// the passes run; the drawing's DXF goes to its work file while the polyline is written, and is ten
// times the drawing's other outputs.
std::string DrawingOfManyLayers() {
  std::vector<std::string> records;
  for (int i = 1; i <= 3000; ++i) {
    const std::string x = std::to_string(i) + ".5";
    std::string record = "line_feature('1','2','1','1','";
    record.append(x).append("','0','").append(x).append("','100')");
    records.push_back(std::move(record));
  }
  std::string xs, ys;
  for (int i = 0; i < 40000; ++i) {
    xs += (i == 0 ? "" : ",") + std::to_string(i % 3000) + ".25";
    ys += (i == 0 ? "" : ",") + std::to_string(i % 7);
  }
  records.push_back("polyline_feature('1','2','1','1','40000','(" + xs + ")','(" + ys + ")')");
  for (int k = 1; k <= kMaxLayers; ++k)
    records.push_back("layer_feature(\\'L" + std::to_string(k) + "\\','1')");
  return testing::DrawingOfRecords(records);
}

// An output asked for besides the template and the report that cannot be made (its work files'
// allowance spent, a full disk) is left out: its earlier file stays, the other outputs are what they
// would be, and a message names it and says why. Nothing of it is left behind.
TEST(Outputs, AnOutputAskedForThatCannotBeMadeIsLeftOut) {
  const std::string drawing = DrawingOfManyLayers();
  const std::vector<std::string> optional = {"Bdrawing_drawing.dxf", "Bdrawing.html"};
  auto ask_all = [](ConversionFixture& f) {
    f.options.drawing_dxf = true;
    f.options.html_report = true;
    // ALL.SAN is then not written out: no work file of the conversion's own grows large.
    f.options.work_files_stay = false;
  };
  ConversionFixture reference(drawing);
  ask_all(reference);
  ASSERT_TRUE(ConvertDrawing(reference.options, reference.messages).complete());

  const std::string too_large = std::string(messages::kOutputWorkFilesTooLarge);
  const std::string left_out = std::string(messages::kOutputLeftOut);
  struct Case {
    const char* what;
    int64_t dxf_bytes = -1, page_bytes = -1;  // the allowances (-1: as large as the ceiling)
    uint64_t file_limit = 0;                  // a full disk: no file grows beyond this (0: none)
    std::vector<std::string> left_out;        // suffixes
    std::vector<std::string> shown;           // with the folder's MEMO/ for "@"
  };
  const Case cases[] = {
      {"the DXF over its allowance",
       20000,
       -1,
       0,
       {"_drawing.dxf"},
       {"Bdrawing_drawing.dxf" + left_out + too_large}},
      {"the page over its allowance", -1, 20000, 0, {".html"}, {"Bdrawing.html" + left_out + too_large}},
      {"a full disk",
       -1,
       -1,
       60000,
       {"_drawing.dxf", ".html"},
       {"Bdrawing_drawing.dxf" + left_out + std::string(messages::kWorkFileNotWritten) + "@DXFBODY.DAT",
        "Bdrawing.html" + left_out + std::string(messages::kCannotWriteFile) + "@PICT001.DAT"}},
  };
  for (const Case& c : cases) {
    ConversionFixture f(drawing);
    ask_all(f);
    f.options.drawing_dxf_work_bytes = c.dxf_bytes;
    f.options.html_report_work_bytes = c.page_bytes;
    for (const std::string& name : optional) WriteFile(f.folder.File(name), "earlier");
    ConversionResult result;
    {
      std::optional<testing::FileSizeLimit> full;
      if (c.file_limit > 0) full.emplace(c.file_limit);
      EXPECT_EQ(FailureOf([&] { result = ConvertDrawing(f.options, f.messages); }), "") << c.what;
    }
    EXPECT_EQ(result.left_out, c.left_out) << c.what;
    std::vector<std::string> shown = c.shown;
    for (std::string& message : shown) {
      if (const size_t at = message.find('@'); at != std::string::npos)
        message.replace(at, 1, f.options.MemoFolder);
    }
    EXPECT_EQ(f.messages.shown, shown) << c.what;
    auto left = [&c](std::string_view suffix) {
      return std::count(c.left_out.begin(), c.left_out.end(), suffix) > 0;
    };
    for (const char* suffix : {".csv", ".dxf", "_drawing.dxf", ".html"}) {
      const std::string name = "Bdrawing" + std::string(suffix);
      EXPECT_EQ(ReadFile(f.folder.File(name)),
                left(suffix) ? "earlier" : ReadFile(reference.folder.File(name)))
          << c.what << ": " << name;
    }
    EXPECT_TRUE(Temporaries(f.folder.path()).empty()) << c.what;
    for (const std::string& name : Names(f.options.MemoFolder)) {
      EXPECT_FALSE((left("_drawing.dxf") && name.starts_with("DXF")) ||
                   (left(".html") && name.starts_with("PICT")))
          << c.what << ": " << name << " stayed";
    }
  }
}

// A drawing saved anew while it is converted: by a rename (as editors save), which the conversion never
// sees, since every pass reads the file it opened first; or in place, which ends the conversion before
// any output is put in place. The hooks are the points of the passes, and the last, after every pass,
// is where the drawing's DXF reads the drawing once more.
TEST(Outputs, ADrawingChangedWhileItIsConverted) {
  auto drawing = [](const std::string& layer, int colour) {
    return testing::DrawingOfRecords(
        {"line_feature('1','" + std::to_string(colour) + "','1','1','0','0','10','0')",
         "sfig_org_feature(\\'P\\','1')", "layer_feature(\\'" + layer + "\\','1')",
         "sfig_locate_feature('1',\\'P\\','0','0','0','1','1')"});
  };
  const std::string first = drawing("A", 1), second = drawing("SAVED", 5);
  const std::vector<std::string> outputs = {"Bdrawing.dxf", "Bdrawing.csv", "Bdrawing_drawing.dxf"};
  ConversionFixture reference(first);
  reference.options.drawing_dxf = true;
  ASSERT_EQ(FailureOf(reference), "");

  enum class Change { kRename, kAppend };
  struct Case {
    Change change;
    Hook hook;
  };
  for (const Case& c :
       {Case{Change::kRename, Hook::kPass1Record}, Case{Change::kRename, Hook::kCycleStart},
        Case{Change::kRename, Hook::kDominantChosen}, Case{Change::kAppend, Hook::kPass1Record},
        Case{Change::kAppend, Hook::kCycleStart}, Case{Change::kAppend, Hook::kDominantChosen}}) {
    const std::string what = (c.change == Change::kRename ? "rename at " : "append at ") +
                             std::to_string(static_cast<int>(c.hook));
    ConversionFixture f(first);
    f.options.drawing_dxf = true;
    for (const std::string& name : outputs) WriteFile(f.folder.File(name), "earlier");
    bool changed = false;
    auto change = [&](Hook hook, const Conversion&) {
      if (hook != c.hook || changed) return;
      changed = true;
      if (c.change == Change::kRename) {
        WriteFile(f.folder.File("drawing.sfc.new"), second);
        fs::rename(f.folder.File("drawing.sfc.new"), f.folder.File("drawing.sfc"));
      } else {
        std::ofstream(f.folder.File("drawing.sfc"), std::ios::app | std::ios::binary) << "/* saved */\r\n";
      }
    };
    if (c.change == Change::kRename) {
      EXPECT_EQ(FailureOf(f, change), "") << what;
      for (const std::string& name : outputs) {
        EXPECT_EQ(ReadFile(f.folder.File(name)), ReadFile(reference.folder.File(name)))
            << what << ": " << name;
      }
    } else {
      EXPECT_EQ(FailureOf(f, change), Message(messages::kDrawingChanged, f.folder.File("drawing.sfc")))
          << what;
      for (const std::string& name : outputs) EXPECT_EQ(ReadFile(f.folder.File(name)), "earlier") << what;
    }
    EXPECT_TRUE(changed) << what;
  }
}

// A run killed between the renames of one commit leaves new and old outputs side by side, and its
// plan beside them; the next conversion of the drawing completes the commit where every new file is
// still there, and undoes it otherwise. A plan cut off while it was written put nothing in place.
TEST(Outputs, AKillBetweenTheRenamesOfACommitIsCompletedOrUndoneByTheNextRun) {
  enum class Then { kNothing, kLoseTheLastNewFile, kCutThePlan };
  for (Then then : {Then::kNothing, Then::kLoseTheLastNewFile, Then::kCutThePlan}) {
    SCOPED_TRACE(static_cast<int>(then));
    ConversionFixture f(DrawingOf(false));
    const std::string csv = f.folder.File("Bdrawing.csv"), dxf = f.folder.File("Bdrawing.dxf"),
                      sfc = f.folder.File("Bdrawing.sfc"), plan = f.folder.File("Bdrawing.commit");
    WriteFile(csv, "earlier report");
    WriteFile(dxf, "earlier template");
    // The child puts the report in place and is killed before the template: the copy is new.
    const pid_t child = fork();
    if (child == 0) {
      OutputSet set;
      set.set_journal(plan);
      set.Add(csv).PrintText(Ascii("new report"));
      set.Add(dxf).PrintText(Ascii("new template"));
      set.Add(sfc).PrintText(Ascii("new copy"));
      set.before_replacing = [&](const std::string& path) {
        if (path == dxf) raise(SIGKILL);
      };
      try {
        set.Commit();
      } catch (...) {
      }
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(ReadFile(csv) + "|" + ReadFile(dxf), "new report|earlier template");
    std::vector<std::string> left = Temporaries(f.folder.path());
    // The plan, the template and the copy waiting, the earlier report and template kept aside.
    ASSERT_EQ(left.size(), 5u);
    if (then == Then::kLoseTheLastNewFile) {
      for (const std::string& name : left) {
        if (name.starts_with("Bdrawing.sfc.tmp-")) fs::remove(f.folder.File(name));
      }
    }
    if (then == Then::kCutThePlan) {
      for (const std::string& name : left) {
        if (!name.starts_with("Bdrawing.commit.tmp-")) continue;
        std::string text = ReadFile(f.folder.File(name));
        WriteFile(f.folder.File(name), text.substr(0, text.size() - 4));
      }
    }
    // The next conversion of the drawing settles the plan before it sweeps what killed runs left.
    Conversion conv(f.options, f.messages);
    conv.RemoveLeftoverOutputs();
    switch (then) {
      case Then::kNothing:
        EXPECT_EQ(ReadFile(csv) + "|" + ReadFile(dxf) + "|" + ReadFile(sfc),
                  "new report|new template|new copy");
        break;
      case Then::kLoseTheLastNewFile:
        EXPECT_EQ(ReadFile(csv) + "|" + ReadFile(dxf), "earlier report|earlier template");
        EXPECT_FALSE(FileExists(sfc));
        break;
      case Then::kCutThePlan:
        // Cut off, the plan tells nothing: what stands is left as it stands.
        EXPECT_EQ(ReadFile(csv) + "|" + ReadFile(dxf), "new report|earlier template");
        EXPECT_FALSE(FileExists(sfc));
        break;
    }
    EXPECT_EQ(Temporaries(f.folder.path()), std::vector<std::string>{});
  }
}

// A commit in progress is left alone: its plan is held by its live run.
TEST(Outputs, ThePlanOfALiveCommitIsLeftAlone) {
  TempFolder folder;
  const std::string plan = folder.File("B.commit");
  const pid_t live = StartWriting({plan});
  ASSERT_GT(live, 0);
  EXPECT_EQ(SettleInterruptedCommits(plan), 0);
  EXPECT_EQ(Temporaries(folder.path()).size(), 1u);
  Kill(live);
  EXPECT_EQ(SettleInterruptedCommits(plan), 1);
  EXPECT_EQ(Temporaries(folder.path()), std::vector<std::string>{});
}

TEST(Outputs, AFifoBesideTheDrawingIsNotWaitedFor) {
  HangGuard guard;
  ConversionFixture f(DrawingOf(false));
  RecordingMessageBox messages;
  BatchRequest request;
  request.MemoFolder = f.options.MemoFolder;
  request.drawings = {{f.folder.path(), "drawing.sfc"}, {f.folder.path(), "pipe.sfc"}};
  ASSERT_EQ(mkfifo(f.folder.File("Bdrawing.dxf").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(f.folder.File("pipe.sfc").c_str(), 0666), 0);
  // Neither is listed as an output that exists, nor read as a drawing.
  EXPECT_EQ(RunBatch(request, messages).outcome, BatchOutcome::kFailed);
  EXPECT_EQ(messages.shown,
            std::vector<std::string>{Message(messages::kDrawingUnreadable, f.folder.File("pipe.sfc"))});
  EXPECT_TRUE(fs::is_regular_file(f.folder.File("Bdrawing.dxf")));
}

}  // namespace
}  // namespace tavlo
