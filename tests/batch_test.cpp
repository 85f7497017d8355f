// The batch run and tavlo-batch: the overwrite question, list order, base names, the clean-up of the
// work files, the work-folder lock, what the batch tells about itself and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_run.h"
#include "app/batch_run_outputs.h"
#include "platform/file_system.h"
#include "platform/user_folders.h"
#include "reader/convert.h"
#include "reader/messages.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

using testing::Drawing;
using testing::EarlierOutput;
using testing::FileExists;
using testing::OutputSuffixOf;
using testing::RecordingMessageBox;
using testing::SmallDrawing;
using testing::TempFolder;
using testing::Utf8;
using testing::WriteEarlierOutput;
using testing::WriteFile;

struct BatchFixture {
  TempFolder folder;
  RecordingMessageBox messages;
  BatchRequest request;
  std::vector<ConversionOptions> converted;
  BatchHooks hooks;
  BatchResult result;

  BatchFixture() {
    request.MemoFolder = folder.path() + "MEMO/";
    std::filesystem::create_directories(request.MemoFolder + "PFG");
    hooks.convert = [this](const ConversionOptions& options, MessageBox&) { converted.push_back(options); };
  }
  void Select(const std::string& name) {
    if (!FileExists(folder.File(name))) WriteFile(folder.File(name), SmallDrawing());
    request.drawings.push_back({folder.path(), name});
  }
  BatchOutcome Run() {
    result = RunBatch(request, messages, hooks);
    return result.outcome;
  }
  std::vector<DrawingStatus> Statuses() const {
    std::vector<DrawingStatus> statuses;
    for (const DrawingResult& drawing : result.drawings) statuses.push_back(drawing.status);
    return statuses;
  }
};

TEST(BatchRun, BaseNameIsTheNameUpToItsFirstDot) {
  EXPECT_EQ(BaseNameOf("plan.rev2.sfc"), "plan");
  EXPECT_EQ(BaseNameOf("PLAN.SFC"), "PLAN");
  EXPECT_EQ(BaseNameOf("noext"), "noext");
}

TEST(BatchRun, ConvertsInListOrderWithTheFlagsOfTheOptions) {
  BatchFixture f;
  f.Select("b.sfc");
  f.Select("a.sfc");
  f.request.colour_numbers = true;
  f.request.RepairFlags.Set(RepairFlag::kFullWidthYen).Set(RepairFlag::kRenumber);
  EXPECT_EQ(f.Run(), BatchOutcome::kConverted);
  ASSERT_EQ(f.converted.size(), 2u);
  EXPECT_EQ(f.converted[0].BaseName, "b");
  EXPECT_EQ(f.converted[1].BaseName, "a");
  EXPECT_EQ(f.converted[0].ColourNumberMode, 1);
  EXPECT_EQ(f.converted[0].RepairFlags.bits(), 5);
  EXPECT_EQ(f.converted[0].SourceFolder, f.folder.path());
  EXPECT_TRUE(f.messages.shown.empty());
}

TEST(BatchRun, AskedOnceAboutEveryExistingOutput) {
  BatchFixture f;
  f.Select("one.sfc");
  f.Select("two.sfc");
  for (const char* name : {"Bone.dxf", "Bone.csv", "Bone.sfc", "Btwo.dxf", "Btwo.csv", "Btwo.sfc"}) {
    WriteEarlierOutput(f.folder.File(name));
  }
  f.request.RepairFlags.Set(RepairFlag::kStripLayerNumbers);
  EXPECT_EQ(f.Run(), BatchOutcome::kConverted);
  const std::string p = f.folder.path();
  ASSERT_EQ(f.messages.shown.size(), 1u);
  EXPECT_EQ(f.messages.shown[0], p + "Bone.dxf\r\n" + p + "Bone.csv\r\n" + p + "Bone.sfc\r\n" + p +
                                     "Btwo.dxf\r\n" + p + "Btwo.csv\r\n" + p + "Btwo.sfc\r\n" +
                                     std::string(messages::kOverwrite));
}

// The program knows its own earlier outputs by what they hold, and nothing else for one.
// A drawing's DXF with the version it had before it was R2004.
std::string R2000DrawingDxf(std::string bytes) {
  const size_t version = bytes.find("AC1018");
  if (version != std::string::npos) bytes.replace(version, 6, "AC1015");
  return bytes;
}

TEST(BatchRun, EarlierOutputsAreKnownByWhatTheyHold) {
  TempFolder folder;
  const std::string drawing = folder.File("1F.sfc");
  WriteFile(drawing, SmallDrawing());
  testing::ConversionFixture utf8(SmallDrawing());
  utf8.options.report_encoding = FileEncoding::kUtf8WithBom;
  utf8.options.BaseName = "図面,1";  // its report's title is a quoted cell
  WriteFile(utf8.folder.File("図面,1.sfc"), SmallDrawing());
  ConvertDrawing(utf8.options, utf8.messages);
  std::string edited = EarlierOutput(".csv");
  edited.replace(edited.find(testing::Sjis("レポート")), 2, "xx");
  struct Case {
    std::string suffix;
    std::string bytes;
    bool own;
  };
  const std::string sheet_header = Drawing(
      {"ISO-10303-21;", "HEADER;", "FILE_NAME('B1F.sfc','2024-05-01T10:00:00');", "ENDSEC;", "DATA;"});
  const Case cases[] = {
      {".dxf", EarlierOutput(".dxf"), true},
      {".csv", EarlierOutput(".csv"), true},
      {".csv", testing::ReadFile(utf8.folder.File("B図面,1.csv")), true},
      {".sfc", EarlierOutput(".sfc"), true},
      {"_drawing.dxf", EarlierOutput("_drawing.dxf"), true},
      // The drawing's DXF as the program wrote it before it was R2004.
      {"_drawing.dxf", R2000DrawingDxf(EarlierOutput("_drawing.dxf")), true},
      {".html", EarlierOutput(".html"), true},
      // The other kinds' outputs are not taken for one another.
      {".dxf", EarlierOutput("_drawing.dxf"), false},
      {"_drawing.dxf", EarlierOutput(".dxf"), false},
      {".html", EarlierOutput(".csv"), false},
      // The user's own files of those names.
      {".dxf", "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n  9\r\n$INSBASE\r\n",
       false},
      {".dxf", "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$DWGCODEPAGE\n3\nANSI_932\n", false},
      {"_drawing.dxf", "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1015\r\n", false},
      {".csv", testing::Sjis("レイヤ名,色\r\n1F,赤\r\n"), false},
      {".csv", edited, false},
      {".sfc", sheet_header, false},
      {".sfc", "", false},
      {".html", "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<title>地下1階</title>\n", false},
      {".html", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix + ": " + c.bytes.substr(0, 60));
    const std::string path = folder.File("B1F" + c.suffix);
    WriteFile(path, c.bytes);
    EXPECT_EQ(IsOwnOutput(path, c.suffix, drawing), c.own);
  }
  EXPECT_FALSE(IsOwnOutput(folder.File("missing.csv"), ".csv", drawing));
}

