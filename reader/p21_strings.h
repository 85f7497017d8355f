// Part 21 strings as the SFC form holds them: escapes decoded to Unicode and encoded to Shift-JIS
// (code page 932), raw Shift-JIS bytes kept as they stand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavlo {

class P21StringDecoder {
 public:
  P21StringDecoder();
  ~P21StringDecoder();
  P21StringDecoder(const P21StringDecoder&) = delete;
  P21StringDecoder& operator=(const P21StringDecoder&) = delete;

  // Appends the Shift-JIS bytes of a string's text as the file writes it (between the apostrophes).
  // Line ends of the file are dropped, and so is an escaped CR: an SFC record is one line. A character that
  // code page 932 has no code for becomes "〓"; false when the string held one.
  bool Append(std::string_view written, std::string& out);
  std::string Decode(std::string_view written) {
    std::string out;
    Append(written, out);
    return out;
  }

 private:
  struct Converters;
  bool AppendCodePoint(char32_t c, std::string& out);
  std::unique_ptr<Converters> converters_;
};

}  // namespace tavlo
