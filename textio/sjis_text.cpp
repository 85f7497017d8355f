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
#include <initializer_list>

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

namespace {

// Whether code page 932 assigns the pair (lead, trail), as the system's converter has it: the rows it
// fills in part, and whole rows 40..7E, 80..FC otherwise.
bool AssignedPair(unsigned char lead, unsigned char trail) {
  struct Range {
    unsigned char first, last;
  };
  auto in = [trail](std::initializer_list<Range> ranges) {
    for (const Range& range : ranges) {
      if (trail >= range.first && trail <= range.last) return true;
    }
    return false;
  };
  if (!IsTrailByte(trail)) return false;
  switch (lead) {
    case 0x81:
      return in({{0x40, 0xAC}, {0xB8, 0xBF}, {0xC8, 0xCE}, {0xDA, 0xE8}, {0xF0, 0xF7}, {0xFC, 0xFC}});
    case 0x82:
      return in({{0x4F, 0x58}, {0x60, 0x79}, {0x81, 0x9A}, {0x9F, 0xF1}});
    case 0x83:
      return in({{0x40, 0x96}, {0x9F, 0xB6}, {0xBF, 0xD6}});
    case 0x84:
      return in({{0x40, 0x60}, {0x70, 0x91}, {0x9F, 0xBE}});
    case 0x87:
      return in({{0x40, 0x5D}, {0x5F, 0x75}, {0x7E, 0x9C}});
    case 0x88:
      return in({{0x9F, 0xFC}});
    case 0x98:
      return in({{0x40, 0x72}, {0x9F, 0xFC}});
    case 0xEA:
      return in({{0x40, 0xA4}});
    case 0xEE:
      return in({{0x40, 0xEC}, {0xEF, 0xFC}});
    case 0xFC:
      return in({{0x40, 0x4B}});
    case 0x85:
    case 0x86:
    case 0xEB:
    case 0xEC:
    case 0xEF:
      return false;
    default:
      return true;
  }
}

// The length of the UTF-8 sequence a lead byte announces; 0 for a byte that leads none.
size_t Utf8LeadLength(unsigned char lead) {
  return lead < 0x80                    ? 1
         : lead >= 0xC2 && lead <= 0xDF ? 2
         : lead >= 0xE0 && lead <= 0xEF ? 3
         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                        : 0;
}

}  // namespace

size_t FirstInvalidSjis(std::string_view bytes) {
  for (size_t i = AsciiPrefixLength(bytes); i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80 || (byte >= 0xA1 && byte <= 0xDF)) {
      ++i;
    } else if (IsLeadByte(byte) && i + 1 < bytes.size() &&
               AssignedPair(byte, static_cast<unsigned char>(bytes[i + 1]))) {
      i += 2;
    } else {
      return i;
    }
  }
  return std::string_view::npos;
}

bool IsUtf8(std::string_view bytes) {
  bool valid = true;
  return Utf8WholeSequences(bytes, valid) == bytes.size() && valid;
}

size_t Utf8WholeSequences(std::string_view bytes, bool& valid) {
  size_t i = AsciiPrefixLength(bytes);
  while (i < bytes.size()) {
    const size_t length = Utf8LeadLength(static_cast<unsigned char>(bytes[i]));
    if (length == 0) {
      valid = false;
      return bytes.size();
    }
    // A sequence the piece cuts off is looked at as far as it goes.
    for (size_t k = 1; k < length && i + k < bytes.size(); ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
        valid = false;
        return bytes.size();
      }
    }
    if (i + length > bytes.size()) break;
    i += length;
  }
  return i;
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
