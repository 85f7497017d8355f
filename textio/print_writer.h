// Output text files: items rendered Print-style with their separators, lines ending in CR LF.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

#include "platform/temporary_files.h"
#include "textio/byte_budget.h"
#include "textio/numbers.h"
#include "textio/sjis_text.h"

namespace tavlo {

enum class Sep {
  kSemicolon,  // the next item follows directly; at the end of a list the line stays open
  kComma,      // on to the next 14-character print zone
  kEndOfLine,  // CR LF
};

struct PrintItem {
  std::variant<int16_t, double, Fixed, SjisText> value;
  Sep sep = Sep::kSemicolon;
};

// Item shorthands: PrintItems({Int(2, Sep::kComma), Text(t, Sep::kEndOfLine)}).
PrintItem Int(int16_t value, Sep sep = Sep::kSemicolon);
PrintItem Dbl(double value, Sep sep = Sep::kSemicolon);
PrintItem Fix(Fixed value, Sep sep = Sep::kSemicolon);
PrintItem Text(SjisText value, Sep sep = Sep::kSemicolon);

// How a file's characters are written: Shift-JIS, as every file of the system, or UTF-8 behind a
// byte-order mark, for the report when spreadsheet programs are to read it without guessing.
enum class FileEncoding {
  kShiftJis,
  kUtf8WithBom,
};

class PrintWriter {
 public:
  // What is written collects in a buffer of this size before it goes to the file (and is spent from
  // the budget, when there is one) in one piece.
  static constexpr size_t kBufferBytes = size_t{1} << 20;

  enum class Mode {
    kDirect,     // a work file: created anew, only ever as a regular file, never through a link
    kReplacing,  // written beside it under a held temporary name; Commit() puts it in place
  };

  // Fails with a ConversionFailure naming the file when it cannot be created, or when a link or a
  // special file stands where a work file goes.
  explicit PrintWriter(std::string path, Mode mode = Mode::kDirect);
  ~PrintWriter();
  PrintWriter(const PrintWriter&) = delete;
  PrintWriter& operator=(const PrintWriter&) = delete;

  // How the characters are written from here on; before the first item, since UTF-8 starts with its
  // byte-order mark. Shift-JIS unless told.
  void SetEncoding(FileEncoding encoding);

  void PrintItems(std::initializer_list<PrintItem> items);
  // The same as PrintItems of these numbers, each followed by ";" and the last by the end of the line.
  void PrintLine(std::initializer_list<int16_t> values);
  void PrintLine(std::initializer_list<double> values);
  // Raw parts of a line, for writers that build long lines piece by piece.
  void PrintText(SjisView text);
  void PrintBytes(std::string_view bytes);
  // Bytes laid out already, appended as they are: whole lines (each closed by CR LF, such as a part of
  // another file), or the text of a file that keeps no print zones (the HTML report). Nothing in them is
  // counted for the print zones.
  void PrintLines(std::string_view bytes);
  // The same for `length` bytes of another open file, from `offset`: copied by the system where it
  // can, without passing through this writer's buffer, and spent from the budget as one piece.
  void PrintFileRange(int fd, uint64_t offset, uint64_t length);
  void EndLine();

  // Every byte from now on is spent from the budget as it goes to the file; a buffer that would pass
  // its ceiling is dropped, not written, and the conversion ends.
  void ChargeTo(ByteBudget& budget) { budget_ = &budget; }
  // Sends what the buffer holds to the file now (spent from the budget, when there is one).
  void Flush();

  // Flushes and closes, failing when what was written did not all reach the file. In kReplacing mode
  // the temporary file stays, held, until Commit() or the end of the writer.
  void Finish();
  // Finish(), then in kReplacing mode renames the temporary file over the final name.
  void Commit();
  // Closes without keeping anything in kReplacing mode (the temporary file is removed).
  void Abandon();

  const std::string& path() const { return path_; }
  // kReplacing: the temporary file the output is written to, held until Commit() puts it in place.
  const HeldTemporary& temporary() const { return temporary_; }

 private:
  // Whether the buffer may go to the file: it is spent from the budget, if there is one.
  bool SpendBuffer();
  void Append(std::string_view bytes, int64_t characters);

  std::string path_;
  HeldTemporary temporary_;  // kReplacing: the new content until it is put in place
  Mode mode_;
  FileEncoding encoding_ = FileEncoding::kShiftJis;
  int fd_ = -1;
  bool finished_ = false;
  std::string buffer_;
  int64_t column_ = 0;  // characters written on the current line
  ByteBudget* budget_ = nullptr;
};

}  // namespace tavlo