// Floors are named 1F, 2F, B1F: the first basement's drawing and the user's own files beside 1F.sfc
// are not 1F's outputs. They stop 1F (--yes does not cover them) and are never asked about; the other
// drawings of the batch are converted. Replacing them must be asked for, and is asked about then.
TEST(BatchRun, AFileOfTheUsersWhereAnOutputGoesStopsItsDrawing) {
  auto fill = [](BatchFixture& f) {
    f.Select("1F.sfc");
    f.Select("2F.sfc");
    WriteFile(f.folder.File("B1F.sfc"), Drawing({"ISO-10303-21;", "HEADER;",
                                                 "FILE_NAME('B1F.sfc','2024-05-01');", "ENDSEC;", "DATA;"}));
    WriteFile(f.folder.File("B1F.dxf"), "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1032\n");
    WriteFile(f.folder.File("B1F.csv"), "room,area\r\n");
    for (const char* name : {"B2F.dxf", "B2F.csv", "B2F.sfc"}) WriteEarlierOutput(f.folder.File(name));
    f.request.RepairFlags.Set(RepairFlag::kRenumber);
  };
  BatchFixture f;
  fill(f);
  const std::string p = f.folder.path();
  EXPECT_EQ(f.Run(), BatchOutcome::kFailed);
  std::string stopped;
  for (const char* name : {"B1F.dxf", "B1F.csv", "B1F.sfc"}) {
    stopped += (stopped.empty() ? "" : "\r\n") + std::string(messages::kOutputNotOwn) + p + name;
  }
  EXPECT_EQ(f.messages.shown, (std::vector<std::string>{p + "B2F.dxf\r\n" + p + "B2F.csv\r\n" + p +
                                                            "B2F.sfc\r\n" + std::string(messages::kOverwrite),
                                                        stopped}));
  EXPECT_EQ(f.messages.subjects[1].drawing, p + "1F.sfc");
  ASSERT_EQ(f.converted.size(), 1u);
  EXPECT_EQ(f.converted[0].BaseName, "2F");
  EXPECT_EQ(f.Statuses(), (std::vector<DrawingStatus>{DrawingStatus::kFailed, DrawingStatus::kConverted}));
  EXPECT_EQ(f.result.foreign_outputs, 3);
  EXPECT_EQ(Utf8(SummaryText(f.result)),
            "1 図面を変換しました。\r\n出力先: " + p +
                "\r\n途中で表示したメッセージ: 1 件\r\n変換できなかった図面:\r\n1F.sfc");

  BatchFixture replacing;
  fill(replacing);
  replacing.request.replace_foreign = true;
  EXPECT_EQ(replacing.Run(), BatchOutcome::kConverted);
  const std::string q = replacing.folder.path();
  EXPECT_EQ(
      replacing.messages.shown,
      std::vector<std::string>{q + "B1F.dxf\r\n" + q + "B1F.csv\r\n" + q + "B1F.sfc\r\n" + q + "B2F.dxf\r\n" +
                               q + "B2F.csv\r\n" + q + "B2F.sfc\r\n" + std::string(messages::kOverwrite)});
  EXPECT_EQ(replacing.converted.size(), 2u);
}

TEST(BatchRun, WithoutRepairOptionsAnOldRepairedCopyIsNotListed) {
  BatchFixture f;
  f.Select("one.sfc");
  WriteFile(f.folder.File("Bone.sfc"), "old");
  EXPECT_EQ(f.Run(), BatchOutcome::kConverted);
  EXPECT_TRUE(f.messages.shown.empty());
}

// An optional output joins the overwrite question and the conversion only when it is asked for.
TEST(BatchRun, AnOptionalOutputIsListedAndWrittenOnlyOnRequest) {
  struct Case {
    const char* output;
    bool BatchRequest::*request;
    bool ConversionOptions::*option;
  };
  const Case cases[] = {{"Bone_drawing.dxf", &BatchRequest::drawing_dxf, &ConversionOptions::drawing_dxf},
                        {"Bone.html", &BatchRequest::html_report, &ConversionOptions::html_report}};
  for (const Case& c : cases) {
    for (bool requested : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.output << " " << requested);
      BatchFixture f;
      f.Select("one.sfc");
      WriteEarlierOutput(f.folder.File(c.output));
      f.request.*c.request = requested;
      EXPECT_EQ(f.Run(), BatchOutcome::kConverted);
      ASSERT_EQ(f.converted.size(), 1u);
      EXPECT_EQ(f.converted[0].*c.option, requested);
      EXPECT_EQ(f.messages.shown, requested ? std::vector<std::string>{f.folder.File(c.output) + "\r\n" +
                                                                       std::string(messages::kOverwrite)}
                                            : std::vector<std::string>{});
    }
  }
}

TEST(BatchRun, DecliningConvertsNothingAndKeepsTheWorkFiles) {
  BatchFixture f;
  f.Select("one.sfc");
  WriteEarlierOutput(f.folder.File("Bone.csv"));
  WriteFile(f.request.MemoFolder + "ALL.SAN", "work");
  f.messages.answer = false;
  EXPECT_EQ(f.Run(), BatchOutcome::kDeclined);
  EXPECT_TRUE(f.converted.empty());
  EXPECT_TRUE(FileExists(f.request.MemoFolder + "ALL.SAN"));
}

