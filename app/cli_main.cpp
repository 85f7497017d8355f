// tavlo-batch: the batch run from the command line, for scripts. Messages go to standard error as UTF-8,
// each naming the drawing it is about; the exit status says how the batch ended.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_run.h"
#include "platform/message_box.h"
#include "platform/stop_signals.h"
#include "platform/user_folders.h"
#include "platform/work_folder.h"
#include "textio/sjis_text.h"

namespace {

constexpr int kExitConverted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDeclined = 3;
constexpr int kExitWorkFolderBusy = 4;
// A stop signal ended the run: 128 + the signal, as a shell reports a process the signal ended.
constexpr int kExitSignalBase = 128;
// Private work folders are named so; those kept for a look get a prefix the sweep of dead ones leaves.
constexpr const char* kPrivateFolderPrefix = "tavlo-";
constexpr const char* kKeptFolderPrefix = "tavlo-keep-";

constexpr std::string_view kHelp =
    "使い方: tavlo-batch [オプション] 図面.sfc...\n"
    "Usage:  tavlo-batch [options] DRAWING.sfc...\n"
    "\n"
    "図面は SFC（.sfc）、P21（.p21）、それらのZIP（.sfz、.p2z）のどれでも読めます。\n"
    "Drawings may be SFC (.sfc), P21 (.p21), or either zipped (.sfz, .p2z).\n"
    "\n"
    "図面ごとに、同じフォルダーへ B+図面名.dxf（バイレイヤだけのDXF）と "
    "B+図面名.csv（レポート）を書きます。\n"
    "Writes B<name>.dxf (a by-layer DXF template) and B<name>.csv (a usage report) beside each drawing.\n"
    "\n"
    "  --sxf-colour-numbers   SXFの色NoでDXF出力 / DXF layer colours as SXF standard colour numbers\n"
    "  --fullwidth-yen        半角の”￥’”を全角に / repaired copy: embedded \\' become full-width\n"
    "  --strip-layer-numbers  レイヤ名からNoを削除 / repaired copy: layer names lose their numbers\n"
    "  --renumber             データーＮｏの付け替え / repaired copy: records renumbered #10, #20, ...\n"
    "                         (いずれかを指定すると B+図面名.sfc も書きます / any of these writes "
    "B<name>.sfc)\n"
    "  --drawing-dxf          図面もDXF出力（B+図面名_drawing.dxf）/ the drawing itself as DXF too\n"
    "                         (B<name>_drawing.dxf)\n"
    "  --html-report          B+図面名.html（図面の絵と、優勢な色・線種・線幅の割合）も書く\n"
    "                         / also B<name>.html: the drawing and the shares behind each dominant value\n"
    "  --report-encoding ENC  レポートの文字コード: shift-jis（既定）または utf-8（BOM付き）\n"
    "                         / the report's character set: shift-jis (default) or utf-8 (with a BOM)\n"
    "  --yes                  上書きの確認にOKと答える / answer OK to the overwrite question\n"
    "  --replace-foreign      このプログラムの出力ではない同名のファイルも上書きする（確認あり）\n"
    "                         / also replace files of that name this program did not write (asked\n"
    "                         about like the others); without it they stop their drawing\n"
    "  --work-dir DIR         作業フォルダー MEMO を置くフォルダー（なければ作ります）\n"
    "                         / folder holding the work folder MEMO (made when missing);\n"
    "                         既定は実行ごとの新しい一時フォルダー / default: a fresh temporary folder\n"
    "  --keep-work            作業ファイルを残す / keep the work files\n"
    "  --version              版を表示 / show the version\n"
    "  --help                 この説明 / this help\n"
    "\n"
    "終了コード / exit status: 0 すべて変換 / all converted, 1 失敗 / a conversion failed,\n"
    "  2 使い方の誤り / bad usage, 3 上書きを取り消し / overwrite declined,\n"
    "  4 作業フォルダーが使用中 / the work folder is busy,\n"
    "  130, 143, 129 SIGINT, SIGTERM, SIGHUP で中断 / interrupted by SIGINT, SIGTERM, SIGHUP\n";

// Text for the terminal with every control character shown escaped ("\x1b"): a name or a string of the
// drawing may hold escape sequences, which would retitle, move or clear the terminal. C1 controls
// (U+0080..U+009F) count too, since terminals act on them as on ESC sequences.
std::string Shown(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    unsigned code = byte;
    if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(utf8[i + 1]) >= 0x80) {
      code = static_cast<unsigned char>(utf8[++i]);
    } else if (byte >= 0x20 && byte != 0x7F) {
      shown.push_back(utf8[i]);
      continue;
    }
    shown += "\\x";
    shown.push_back(kHex[code >> 4]);
    shown.push_back(kHex[code & 0xF]);
  }
  return shown;
}

