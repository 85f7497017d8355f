// Reading an ISO 10303-21 file: its header, the one pass over the data section that checks it
// lexically and indexes its instances, and the parser that reads an instance again from its bytes.
#include "reader/p21_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "platform/file_system.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

using Type = P21Value::Type;

constexpr size_t kBlockBytes = size_t{64} << 10;
constexpr size_t kBlockSlots = 64;  // 4 MB of the file at a time, in blocks that the readings reuse
constexpr size_t kScanBytes = size_t{1} << 20;
// A header longer than this is no drawing's.
constexpr size_t kMaxHeaderBytes = size_t{16} << 20;

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsKeywordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '!'; }
bool IsKeywordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void FailWith(std::string_view message, const std::string& detail) {
  FailWithPath(message, detail);
}

struct KindName {
  std::string_view name;
  P21Kind kind;
};

// Simple instances by entity name (sorted for the search).
constexpr KindName kSimpleKinds[] = {
    {"ANNOTATION_CURVE_OCCURRENCE", P21Kind::kCurveOccurrence},
    {"ANNOTATION_FILL_AREA_OCCURRENCE", P21Kind::kFillAreaOccurrence},
    {"ANNOTATION_SUBFIGURE_OCCURRENCE", P21Kind::kSubfigureOccurrence},
    {"ANNOTATION_SYMBOL_OCCURRENCE", P21Kind::kSymbolOccurrence},
    {"ANNOTATION_TEXT_OCCURRENCE", P21Kind::kTextOccurrence},
    {"APPROVAL_DATE_TIME", P21Kind::kApprovalDateTime},
    {"COLOUR_RGB", P21Kind::kColourRgb},
    {"COMPOSITE_CURVE", P21Kind::kCompositeCurve},
    {"CURVE_STYLE_FONT", P21Kind::kCurveStyleFont},
    {"DIMENSION_CURVE", P21Kind::kCurveOccurrence},
    {"DIMENSION_CURVE_TERMINATOR", P21Kind::kSymbolOccurrence},
    {"DRAUGHTING_APPROVAL_ASSIGNMENT", P21Kind::kApprovalAssignment},
    {"DRAUGHTING_CONTRACT_ASSIGNMENT", P21Kind::kContractAssignment},
    {"DRAUGHTING_ORGANIZATION_ASSIGNMENT", P21Kind::kOrganizationAssignment},
    {"DRAUGHTING_PRE_DEFINED_COLOUR", P21Kind::kPreDefinedColour},
    {"DRAUGHTING_PRE_DEFINED_CURVE_FONT", P21Kind::kPreDefinedCurveFont},
    {"DRAUGHTING_SUBFIGURE_REPRESENTATION", P21Kind::kSubfigureRepresentation},
    {"DRAUGHTING_TITLE", P21Kind::kTitle},
    {"DRAWING_SHEET_REVISION", P21Kind::kSheetRevision},
    {"DRAWING_SHEET_REVISION_USAGE", P21Kind::kSheetRevisionUsage},
    {"EXTERNALLY_DEFINED_TEXT_FONT", P21Kind::kTextFont},
    {"INVISIBILITY", P21Kind::kInvisibility},
    {"LEADER_CURVE", P21Kind::kCurveOccurrence},
    {"LEADER_TERMINATOR", P21Kind::kSymbolOccurrence},
    {"LENGTH_MEASURE_WITH_UNIT", P21Kind::kWidth},
    {"PRESENTATION_LAYER_ASSIGNMENT", P21Kind::kLayerAssignment},
    {"PRESENTATION_LAYER_USAGE", P21Kind::kLayerUsage},
    {"PRESENTATION_SIZE", P21Kind::kPresentationSize},
    {"PROJECTION_CURVE", P21Kind::kCurveOccurrence},
    {"STYLED_ITEM", P21Kind::kStyledItem},
    {"SYMBOL_REPRESENTATION_MAP", P21Kind::kSymbolRepresentationMap},
};

// Whether `name` (as written) is `upper` in upper case.
bool IsName(std::string_view name, std::string_view upper) { return SameName(name, upper); }

P21Kind SimpleKind(std::string_view name) {
  char upper[64];
  if (name.size() > sizeof(upper)) return P21Kind::kOther;
  for (size_t i = 0; i < name.size(); ++i) upper[i] = UpperAscii(name[i]);
  std::string_view key(upper, name.size());
  const KindName* end = std::end(kSimpleKinds);
  const KindName* found =
      std::lower_bound(std::begin(kSimpleKinds), end, key, [](const KindName& k, std::string_view v) { return k.name < v; });
  return found != end && found->name == key ? found->kind : P21Kind::kOther;
}

