// tavlo-batch: the batch run from the command line, for scripts. Messages go to standard error in the
// terminal's encoding; the exit status says how the batch ended.
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_run.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/work_folder.h"
#include "textio/sjis_text.h"

namespace {

constexpr int kExitConverted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDeclined = 3;

constexpr std::string_view kHelp =
    "使い方: tavlo-batch [オプション] 図面.sfc...\n"
    "Usage:  tavlo-batch [options] DRAWING.sfc...\n"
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
    "  --yes                  上書きの確認にOKと答える / answer OK to the overwrite question\n"
    "  --work-dir DIR         作業フォルダー MEMO を置くフォルダー（既定: カレント）/ folder holding MEMO\n"
    "                         (default: the current folder)\n"
    "  --keep-work            作業ファイルを残す / keep the work files\n"
    "  --help                 この説明 / this help\n"
    "\n"
    "終了コード / exit status: 0 すべて変換 / all converted, 1 失敗 / a conversion failed,\n"
    "  2 使い方の誤り / bad usage, 3 上書きを取り消し / overwrite declined\n";

// UTF-8 text in the terminal's encoding.
std::string ForTerminal(const std::string& utf8) {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)
    return utf8;
  std::string target = std::string(codeset) + "//TRANSLIT";
  iconv_t cd = iconv_open(target.c_str(), "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv's failure value is (iconv_t)-1.
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out(utf8.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(utf8.data());
  size_t src_left = utf8.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  while (src_left > 0 && iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
    if (errno != EILSEQ && errno != EINVAL) break;
    if (dst_left == 0) break;
    *dst++ = '?';
    --dst_left;
    ++src;
    --src_left;
  }
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

// Message boxes as text on standard error, one line per line of the message.
class TerminalMessageBox : public tavlo::MessageBox {
 public:
  explicit TerminalMessageBox(bool answer_yes) : answer_yes_(answer_yes) {}

  void ShowOk(const tavlo::SjisText& text) override { Print(text); }

  bool AskOkCancel(const tavlo::SjisText& text) override {
    Print(text);
    if (answer_yes_) return true;
    if (!isatty(STDIN_FILENO)) return false;
    std::cerr << ForTerminal("OK で続行しますか? / Go on? [y/N] ") << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "ok" || answer == "OK";
  }

 private:
  static void Print(const tavlo::SjisText& text) {
    std::string utf8 = tavlo::ToUtf8(text);
    std::string lines;
    for (size_t i = 0; i < utf8.size(); ++i) {
      if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
      lines.push_back(utf8[i] == '\r' ? '\n' : utf8[i]);
    }
    std::cerr << ForTerminal(lines) << '\n' << std::flush;
  }

  bool answer_yes_;
};

int Usage(const std::string& problem) {
  std::cerr << ForTerminal("tavlo-batch: " + problem + "\n" + std::string(kHelp));
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  tavlo::BatchRequest request;
  bool answer_yes = false;
  std::string work_dir;
  std::vector<std::string> drawings;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-') {
      drawings.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << ForTerminal(std::string(kHelp));
      return kExitConverted;
    } else if (arg == "--sxf-colour-numbers") {
      request.colour_numbers = true;
    } else if (arg == "--fullwidth-yen") {
      request.repair_options[0] = true;
    } else if (arg == "--strip-layer-numbers") {
      request.repair_options[1] = true;
    } else if (arg == "--renumber") {
      request.repair_options[2] = true;
    } else if (arg == "--yes") {
      answer_yes = true;
    } else if (arg == "--keep-work") {
      request.DevMode = true;
    } else if (arg == "--work-dir") {
      if (++i >= argc) return Usage("--work-dir にはフォルダーが必要です / --work-dir needs a folder");
      work_dir = argv[i];
    } else {
      return Usage("不明なオプション / unknown option: " + arg);
    }
  }
  if (drawings.empty()) return Usage("図面が指定されていません / no drawing given");

  if (work_dir.empty()) work_dir = tavlo::CurrentFolder();
  if (work_dir.back() != '/') work_dir += '/';
  request.MemoFolder = work_dir + "MEMO/";
  tavlo::CreateWorkFolders(request.MemoFolder);

  for (const std::string& path : drawings) {
    size_t slash = path.rfind('/');
    tavlo::BatchEntry entry;
    entry.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    entry.file_name = slash == std::string::npos ? path : path.substr(slash + 1);
    request.drawings.push_back(entry);
  }

  TerminalMessageBox message_box(answer_yes);
  try {
    switch (tavlo::RunBatch(request, message_box)) {
      case tavlo::BatchOutcome::kConverted:
        return kExitConverted;
      case tavlo::BatchOutcome::kDeclined:
        return kExitDeclined;
      case tavlo::BatchOutcome::kFailed:
        return kExitFailed;
    }
  } catch (const std::exception& error) {
    // Not a reading failure of the drawing: the system itself ran out of something (memory, disk).
    std::cerr << ForTerminal(std::string("変換を続けられません / cannot go on: ") + error.what()) << '\n';
  }
  return kExitFailed;
}