TEST(BatchRun, ReadsTheDrawingOfTheBaseNameWithoutRegardToCase) {
  BatchFixture f;
  f.Select("PLAN.SFC");
  f.Select("site.rev2.sfc");  // names the drawing site.sfc, which is not there
  EXPECT_EQ(f.Run(), BatchOutcome::kFailed);
  ASSERT_EQ(f.converted.size(), 1u);
  EXPECT_EQ(f.converted[0].drawing_path, f.folder.File("PLAN.SFC"));
  ASSERT_EQ(f.messages.shown.size(), 1u);
  EXPECT_EQ(f.messages.shown[0], std::string(messages::kDrawingUnreadable) + f.folder.File("site.sfc"));
}

TEST(BatchRun, ANameWithTwoDotsReadsTheDrawingOfItsBaseName) {
  BatchFixture f;
  WriteFile(f.folder.File("plan.sfc"), "");
  f.Select("plan.rev2.sfc");
  EXPECT_EQ(f.Run(), BatchOutcome::kConverted);
  ASSERT_EQ(f.converted.size(), 1u);
  EXPECT_EQ(f.converted[0].BaseName, "plan");
  EXPECT_EQ(f.converted[0].drawing_path, f.folder.File("plan.sfc"));
}

TEST(BatchRun, NothingSelectedStillCleansUp) {
  BatchFixture f;
  const std::string memo = f.request.MemoFolder;
  for (const char* name : {"ALL.SAN", "BUN.DAT", "keep.txt", "PFG/ 1", "PFG/ 2", "PFG/keep.txt"}) {
    WriteFile(memo + name, "");
  }
  EXPECT_EQ(f.Run(), BatchOutcome::kConverted);
  EXPECT_TRUE(f.messages.shown.empty());
  for (const char* gone : {"ALL.SAN", "BUN.DAT", "PFG/ 1", "PFG/ 2"})
    EXPECT_FALSE(FileExists(memo + gone)) << gone;
  EXPECT_TRUE(FileExists(memo + "keep.txt"));
  EXPECT_TRUE(FileExists(memo + "PFG/keep.txt"));
}

TEST(BatchRun, AFailureEndsTheBatchWithItsMessageAndLeavesTheWorkFiles) {
  BatchFixture f;
  f.Select("a.sfc");
  f.Select("b.sfc");
  WriteFile(f.request.MemoFolder + "ALL.SAN", "work");
  f.hooks.convert = [&f](const ConversionOptions& options, MessageBox&) {
    f.converted.push_back(options);
    Fail(messages::kCannotContinue);
  };
  EXPECT_EQ(f.Run(), BatchOutcome::kFailed);
  EXPECT_EQ(f.converted.size(), 1u);
  EXPECT_EQ(f.messages.shown, std::vector<std::string>{std::string(messages::kCannotContinue)});
  EXPECT_TRUE(FileExists(f.request.MemoFolder + "ALL.SAN"));
  EXPECT_FALSE(f.result.finished);
}

// The box of a failure names the drawing and says which drawings of the batch it left unconverted.
TEST(BatchRun, AFailureNamesItsDrawingAndWhatWasLeftUndone) {
  BatchFixture f;
  for (const char* name : {"a1.sfc", "a2.sfc", "a3.sfc", "a4.sfc"}) f.Select(name);
  f.hooks.convert = [&f](const ConversionOptions& options, MessageBox& box) {
    f.converted.push_back(options);
    if (options.BaseName == "a1") box.ShowOk(FromUtf8("注意"));  // a conversion's own message
    if (options.BaseName == "a2") Fail(messages::kNoDataSection);
  };
  EXPECT_EQ(f.Run(), BatchOutcome::kFailed);
  using Subject = RecordingMessageBox::Subject;
  EXPECT_EQ(f.messages.shown, (std::vector<std::string>{"注意", std::string(messages::kNoDataSection)}));
  EXPECT_EQ(
      f.messages.subjects,
      (std::vector<Subject>{{f.folder.File("a1.sfc"), ""},
                            {f.folder.File("a2.sfc"), "次の図面は変換されていません:\r\na3.sfc\r\na4.sfc"}}));
  EXPECT_EQ(f.Statuses(),
            (std::vector<DrawingStatus>{DrawingStatus::kConverted, DrawingStatus::kFailed,
                                        DrawingStatus::kNotConverted, DrawingStatus::kNotConverted}));
  EXPECT_EQ(f.result.messages_shown, 1);

  // A failure of the last drawing leaves nothing else undone; a silent one is told too.
  BatchFixture last;
  last.Select("only.sfc");
  last.hooks.convert = [](const ConversionOptions&, MessageBox&) { Fail(messages::kCannotProcess); };
  last.Run();
  EXPECT_EQ(last.messages.subjects, (std::vector<Subject>{{last.folder.File("only.sfc"), ""}}));
  // The conversion's silent end says nothing itself; the batch says that the drawing was given up, why,
  // and where.
  BatchFixture silent;
  silent.Select("only.sfc");
  silent.Select("next.sfc");
  silent.hooks.convert = [](const ConversionOptions&, MessageBox&) {
    throw ConversionFailure::Silent(FromUtf8("複合図形の配置に誤りがあります"), FromUtf8("#120"));
  };
  EXPECT_EQ(silent.Run(), BatchOutcome::kFailed);
  EXPECT_EQ(silent.messages.shown,
            std::vector<std::string>{"変換を中止しました（複合図形の配置に誤りがあります）: #120"});
  EXPECT_EQ(
      silent.messages.subjects,
      (std::vector<Subject>{{silent.folder.File("only.sfc"), "次の図面は変換されていません:\r\nnext.sfc"}}));
  EXPECT_EQ(silent.Statuses(),
            (std::vector<DrawingStatus>{DrawingStatus::kFailed, DrawingStatus::kNotConverted}));
}