// An answer to the overwrite question: はい or いいえ, y, yes, n, no and ok in any case, blanks around
// it aside; an empty answer is no. Nothing for an answer it does not know.
std::optional<bool> AnswerOf(std::string answer) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!answer.empty() && blank(answer.back())) answer.pop_back();
  size_t start = 0;
  while (start < answer.size() && blank(answer[start])) ++start;
  answer.erase(0, start);
  for (char& c : answer) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (answer == "y" || answer == "yes" || answer == "ok" || answer == "はい") return true;
  if (answer.empty() || answer == "n" || answer == "no" || answer == "いいえ") return false;
  return std::nullopt;
}

// Lines of a message as the terminal shows them: the message's own CR LF ends a line, and any other
// line end is shown escaped with the other control characters.
std::vector<std::string> LinesOf(const tavlo::SjisText& text) {
  const std::string utf8 = tavlo::ToUtf8(text);
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = utf8.find("\r\n", start);
    lines.push_back(Shown(std::string_view(utf8).substr(start, end - start)));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

// A file-system path or name as the terminal shows it.
std::string ShownName(const std::string& bytes) { return LinesOf(tavlo::NameText(bytes)).front(); }

// Message boxes as lines on standard error; a message about a drawing starts with the drawing's path.
class TerminalMessageBox : public tavlo::MessageBox {
 public:
  TerminalMessageBox(bool answer_yes, const tavlo::StopRequest& stop)
      : answer_yes_(answer_yes), stop_(stop) {}

  void ShowOk(const tavlo::SjisText& text) override { Print(text, {}); }

  // The secondary text lists the drawings left unconverted, which the summary at the end lists too.
  void ShowOkAbout(const tavlo::MessageSubject& subject, const tavlo::SjisText& text) override {
    Print(text, Shown(tavlo::ToUtf8(subject.drawing)) + ": ");
  }

  bool AskOkCancel(const tavlo::SjisText& text) override {
    Print(text, {});
    if (answer_yes_) return true;
    if (!isatty(STDIN_FILENO)) {
      std::cerr << "tavlo-batch: 端末がないので確認にキャンセルと答えました。--yes でOKと答えます"
                   " / no terminal to ask: answered Cancel; --yes answers OK\n"
                << std::flush;
      return false;
    }
    // An answer it does not know is asked again; an empty one is the default, Cancel. The signals do
    // not break into a read of the terminal: the answer is waited for in steps, and a stop request
    // answers Cancel.
    for (;;) {
      std::cerr << "OK で続行しますか? / Go on? [はい/いいえ, y/N] " << std::flush;
      pollfd input{STDIN_FILENO, POLLIN, 0};
      while (poll(&input, 1, kAnswerPollMilliseconds) <= 0) {
        if (stop_.Requested()) {
          std::cerr << '\n';
          return false;
        }
      }
      std::string answer;
      if (!std::getline(std::cin, answer)) return false;
      if (std::optional<bool> yes = AnswerOf(answer)) return *yes;
    }
  }

 private:
  static void Print(const tavlo::SjisText& text, const std::string& prefix) {
    // The message is put together first and written in one go. Each line gets its LF here, so an
    // empty text still ends the prefix with a line break.
    std::string out = prefix;
    for (const std::string& line : LinesOf(text)) out += line + '\n';
    std::cerr << out << std::flush;
  }

  static constexpr int kAnswerPollMilliseconds = 100;
  bool answer_yes_;
  const tavlo::StopRequest& stop_;
};

int Usage(const std::string& problem) {
  std::cerr << "tavlo-batch: " << Shown(problem) << "\n" << kHelp;
  return kExitUsage;
}

std::optional<tavlo::FileEncoding> EncodingNamed(std::string name) {
  // Lowers ASCII letters only, whatever the locale, in the function's own copy: "UTF-8" becomes
  // "utf-8" and matches below.
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (name == "utf-8" || name == "utf8") return tavlo::FileEncoding::kUtf8WithBom;
  if (name == "shift-jis" || name == "shift_jis" || name == "sjis" || name == "cp932") {
    return tavlo::FileEncoding::kShiftJis;
  }
  return std::nullopt;
}

int RunAndReport(const tavlo::BatchRequest& request, bool answer_yes) {
  TerminalMessageBox message_box(answer_yes, *request.stop);
  tavlo::BatchHooks hooks;
  hooks.progress = [](size_t, size_t, const tavlo::DrawingResult& drawing) {
    if (drawing.ReadsAnother()) {
      std::cerr << ShownName(drawing.entry.folder + drawing.entry.file_name) << ": "
                << LinesOf(tavlo::ReadsAnotherText(drawing, false)).front() << '\n'
                << std::flush;
    }
  };
  tavlo::BatchResult result = tavlo::RunBatch(request, message_box, hooks);
  switch (result.outcome) {
    case tavlo::BatchOutcome::kConverted:
      return kExitConverted;
    case tavlo::BatchOutcome::kDeclined:
      return kExitDeclined;
    case tavlo::BatchOutcome::kWorkFolderBusy:
      return kExitWorkFolderBusy;
    case tavlo::BatchOutcome::kFailed:
      break;
  }
  // A batch that did not convert everything says what it did and what it left.
  if (!result.drawings.empty()) {
    std::vector<std::string> lines = LinesOf(tavlo::SummaryText(result));
    std::cerr << "tavlo-batch: ";
    for (const std::string& line : lines) std::cerr << line << '\n';
  }
  if (result.foreign_outputs > 0) {
    std::cerr << "tavlo-batch: このプログラムの出力ではないファイルは --replace-foreign で上書きします"
                 " / --replace-foreign replaces files this program did not write\n";
  }
  return kExitFailed;
}

// What the command line asks for.
struct CommandLine {
  tavlo::BatchRequest request;
  bool answer_yes = false;
  std::string work_dir;
  std::vector<std::string> drawings;
};

// The command line read into `command`; the exit status where the program ends there: the help or the
// version shown, or the usage for what it does not understand.
std::optional<int> ReadCommandLine(int argc, char** argv, CommandLine& command) {
  tavlo::BatchRequest& request = command.request;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-') {
      command.drawings.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return kExitConverted;
    } else if (arg == "--version") {
      std::cout << "tavlo-batch " TAVLO_VERSION "\n";
      return kExitConverted;
    } else if (arg == "--sxf-colour-numbers") {
      request.colour_numbers = true;
    } else if (arg == "--fullwidth-yen") {
      request.RepairFlags.Set(tavlo::RepairFlag::kFullWidthYen);
    } else if (arg == "--strip-layer-numbers") {
      request.RepairFlags.Set(tavlo::RepairFlag::kStripLayerNumbers);
    } else if (arg == "--renumber") {
      request.RepairFlags.Set(tavlo::RepairFlag::kRenumber);
    } else if (arg == "--drawing-dxf") {
      request.drawing_dxf = true;
    } else if (arg == "--html-report") {
      request.html_report = true;
    } else if (arg == "--yes") {
      command.answer_yes = true;
    } else if (arg == "--replace-foreign") {
      request.replace_foreign = true;
    } else if (arg == "--keep-work") {
      request.DevMode = true;
    } else if (arg == "--work-dir") {
      if (++i >= argc) return Usage("--work-dir にはフォルダーが必要です / --work-dir needs a folder");
      command.work_dir = argv[i];
      if (command.work_dir.empty())
        return Usage("--work-dir にはフォルダーが必要です / --work-dir needs a folder");
    } else if (arg == "--report-encoding") {
      std::optional<tavlo::FileEncoding> encoding;
      if (++i < argc) encoding = EncodingNamed(argv[i]);
      if (!encoding) {
        return Usage(
            "--report-encoding には shift-jis か utf-8 を指定します / --report-encoding takes "
            "shift-jis or utf-8");
      }
      request.report_encoding = *encoding;
    } else {
      return Usage("不明なオプション / unknown option: " + arg);
    }
  }
  if (command.drawings.empty()) return Usage("図面が指定されていません / no drawing given");
  return std::nullopt;
}

