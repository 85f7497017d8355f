// DXF group pairs as DXF files lay them out (the code right-aligned in three columns, then the value;
// numbers with the digits Print gives them, texts as they stand, lines ending in CR LF), and the work
// files that hold the sections of a DXF file while it is written.
#pragma once

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "textio/byte_budget.h"
#include "textio/numbers.h"
#include "textio/print_writer.h"
#include "textio/sjis_text.h"

namespace tavlo::dxf {

// A group code line followed by its value line, appended to `out`.
void Int(std::string& out, int code, int64_t value);
void Real(std::string& out, int code, double value);
// A 2D point: its X under `code` and its Y under code + 10.
void Point(std::string& out, int code, double x, double y);
void Text(std::string& out, int code, SjisView text);
// A value that is ASCII, or Shift-JIS bytes already encoded.
void Bytes(std::string& out, int code, std::string_view bytes);
// A handle, written as DXF writes handles: upper-case hexadecimal digits.
void Handle(std::string& out, int code, uint64_t handle);
// One pair laid out, for pairs written many times over.
std::string Pair(int code, std::string_view value);
std::string Pair(int code, int64_t value);

class WorkFile;

// How the pairs are laid out, inline: every coordinate of the drawing goes through them.
namespace layout {

inline char* End(char* p) {
  p[0] = '\r';
  p[1] = '\n';
  return p + 2;
}

inline constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// Every number below 1000 as three digits.
struct DigitTriples {
  char digits[3000];
  constexpr DigitTriples() : digits() {
    for (size_t n = 0; n < 1000; ++n) {
      digits[3 * n] = static_cast<char>('0' + n / 100);
      digits[3 * n + 1] = static_cast<char>('0' + n / 10 % 10);
      digits[3 * n + 2] = static_cast<char>('0' + n % 10);
    }
  }
};
inline constexpr DigitTriples kDigitTriples;

// A whole number below 1000 from the table, any other with to_chars.
inline char* Whole(char* p, uint64_t n) {
  if (n >= 1000) return std::to_chars(p, p + 20, n).ptr;
  const int skip = n < 10 ? 2 : (n < 100 ? 1 : 0);
  std::memcpy(p, kDigitTriples.digits + 3 * n + skip, 3);
  return p + 3 - skip;
}

// The group code right-aligned in three columns, and its line end.
inline char* Code(char* p, int code) {
  if (code >= 0 && code < 100) {
    p[0] = ' ';
    if (code < 10) {
      p[1] = ' ';
      p[2] = static_cast<char>('0' + code);
    } else {
      std::memcpy(p + 1, kDigitPairs + 2 * static_cast<size_t>(code), 2);
    }
    return End(p + 3);
  }
  return End(std::to_chars(p, p + 12, code).ptr);
}

char* GeneralNumber(char* p, double value);

// The number as Print renders it, without the sign position's blank and the blank after it. A
// double that is the nearest one to a decimal of at most six places and fifteen digits, as the
// coordinates of drawings are, has those digits as its 15-digit rounding too: they are found with a
// multiplication and a check. Any other double goes the general way.
inline char* Number(char* p, double value) {
  if (value == 0) {
    *p = '0';
    return p + 1;
  }
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-4 && magnitude < 1e9)) return GeneralNumber(p, value);
  // The check turns away a rounding that came out one unit off, and every double of more places.
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): a unit off is turned away by the check below.
  const auto units = static_cast<uint64_t>(magnitude * 1e6 + 0.5);
  if (static_cast<double>(units) / 1e6 != magnitude) return GeneralNumber(p, value);
  if (value < 0) *p++ = '-';
  const uint64_t whole = units / 1000000;
  p = Whole(p, whole);
  const auto fraction = static_cast<uint32_t>(units - whole * 1000000);
  if (fraction != 0) {
    // Six places, three at a time, then the zeros at the end dropped.
    *p = '.';
    std::memcpy(p + 1, kDigitTriples.digits + 3 * size_t{fraction / 1000}, 3);
    std::memcpy(p + 4, kDigitTriples.digits + 3 * size_t{fraction % 1000}, 3);
    p += 7;
    while (p[-1] == '0') --p;
  }
  return p;
}

inline char* Hex(char* p, uint64_t handle) {
  int digits = 1;
  while (digits < 16 && (handle >> (4 * digits)) != 0) ++digits;
  for (int i = digits - 1; i >= 0; --i, handle >>= 4) p[i] = "0123456789ABCDEF"[handle & 15];
  return p + digits;
}

}  // namespace layout