// A complex instance by the partial instances it is made of.
P21Kind ComplexKind(const std::vector<std::string_view>& names) {
  auto has = [&names](std::string_view upper) {
    return std::any_of(names.begin(), names.end(), [upper](std::string_view n) { return IsName(n, upper); });
  };
  if (has("STYLED_ITEM")) {
    if (has("ANNOTATION_SUBFIGURE_OCCURRENCE")) return P21Kind::kSubfigureOccurrence;
    if (has("ANNOTATION_CURVE_OCCURRENCE")) return P21Kind::kCurveOccurrence;
    if (has("ANNOTATION_TEXT_OCCURRENCE")) return P21Kind::kTextOccurrence;
    if (has("ANNOTATION_SYMBOL_OCCURRENCE")) return P21Kind::kSymbolOccurrence;
    if (has("ANNOTATION_FILL_AREA_OCCURRENCE")) return P21Kind::kFillAreaOccurrence;
    return P21Kind::kOther;
  }
  if (has("DRAUGHTING_CALLOUT")) {
    return has("STRUCTURED_DIMENSION_CALLOUT") ? P21Kind::kStructuredCallout : P21Kind::kCallout;
  }
  return P21Kind::kOther;
}

// The bytes the lexical scan stops at inside an instance: parentheses, apostrophes, the semicolon,
// the slash of a comment, and the number sign of a reference.
struct StopTable {
  std::array<uint8_t, 256> stops{};
  constexpr StopTable() {
    stops['('] = 1;
    stops[')'] = 1;
    stops['\''] = 1;
    stops[';'] = 1;
    stops['/'] = 1;
    stops['#'] = 1;
    stops['"'] = 1;
  }
};
constexpr StopTable kStops;

}  // namespace

const char* P21KindName(P21Kind kind) {
  switch (kind) {
    case P21Kind::kPreDefinedColour:
      return "DRAUGHTING_PRE_DEFINED_COLOUR";
    case P21Kind::kColourRgb:
      return "COLOUR_RGB";
    case P21Kind::kPreDefinedCurveFont:
      return "DRAUGHTING_PRE_DEFINED_CURVE_FONT";
    case P21Kind::kCurveStyleFont:
      return "CURVE_STYLE_FONT";
    case P21Kind::kWidth:
      return "LENGTH_MEASURE_WITH_UNIT";
    case P21Kind::kTextFont:
      return "EXTERNALLY_DEFINED_TEXT_FONT";
    case P21Kind::kCompositeCurve:
      return "COMPOSITE_CURVE";
    case P21Kind::kSubfigureRepresentation:
      return "DRAUGHTING_SUBFIGURE_REPRESENTATION";
    case P21Kind::kSymbolRepresentationMap:
      return "SYMBOL_REPRESENTATION_MAP";
    case P21Kind::kSheetRevision:
      return "DRAWING_SHEET_REVISION";
    case P21Kind::kSheetRevisionUsage:
      return "DRAWING_SHEET_REVISION_USAGE";
    case P21Kind::kTitle:
      return "DRAUGHTING_TITLE";
    case P21Kind::kContractAssignment:
      return "DRAUGHTING_CONTRACT_ASSIGNMENT";
    case P21Kind::kApprovalAssignment:
      return "DRAUGHTING_APPROVAL_ASSIGNMENT";
    case P21Kind::kApprovalDateTime:
      return "APPROVAL_DATE_TIME";
    case P21Kind::kOrganizationAssignment:
      return "DRAUGHTING_ORGANIZATION_ASSIGNMENT";
    case P21Kind::kPresentationSize:
      return "PRESENTATION_SIZE";
    case P21Kind::kLayerAssignment:
      return "PRESENTATION_LAYER_ASSIGNMENT";
    case P21Kind::kLayerUsage:
      return "PRESENTATION_LAYER_USAGE";
    case P21Kind::kInvisibility:
      return "INVISIBILITY";
    case P21Kind::kCurveOccurrence:
      return "ANNOTATION_CURVE_OCCURRENCE";
    case P21Kind::kTextOccurrence:
      return "ANNOTATION_TEXT_OCCURRENCE";
    case P21Kind::kSymbolOccurrence:
      return "ANNOTATION_SYMBOL_OCCURRENCE";
    case P21Kind::kFillAreaOccurrence:
      return "ANNOTATION_FILL_AREA_OCCURRENCE";
    case P21Kind::kSubfigureOccurrence:
      return "ANNOTATION_SUBFIGURE_OCCURRENCE";
    case P21Kind::kCallout:
      return "DRAUGHTING_CALLOUT";
    case P21Kind::kStructuredCallout:
      return "STRUCTURED_DIMENSION_CALLOUT";
    case P21Kind::kStyledItem:
      return "STYLED_ITEM";
    case P21Kind::kOther:
    case P21Kind::kCount:
      break;
  }
  return "";
}

// --- Parameters and instances ---

const P21Value& P21Node::value() const { return instance_->nodes_[index_]; }
P21Value::Type P21Node::type() const { return value().type; }

