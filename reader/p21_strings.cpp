// Decoding Part 21 strings: doubled apostrophes, the \X2\ \X4\ \X\ \S\ \P?\ escapes, print controls
// and raw Shift-JIS bytes, into code page 932.
#include "reader/p21_strings.h"

#include <iconv.h>

#include <array>
#include <unordered_map>

#include "textio/sjis_text.h"

namespace tavlo {
namespace {

// The geta mark, which Japanese text sets for a character it cannot show.
constexpr std::string_view kGetaMark = "\x81\xAC";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `count` hex digits at `text[at]`, or -1.
int64_t Hex(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return -1;
  int64_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    int digit = HexValue(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool StartsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

}  // namespace

struct P21StringDecoder::Converters {
  iconv_t to_cp932 = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  // The ISO 8859 part that \S\ characters come from: 1 (\PA\) to 9 (\PI\).
  int part = 1;
  std::array<iconv_t, 10> from_part{};
  std::unordered_map<char32_t, std::string> cache;  // code point -> its bytes, empty when none

  Converters() { from_part.fill(reinterpret_cast<iconv_t>(-1)); }  // NOLINT(performance-no-int-to-ptr)
  ~Converters() {
    auto none = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    if (to_cp932 != none) iconv_close(to_cp932);
    for (iconv_t cd : from_part) {
      if (cd != none) iconv_close(cd);
    }
  }
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
};

P21StringDecoder::P21StringDecoder() : converters_(std::make_unique<Converters>()) {
  converters_->to_cp932 = iconv_open("CP932", "UTF-32LE");
}

P21StringDecoder::~P21StringDecoder() = default;

bool P21StringDecoder::AppendCodePoint(char32_t c, std::string& out) {
  // A CR would end the record's line; a line feed is an ordinary character of a line ended by CR LF.
  if (c == '\r') return true;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return true;
  }
  auto [it, fresh] = converters_->cache.try_emplace(c);
  if (fresh && !(c >= 0xD800 && c < 0xE000) && c <= 0x10FFFF) {
    auto none = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    if (converters_->to_cp932 != none) {
      std::array<char, 4> in_bytes = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                                      static_cast<char>((c >> 16) & 0xFF), static_cast<char>(c >> 24)};
      std::array<char, 8> out_bytes{};
      char* in = in_bytes.data();
      char* put = out_bytes.data();
      size_t in_left = in_bytes.size(), out_left = out_bytes.size();
      iconv(converters_->to_cp932, nullptr, nullptr, nullptr, nullptr);
      if (iconv(converters_->to_cp932, &in, &in_left, &put, &out_left) != static_cast<size_t>(-1)) {
        it->second.assign(out_bytes.data(), static_cast<size_t>(put - out_bytes.data()));
      }
    }
  }
  if (it->second.empty()) {
    out.append(kGetaMark);
    return false;
  }
  out.append(it->second);
  return true;
}

bool P21StringDecoder::Append(std::string_view text, std::string& out) {
  bool mapped = true;
  Converters& cv = *converters_;
  cv.part = 1;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\'') {
      out.push_back('\'');
      i += i + 1 < n && text[i + 1] == '\'' ? 2 : 1;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // Raw Shift-JIS, which some writers put into strings: a lead byte takes its trail byte with it
      // unread, so that a trail byte of 0x5C starts no escape.
      if (IsLeadByte(c) && i + 1 < n && IsTrailByte(static_cast<unsigned char>(text[i + 1]))) {
        out.append(text.substr(i, 2));
        i += 2;
      } else {
        out.push_back(static_cast<char>(c));
        ++i;
      }
      continue;
    }
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (StartsWith(text, i, "\\\\")) {
      out.push_back('\\');
      i += 2;
    } else if (StartsWith(text, i, "\\X2\\") || StartsWith(text, i, "\\X4\\")) {
      const size_t width = text[i + 2] == '2' ? 4 : 8;
      size_t j = i + 4;
      std::string decoded;
      bool decoded_all = true;
      bool well_formed = false;
      char32_t high = 0;  // a UTF-16 high surrogate waiting for its low half
      for (;;) {
        if (StartsWith(text, j, "\\X0\\")) {
          well_formed = true;
          j += 4;
          break;
        }
        int64_t unit = Hex(text, j, width);
        if (unit < 0) break;
        j += width;
        auto code = static_cast<char32_t>(unit);
        if (width == 4 && code >= 0xD800 && code < 0xDC00) {
          if (high != 0) decoded_all = AppendCodePoint(high, decoded) && decoded_all;
          high = code;
          continue;
        }
        if (width == 4 && code >= 0xDC00 && code < 0xE000 && high != 0) {
          code = 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00);
          high = 0;
        } else if (high != 0) {
          decoded_all = AppendCodePoint(high, decoded) && decoded_all;
          high = 0;
        }
        decoded_all = AppendCodePoint(code, decoded) && decoded_all;
      }
      if (high != 0) decoded_all = AppendCodePoint(high, decoded) && decoded_all;
      if (!well_formed) {
        // Not an escape after all: the backslash stands for itself.
        out.push_back('\\');
        ++i;
        continue;
      }
      out.append(decoded);
      mapped = mapped && decoded_all;
      i = j;
    } else if (StartsWith(text, i, "\\X\\") && Hex(text, i + 3, 2) >= 0) {
      mapped = AppendCodePoint(static_cast<char32_t>(Hex(text, i + 3, 2)), out) && mapped;
      i += 5;
    } else if (StartsWith(text, i, "\\S\\") && i + 3 < n) {
      const auto byte = static_cast<unsigned char>(static_cast<unsigned char>(text[i + 3]) + 0x80);
      char32_t code = byte;
      if (cv.part != 1) {
        // Another part of ISO 8859: its byte read through the system's table.
        auto none = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
        iconv_t& cd = cv.from_part[static_cast<size_t>(cv.part)];
        if (cd == none) cd = iconv_open("UTF-32LE", ("ISO-8859-" + std::to_string(cv.part)).c_str());
        code = 0;
        if (cd != none) {
          char in_byte = static_cast<char>(byte);
          std::array<char, 4> unit{};
          char* in = &in_byte;
          char* put = unit.data();
          size_t in_left = 1, out_left = unit.size();
          iconv(cd, nullptr, nullptr, nullptr, nullptr);
          if (iconv(cd, &in, &in_left, &put, &out_left) != static_cast<size_t>(-1)) {
            code = static_cast<char32_t>(static_cast<unsigned char>(unit[0])) |
                   static_cast<char32_t>(static_cast<unsigned char>(unit[1])) << 8 |
                   static_cast<char32_t>(static_cast<unsigned char>(unit[2])) << 16;
          }
        }
        if (code == 0) code = 0xFFFD;
      }
      mapped = AppendCodePoint(code, out) && mapped;
      i += 4;
    } else if (i + 3 < n && text[i + 1] == 'P' && text[i + 2] >= 'A' && text[i + 2] <= 'I' &&
               text[i + 3] == '\\') {
      cv.part = text[i + 2] - 'A' + 1;
      i += 4;
    } else if (StartsWith(text, i, "\\N\\") || StartsWith(text, i, "\\F\\")) {
      i += 3;
    } else {
      out.push_back('\\');
      ++i;
    }
  }
  return mapped;
}

}  // namespace tavlo