// What was given is looked at before its base name: each kind of wrong name gets its own message, is
// not converted, and has no outputs in the overwrite question; the others are converted.
TEST(BatchRun, WhatIsNotADrawingIsSaidSoAndPassedOver) {
  BatchFixture f;
  std::filesystem::create_directory(f.folder.File("data.sfc"));
  WriteFile(f.folder.File("readme.txt"), "");
  for (const char* name : {"Bdata.dxf", "Breadme.dxf", "Bgood.dxf"}) WriteEarlierOutput(f.folder.File(name));
  f.request.drawings = {{f.folder.path(), "data.sfc"},
                        {f.folder.path(), "readme.txt"},
                        {f.folder.path(), "missing.sfc"},
                        {f.folder.path(), "plan.rev2.sfc"}};
  WriteFile(f.folder.File("plan.rev2.sfc"), "");  // names plan.sfc, which is not there
  f.Select("good.sfc");
  EXPECT_EQ(f.Run(), BatchOutcome::kFailed);
  const std::string p = f.folder.path();
  EXPECT_EQ(f.messages.shown,
            (std::vector<std::string>{p + "Bgood.dxf\r\n" + std::string(messages::kOverwrite),
                                      std::string(messages::kFolderGiven) + p + "data.sfc",
                                      std::string(messages::kNotADrawingName) + p + "readme.txt",
                                      std::string(messages::kNoSuchDrawing) + p + "missing.sfc",
                                      std::string(messages::kDrawingUnreadable) + p + "plan.sfc"}));
  EXPECT_EQ(f.messages.subjects[4].drawing, p + "plan.rev2.sfc");
  ASSERT_EQ(f.converted.size(), 1u);
  EXPECT_EQ(f.converted[0].BaseName, "good");
  EXPECT_EQ(f.Statuses(), (std::vector<DrawingStatus>{DrawingStatus::kUnreadable, DrawingStatus::kUnreadable,
                                                      DrawingStatus::kUnreadable, DrawingStatus::kUnreadable,
                                                      DrawingStatus::kConverted}));
  EXPECT_EQ(f.result.messages_shown, 4);
  EXPECT_TRUE(f.result.finished);
}

// A work folder the user may not write in is named, rather than the first work file that would fail
// in it (" 2" in PFG).
TEST(BatchRun, AWorkFolderThatCannotBeWrittenIsNamed) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write in any folder";
  for (const char* folder : {"", "PFG/"}) {
    BatchFixture f;
    f.Select("one.sfc");
    WriteFile(f.request.MemoFolder + "TAVLO.LCK", "");  // a lock file left by an earlier run still serves
    const std::string named = f.request.MemoFolder + folder;
    std::filesystem::permissions(named,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(f.Run(), BatchOutcome::kFailed);
    std::filesystem::permissions(named, std::filesystem::perms::owner_all);
    EXPECT_EQ(f.messages.shown,
              std::vector<std::string>{std::string(messages::kWorkFolderUnwritable) + named});
    EXPECT_TRUE(f.converted.empty());
    EXPECT_TRUE(f.result.drawings.empty());
  }
}