// The work folder MEMO and its PFG: in the folder given, or in a private folder of the run's own
// (`private_folder`). False, said on the terminal, when the private folder cannot be made.
bool MakeWorkFolders(CommandLine& command, tavlo::PrivateFolder& private_folder) {
  std::string& work_dir = command.work_dir;
  if (work_dir.empty()) {
    // What runs killed before they could clean up left behind.
    tavlo::RemoveDeadPrivateFolders(kPrivateFolderPrefix);
    if (!private_folder.Make(command.request.DevMode ? kKeptFolderPrefix : kPrivateFolderPrefix)) {
      std::cerr << "tavlo-batch: 一時フォルダーを作成できません / cannot make a temporary folder\n";
      return false;
    }
    work_dir = private_folder.path();
    if (command.request.DevMode) private_folder.Keep();
  } else {
    tavlo::CreateFoldersQuietly(work_dir);
  }
  if (work_dir.back() != '/') work_dir += '/';
  command.request.MemoFolder = work_dir + "MEMO/";
  tavlo::CreateWorkFolders(command.request.MemoFolder);
  return true;
}

// Each drawing given, as its folder and its file name.
void ListDrawings(CommandLine& command) {
  for (const std::string& path : command.drawings) {
    size_t slash = path.rfind('/');
    tavlo::BatchEntry entry;
    entry.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    entry.file_name = slash == std::string::npos ? path : path.substr(slash + 1);
    command.request.drawings.push_back(entry);
  }
}

