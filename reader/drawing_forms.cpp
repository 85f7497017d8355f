// A drawing in the P21 form or zipped, made into the SFC text the passes read: the archive's one drawing
// unpacked, a P21 file's header checked, then its feature comments copied (feature and ambi mode) or its
// AP202 instances mapped (AP202 mode) into records, each in its own comment block as the SFC form writes
// them.
#include "reader/drawing_forms.h"

#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/folder_contents.h"
#include "platform/zip_archive.h"
#include "reader/messages.h"
#include "reader/p21_file.h"
#include "reader/p21_mapping.h"
#include "textio/conversion_failure.h"
#include "textio/print_writer.h"
#include "textio/text_reader.h"

namespace tavlo {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

enum class P21Mode { kFeature, kAmbi, kAp202 };

// The mode the description names: "SCADEC level2 AP202_mode" and the like, its words in any order and
// case after "SCADEC"; a description of another writer is read as AP202.
P21Mode ModeOf(const P21Header& header, std::string& level) {
  std::string description;
  for (const std::string& d : header.descriptions) description += d + " ";
  std::vector<std::string> words = Words(description);
  level = "level2";
  if (words.empty() || Lower(words[0]) != "scadec") return P21Mode::kAp202;
  std::optional<P21Mode> mode;
  for (const std::string& word : words) {
    std::string w = Lower(word);
    if (w == "level1" || w == "level2") level = w;
    if (w == "feature_mode") mode = P21Mode::kFeature;
    if (w == "ambi_mode") mode = P21Mode::kAmbi;
    if (w == "ap202_mode") mode = P21Mode::kAp202;
  }
  if (!mode) FailWithPath(messages::kP21Mode, description.substr(0, description.size() - 1));
  return *mode;
}

void CheckSchema(const P21Header& header) {
  std::string schema = header.schemas.empty() ? std::string() : header.schemas.front();
  std::vector<std::string> words = Words(schema);
  // The schema's name may carry its object identifier after it ("ASSOCIATIVE_DRAUGHTING { 1 0 ... }").
  if (words.empty() || Lower(words[0]) != "associative_draughting") {
    FailWithPath(messages::kP21Schema, schema.empty() ? std::string("（なし）") : schema);
  }
}

// The members of an archive that are drawings.
std::vector<size_t> DrawingMembers(const ZipArchive& archive) {
  return archive.MembersEndingIn({".sfc", ".p21"});
}

// The header of the SFC text made of a P21 file: its own, one entity a line, in feature mode.
std::string SfcHeaderText(const P21Header& header, const std::string& level) {
  std::string text = "ISO-10303-21;\r\nHEADER;\r\nFILE_DESCRIPTION(('SCADEC " + level + " feature_mode'),'";
  // The implementation level is written again as it stood; a level with an apostrophe is none.
  text += header.implementation_level.find('\'') == std::string::npos ? header.implementation_level : "2;1";
  text += "');\r\n";
  if (!header.file_name_parameters.empty()) text += "FILE_NAME(" + header.file_name_parameters + ");\r\n";
  text += "FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));\r\nENDSEC;\r\nDATA;\r\n";
  return text;
}

// The records as the SFC form writes them: a blank line, then each in a comment block of its version.
class SfcWriter : public SfcRecordSink {
 public:
  SfcWriter(PrintWriter& out, const P21Header& header, const std::string& level) : out_(out) {
    out_.PrintLines(SfcHeaderText(header, level));
  }
  void Take(std::string_view version, std::string_view text) override {
    block_.clear();
    block_ += "\r\n/*SXF";
    block_ += version;
    block_ += "\r\n#";
    block_ += std::to_string(next_id_);
    block_ += " = ";
    block_ += text;
    block_ += "\r\nSXF";
    block_ += version;
    block_ += "*/\r\n";
    out_.PrintLines(block_);
    next_id_ += 10;
  }
  // A feature comment copied as it stands, line by line.
  void Copy(std::string_view comment, bool lf_only) {
    block_ = "\r\n";
    size_t start = 0;
    while (start <= comment.size()) {
      size_t end = start;
      size_t next = std::string_view::npos;
      for (; end < comment.size(); ++end) {
        char c = comment[end];
        if (lf_only ? c == '\n' : c == '\r') {
          next = end + 1;
          if (!lf_only && next < comment.size() && comment[next] == '\n') ++next;
          break;
        }
      }
      block_.append(comment.substr(start, end - start));
      block_ += "\r\n";
      if (next == std::string_view::npos) break;
      start = next;
    }
    out_.PrintLines(block_);
  }
  void Finish() { out_.PrintLines("ENDSEC;\r\nEND-ISO-10303-21;\r\n"); }