// Cancelled after the first drawing: the second is not converted, the work files go as at a normal end.
TEST(BatchRun, ACancelEndsTheBatchAfterTheDrawingBeingConverted) {
  BatchFixture f;
  for (const char* name : {"a.sfc", "b.sfc", "c.sfc"}) f.Select(name);
  std::vector<size_t> progress;
  f.hooks.progress = [&progress](size_t index, size_t count, const DrawingResult&) {
    EXPECT_EQ(count, 3u);
    progress.push_back(index);
  };
  f.hooks.cancelled = [&f] { return f.converted.size() == 1; };
  WriteFile(f.request.MemoFolder + "ALL.SAN", "work");
  EXPECT_EQ(f.Run(), BatchOutcome::kFailed);
  EXPECT_EQ(progress, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(f.converted.size(), 1u);
  EXPECT_TRUE(f.result.cancelled);
  EXPECT_TRUE(f.result.finished);
  EXPECT_FALSE(FileExists(f.request.MemoFolder + "ALL.SAN"));
  EXPECT_EQ(Utf8(SummaryText(f.result)),
            "1 図面を変換しました。キャンセルしたので、残りの図面は変換していません。\r\n"
            "出力先: " +
                f.folder.path() +
                "\r\n"
                "変換していない図面:\r\nb.sfc\r\nc.sfc");
}

// A signal while the batch runs (as in the window's process) ends it as a cancel does, at the
// conversion it stops; the work files go, and the summary says it was stopped and by what.
TEST(BatchRun, ASignalEndsTheBatchAsACancelDoes) {
  BatchFixture f;
  for (const char* name : {"a.sfc", "b.sfc", "c.sfc"}) f.Select(name);
  WriteFile(f.request.MemoFolder + "ALL.SAN", "work");
  f.hooks.convert = [&f](const ConversionOptions& options, MessageBox&) {
    f.converted.push_back(options);
    ASSERT_NE(options.stop, nullptr);
    if (options.BaseName != "b") return;
    raise(SIGTERM);  // the batch's handler makes the request, which the conversion sees at its next record
    EXPECT_TRUE(options.stop->Requested());
    Fail(messages::kConversionStopped);
  };
  EXPECT_EQ(f.Run(), BatchOutcome::kFailed);
  EXPECT_EQ(f.result.stop_signal, SIGTERM);
  EXPECT_TRUE(f.result.cancelled && f.result.finished);
  EXPECT_EQ(f.converted.size(), 2u);
  EXPECT_EQ(f.Statuses(), (std::vector<DrawingStatus>{DrawingStatus::kConverted, DrawingStatus::kCancelled,
                                                      DrawingStatus::kNotConverted}));
  EXPECT_TRUE(f.messages.shown.empty());
  EXPECT_FALSE(FileExists(f.request.MemoFolder + "ALL.SAN"));
  EXPECT_EQ(Utf8(SummaryText(f.result)),
            "1 図面を変換しました。中断したので、残りの図面は変換していません。\r\n出力先: " +
                f.folder.path() + "\r\n中断で変換を中止した図面:\r\nb.sfc\r\n変換していない図面:\r\nc.sfc");

  // Without a request of its own the batch makes one for the signals; after it, they do what they
  // did before.
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  EXPECT_EQ(before.sa_handler, SIG_DFL);
}

// The drawing read for "plan.rev2.sfc" is plan.sfc: the progress knows it, and so does the summary.
TEST(BatchRun, ADrawingReadForAnotherNameIsTold) {
  BatchFixture f;
  WriteFile(f.folder.File("plan.sfc"), "");
  f.Select("plan.rev2.sfc");
  f.Select("PLAN2.SFC");
  std::vector<std::string> read;
  f.hooks.progress = [&read](size_t, size_t, const DrawingResult& drawing) {
    read.push_back(drawing.read_name + (drawing.ReadsAnother() ? " (another)" : ""));
  };
  f.hooks.convert = [&f](const ConversionOptions& options, MessageBox& box) {
    f.converted.push_back(options);
    box.ShowOk(FromUtf8("文字列中"));
  };
  EXPECT_EQ(f.Run(), BatchOutcome::kConverted);
  EXPECT_EQ(read, (std::vector<std::string>{"plan.sfc (another)", "PLAN2.SFC"}));
  EXPECT_EQ(Utf8(ReadsAnotherText(f.result.drawings[0], false)), "plan.sfc を読み、Bplan.* に出力します");
  EXPECT_EQ(Utf8(SummaryText(f.result)),
            "2 図面を変換しました。\r\n"
            "出力先: " +
                f.folder.path() +
                "\r\n"
                "途中で表示したメッセージ: 2 件\r\n"
                "plan.rev2.sfc: plan.sfc を読み、Bplan.* に出力しました");
}

// Messages show names as a person reads them: UTF-8 names as they are, Shift-JIS names decoded.
TEST(BatchRun, NamesInMessagesAreReadable) {
  EXPECT_EQ(Utf8(NameText("/data/図面.sfc")), "/data/図面.sfc");
  EXPECT_EQ(Utf8(NameText("/data/" + testing::Sjis("図面") + ".sfc")), "/data/図面.sfc");
}

TEST(BatchRun, DevModeKeepsTheWorkFiles) {
  BatchFixture f;
  f.request.DevMode = true;
  WriteFile(f.request.MemoFolder + "ALL.SAN", "work");
  EXPECT_EQ(f.Run(), BatchOutcome::kConverted);
  EXPECT_TRUE(FileExists(f.request.MemoFolder + "ALL.SAN"));
}

TEST(Wildcards, MatchLikeTheWindowSystemsPatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.san", "ALL.SAN", true},
      {"*.dat", "BUN.DAT", true},
      {"*.dat", "BUN.DATA", false},
      {"*.", " 1", true},
      {"*.", " 12", true},
      {"*.", "keep.txt", false},
      {"*.san", "ALL.SAN.tmp", false},
      {"?1", " 1", true},
      {"*", "x.y", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

int RunProgram(const std::string& arguments) {
  std::string command = std::string(TAVLO_BATCH_PROGRAM) + " " + arguments + " </dev/null >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs tavlo-batch through the shell with `arguments` (and what goes before the program, such as
// variables); returns the exit status, and standard error in `err`.
int RunProgram(const std::string& before, const std::string& arguments, std::string& err) {
  TempFolder out;
  std::string command = before + " " + TAVLO_BATCH_PROGRAM + " " + arguments + " </dev/null >/dev/null 2>" +
                        out.File("err.txt");
  int status = std::system(command.c_str());
  err = testing::ReadFile(out.File("err.txt"));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TavloBatch, ExitStatusSaysHowTheBatchEnded) {
  TempFolder folder;
  const std::string work = " --work-dir " + folder.path();
  EXPECT_EQ(RunProgram("--no-such-option x.sfc"), 2);
  EXPECT_EQ(RunProgram(work), 2);
  EXPECT_EQ(RunProgram("--report-encoding latin-1 x.sfc"), 2);
  EXPECT_EQ(RunProgram(work + " --yes " + folder.File("missing.sfc")), 1);
  WriteFile(folder.File("d.sfc"), "not a drawing\r\n");
  EXPECT_EQ(RunProgram(work + " --yes " + folder.File("d.sfc")), 1);
  // Without --yes and without a terminal the overwrite question is answered Cancel, and the message
  // says what answers it.
  WriteEarlierOutput(folder.File("Bd.dxf"));
  std::string err;
  EXPECT_EQ(RunProgram("", work + " " + folder.File("d.sfc"), err), 3);
  EXPECT_TRUE(Has(err, "--yes でOKと答えます")) << err;
  EXPECT_EQ(testing::ReadFile(folder.File("Bd.dxf")), EarlierOutput(".dxf"));
}

// On a terminal the overwrite question takes はい or いいえ, and y, yes, n, no in any case; an empty
// answer is no, and an answer it does not know is asked again. script(1) gives the run a terminal.
TEST(TavloBatch, TheQuestionTakesJapaneseAndEnglishAnswers) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
  const std::pair<const char*, int> answers[] = {
      {"はい", 0}, {"いいえ", 3}, {"y", 0}, {"YES", 0},    {" Yes ", 0},
      {"n", 3},    {"No", 3},     {"", 3},  {"hai\nY", 0}, {"maybe\nいいえ", 3},
  };
  for (const auto& [answer, status] : answers) {
    SCOPED_TRACE(answer);
    TempFolder folder;
    WriteFile(folder.File("d.sfc"), SmallDrawing());
    // An earlier template, told apart from the one this run writes by what follows its end.
    const std::string earlier = EarlierOutput(".dxf") + "earlier";
    WriteFile(folder.File("Bd.dxf"), earlier);
    const std::string command = std::string("printf '") + answer + "\\n' | script -qec \"" +
                                TAVLO_BATCH_PROGRAM + " --work-dir " + folder.path() + " " +
                                folder.File("d.sfc") + "\" /dev/null >/dev/null";
    const int result = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), status);
    EXPECT_EQ(testing::ReadFile(folder.File("Bd.dxf")) == earlier, status == 3);
  }
}

// Every message names its drawing, in UTF-8 whatever the locale, and a failing batch tells which
// drawings it did not convert.
TEST(TavloBatch, MessagesNameTheirDrawingAndAFailureListsWhatWasLeft) {
  TempFolder folder;
  WriteFile(folder.File("a1.sfc"), SmallDrawing());
  WriteFile(folder.File("a2.sfc"), testing::Drawing({"ISO-10303-21;", "HEADER;", "ENDSEC;"}));
  WriteFile(folder.File("a3.sfc"), SmallDrawing());
  std::string err;
  EXPECT_EQ(RunProgram("cd " + folder.path() + " && LC_ALL=C", "--yes a1.sfc a2.sfc a3.sfc", err), 1);
  EXPECT_EQ(err, "a2.sfc: " + std::string(messages::kNoDataSection) +
                     "\n"
                     "tavlo-batch: 1 図面を変換しました。\n"
                     "出力先: ./\n"
                     "変換できなかった図面:\na2.sfc\n"
                     "変換していない図面:\na3.sfc\n");
  EXPECT_TRUE(FileExists(folder.File("Ba1.csv")));
  EXPECT_FALSE(FileExists(folder.File("Ba3.csv")));

  // What is given that is no drawing is named as it was given.
  std::filesystem::create_directory(folder.File("data.sfc"));
  WriteFile(folder.File("readme.txt"), "");
  EXPECT_EQ(RunProgram("cd " + folder.path() + " &&", "--yes data.sfc readme.txt gone.sfc a1.sfc", err), 1);
  for (const std::string& line : {"data.sfc: " + std::string(messages::kFolderGiven) + "data.sfc",
                                  "readme.txt: " + std::string(messages::kNotADrawingName) + "readme.txt",
                                  "gone.sfc: " + std::string(messages::kNoSuchDrawing) + "gone.sfc",
                                  std::string("読めなかった図面:\ndata.sfc\nreadme.txt\ngone.sfc\n")}) {
    EXPECT_TRUE(Has(err, line)) << line << "\nin:\n" << err;
  }

  // "plan.rev2.sfc" reads plan.sfc, and says so before it is converted.
  WriteFile(folder.File("plan.sfc"), SmallDrawing());
  WriteFile(folder.File("plan.rev2.sfc"), "");
  EXPECT_EQ(RunProgram("", "--yes " + folder.File("plan.rev2.sfc"), err), 0);
  EXPECT_EQ(err, folder.File("plan.rev2.sfc") + ": plan.sfc を読み、Bplan.* に出力します\n");
}

// Without --work-dir each run works in a fresh private folder that is gone at its end, unless the
// work files are kept; a --work-dir that is not there is made.
TEST(TavloBatch, AWorkFolderOfItsOwnForEachRun) {
  TempFolder tmp, cwd, drawings;
  WriteFile(drawings.File("d.sfc"), SmallDrawing());
  const std::string before = "cd " + cwd.path() + " && TMPDIR=" + tmp.path();
  std::string err;
  EXPECT_EQ(RunProgram(before, "--yes " + drawings.File("d.sfc"), err), 0);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(Listing(cwd.path()).empty());
  EXPECT_TRUE(Listing(tmp.path()).empty());

  EXPECT_EQ(RunProgram(before, "--yes --keep-work " + drawings.File("d.sfc"), err), 0);
  std::vector<std::string> kept = Listing(tmp.path());
  ASSERT_EQ(kept.size(), 1u);
  const std::string memo = tmp.File(kept[0]) + "/MEMO/";
  EXPECT_TRUE(Has(err, "tavlo-batch: 作業ファイルを残しました / work files kept in: " + memo + "\n")) << err;
  EXPECT_TRUE(FileExists(memo + "ALL.SAN"));

  const std::string given = drawings.File("new/work");
  EXPECT_EQ(RunProgram(before, "--yes --work-dir " + given + " " + drawings.File("d.sfc"), err), 0) << err;
  EXPECT_TRUE(std::filesystem::is_directory(given + "/MEMO/PFG"));
}

// The report in UTF-8 behind a byte-order mark is the Shift-JIS report re-encoded, byte for byte.
TEST(TavloBatch, TheReportInUtf8IsTheSameReport) {
  TempFolder sjis, utf8;
  const std::string sample = testing::ReadFile(TAVLO_SOURCE_DIR "/examples/sample.sfc");
  WriteFile(sjis.File("sample.sfc"), sample);
  WriteFile(utf8.File("sample.sfc"), sample);
  std::string err;
  ASSERT_EQ(RunProgram("", "--yes --report-encoding shift-jis " + sjis.File("sample.sfc"), err), 0) << err;
  ASSERT_EQ(RunProgram("", "--yes --report-encoding UTF-8 " + utf8.File("sample.sfc"), err), 0) << err;
  const std::string report = testing::ReadFile(sjis.File("Bsample.csv"));
  EXPECT_EQ(testing::ReadFile(utf8.File("Bsample.csv")), "\xEF\xBB\xBF" + Utf8(DecodeSjis(report)));
  EXPECT_TRUE(Has(report, testing::Sjis("について色・線種・線幅レポート")));
  EXPECT_EQ(testing::ReadFile(utf8.File("Bsample.dxf")), testing::ReadFile(sjis.File("Bsample.dxf")));
}

// A run from a folder of its own, with the drawings and the work folder elsewhere: what it may touch is
// the drawing's folder and the work folder, and a failure leaves the earlier outputs as they were.
TEST(TavloBatch, WritesOnlyBesideTheDrawingAndInTheWorkFolder) {
  TempFolder root;
  for (const char* folder : {"drawings", "work", "cwd"}) std::filesystem::create_directory(root.File(folder));
  const std::string drawings = root.File("drawings/");
  const std::string good = SmallDrawing();
  // The same drawing cut short before its layer record: it fails in its first cycle.
  const std::string cut = good.substr(0, good.find("/*SXF\r\n#20"));
  WriteFile(drawings + "good.sfc", good);
  WriteFile(drawings + "cut.sfc", cut);
  for (const char* name : {"Bcut.dxf", "Bcut.csv", "Bcut.sfc"}) WriteEarlierOutput(drawings + name);
  const std::string options =
      " --yes --fullwidth-yen --strip-layer-numbers --renumber --work-dir " + root.File("work");
  auto run = [&](const std::string& drawing) {
    std::string command = "cd " + root.File("cwd") + " && " + TAVLO_BATCH_PROGRAM + options + " " + drawings +
                          drawing + " </dev/null >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("cut.sfc"), 1);
  for (const char* name : {"Bcut.dxf", "Bcut.csv", "Bcut.sfc"})
    EXPECT_EQ(testing::ReadFile(drawings + name), EarlierOutput(OutputSuffixOf(name)));
  EXPECT_EQ(run("good.sfc"), 0);
  EXPECT_EQ(Listing(drawings), (std::vector<std::string>{"Bcut.csv", "Bcut.dxf", "Bcut.sfc", "Bgood.csv",
                                                         "Bgood.dxf", "Bgood.sfc", "cut.sfc", "good.sfc"}));
  EXPECT_EQ(Listing(root.path()), (std::vector<std::string>{"cwd", "drawings", "work"}));
  EXPECT_TRUE(Listing(root.File("cwd")).empty());
  EXPECT_EQ(Listing(root.File("work")), std::vector<std::string>{"MEMO"});
  // The clean-up after the good run took the work files and nothing else.
  EXPECT_EQ(Listing(root.File("work/MEMO")), (std::vector<std::string>{"PFG", "TAVLO.LCK"}));
}

// A drawing whose DXF is asked for and cannot be written (a full disk: no file may grow beyond 60 000
// bytes, which its DXF would, and its other outputs and work files do not) is converted in part: the
// batch goes on with the next drawing, says which output it left out, and does not end as converted;
// tavlo-batch exits with 1.
TEST(BatchRun, ADrawingConvertedWithoutAnOutputAskedFor) {
  std::vector<std::string> lines;
  lines.reserve(1001);
  for (int i = 0; i < 1000; ++i)
    lines.push_back("line_feature('1','2','1','3','" + std::to_string(i) + "','0','0','10')");
  lines.push_back("layer_feature(\\'A\\','1')");
  const std::string big = testing::DrawingOfRecords(lines);
  const std::string left_out =
      "Bbig_drawing.dxf" + std::string(messages::kOutputLeftOut) + std::string(messages::kWorkFileNotWritten);

  BatchFixture f;
  f.hooks.convert = nullptr;
  WriteFile(f.folder.File("big.sfc"), big);
  WriteFile(f.folder.File("small.sfc"), SmallDrawing());
  f.Select("big.sfc");
  f.Select("small.sfc");
  f.request.drawing_dxf = true;
  {
    testing::FileSizeLimit full(60000);
    EXPECT_EQ(f.Run(), BatchOutcome::kFailed);
  }
  EXPECT_EQ(f.Statuses(),
            (std::vector<DrawingStatus>{DrawingStatus::kConvertedInPart, DrawingStatus::kConverted}));
  EXPECT_EQ(f.result.drawings[0].left_out, std::vector<std::string>{"_drawing.dxf"});
  EXPECT_TRUE(f.result.finished);
  ASSERT_EQ(f.messages.shown.size(), 1u);
  EXPECT_EQ(f.messages.shown[0], left_out + f.request.MemoFolder + "DXFBODY.DAT");
  EXPECT_EQ(f.messages.subjects[0].drawing, f.folder.File("big.sfc"));
  for (const char* name : {"Bbig.dxf", "Bbig.csv", "Bsmall.dxf", "Bsmall.csv", "Bsmall_drawing.dxf"}) {
    EXPECT_TRUE(FileExists(f.folder.File(name))) << name;
  }
  EXPECT_FALSE(FileExists(f.folder.File("Bbig_drawing.dxf")));
  EXPECT_EQ(Utf8(SummaryText(f.result)),
            "2 図面を変換しました。\r\n出力先: " + f.folder.path() +
                "\r\n途中で表示したメッセージ: 1 件\r\n"
                "一部の出力を書き出せなかった図面:\r\nbig.sfc: Bbig_drawing.dxf");

  TempFolder run;
  WriteFile(run.File("big.sfc"), big);
  std::string err;
  int status = 0;
  {
    testing::FileSizeLimit full(60000);
    status = RunProgram("", "--yes --drawing-dxf --work-dir " + run.path() + " " + run.File("big.sfc"), err);
  }
  EXPECT_EQ(status, 1) << err;
  EXPECT_TRUE(Has(err, run.File("big.sfc") + ": " + left_out)) << err;
  EXPECT_TRUE(Has(err, "一部の出力を書き出せなかった図面:\nbig.sfc: Bbig_drawing.dxf")) << err;
  EXPECT_TRUE(FileExists(run.File("Bbig.csv")));
}

TEST(TavloBatch, ASecondRunOnABusyWorkFolderEndsWithoutConverting) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path() + "MEMO/PFG");
  WriteFile(folder.File("d.sfc"), "");
  // flock(1) holds the lock file the way a running batch does.
  std::string lock = folder.path() + "MEMO/TAVLO.LCK";
  std::string command = "flock " + lock + " " + TAVLO_BATCH_PROGRAM + " --yes --work-dir " + folder.path() +
                        " " + folder.File("d.sfc") + " </dev/null >/dev/null 2>" + folder.File("err.txt");
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  // The message names the program holding the folder: here flock(1), the parent of the run.
  const std::string err = testing::ReadFile(folder.File("err.txt"));
  EXPECT_NE(err.find(std::string(messages::kWorkFolderBusy)), std::string::npos) << err;
  EXPECT_NE(err.find("使用中のプログラム: flock（プロセス "), std::string::npos) << err;
}