size_t P21Node::Count() const {
  if (!valid()) return 0;
  const P21Value& v = value();
  if (v.type != Type::kList && v.type != Type::kTyped) return 0;
  size_t count = 0;
  for (uint32_t i = index_ + 1; i < v.end; i = instance_->nodes_[i].end) ++count;
  return count;
}

P21Node P21Node::operator[](size_t k) const {
  if (!valid()) return {};
  const P21Value& v = value();
  if (v.type != Type::kList && v.type != Type::kTyped) return {};
  uint32_t i = index_ + 1;
  for (size_t n = 0; i < v.end; i = instance_->nodes_[i].end, ++n) {
    if (n == k) return {instance_, i};
  }
  return {};
}

uint64_t P21Node::Reference() const { return Is(Type::kReference) ? value().reference : 0; }

double P21Node::Number() const {
  if (!IsNumber()) return std::numeric_limits<double>::quiet_NaN();
  std::string_view text = value().text;
  const char* first = text.data();
  if (!text.empty() && text[0] == '+') ++first;
  double number = 0;
  auto [end, error] = std::from_chars(first, text.data() + text.size(), number);
  if (error == std::errc::result_out_of_range) {
    // Beyond a double: its infinity, or zero for what is too small to tell from it.
    bool negative = text[0] == '-';
    size_t e = text.find_first_of("Ee");
    bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (error != std::errc()) return std::numeric_limits<double>::quiet_NaN();
  return number;
}

std::string_view P21Node::Text() const { return valid() ? value().text : std::string_view(); }

bool P21Node::IsTyped(std::string_view keyword) const {
  return Is(Type::kTyped) && SameName(value().text, keyword);
}

P21Node P21Instance::Partial(std::string_view name) const {
  for (const PartialEntry& partial : partials_) {
    if (SameName(partial.name, name)) return {this, partial.list};
  }
  return {};
}

// The parser of one instance's bytes, or of the header's entities: Part 21 tokens straight into
// parameter nodes.
class P21Parser {
 public:
  explicit P21Parser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Spaces, line ends and comments.
  void SkipSpace() {
    for (;;) {
      while (p_ < end_ && IsSpace(*p_)) ++p_;
      if (end_ - p_ >= 2 && p_[0] == '/' && p_[1] == '*') {
        const char* close = Find("*/", p_ + 2);
        p_ = close == nullptr ? end_ : close + 2;
        continue;
      }
      return;
    }
  }
  bool Consume(char c) {
    SkipSpace();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    SkipSpace();
    return p_ >= end_;
  }
  std::string_view Keyword() {
    SkipSpace();
    const char* start = p_;
    if (p_ < end_ && IsKeywordStart(*p_)) {
      ++p_;
      while (p_ < end_ && IsKeywordChar(*p_)) ++p_;
    }
    return {start, static_cast<size_t>(p_ - start)};
  }
  // "#digits": the number, or 0 when there is none.
  uint64_t InstanceName() {
    SkipSpace();
    if (p_ >= end_ || *p_ != '#') return 0;
    ++p_;
    return Digits();
  }
  // The bytes up to `word` (letters only, case aside) and the word itself; false when it is not next.
  bool ConsumeWord(std::string_view word) {
    SkipSpace();
    if (static_cast<size_t>(end_ - p_) < word.size() || !SameName({p_, word.size()}, word)) return false;
    if (static_cast<size_t>(end_ - p_) > word.size() && IsKeywordChar(p_[word.size()])) return false;
    p_ += word.size();
    return true;
  }
  bool ConsumeText(std::string_view text) {
    SkipSpace();
    if (static_cast<size_t>(end_ - p_) < text.size() || std::string_view(p_, text.size()) != text) return false;
    p_ += text.size();
    return true;
  }

  // "( parameter, ... )" into `nodes`; false when it does not parse.
  bool List(std::vector<P21Value>& nodes) {
    if (!Consume('(')) return false;
    auto index = static_cast<uint32_t>(nodes.size());
    nodes.push_back({Type::kList, 0, 0, {}});
    if (!Consume(')')) {
      for (;;) {
        if (!Parameter(nodes)) return false;
        if (Consume(',')) continue;
        if (Consume(')')) break;
        return false;
      }
    }
    nodes[index].end = static_cast<uint32_t>(nodes.size());
    return true;
  }

  bool Parameter(std::vector<P21Value>& nodes) {
    SkipSpace();
    if (p_ >= end_) return false;
    const char c = *p_;
    auto index = static_cast<uint32_t>(nodes.size());
    P21Value value;
    if (c == '(') return List(nodes);
    if (c == '#') {
      ++p_;
      const char* start = p_;
      value.reference = Digits();
      if (p_ == start || value.reference == 0) return false;
      value.type = Type::kReference;
    } else if (c == '\'') {
      const char* start = ++p_;
      for (;;) {
        const void* quote = std::memchr(p_, '\'', static_cast<size_t>(end_ - p_));
        if (quote == nullptr) return false;
        p_ = static_cast<const char*>(quote) + 1;
        if (p_ < end_ && *p_ == '\'') {
          ++p_;
          continue;
        }
        break;
      }
      value.type = Type::kString;
      value.text = {start, static_cast<size_t>(p_ - 1 - start)};
    } else if (c == '"') {
      const char* start = ++p_;
      const void* quote = std::memchr(p_, '"', static_cast<size_t>(end_ - p_));
      if (quote == nullptr) return false;
      p_ = static_cast<const char*>(quote) + 1;
      value.type = Type::kBinary;
      value.text = {start, static_cast<size_t>(p_ - 1 - start)};
    } else if (c == '.') {
      const char* start = ++p_;
      while (p_ < end_ && IsKeywordChar(*p_)) ++p_;
      if (p_ >= end_ || *p_ != '.' || p_ == start) return false;
      value.type = Type::kEnumeration;
      value.text = {start, static_cast<size_t>(p_ - start)};
      ++p_;
    } else if (c == '$' || c == '*') {
      ++p_;
      value.type = c == '$' ? Type::kUnset : Type::kDerived;
    } else if (IsDigit(c) || c == '-' || c == '+' ) {
      const char* start = p_;
      if (c == '-' || c == '+') ++p_;
      const char* digits = p_;
      while (p_ < end_ && IsDigit(*p_)) ++p_;
      if (p_ == digits) return false;
      value.type = Type::kInteger;
      if (p_ < end_ && *p_ == '.') {
        value.type = Type::kReal;
        ++p_;
        while (p_ < end_ && IsDigit(*p_)) ++p_;
        if (p_ < end_ && (*p_ == 'E' || *p_ == 'e')) {
          ++p_;
          if (p_ < end_ && (*p_ == '-' || *p_ == '+')) ++p_;
          const char* exponent = p_;
          while (p_ < end_ && IsDigit(*p_)) ++p_;
          if (p_ == exponent) return false;
        }
      }
      value.text = {start, static_cast<size_t>(p_ - start)};
    } else if (IsKeywordStart(c)) {
      value.type = Type::kTyped;
      value.text = Keyword();
      nodes.push_back(value);
      if (!Consume('(')) return false;
      if (!Parameter(nodes)) return false;
      if (!Consume(')')) return false;
      nodes[index].end = static_cast<uint32_t>(nodes.size());
      return true;
    } else {
      return false;
    }
    value.end = index + 1;
    nodes.push_back(value);
    return true;
  }

  const char* position() const { return p_; }

 private:
  uint64_t Digits() {
    uint64_t number = 0;
    const char* start = p_;
    while (p_ < end_ && IsDigit(*p_)) {
      if (number > (std::numeric_limits<uint64_t>::max() - 9) / 10) return 0;
      number = number * 10 + static_cast<uint64_t>(*p_ - '0');
      ++p_;
    }
    return p_ == start ? 0 : number;
  }
  const char* Find(std::string_view what, const char* from) const {
    std::string_view rest(from, static_cast<size_t>(end_ - from));
    size_t at = rest.find(what);
    return at == std::string_view::npos ? nullptr : from + at;
  }

  const char* p_;
  const char* end_;
};

// --- The file ---

P21File::P21File(const std::string& path) : path_(path), listed_(static_cast<size_t>(kLastListedKind) + 1) {
  OpenedFile opened = OpenRegularForReading(path_, true);
  if (opened.fd < 0) FailWithPath(messages::kCannotReadFile, path_);
  fd_ = opened.fd;
  struct stat info {};
  if (fstat(fd_, &info) == 0) {
    size_ = static_cast<uint64_t>(info.st_size);
    modified_ns_ = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  }
  blocks_.resize(kBlockSlots);
  ReadHeader();
}

P21File::~P21File() {
  if (fd_ >= 0) close(fd_);
}

bool P21File::Unchanged() const {
  struct stat info {};
  if (fstat(fd_, &info) != 0) return false;
  int64_t modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return static_cast<uint64_t>(info.st_size) == size_ && modified == modified_ns_;
}

void P21File::ReadBytes(uint64_t offset, size_t length, std::string& into) {
  into.resize(length);
  if (length == 0) return;
  if (length > kBlockBytes) {
    size_t done = 0;
    while (done < length) {
      ssize_t n = pread(fd_, into.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) FailWithPath(messages::kCannotReadFile, path_);
      done += static_cast<size_t>(n);
    }
    return;
  }
  size_t done = 0;
  while (done < length) {
    uint64_t at = offset + done;
    uint64_t number = at / kBlockBytes;
    Block& block = blocks_[number % kBlockSlots];
    if (block.number != number) {
      if (!block.bytes) block.bytes = std::make_unique<char[]>(kBlockBytes);
      block.number = UINT64_MAX;
      size_t got = 0;
      uint64_t start = number * kBlockBytes;
      while (got < kBlockBytes) {
        ssize_t n = pread(fd_, block.bytes.get() + got, kBlockBytes - got, static_cast<off_t>(start + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailWithPath(messages::kCannotReadFile, path_);
        if (n == 0) break;
        got += static_cast<size_t>(n);
      }
      block.size = got;
      block.number = number;
    }
    size_t in_block = static_cast<size_t>(at - number * kBlockBytes);
    if (in_block >= block.size) FailWithPath(messages::kCannotReadFile, path_);
    size_t take = std::min(length - done, block.size - in_block);
    std::memcpy(into.data() + done, block.bytes.get() + in_block, take);
    done += take;
  }
}

int64_t P21File::LineAtOffset(uint64_t offset) const {
  int64_t line = 1;
  std::string buffer(kScanBytes, '\0');
  uint64_t at = 0;
  while (at < offset) {
    ssize_t n = pread(fd_, buffer.data(), static_cast<size_t>(std::min<uint64_t>(kScanBytes, offset - at)),
                      static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line += std::count(buffer.data(), buffer.data() + n, '\n');
    at += static_cast<uint64_t>(n);
  }
  return line;
}

int64_t P21File::LineOf(uint64_t id) const {
  size_t k = Find(id);
  return k == kNotFound ? 0 : LineAtOffset(offsets_[k]);
}

std::string P21File::Name(uint64_t id) const {
  std::string name = "#" + std::to_string(id);
  int64_t line = LineOf(id);
  if (line > 0) name += "（" + std::to_string(line) + "行目）";
  return name;
}

void P21File::ReadHeader() {
  std::string text;
  size_t want = kScanBytes;
  for (;;) {
    size_t length = static_cast<size_t>(std::min<uint64_t>(size_, want));
    ReadBytes(0, length, text);
    P21Parser parser(text);
    // The first token decides whether this is an exchange file at all.
    if (!parser.ConsumeText("ISO-10303-21") || !parser.Consume(';')) Fail(messages::kP21NotPart21);
    bool complete = false;
    bool well_formed = parser.ConsumeWord("HEADER") && parser.Consume(';');
    P21Header header;
    while (well_formed) {
      if (parser.ConsumeWord("ENDSEC")) {
        well_formed = parser.Consume(';') && parser.ConsumeWord("DATA");
        // DATA; or, in later editions, DATA(name, (schemas));
        if (well_formed && !parser.Consume(';')) {
          std::vector<P21Value> ignored;
          well_formed = parser.List(ignored) && parser.Consume(';');
        }
        complete = well_formed;
        break;
      }
      std::string_view name = parser.Keyword();
      P21Instance entity;
      std::vector<P21Value>& nodes = entity.nodes_;
      if (name.empty() || !parser.List(nodes) || !parser.Consume(';')) {
        well_formed = false;
        break;
      }
      P21Node params(&entity, 0);
      if (SameName(name, "FILE_DESCRIPTION")) {
        P21Node list = params[0];
        for (size_t k = 0; k < list.Count(); ++k) header.descriptions.emplace_back(list[k].Text());
        header.implementation_level = std::string(params[1].Text());
      } else if (SameName(name, "FILE_SCHEMA")) {
        P21Node list = params[0];
        for (size_t k = 0; k < list.Count(); ++k) header.schemas.emplace_back(list[k].Text());
      } else if (SameName(name, "FILE_NAME")) {
        // Written again on one line, line ends inside strings dropped.
        const char* open = text.data() + (name.data() - text.data()) + name.size();
        std::string_view raw(open, static_cast<size_t>(parser.position() - open));
        size_t first = raw.find('('), last = raw.rfind(')');
        // Outside strings, spaces, line ends and comments go; inside them, line ends.
        std::string written;
        std::string_view params = raw.substr(first + 1, last - first - 1);
        bool in_string = false;
        for (size_t i = 0; i < params.size(); ++i) {
          char c = params[i];
          if (c == '\r' || c == '\n') continue;
          if (!in_string && IsSpace(c)) continue;
          if (!in_string && c == '/' && i + 1 < params.size() && params[i + 1] == '*') {
            size_t close = params.find("*/", i + 2);
            i = close == std::string_view::npos ? params.size() : close + 1;
            continue;
          }
          if (c == '\'') in_string = !in_string;
          written.push_back(c);
        }
        header.file_name_parameters = written;
      }
    }
    if (complete) {
      header_ = std::move(header);
      data_start_ = static_cast<uint64_t>(parser.position() - text.data());
      return;
    }
    // The header may go on beyond what was read.
    if (length < size_ && want < kMaxHeaderBytes) {
      want *= 4;
      continue;
    }
    Fail(messages::kP21BadHeader);
  }
}

size_t P21File::Find(uint64_t id) const {
  const size_t n = ids_.size();
  if (n == 0) return kNotFound;
  // Readings go mostly forward through nearby numbers: look around the last one found first.
  size_t h = std::min(hint_, n - 1);
  size_t low = 0, high = n;
  if (ids_[h] == id) return h;
  if (ids_[h] < id) {
    size_t step = 1;
    low = h + 1;
    while (low + step <= n && ids_[low + step - 1] < id) {
      low += step;
      step *= 2;
    }
    high = std::min(n, low + step);
  } else {
    size_t step = 1;
    high = h;
    while (high >= step && ids_[high - step] > id) {
      high -= step;
      step *= 2;
    }
    low = high >= step ? high - step : 0;
  }
  auto it = std::lower_bound(ids_.begin() + static_cast<std::ptrdiff_t>(low),
                             ids_.begin() + static_cast<std::ptrdiff_t>(high), id);
  if (it == ids_.end() || *it != id) return kNotFound;
  hint_ = static_cast<size_t>(it - ids_.begin());
  return hint_;
}

P21Kind P21File::KindOf(uint64_t id) const {
  size_t k = Find(id);
  return k == kNotFound ? P21Kind::kCount : kinds_[k];
}

void P21File::Read(uint64_t id, P21Instance& into, uint64_t referrer) {
  size_t k = Find(id);
  if (k == kNotFound) {
    std::string detail = referrer != 0 ? Name(referrer) + " → #" + std::to_string(id) : "#" + std::to_string(id);
    FailWith(messages::kP21MissingInstance, detail);
  }
  ReadBytes(offsets_[k], lengths_[k], into.bytes_);
  into.id_ = id;
  into.nodes_.clear();
  into.partials_.clear();
  P21Parser parser(into.bytes_);
  bool parsed = parser.InstanceName() == id && parser.Consume('=');
  if (parsed && parser.Consume('(')) {
    into.complex_ = true;
    while (parsed && !parser.Consume(')')) {
      std::string_view name = parser.Keyword();
      auto list = static_cast<uint32_t>(into.nodes_.size());
      parsed = !name.empty() && parser.List(into.nodes_);
      into.partials_.push_back({name, list});
      parsed = parsed && !parser.AtEnd();
    }
  } else if (parsed) {
    into.complex_ = false;
    std::string_view name = parser.Keyword();
    parsed = !name.empty() && parser.List(into.nodes_);
    into.partials_.push_back({name, 0});
  }
  if (!parsed || !parser.Consume(';') || !parser.AtEnd()) FailWith(messages::kP21Syntax, Name(id));
}

namespace {

// The data section as the scan reads it: a window of the file, addressed by file offsets, that grows
// for an instance longer than it and drops what lies before the instance being read.
class ScanWindow {
 public:
  ScanWindow(int fd, uint64_t start, const std::string& path) : fd_(fd), base_(start), read_to_(start), path_(path) {}

  // Makes the byte at `at` readable, dropping what lies before `keep`; false when the file ends first.
  bool Ensure(uint64_t at, uint64_t keep) {
    while (at >= end()) {
      if (at_end_) return false;
      if (keep > base_) {
        data_.erase(0, static_cast<size_t>(keep - base_));
        base_ = keep;
      }
      size_t old = data_.size();
      size_t want = std::max(kScanBytes, old);
      data_.resize(old + want);
      size_t got = 0;
      while (got < want) {
        ssize_t n = pread(fd_, data_.data() + old + got, want - got, static_cast<off_t>(read_to_ + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailWithPath(messages::kCannotReadFile, path_);
        if (n == 0) break;
        got += static_cast<size_t>(n);
      }
      data_.resize(old + got);
      read_to_ += got;
      if (got == 0) at_end_ = true;
    }
    return true;
  }
  char At(uint64_t at) const { return data_[static_cast<size_t>(at - base_)]; }
  uint64_t end() const { return base_ + data_.size(); }
  const char* Pointer(uint64_t at) const { return data_.data() + (at - base_); }
  std::string_view View(uint64_t from, uint64_t to) const {
    return std::string_view(data_).substr(static_cast<size_t>(from - base_), static_cast<size_t>(to - from));
  }
  // Where `c` next stands from `from` among the bytes held; end() when it does not.
  uint64_t FindHeld(char c, uint64_t from) const {
    size_t i = data_.find(c, static_cast<size_t>(from - base_));
    return i == std::string::npos ? end() : base_ + i;
  }
  uint64_t FindHeld(std::string_view text, uint64_t from) const {
    size_t i = data_.find(text, static_cast<size_t>(from - base_));
    return i == std::string::npos ? end() : base_ + i;
  }

 private:
  int fd_;
  uint64_t base_;
  uint64_t read_to_;
  bool at_end_ = false;
  const std::string& path_;
  std::string data_;
};

}  // namespace

// The data section read once. Between instances it reads "#n =" and the entity name (or the names of
// a complex instance's partial instances); inside an instance it passes over everything but
// parentheses, strings, comments, references and the closing semicolon.
void P21File::Scan(const CommentHandler* comments, bool indexing) {
  ScanWindow window(fd_, data_start_, path_);
  uint64_t pos = data_start_;
  uint64_t keep = data_start_;  // what the window must hold from: the instance being read
  uint64_t current = 0;         // the instance being read, for messages
  uint64_t current_offset = 0;
  auto where = [&](uint64_t offset) {
    std::string name = current != 0 ? "#" + std::to_string(current) : std::string();
    return name + "（" + std::to_string(LineAtOffset(offset)) + "行目）";
  };
  auto fail_here = [&](std::string_view message) { FailWith(message, where(current != 0 ? current_offset : pos)); };
  auto has = [&](uint64_t at) { return window.Ensure(at, keep); };

  // A comment starting at pos ("/*"): handed over and passed.
  auto comment = [&]() {
    uint64_t from = pos + 2;
    for (;;) {
      uint64_t close = window.FindHeld("*/", from);
      if (close + 1 < window.end()) {
        if (comments != nullptr) (*comments)({pos, window.View(pos, close + 2)});
        pos = close + 2;
        return;
      }
      // Looked at again from the last byte held, which may be the "*" of the end.
      from = window.end() > from ? window.end() - 1 : from;
      if (!has(window.end())) fail_here(messages::kP21UnterminatedComment);
    }
  };
  // Spaces and comments; false when the file ends first.
  auto space = [&]() -> bool {
    for (;;) {
      if (!has(pos)) return false;
      char c = window.At(pos);
      if (IsSpace(c)) {
        ++pos;
        continue;
      }
      if (c == '/' && has(pos + 1) && window.At(pos + 1) == '*') {
        comment();
        continue;
      }
      return true;
    }
  };
  auto keyword = [&]() -> std::string_view {
    uint64_t begin = pos;
    while (has(pos) && IsKeywordChar(window.At(pos))) ++pos;
    return window.View(begin, pos);
  };

  // From just after an opening parenthesis up to the one that closes it; `last_reference` is the
  // last reference met at its own level.
  uint64_t last_reference = 0;
  auto parameters = [&]() {
    int depth = 1;
    last_reference = 0;
    for (;;) {
      if (!has(pos)) fail_here(messages::kP21UnterminatedInstance);
      {
        const char* data = window.Pointer(pos);
        const char* held_end = window.Pointer(window.end());
        const char* p = data;
        while (p < held_end && kStops.stops[static_cast<unsigned char>(*p)] == 0) ++p;
        pos += static_cast<uint64_t>(p - data);
        if (p == held_end) continue;
      }
      const char c = window.At(pos);
      if (c == '(') {
        ++depth;
        ++pos;
      } else if (c == ')') {
        ++pos;
        if (--depth == 0) return;
      } else if (c == '\'') {
        // Up to the apostrophe that is not doubled.
        uint64_t from = pos + 1;
        for (;;) {
          uint64_t quote = window.FindHeld('\'', from);
          if (quote == window.end()) {
            from = quote;
            if (!has(quote)) fail_here(messages::kP21UnterminatedString);
            continue;
          }
          if (has(quote + 1) && window.At(quote + 1) == '\'') {
            from = quote + 2;
            continue;
          }
          pos = quote + 1;
          break;
        }
      } else if (c == '"') {
        uint64_t from = pos + 1;
        for (;;) {
          uint64_t quote = window.FindHeld('"', from);
          if (quote < window.end()) {
            pos = quote + 1;
            break;
          }
          from = quote;
          if (!has(quote)) fail_here(messages::kP21UnterminatedString);
        }
      } else if (c == ';') {
        fail_here(messages::kP21UnterminatedInstance);
      } else if (c == '#') {
        ++pos;
        uint64_t number = 0;
        while (has(pos) && IsDigit(window.At(pos))) {
          number = number * 10 + static_cast<uint64_t>(window.At(pos) - '0');
          ++pos;
        }
        if (depth == 1) last_reference = number;
      } else if (has(pos + 1) && window.At(pos + 1) == '*') {  // '/'
        comment();
      } else {
        ++pos;
      }
    }
  };

  std::vector<std::pair<uint64_t, uint64_t>> styled_items;  // (item, curve occurrence)
  std::vector<std::pair<uint64_t, uint64_t>> name_spans;
  std::vector<std::string_view> names;
  for (;;) {
    current = 0;
    keep = pos;
    if (!space()) fail_here(messages::kP21NoEndOfData);
    keep = pos;
    if (window.At(pos) != '#') {
      // ENDSEC; then another DATA section or the end of the file.
      if (!SameName(keyword(), "ENDSEC") || !space() || window.At(pos) != ';') fail_here(messages::kP21Syntax);
      ++pos;
      if (!space()) fail_here(messages::kP21NoEndOfData);
      keep = pos;
      if (has(pos + 11) && window.View(pos, pos + 12) == "END-ISO-1030") break;
      if (!SameName(keyword(), "DATA") || !space()) fail_here(messages::kP21Syntax);
      if (window.At(pos) == '(') {
        ++pos;
        parameters();
        if (!space()) fail_here(messages::kP21NoEndOfData);
      }
      if (window.At(pos) != ';') fail_here(messages::kP21Syntax);
      ++pos;
      continue;
    }
    current_offset = pos;
    ++pos;
    uint64_t id = 0;
    uint64_t digits = pos;
    while (has(pos) && IsDigit(window.At(pos)) && pos - digits < 19) {
      id = id * 10 + static_cast<uint64_t>(window.At(pos) - '0');
      ++pos;
    }
    if (pos == digits || id == 0) fail_here(messages::kP21Syntax);
    current = id;
    if (!space()) fail_here(messages::kP21UnterminatedInstance);
    if (window.At(pos) != '=') fail_here(messages::kP21Syntax);
    ++pos;
    if (!space()) fail_here(messages::kP21UnterminatedInstance);
    P21Kind kind = P21Kind::kOther;
    uint64_t styled = 0;
    if (window.At(pos) == '(') {
      ++pos;
      name_spans.clear();
      for (;;) {
        if (!space()) fail_here(messages::kP21UnterminatedInstance);
        if (window.At(pos) == ')') {
          ++pos;
          break;
        }
        if (!IsKeywordStart(window.At(pos))) fail_here(messages::kP21Syntax);
        uint64_t name_at = pos;
        bool is_styled_item = SameName(keyword(), "STYLED_ITEM");
        name_spans.emplace_back(name_at, pos);
        if (!space()) fail_here(messages::kP21UnterminatedInstance);
        if (window.At(pos) != '(') fail_here(messages::kP21Syntax);
        ++pos;
        parameters();
        if (is_styled_item) styled = last_reference;
      }
      names.clear();
      for (auto [from, to] : name_spans) names.push_back(window.View(from, to));
      kind = ComplexKind(names);
    } else {
      if (!IsKeywordStart(window.At(pos))) fail_here(messages::kP21Syntax);
      uint64_t name_at = pos;
      keyword();
      uint64_t name_end = pos;
      if (!space()) fail_here(messages::kP21UnterminatedInstance);
      if (window.At(pos) != '(') fail_here(messages::kP21Syntax);
      kind = SimpleKind(window.View(name_at, name_end));
      ++pos;
      parameters();
      styled = last_reference;
    }
    if (!space() || window.At(pos) != ';') fail_here(messages::kP21UnterminatedInstance);
    ++pos;
    if (!indexing) continue;
    uint64_t length = pos - current_offset;
    if (length > std::numeric_limits<uint32_t>::max()) fail_here(messages::kP21InstanceTooLarge);
    ids_.push_back(id);
    offsets_.push_back(current_offset);
    lengths_.push_back(static_cast<uint32_t>(length));
    kinds_.push_back(kind);
    if (kind <= kLastListedKind && kind != P21Kind::kOther) listed_[static_cast<size_t>(kind)].push_back(id);
    if (kind == P21Kind::kCurveOccurrence && styled != 0) styled_items.emplace_back(styled, id);
  }
  if (!indexing) return;

  // By number. Writers put most instances in the order of their numbers, so the sort usually finds
  // nothing to do.
  if (!std::is_sorted(ids_.begin(), ids_.end())) {
    std::vector<uint32_t> order(ids_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return ids_[a] < ids_[b]; });
    auto permute = [&order](auto& values) {
      std::remove_reference_t<decltype(values)> sorted;
      sorted.reserve(values.size());
      for (uint32_t k : order) sorted.push_back(values[k]);
      values.swap(sorted);
    };
    permute(ids_);
    permute(offsets_);
    permute(lengths_);
    permute(kinds_);
  }
  for (size_t k = 1; k < ids_.size(); ++k) {
    if (ids_[k] == ids_[k - 1]) {
      int64_t first = LineAtOffset(std::min(offsets_[k], offsets_[k - 1]));
      int64_t second = LineAtOffset(std::max(offsets_[k], offsets_[k - 1]));
      FailWith(messages::kP21DuplicateInstance, "#" + std::to_string(ids_[k]) + "（" + std::to_string(first) +
                                                    "行目、" + std::to_string(second) + "行目）");
    }
  }
  for (auto [item, occurrence] : styled_items) {
    if (KindOf(item) == P21Kind::kCompositeCurve) composite_curve_occurrences_.emplace_back(item, occurrence);
  }
  std::stable_sort(composite_curve_occurrences_.begin(), composite_curve_occurrences_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

void P21File::Index() { Scan(nullptr, true); }

}  // namespace tavlo