// Pairs put together in a buffer of their own and appended to `out` in one piece, so that the pairs of
// an entity cost one append rather than one each. With `file`, a long run of pairs lets its buffer
// write out as it goes. What they hold reaches `out` only through Flush(), which the writer calls where
// its pairs are complete: a write that fails is reported there, never from the destructor, which
// drops what a failure on the way left unflushed.
class Pairs {
 public:
  explicit Pairs(std::string& out, WorkFile* file = nullptr) : out_(out), file_(file) {}
  ~Pairs() { assert(p_ == buffer_ || std::uncaught_exceptions() > 0); }
  Pairs(const Pairs&) = delete;
  Pairs& operator=(const Pairs&) = delete;

  void Int(int code, int64_t value) {
    Room();
    p_ = layout::End(std::to_chars(layout::Code(p_, code), p_ + kRoom, value).ptr);
  }
  void Real(int code, double value) {
    Room();
    Check(value);
    p_ = layout::End(layout::Number(layout::Code(p_, code), value));
  }
  // A 2D point: its X under `code` and its Y under code + 10.
  void Point(int code, double x, double y) {
    Room();
    Check(x);
    Check(y);
    p_ = layout::End(layout::Number(layout::Code(p_, code), x));
    p_ = layout::End(layout::Number(layout::Code(p_, code + 10), y));
  }
  void Handle(int code, uint64_t handle) {
    Room();
    p_ = layout::End(layout::Hex(layout::Code(p_, code), handle));
  }
  void Bytes(int code, std::string_view bytes);
  // A string value, made one line that fits (see dxf_strings.h).
  void Text(int code, SjisView text);
  // Lines laid out when the program is built, such as a subclass marker's pair, and the value line of
  // a handle after them.
  template <size_t N>
  void Fixed(const char (&lines)[N]) {
    static_assert(N - 1 <= kRoom);
    Room();
    std::memcpy(p_, lines, N - 1);
    p_ += N - 1;
  }
  void HandleValue(uint64_t handle) {
    Room();
    p_ = layout::End(layout::Hex(p_, handle));
  }
  // Pairs laid out already (by Pair above), as they are.
  void Lines(std::string_view lines);
  void Flush();

  // Whether a number written does not read back as a finite double (it is written all the same: the
  // writer of an entity takes such an entity back), and whether a string value had to be cut.
  bool unreadable() const { return unreadable_; }
  bool cut() const { return cut_; }

 private:
  static constexpr size_t kRoom = 200;                // the most one pair of numbers takes
  static constexpr size_t kPiece = size_t{64} << 10;  // of a long value, appended at once
  void Room() {
    if (p_ + kRoom > buffer_ + sizeof buffer_) Flush();
  }
  void Check(double value) {
    if (!ReadsBackFinite(value)) unreadable_ = true;
  }
  bool unreadable_ = false;
  bool cut_ = false;
  std::string& out_;
  WorkFile* file_;
  char buffer_[4096];
  char* p_ = buffer_;
};

// One section of a DXF file, or a store of the writer's own, kept in a work file: appended to through
// a large buffer, cut back to an earlier size, read back and copied into the finished file.
class WorkFile {
 public:
  // Creates the file empty (an existing one is replaced).
  // Every byte that goes to the file is spent from `budget`, the conversion's work-file ceiling.
  WorkFile(std::string path, ByteBudget& budget);
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // What is appended goes here; Settle() then writes the buffer out once it is large.
  std::string& out() { return buffer_; }
  void Settle() {
    if (buffer_.size() >= kFlushSize) Flush();
  }
  uint64_t size() const { return flushed_ + buffer_.size(); }
  // Forgets everything after the first `size` bytes.
  void CutBack(uint64_t size);
  // `length` bytes from `offset`, in place of what `into` held.
  void ReadAt(uint64_t offset, size_t length, std::string& into);
  // Bytes [from, to) appended to the finished file.
  void CopyTo(PrintWriter& out, uint64_t from, uint64_t to);
  // Closes and deletes the file, for a DXF given up: its bytes no longer take room on the disk.
  void Remove();

 private:
  static constexpr size_t kFlushSize = size_t{1} << 20;
  void Flush();

  std::string path_;
  int fd_ = -1;
  std::string buffer_;
  uint64_t flushed_ = 0;
  ByteBudget& budget_;
};

}  // namespace tavlo::dxf