// A drawing whose conversion takes a while: a figure of many lines placed many times; its figure
// files appear in the work folder early, while the placements take their time.
std::string SlowDrawing() {
  std::vector<std::string> records;
  records.reserve(2000 + 1 + 3000 + 1);
  for (int i = 0; i < 2000; ++i) {
    records.push_back("line_feature('1','1','1','1','0','" + std::to_string(i) + "','10','0')");
  }
  records.push_back("sfig_org_feature(\\'F\\','3')");
  for (int i = 0; i < 3000; ++i) {
    records.push_back("sfig_locate_feature('1',\\'F\\','" + std::to_string(i) + "','0','0','1','1')");
  }
  records.push_back("layer_feature(\\'A\\','1')");
  return testing::DrawingOfRecords(records);
}

// SIGINT, SIGTERM and SIGHUP end a run at its next record: the private work folder and the outputs'
// temporary files go, the earlier outputs stay, and the exit status is 128 + the signal.
TEST(TavloBatch, AStopSignalEndsTheRunAndLeavesNothingBehind) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempFolder tmp, drawings, out;
    WriteFile(drawings.File("d.sfc"), SlowDrawing());
    WriteEarlierOutput(drawings.File("Bd.csv"));
    const std::string err = out.File("err.txt");
    const pid_t child = fork();
    if (child == 0) {
      setenv("TMPDIR", tmp.path().c_str(), 1);
      const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(100);
      execl(TAVLO_BATCH_PROGRAM, TAVLO_BATCH_PROGRAM, "--yes", "--drawing-dxf", "--html-report",
            drawings.File("d.sfc").c_str(), static_cast<char*>(nullptr));
      _exit(101);
    }
    ASSERT_GT(child, 0);
    // Once the figure files are there, the conversion is well under way.
    bool started = false;
    for (int wait = 0; wait < 2000 && !started; ++wait) {
      for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
        std::error_code ec;
        const bool empty = std::filesystem::is_empty(entry.path() / "MEMO/PFG", ec);
        started = started || (!ec && !empty);
      }
      if (!started) usleep(5000);
    }
    EXPECT_TRUE(started);
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
    const std::string said = testing::ReadFile(err);
    EXPECT_TRUE(Has(said, "中断で変換を中止した図面:\nd.sfc\n")) << said;
    EXPECT_TRUE(Has(said, " を受けたので中断しました")) << said;
    EXPECT_TRUE(Listing(tmp.path()).empty());
    EXPECT_EQ(Listing(drawings.path()), (std::vector<std::string>{"Bd.csv", "d.sfc"}));
    EXPECT_EQ(testing::ReadFile(drawings.File("Bd.csv")), EarlierOutput(".csv"));
  }
}