 private:
  PrintWriter& out_;
  std::string block_;
  int64_t next_id_ = 10;
};

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A P21 file (the drawing, or the member unpacked from it) into the records file.
void MapP21(Conversion& conv, const std::string& path, const std::string& shown_name) {
  P21File file(path);
  file.set_stop(conv.options.stop);
  std::string level;
  P21Mode mode = ModeOf(file.header(), level);
  CheckSchema(file.header());
  PrintWriter out(conv.RecordsPath());
  out.ChargeTo(conv.work_budget);
  SfcWriter writer(out, file.header(), level);
  P21Notes notes;
  if (mode == P21Mode::kAp202) {
    file.Index();
    MapAp202(file, writer, notes);
  } else {
    // The records stand in the feature comments, as in an SFC drawing; the instances beside them in
    // an ambi-mode file are the same drawing again.
    const bool lf_only = TextReader::HasNoCarriageReturn(path);
    file.ReadComments([&writer, lf_only](const P21Comment& comment) {
      if (comment.text.substr(0, 5) == "/*SXF") writer.Copy(comment.text, lf_only);
    });
  }
  if (!file.Unchanged()) FailWithPath(messages::kDrawingChanged, path);
  writer.Finish();
  out.Finish();
  if (!notes.empty()) {
    conv.message_box.ShowOk(
        FromUtf8(std::string(messages::kP21Note) + shown_name + "\r\n" + notes.Lines(file)));
  }
}

std::string_view ArchiveProblemText(ZipArchive::Problem problem) {
  switch (problem) {
    case ZipArchive::Problem::kCannotOpen:
      return "開けません";
    case ZipArchive::Problem::kNotZip:
      return "ZIP形式ではありません";
    case ZipArchive::Problem::kDamaged:
      return "壊れています（CRCの不一致など）";
    case ZipArchive::Problem::kEncrypted:
      return "暗号化されています";
    case ZipArchive::Problem::kMethodUnknown:
      return "対応していない圧縮方式です";
    case ZipArchive::Problem::kOther:
    case ZipArchive::Problem::kNone:
      break;
  }
  return "読めません";
}

[[noreturn]] void FailArchive(const ZipArchive& archive) {
  std::string detail(ArchiveProblemText(archive.problem()));
  if (!archive.detail().empty()) detail += "（" + archive.detail() + "）";
  FailWithPath(messages::kArchiveUnreadable, detail);
}

// The archive's one drawing (an SFC or a P21 member, by its name's extension) unpacked to `path`, its
// bytes spent from the work files' ceiling as they come. The form of the member.
DrawingForm Unpack(Conversion& conv, const std::string& path, std::string& member_name) {
  ZipArchive archive(conv.DrawingPath());
  if (archive.problem() != ZipArchive::Problem::kNone) FailArchive(archive);
  const std::vector<size_t> drawings = DrawingMembers(archive);
  if (drawings.size() != 1) {
    FailWithPath(messages::kArchiveUnreadable, drawings.empty() ? "図面（.sfc、.p21）が入っていません"
                                                                : "図面（.sfc、.p21）が二つ以上入っています");
  }
  member_name = archive.names()[drawings[0]];
  PrintWriter out(path);
  out.ChargeTo(conv.work_budget);
  const StopRequest* stop = conv.options.stop;
  if (!archive.Unpack(drawings[0], [&out, stop](std::string_view piece) {
        if (stop != nullptr && stop->Requested()) Fail(messages::kConversionStopped);
        out.PrintLines(piece);
      })) {
    FailArchive(archive);
  }
  out.Finish();
  return DrawingFormOf(member_name);
}

// The header lines of the SFC text made of P21 text that starts with its header.
std::optional<std::vector<std::string>> SfcHeaderLinesOfP21(std::string_view text) {
  std::optional<P21Header> header = ParseP21Header(text);
  if (!header) return std::nullopt;
  std::string level;
  ModeOf(*header, level);
  std::string lines = SfcHeaderText(*header, level);
  return SfcHeaderLinesOfText(lines);
}

}  // namespace

std::optional<std::vector<std::string>> SfcHeaderLinesOf(const std::string& drawing_path) {
  try {
    const DrawingForm form = DrawingFormOf(drawing_path);
    if (form == DrawingForm::kSfc || form == DrawingForm::kNone) return SfcHeaderLines(drawing_path);
    std::string head;
    // The window's list asks this of every repaired copy it meets: the first bytes hold every header
    // but a rare long one, which a longer reading then finds.
    for (const size_t limit : {kLongestSfcHeader, kLongestP21Header}) {
      std::optional<std::vector<std::string>> lines;
      if (form == DrawingForm::kP21) {
        OpenedFile file = OpenRegularForReading(drawing_path, true);
        if (file.fd < 0) return std::nullopt;
        head.resize(limit);
        const ssize_t got = ReadFull(file.fd, head.data(), head.size());
        close(file.fd);
        if (got <= 0) return std::nullopt;
        head.resize(static_cast<size_t>(got));
        lines = SfcHeaderLinesOfP21(head);
      } else {
        ZipArchive archive(drawing_path);
        const std::vector<size_t> drawings = DrawingMembers(archive);
        if (drawings.size() != 1 || !archive.UnpackHead(drawings[0], limit, head)) return std::nullopt;
        lines = DrawingFormOf(archive.names()[drawings[0]]) == DrawingForm::kSfc ? SfcHeaderLinesOfText(head)
                                                                                 : SfcHeaderLinesOfP21(head);
      }
      if (lines || head.size() < limit) return lines;
    }
    return std::nullopt;
  } catch (const ConversionFailure&) {
    // No drawing whose header could be read.
    return std::nullopt;
  }
}

void PrepareRecords(Conversion& conv) {
  const std::string drawing = conv.DrawingPath();
  switch (DrawingFormOf(drawing)) {
    case DrawingForm::kNone:
    case DrawingForm::kSfc:
      return;
    case DrawingForm::kP21:
      MapP21(conv, drawing, FileNameOf(drawing));
      return;
    case DrawingForm::kSfz:
    case DrawingForm::kP2z: {
      std::string member;
      const std::string unpacked = conv.WorkPath(kUnpackedWorkFile);
      if (Unpack(conv, unpacked, member) == DrawingForm::kSfc) {
        // The member is the SFC text itself.
        if (std::rename(unpacked.c_str(), conv.RecordsPath().c_str()) != 0) {
          FailWithPath(messages::kCannotWriteFile, conv.RecordsPath());
        }
        return;
      }
      MapP21(conv, unpacked, FileNameOf(drawing));
      return;
    }
  }
}

}  // namespace tavlo
