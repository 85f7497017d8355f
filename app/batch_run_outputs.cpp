// The program's own outputs recognised by their fixed first bytes: the groups that begin each DXF, the
// report's title and headings in either of its character sets, the page's head, and the header a
// repaired copy takes over from its drawing.
#include "app/batch_run_outputs.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "output/drawing_dxf.h"
#include "platform/file_system.h"
#include "platform/folder_contents.h"
#include "reader/drawing_forms.h"
#include "textio/sjis_text.h"

namespace tavlo {
namespace {

// Far more than any of the marks needs.
constexpr size_t kLookedAt = size_t{16} << 10;

std::optional<std::string> Beginning(const std::string& path) {
  OpenedFile file = OpenRegularForReading(path, true);
  if (file.fd < 0) return std::nullopt;
  std::string bytes(kLookedAt, '\0');
  const ssize_t got = ReadFull(file.fd, bytes.data(), bytes.size());
  close(file.fd);
  if (got < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A DXF group as a mark: its code and its value; a null value stands for any number.
struct Group {
  int code;
  const char* value;
};

// Whether the DXF begins with these groups, codes and values as written (Print-style numbers carry
// blanks around them), each line closed by CR LF.
bool BeginsWithGroups(std::string_view bytes, const std::vector<Group>& groups) {
  size_t at = 0;
  auto next_line = [&](std::string_view& line) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string_view::npos) return false;
    line = bytes.substr(at, end - at);
    at = end + 2;
    return true;
  };
  for (const Group& group : groups) {
    std::string_view code, value;
    if (!next_line(code) || !next_line(value) || Trimmed(code) != std::to_string(group.code)) return false;
    if (group.value != nullptr
            ? Trimmed(value) != group.value
            : Trimmed(value).find_first_not_of("+-.0123456789E") != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool IsLayerTemplate(std::string_view bytes) {
  return BeginsWithGroups(
      bytes, {{0, "SECTION"},  {2, "HEADER"},  {9, "$ACADVER"}, {1, "AC1009"},   {9, "$DWGCODEPAGE"},
              {3, "ANSI_932"}, {9, "$EXTMIN"}, {10, nullptr},   {20, nullptr},   {9, "$EXTMAX"},
              {10, nullptr},   {20, nullptr},  {9, "$LIMMIN"},  {10, nullptr},   {20, nullptr},
              {9, "$LIMMAX"},  {10, nullptr},  {20, nullptr},   {9, "$LTSCALE"}, {40, nullptr},
              {0, "ENDSEC"},   {0, "SECTION"}, {2, "TABLES"},   {0, "TABLE"},    {2, "LTYPE"}});
}

// The drawing's DXF as the program writes it (R2004), or as it wrote it before (R2000).
bool IsDrawingDxf(std::string_view bytes) {
  for (const char* version : {"AC1018", "AC1015"}) {
    if (BeginsWithGroups(
            bytes, {{0, "SECTION"},  {2, "HEADER"},    {9, "$ACADVER"}, {1, version},    {9, "$DWGCODEPAGE"},
                    {3, "ANSI_932"}, {9, "$INSBASE"},  {10, nullptr},   {20, nullptr},   {30, nullptr},
                    {9, "$EXTMIN"},  {10, nullptr},    {20, nullptr},   {30, nullptr},   {9, "$EXTMAX"},
                    {10, nullptr},   {20, nullptr},    {30, nullptr},   {9, "$LIMMIN"},  {10, nullptr},
                    {20, nullptr},   {9, "$LIMMAX"},   {10, nullptr},   {20, nullptr},   {9, "$LTSCALE"},
                    {40, nullptr},   {9, "$INSUNITS"}, {70, "4"},       {9, "$HANDSEED"}})) {
      return true;
    }
  }
  return false;
}

// The title line ends in this (the drawing's name before it, and a closing double quote after it when
// the name made the cell a quoted one), and the colour section's headings follow.
constexpr std::string_view kReportTitleEnd = "sfcについて色・線種・線幅レポート";
constexpr std::string_view kReportStart = "\r\n\r\n色\r\n,sfc入力,,近似標準色,,dxf出力(AUTO色)\r\n";

bool IsReport(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const bool utf8 = bytes.starts_with(kByteOrderMark);
  if (utf8) bytes.remove_prefix(kByteOrderMark.size());
  auto encoded = [utf8](std::string_view text) {
    return utf8 ? std::string(text) : EncodeSjis(FromUtf8(text));
  };
  const std::string title_end = encoded(kReportTitleEnd), start = encoded(kReportStart);
  const size_t line_end = bytes.find("\r\n");
  if (line_end == std::string_view::npos || bytes.substr(line_end, start.size()) != start) return false;
  std::string_view title = bytes.substr(0, line_end);
  if (title.ends_with('"')) title.remove_suffix(1);
  return title.ends_with(title_end);
}

bool IsPage(std::string_view bytes) {
  constexpr std::string_view kHead =
      "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  constexpr std::string_view kTitleEnd = ".sfc の色・線種・線幅レポート</title>\n";
  if (!bytes.starts_with(kHead)) return false;
  const size_t line_end = bytes.find('\n', kHead.size());
  return line_end != std::string_view::npos && bytes.substr(0, line_end + 1).ends_with(kTitleEnd);
}

}  // namespace

bool IsOwnRepairedCopy(const std::string& copy, const std::string& drawing_path) {
  // The header the copy takes over from an SFC drawing, or the one the SFC text of a drawing in another
  // form is given. The copy's is read first: most files that are no copy end the test there.
  if (DrawingFormOf(drawing_path) == DrawingForm::kSfc) return IsRepairedCopyOf(copy, drawing_path);
  const std::optional<std::vector<std::string>> header = SfcHeaderLines(copy);
  return header && SfcHeaderLinesOf(drawing_path) == header;
}

bool IsOwnOutput(const std::string& path, std::string_view suffix, const std::string& drawing_path) {
  if (suffix == ".sfc") return IsOwnRepairedCopy(path, drawing_path);
  const std::optional<std::string> bytes = Beginning(path);
  if (!bytes) return false;
  if (suffix == kDrawingDxfExtension) return IsDrawingDxf(*bytes);
  if (suffix == ".dxf") return IsLayerTemplate(*bytes);
  if (suffix == ".csv") return IsReport(*bytes);
  if (suffix == ".html") return IsPage(*bytes);
  return false;
}

}  // namespace tavlo