// A run that finds the private folder of a run killed outright (SIGKILL cleans nothing up) removes it.
TEST(TavloBatch, AKilledRunsPrivateFolderGoesWithTheNextRun) {
  TempFolder tmp, drawings;
  WriteFile(drawings.File("d.sfc"), SmallDrawing());
  std::filesystem::create_directories(tmp.File("tavlo-Kill01/MEMO/PFG"));
  WriteFile(tmp.File("tavlo-Kill01/MEMO/ALL.SAN"), "work");
  std::string err;
  EXPECT_EQ(RunProgram("TMPDIR=" + tmp.path(), "--yes " + drawings.File("d.sfc"), err), 0) << err;
  EXPECT_TRUE(Listing(tmp.path()).empty());
}

// The command's side of the user's files: they stop their drawing whatever --yes says, the run says
// how to replace them, and --replace-foreign does.
TEST(TavloBatch, FilesOfTheUsersWhereOutputsGoAreReplacedOnlyWhenAskedTo) {
  TempFolder folder;
  WriteFile(folder.File("1F.sfc"), SmallDrawing());
  const std::string basement =
      Drawing({"ISO-10303-21;", "HEADER;", "FILE_NAME('B1F.sfc','2024-05-01');", "ENDSEC;", "DATA;"});
  WriteFile(folder.File("B1F.sfc"), basement);
  std::string err;
  EXPECT_EQ(RunProgram("cd " + folder.path() + " &&", "--yes --renumber 1F.sfc", err), 1);
  EXPECT_TRUE(Has(err, "1F.sfc: " + std::string(messages::kOutputNotOwn) + "B1F.sfc\n")) << err;
  EXPECT_TRUE(Has(err, "--replace-foreign")) << err;
  EXPECT_EQ(testing::ReadFile(folder.File("B1F.sfc")), basement);
  EXPECT_FALSE(FileExists(folder.File("B1F.csv")));
  EXPECT_EQ(RunProgram("cd " + folder.path() + " &&", "--yes --renumber --replace-foreign 1F.sfc", err), 0)
      << err;
  EXPECT_NE(testing::ReadFile(folder.File("B1F.sfc")), basement);
  // Its own outputs now, they are replaced as before.
  EXPECT_EQ(RunProgram("cd " + folder.path() + " &&", "--yes --renumber 1F.sfc", err), 0) << err;
}

// Control characters of names and of what the drawing holds reach the terminal escaped.
TEST(TavloBatch, ControlCharactersInMessagesAreShownEscaped) {
  TempFolder folder;
  const std::string name = "a\x1b]0;x\x07\x1b[2J.sfc";
  WriteFile(folder.File(name),
            testing::DrawingOfRecords({"line_feature('1','1','1','1','0','0','10','0')",
                                       "odd\x1b[31m_feature('1')", "layer_feature(\\'A\\','1')"}));
  std::string err;
  EXPECT_EQ(RunProgram("cd " + folder.path() + " &&", "--yes --drawing-dxf '" + name + "' missing.sfc", err),
            1);
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_EQ(err.find('\x07'), std::string::npos) << err;
  EXPECT_TRUE(Has(err, "a\\x1b]0;x\\x07\\x1b[2J.sfc: ")) << err;
  EXPECT_TRUE(Has(err, "odd\\x1b[31m")) << err;
}

}  // namespace
}  // namespace tavlo
