// Shift-JIS characters in memory: decoding and encoding bytes, and the conversions to and from UTF-8
// at the edges of the program (literals, file names, what a person reads).
#include "textio/sjis_text.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavlo {

namespace {

// An iconv descriptor owned for one conversion call; the program keeps none open between calls.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // iconv_open reports failure as (iconv_t)-1.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)

  // Converts as much of [in, in + in_left) as it can into `out`; returns false with errno set when it
  // stopped at a sequence it cannot convert (EILSEQ) or that is cut off (EINVAL).
  bool Convert(const char*& in, size_t& in_left, std::string& out) {
    char buffer[1024];
    while (in_left > 0) {
      char* in_ptr = const_cast<char*>(in);
      char* out_ptr = buffer;
      size_t out_left = sizeof buffer;
      size_t result = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      int error = errno;
      in = in_ptr;
      out.append(buffer, static_cast<size_t>(out_ptr - buffer));
      if (result == static_cast<size_t>(-1) && error != E2BIG) {
        errno = error;
        return false;
      }
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// The length of the UTF-8 sequence that starts with `byte` (1 for a byte that starts none), so that a
// character code page 932 cannot hold is kept whole.
size_t Utf8SequenceLength(unsigned char byte) {
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  if (byte >= 0xE0) return byte <= 0xEF ? 3 : 1;
  if (byte >= 0xC2) return 2;
  return 1;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

SjisText DecodeSjis(std::string_view bytes) {
  SjisText text;
  AppendDecoded(text, bytes);
  return text;
}

void AppendDecoded(SjisText& text, std::string_view bytes) {
  const size_t start = text.size();
  const size_t size = bytes.size();
  text.resize(start + size);  // at most one character per byte
  SjisChar* out = text.data() + start;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (i < size) {
    // Runs of ASCII are widened sixteen bytes at a time: records are mostly ASCII.
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      if (_mm_movemask_epi8(chunk) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chunk, zero));
      out += 16;
      i += 16;
    }
#endif
    while (i < size && in[i] < 0x80) *out++ = in[i++];
    if (i == size) break;
    unsigned char byte = in[i];
    if (IsLeadByte(byte) && i + 1 < size && IsTrailByte(in[i + 1])) {
      *out++ = static_cast<SjisChar>(byte << 8 | in[i + 1]);
      i += 2;
    } else {
      *out++ = byte;
      ++i;
    }
  }
  text.resize(static_cast<size_t>(out - text.data()));
}

size_t AsciiPrefixLength(std::string_view bytes) {
  size_t i = 0;
  // Sixteen bytes at a time where the machine has it, as AppendDecoded widens them: every record's
  // line is measured.
#if defined(__SSE2__)
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    if (const int high = _mm_movemask_epi8(chunk); high != 0) {
      return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(high)));
    }
  }
#endif
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

std::string EncodeSjis(SjisView text) {
  std::string bytes;
  AppendEncoded(bytes, text);
  return bytes;
}

void AppendEncoded(std::string& bytes, SjisView text) {
  bytes.reserve(bytes.size() + text.size());
  for (SjisChar c : text) {
    if (c >= 0x100) bytes.push_back(static_cast<char>(c >> 8));
    bytes.push_back(static_cast<char>(c & 0xFF));
  }
}

SjisText Ascii(std::string_view ascii) {
  SjisText text;
  text.reserve(ascii.size());
  for (char c : ascii) text.push_back(static_cast<unsigned char>(c));
  return text;
}

SjisText FromUtf8(std::string_view utf8) {
  if (AsciiPrefixLength(utf8) == utf8.size()) return Ascii(utf8);
  Iconv cd("CP932", "UTF-8");
  if (!cd.ok()) return Ascii(utf8);  // no converter at all: the bytes themselves are still kept
  SjisText text;
  const char* in = utf8.data();
  size_t in_left = utf8.size();
  std::string converted;
  while (in_left > 0) {
    converted.clear();
    bool complete = cd.Convert(in, in_left, converted);
    AppendDecoded(text, converted);
    if (complete) break;
    // Kept as single-byte characters, so that nothing of the name or message is lost.
    size_t keep = std::min(Utf8SequenceLength(static_cast<unsigned char>(*in)), in_left);
    for (size_t i = 0; i < keep; ++i) text.push_back(static_cast<unsigned char>(in[i]));
    in += keep;
    in_left -= keep;
  }
  return text;
}

std::string ToUtf8(SjisView text) {
  std::string out;
  out.reserve(text.size() * 3 / 2);
  Iconv cd("UTF-8", "CP932");
  for (SjisChar c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // One character at a time: an invalid one then costs exactly one U+FFFD and never its neighbours.
    std::string bytes;
    AppendEncoded(bytes, SjisView(&c, 1));
    const char* in = bytes.data();
    size_t in_left = bytes.size();
    size_t before = out.size();
    if (!cd.ok() || !cd.Convert(in, in_left, out)) {
      out.resize(before);
      AppendUtf8(out, 0xFFFD);
    }
  }
  return out;
}

}  // namespace tavlo