// The batch run and reported; a failure of the system itself (memory, disk) said on the terminal.
int RunAndReportFailures(const tavlo::BatchRequest& request, bool answer_yes) {
  try {
    return RunAndReport(request, answer_yes);
  } catch (const std::exception& error) {
    // Not a reading failure of the drawing: the system itself ran out of something (memory, disk).
    std::cerr << "変換を続けられません / cannot go on: " << Shown(error.what()) << '\n';
    return kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine command;
  if (const std::optional<int> status = ReadCommandLine(argc, argv, command)) return *status;

  // From here on a stop signal ends the run at a safe point, and the private folder goes with it; the
  // folder is declared after the signals' handler, so that it is removed while the handler still holds.
  tavlo::StopRequest stop;
  const tavlo::StopOnSignals signals(stop);
  command.request.stop = &stop;
  tavlo::PrivateFolder private_folder;
  const bool private_run = command.work_dir.empty();
  if (!MakeWorkFolders(command, private_folder)) return kExitFailed;
  ListDrawings(command);

  int status = RunAndReportFailures(command.request, command.answer_yes);
  if (command.request.DevMode && private_run) {
    std::cerr << "tavlo-batch: 作業ファイルを残しました / work files kept in: "
              << ShownName(command.request.MemoFolder) << '\n';
  }
  if (stop.Requested()) {
    const std::string name = tavlo::SignalName(stop.Signal());
    std::cerr << "tavlo-batch: " << name << " を受けたので中断しました / interrupted by " << name << '\n';
    status = kExitSignalBase + stop.Signal();
  }
  return status;
}
