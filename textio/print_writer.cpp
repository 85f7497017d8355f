// Output text files: item lists rendered Print-style, buffered in large blocks, and the replacing mode
// that keeps an old file intact until the new one is complete.
#include "textio/print_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "textio/conversion_failure.h"

namespace tavlo {

namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr int64_t kZoneWidth = 14;
// The longest code Print-style: "-32768 ".
constexpr size_t kMaxCodeLength = 7;

[[noreturn]] void FailWith(std::string_view utf8_message, const std::string& path) {
  SjisText message = FromUtf8(utf8_message);
  message += FromUtf8(path);
  throw ConversionFailure(std::move(message));
}

[[noreturn]] void FailCreate(const std::string& path) { FailWith("ファイルを作成できません: ", path); }
[[noreturn]] void FailWrite(const std::string& path) { FailWith("ファイルに書き込めません: ", path); }

// The permissions a file created by an ordinary open would get, so that the replacing mode does not
// leave the output readable by its owner only; an existing file keeps its own.
mode_t CreationMode(const std::string& path) {
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

PrintItem Int(int16_t value, Sep sep) { return {value, sep}; }
PrintItem Dbl(double value, Sep sep) { return {value, sep}; }
PrintItem Fix(Fixed value, Sep sep) { return {value, sep}; }
PrintItem Text(SjisText value, Sep sep) { return {std::move(value), sep}; }

PrintWriter::PrintWriter(std::string path, Mode mode) : path_(std::move(path)), mode_(mode) {
  if (mode_ == Mode::kDirect) {
    // A new file in place of the old one rather than the old one emptied: file systems flush a file
    // that was emptied and written again when it is closed, which work files written thousands of
    // times cannot afford.
    // Only a plain file is replaced so; anything else (a device, a link) is opened as it is.
    struct stat existing {};
    if (lstat(path_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) (void)unlink(path_.c_str());
    file_ = std::fopen(path_.c_str(), "wb");
  } else {
    std::string name = path_ + ".tmp-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd >= 0) {
      temp_path_ = name;
      fchmod(fd, CreationMode(path_));
      file_ = fdopen(fd, "wb");
      if (file_ == nullptr) {
        close(fd);
        std::remove(temp_path_.c_str());
      }
    }
  }
  if (file_ == nullptr) FailCreate(path_);
  buffer_.reserve(kBufferSize);
}

PrintWriter::~PrintWriter() {
  if (file_ == nullptr) return;
  if (mode_ == Mode::kReplacing) {
    std::fclose(file_);
    std::remove(temp_path_.c_str());
  } else {
    // What was written so far stays, as it would after an early end of the program.
    std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    std::fclose(file_);
  }
}

void PrintWriter::PrintItems(std::initializer_list<PrintItem> items) {
  for (const PrintItem& item : items) {
    if (const auto* text = std::get_if<SjisText>(&item.value)) {
      PrintText(*text);
    } else {
      if (file_ == nullptr) FailWrite(path_);
      // Numbers are ASCII: one character per byte.
      const size_t before = buffer_.size();
      if (const auto* integer = std::get_if<int16_t>(&item.value)) {
        AppendPrintInteger(buffer_, *integer);
      } else if (const auto* number = std::get_if<double>(&item.value)) {
        AppendPrintDouble(buffer_, *number);
      } else {
        buffer_ += PrintFixed(std::get<Fixed>(item.value));
      }
      column_ += static_cast<int64_t>(buffer_.size() - before);
      if (buffer_.size() >= kBufferSize) Flush();
    }
    switch (item.sep) {
      case Sep::kSemicolon:
        break;
      case Sep::kComma: {
        int64_t next_zone = (column_ / kZoneWidth + 1) * kZoneWidth;
        Append(std::string(static_cast<size_t>(next_zone - column_), ' '), next_zone - column_);
        break;
      }
      case Sep::kEndOfLine:
        EndLine();
        break;
    }
  }
}

void PrintWriter::PrintLine(std::initializer_list<int16_t> values) {
  if (file_ == nullptr) FailWrite(path_);
  // Put together here and appended in one piece (a long list in several): each append costs more
  // than writing a code does.
  char line[16 * kMaxCodeLength + 2];
  char* p = line;
  for (int16_t value : values) {
    if (p + kMaxCodeLength + 2 > line + sizeof line) {
      buffer_.append(line, static_cast<size_t>(p - line));
      p = line;
    }
    p = PutPrintInteger(p, value);
  }
  *p++ = '\r';
  *p++ = '\n';
  buffer_.append(line, static_cast<size_t>(p - line));
  column_ = 0;
  if (buffer_.size() >= kBufferSize) Flush();
}

void PrintWriter::PrintLine(std::initializer_list<double> values) {
  if (file_ == nullptr) FailWrite(path_);
  for (double value : values) AppendPrintDouble(buffer_, value);
  buffer_ += "\r\n";
  column_ = 0;
  if (buffer_.size() >= kBufferSize) Flush();
}

void PrintWriter::PrintText(SjisView text) {
  if (file_ == nullptr) FailWrite(path_);
  AppendEncoded(buffer_, text);
  column_ += static_cast<int64_t>(text.size());
  if (buffer_.size() >= kBufferSize) Flush();
}

void PrintWriter::PrintBytes(std::string_view bytes) {
  // Counted as decoded characters, so that a print zone after raw bytes still lands where it should.
  int64_t characters = 0;
  for (size_t i = 0; i < bytes.size(); ++i, ++characters) {
    if (IsLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size() &&
        IsTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
      ++i;
    }
  }
  Append(bytes, characters);
}

void PrintWriter::EndLine() {
  Append("\r\n", 0);
  column_ = 0;
}

void PrintWriter::Commit() {
  if (file_ == nullptr) FailWrite(path_);
  Flush();
  std::FILE* file = file_;
  file_ = nullptr;
  bool written = std::fflush(file) == 0;
  written = std::fclose(file) == 0 && written;
  if (!written) {
    if (mode_ == Mode::kReplacing) std::remove(temp_path_.c_str());
    FailWrite(path_);
  }
  if (mode_ == Mode::kReplacing && std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    std::remove(temp_path_.c_str());
    FailCreate(path_);
  }
}

void PrintWriter::Abandon() {
  if (file_ == nullptr) return;
  if (mode_ == Mode::kDirect) std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
  buffer_.clear();
  std::fclose(file_);
  file_ = nullptr;
  if (mode_ == Mode::kReplacing) std::remove(temp_path_.c_str());
}

void PrintWriter::Flush() {
  if (buffer_.empty()) return;
  size_t size = buffer_.size();
  size_t written = std::fwrite(buffer_.data(), 1, size, file_);
  buffer_.clear();
  if (written != size) FailWrite(path_);
}

void PrintWriter::Append(std::string_view bytes, int64_t characters) {
  if (file_ == nullptr) FailWrite(path_);
  buffer_.append(bytes);
  column_ += characters;
  if (buffer_.size() >= kBufferSize) Flush();
}

}  // namespace tavlo
