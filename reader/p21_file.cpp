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
#include <optional>

#include "platform/file_system.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

using Type = P21Value::Type;

// The unit of the block cache in ReadBytes. A reading longer than one block goes past the cache
// straight to the file, so a very long instance does not push out blocks that nearby short
// instances still use.
constexpr size_t kBlockBytes = size_t{64} << 10;
constexpr size_t kBlockSlots = 64;  // 4 MB of the file at a time, in blocks that the readings reuse
// Serves as the first amount ReadHeader tries, as the buffer LineAtOffset counts lines in, and,
// four times over, as the starting size of the scan's window.
constexpr size_t kScanBytes = size_t{1} << 20;
// A header longer than this is no drawing's.
constexpr size_t kMaxHeaderBytes = size_t{16} << 20;

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares names with ASCII case aside. Exact equality is tried first, so the letter-by-letter
// comparison runs only for names of equal length that differ somewhere.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  return std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
// An exclamation mark, which opens a user-defined keyword in Part 21, is taken only as the first
// character; IsKeywordChar does not accept it further on.
bool IsKeywordStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '!';
}
bool IsKeywordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void FailWith(std::string_view message, const std::string& detail) {
  FailWithPath(message, detail);
}

// The partial instances a complex instance's kind is told by.
enum class Marker : uint8_t {
  // Also carried by known names that say nothing about a complex instance. They set bit 0 of the
  // mask in ComplexKind, which no test there asks for.
  kNone,
  kStyledItem,
  kSubfigureOccurrence,
  kCurveOccurrence,
  kTextOccurrence,
  kSymbolOccurrence,
  kFillAreaOccurrence,
  kCallout,
  kStructuredCallout,
};

struct KnownName {
  std::string_view name;
  P21Kind simple;  // the kind of a simple instance of this entity
  Marker marker;   // what it says as a partial instance of a complex one
};

// A name absent from this table gets P21Kind::kOther as a simple instance and no marker as a
// partial one. The two columns are independent: DIMENSION_CURVE alone is a curve occurrence, but
// inside a complex instance it counts for nothing, and ANNOTATION_CURVE_OCCURRENCE has to stand
// beside it. DRAUGHTING_CALLOUT is the reverse, telling a kind only in a complex instance.
constexpr KnownName kKnownNames[] = {
    {"ANNOTATION_CURVE_OCCURRENCE", P21Kind::kCurveOccurrence, Marker::kCurveOccurrence},
    {"ANNOTATION_FILL_AREA_OCCURRENCE", P21Kind::kFillAreaOccurrence, Marker::kFillAreaOccurrence},
    {"ANNOTATION_SUBFIGURE_OCCURRENCE", P21Kind::kSubfigureOccurrence, Marker::kSubfigureOccurrence},
    {"ANNOTATION_SYMBOL_OCCURRENCE", P21Kind::kSymbolOccurrence, Marker::kSymbolOccurrence},
    {"ANNOTATION_TEXT_OCCURRENCE", P21Kind::kTextOccurrence, Marker::kTextOccurrence},
    {"APPROVAL_DATE_TIME", P21Kind::kApprovalDateTime, Marker::kNone},
    {"COLOUR_RGB", P21Kind::kColourRgb, Marker::kNone},
    {"COMPOSITE_CURVE", P21Kind::kCompositeCurve, Marker::kNone},
    {"CURVE_STYLE_FONT", P21Kind::kCurveStyleFont, Marker::kNone},
    {"DIMENSION_CURVE", P21Kind::kCurveOccurrence, Marker::kNone},
    {"DIMENSION_CURVE_TERMINATOR", P21Kind::kSymbolOccurrence, Marker::kNone},
    {"DRAUGHTING_APPROVAL_ASSIGNMENT", P21Kind::kApprovalAssignment, Marker::kNone},
    {"DRAUGHTING_CALLOUT", P21Kind::kOther, Marker::kCallout},
    {"DRAUGHTING_CONTRACT_ASSIGNMENT", P21Kind::kContractAssignment, Marker::kNone},
    {"DRAUGHTING_ORGANIZATION_ASSIGNMENT", P21Kind::kOrganizationAssignment, Marker::kNone},
    {"DRAUGHTING_PRE_DEFINED_COLOUR", P21Kind::kPreDefinedColour, Marker::kNone},
    {"DRAUGHTING_PRE_DEFINED_CURVE_FONT", P21Kind::kPreDefinedCurveFont, Marker::kNone},
    {"DRAUGHTING_SUBFIGURE_REPRESENTATION", P21Kind::kSubfigureRepresentation, Marker::kNone},
    {"DRAUGHTING_TITLE", P21Kind::kTitle, Marker::kNone},
    {"DRAWING_SHEET_REVISION", P21Kind::kSheetRevision, Marker::kNone},
    {"DRAWING_SHEET_REVISION_USAGE", P21Kind::kSheetRevisionUsage, Marker::kNone},
    {"EXTERNALLY_DEFINED_TEXT_FONT", P21Kind::kTextFont, Marker::kNone},
    {"INVISIBILITY", P21Kind::kInvisibility, Marker::kNone},
    {"LEADER_CURVE", P21Kind::kCurveOccurrence, Marker::kNone},
    {"LEADER_TERMINATOR", P21Kind::kSymbolOccurrence, Marker::kNone},
    {"LENGTH_MEASURE_WITH_UNIT", P21Kind::kWidth, Marker::kNone},
    {"PRESENTATION_LAYER_ASSIGNMENT", P21Kind::kLayerAssignment, Marker::kNone},
    {"PRESENTATION_LAYER_USAGE", P21Kind::kLayerUsage, Marker::kNone},
    {"PRESENTATION_SIZE", P21Kind::kPresentationSize, Marker::kNone},
    {"PROJECTION_CURVE", P21Kind::kCurveOccurrence, Marker::kNone},
    {"STRUCTURED_DIMENSION_CALLOUT", P21Kind::kOther, Marker::kStructuredCallout},
    {"STYLED_ITEM", P21Kind::kStyledItem, Marker::kStyledItem},
    {"SYMBOL_REPRESENTATION_MAP", P21Kind::kSymbolRepresentationMap, Marker::kNone},
};

// The known names by a hash of their letters, the case aside: every instance's name is looked up once,
// so the hash looks at the name's length and its first and last eight bytes only.
class NameTable {
 public:
  // Open addressing with linear probing: a name whose slot is taken goes to the next free one,
  // wrapping from 255 to 0. The names must stay fewer than the 256 slots, because both this loop
  // and Find end only at an empty slot.
  NameTable() {
    for (const KnownName& known : kKnownNames) {
      size_t slot = Hash(known.name) & kMask;
      while (slots_[slot] != nullptr) slot = (slot + 1) & kMask;
      slots_[slot] = &known;
    }
  }
  // Follows the same probe sequence as the constructor. An empty slot proves the name absent,
  // since its insertion would have stopped there. Colliding hashes do no harm because SameName
  // decides.
  const KnownName* Find(std::string_view name) const {
    for (size_t slot = Hash(name) & kMask;; slot = (slot + 1) & kMask) {
      const KnownName* known = slots_[slot];
      if (known == nullptr) return nullptr;
      if (SameName(known->name, name)) return known;
    }
  }

 private:
  static constexpr size_t kMask = 255;
  // Loads at most eight bytes and leaves the rest of the word zero, so a shorter name is never
  // read past its end.
  static uint64_t Eight(const char* p, size_t n) {
    uint64_t word = 0;
    std::memcpy(&word, p, std::min<size_t>(n, 8));
    // Clearing bit 5 of every byte makes a lower-case letter its capital (and leaves "_" as it is).
    return word & 0xDFDFDFDFDFDFDFDFull;
  }
  // For names longer than eight bytes the two loads may overlap: INVISIBILITY gives "INVISIBI" and
  // "SIBILITY". Names that agree in length and at both ends but differ in the middle share a hash
  // and are told apart by SameName in Find.
  static uint64_t Hash(std::string_view name) {
    const size_t n = name.size();
    uint64_t h = Eight(name.data(), n) * 0x9E3779B97F4A7C15ull;
    if (n > 8) h ^= Eight(name.data() + n - 8, 8) * 0xC2B2AE3D27D4EB4Full;
    h ^= n * 0x165667B19E3779F9ull;
    return h ^ (h >> 29) ^ (h >> 47);
  }
  std::array<const KnownName*, kMask + 1> slots_{};
};

// Built on the first call and kept for the life of the program. It stores pointers into
// kKnownNames, which is static as well.
const NameTable& KnownNames() {
  static const NameTable table;
  return table;
}

P21Kind SimpleKind(std::string_view name) {
  const KnownName* known = KnownNames().Find(name);
  return known != nullptr ? known->simple : P21Kind::kOther;
}

// A complex instance by the partial instances it is made of.
P21Kind ComplexKind(const std::vector<std::string_view>& names) {
  // One bit per marker found, so the order and repetition of the partial instances do not matter.
  // STYLED_ITEM (1) with ANNOTATION_CURVE_OCCURRENCE (3) gives 2 + 8 = 10, and names outside the
  // table add nothing.
  uint32_t markers = 0;
  for (std::string_view name : names) {
    const KnownName* known = KnownNames().Find(name);
    if (known != nullptr) markers |= 1u << static_cast<unsigned>(known->marker);
  }
  auto has = [markers](Marker marker) { return (markers & (1u << static_cast<unsigned>(marker))) != 0; };
  // An occurrence counts only together with STYLED_ITEM. If several occurrence markers are
  // present, the first in this list wins, so a subfigure occurrence goes before a curve
  // occurrence.
  if (has(Marker::kStyledItem)) {
    for (Marker marker : {Marker::kSubfigureOccurrence, Marker::kCurveOccurrence, Marker::kTextOccurrence,
                          Marker::kSymbolOccurrence, Marker::kFillAreaOccurrence}) {
      if (!has(marker)) continue;
      switch (marker) {
        case Marker::kSubfigureOccurrence:
          return P21Kind::kSubfigureOccurrence;
        case Marker::kCurveOccurrence:
          return P21Kind::kCurveOccurrence;
        case Marker::kTextOccurrence:
          return P21Kind::kTextOccurrence;
        case Marker::kSymbolOccurrence:
          return P21Kind::kSymbolOccurrence;
        default:
          return P21Kind::kFillAreaOccurrence;
      }
    }
    // A styled item without any of the five occurrences ends here, even if it also carries a
    // callout marker; the callout test below is for instances without STYLED_ITEM.
    return P21Kind::kOther;
  }
  if (has(Marker::kCallout))
    return has(Marker::kStructuredCallout) ? P21Kind::kStructuredCallout : P21Kind::kCallout;
  return P21Kind::kOther;
}

// The bytes the lexical scan stops at inside an instance: parentheses, apostrophes, the semicolon and
// the slash of a comment, and where references are looked at, their number sign.
struct StopTable {
  std::array<uint8_t, 256> stops{};
  constexpr explicit StopTable(bool references) {
    stops['('] = 1;
    stops[')'] = 1;
    stops['\''] = 1;
    stops[';'] = 1;
    stops['/'] = 1;
    // A double quote opens a binary value, whose content has to be skipped as a whole just like a
    // string's.
    stops['"'] = 1;
    if (references) stops['#'] = 1;
  }
};
constexpr StopTable kStops(false);
constexpr StopTable kStopsAtReferences(true);

}  // namespace

// --- Parameters and instances ---

const P21Value& P21Node::value() const { return instance_->nodes_[index_]; }
// Reads the node without checking it, so the node must be valid; Count and operator[] test valid()
// before they look at the value.
P21Value::Type P21Node::type() const { return value().type; }

size_t P21Node::Count() const {
  if (!valid()) return 0;
  const P21Value& v = value();
  return v.type == Type::kList || v.type == Type::kTyped ? v.count : 0;
}

// Children follow their parent in one flat array, and each node's end is the index just after its
// whole subtree, so a nested list is stepped over in one move. For (1,(2,3),4) the nodes are 0
// outer, 1 "1", 2 inner, 3 "2", 4 "3", 5 "4"; asking for k = 2 goes 1, 2, 5. A wrong type or an
// index out of range gives an empty node, so lookups can be chained.
P21Node P21Node::operator[](size_t k) const {
  if (!valid()) return {};
  const P21Value& v = value();
  if ((v.type != Type::kList && v.type != Type::kTyped) || k >= v.count) return {};
  P21Instance::Cursor& cursor = instance_->cursor_;
  uint32_t i = index_ + 1;
  size_t n = 0;
  // The instance remembers the last child found, for one list at a time. Going forward through a
  // list therefore continues from there instead of starting over for each k; an earlier k, or
  // another list in between, starts again from the first child.
  if (cursor.list == index_ && cursor.k <= k) {
    i = cursor.node;
    n = cursor.k;
  }
  for (; i < v.end; i = instance_->nodes_[i].end, ++n) {
    if (n == k) {
      cursor = {index_, k, i};
      return {instance_, i};
    }
  }
  return {};
}

// Zero means "not a reference" without ambiguity, because the parser rejects a reference whose
// number is 0.
uint64_t P21Node::Reference() const { return Is(Type::kReference) ? value().reference : 0; }

double P21Node::Number() const {
  if (!IsNumber()) return std::numeric_limits<double>::quiet_NaN();
  std::string_view text = value().text;
  const char* first = text.data();
  // std::from_chars does not accept a leading plus sign, which Part 21 numbers may have.
  if (!text.empty() && text[0] == '+') ++first;
  double number = 0;
  auto [end, error] = std::from_chars(first, text.data() + text.size(), number);
  // from_chars reports overflow and underflow with the same error and leaves the number untouched,
  // so the exponent's sign tells them apart: "1.E-400" becomes 0 and "-1.E400" becomes minus
  // infinity.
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

// Finds the parameter list of the first partial instance with this name, case aside. A simple
// instance has a single entry, its own name, so the same call works for both sorts; an unknown
// name gives an empty node.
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
  // Keeps pointers only. The texts put into the nodes point into these same bytes, so the bytes
  // must outlive both the parser and the nodes.
  explicit P21Parser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Spaces, line ends and comments.
  void SkipSpace() {
    // Shortcut for the usual case, in which the next byte already starts a token: anything above a
    // space is no blank, and only a slash can open a comment.
    if (p_<end_&& static_cast<unsigned char>(*p_)> ' ' && *p_ != '/') return;
    SkipSpaceAndComments();
  }
  void SkipSpaceAndComments() {
    for (;;) {
      while (p_ < end_ && IsSpace(*p_)) ++p_;
      if (end_ - p_ >= 2 && p_[0] == '/' && p_[1] == '*') {
        const char* close = Find("*/", p_ + 2);
        // A comment that is not closed takes everything up to the end, so the next token is
        // missing and the caller's parse fails there.
        p_ = close == nullptr ? end_ : close + 2;
        continue;
      }
      return;
    }
  }
  // Blanks and comments stay skipped even when the character is not the one wanted. No token is
  // lost, so callers can try one character after another, as List does with the comma and the
  // closing parenthesis.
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
    // The word must end here: "DATA" is not taken from the front of "DATABASE".
    if (static_cast<size_t>(end_ - p_) > word.size() && IsKeywordChar(p_[word.size()])) return false;
    p_ += word.size();
    return true;
  }
  // Unlike ConsumeWord, this compares case exactly and does not look at what follows the text.
  bool ConsumeText(std::string_view text) {
    SkipSpace();
    if (static_cast<size_t>(end_ - p_) < text.size() || std::string_view(p_, text.size()) != text)
      return false;
    p_ += text.size();
    return true;
  }

  // "( parameter, ... )" into `nodes`; false when it does not parse.
  bool List(std::vector<P21Value>& nodes) {
    if (!Consume('(')) return false;
    // The list's node is written before its parameters and completed after them. It is found again
    // by index, because growing the vector may move the nodes and would leave a reference
    // dangling. "(1,#5)" gives node 0 with end 3 and count 2.
    auto index = static_cast<uint32_t>(nodes.size());
    nodes.push_back({Type::kList, 0, 0, 0, {}});
    uint32_t count = 0;
    if (!Consume(')')) {
      for (;;) {
        if (!Parameter(nodes)) return false;
        ++count;
        // After a comma another parameter must come, so "(1,)" fails when Parameter meets the
        // closing parenthesis; only "()" gives an empty list.
        if (Consume(',')) continue;
        if (Consume(')')) break;
        return false;
      }
    }
    nodes[index].end = static_cast<uint32_t>(nodes.size());
    nodes[index].count = count;
    return true;
  }

  // Reads one value by its first character and appends it, with anything nested directly after it.
  // After a false result the vector may hold half-finished nodes, so the caller has to give up the
  // whole instance or entity.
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
      // Digits returns 0 for a number that is 0, missing or too large, and none of these can name
      // an instance.
      if (p_ == start || value.reference == 0) return false;
      value.type = Type::kReference;
    } else if (c == '\'') {
      const char* start = ++p_;
      for (;;) {
        const void* quote = std::memchr(p_, '\'', static_cast<size_t>(end_ - p_));
        if (quote == nullptr) return false;
        p_ = static_cast<const char*>(quote) + 1;
        // Two apostrophes in a row stand for one inside the string, so the search goes on after
        // them. The text is kept raw, with the pair and any escape sequences as they stand in the
        // file: 'it''s' gives it''s.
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
    } else if (IsDigit(c) || c == '-' || c == '+') {
      const char* start = p_;
      if (c == '-' || c == '+') ++p_;
      const char* digits = p_;
      while (p_ < end_ && IsDigit(*p_)) ++p_;
      // Digits are required before the decimal point, so ".5" is no number, and an exponent is
      // read only after a point. "1E5" is thus read as the integer 1, and the E left over makes
      // the enclosing list fail.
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
      // A typed parameter such as LENGTH_MEASURE(2.) becomes two nodes, the keyword with count 1
      // and its value right after it, so element 0 of the typed node is the value. Exactly one
      // value must stand in the parentheses.
      value.type = Type::kTyped;
      value.count = 1;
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
    // A value without children ends at the next index, which is what lets operator[] step from one
    // sibling to the next in the same way as over a list.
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
      // Checked before each further digit so that number * 10 + 9 still fits in 64 bits. A number
      // that would not fit gives 0, which callers treat the same as no number at all.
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
    // Size and modification time as they were on opening, for Unchanged to compare with once the
    // reading is over.
    modified_ns_ = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  }
  blocks_.resize(kBlockSlots);
  ReadHeader();
}

P21File::~P21File() {
  if (fd_ >= 0) close(fd_);
}

// Instances are read again later by the offsets of the scan, so a file written to in between could
// give mixed content; MapP21 asks this before it finishes the records. The question goes to the
// open descriptor, so another file put in place under the same path is not noticed, and the
// readings too stay with the file opened.
bool P21File::Unchanged() const {
  struct stat info {};
  if (fstat(fd_, &info) != 0) return false;
  int64_t modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return static_cast<uint64_t>(info.st_size) == size_ && modified == modified_ns_;
}

// Fills the string with exactly the bytes asked for or fails the conversion; a range that runs
// past the end of the file is a failure, not a short result.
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
    // Each block has one possible slot, its number modulo 64. Offset 70000 lies in block 1, 4464
    // bytes in; block 65 would take that same slot and replace it.
    Block& block = blocks_[number % kBlockSlots];
    if (block.number != number) {
      if (!block.bytes) block.bytes = std::make_unique<char[]>(kBlockBytes);
      // The slot is marked as holding no block before it is overwritten. If the read then fails,
      // it cannot pass for the block it held before.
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
    // A range may cross into the next block: 1000 bytes from offset 65000 take 536 from block 0,
    // then 464 from block 1 on the next turn of the loop.
    size_t take = std::min(length - done, block.size - in_block);
    std::memcpy(into.data() + done, block.bytes.get() + in_block, take);
    done += take;
  }
}

// Counts the line feeds before the offset, reading the file from its start each time. That cost is
// acceptable for naming a place in a message, not for every instance. A failed read ends the count
// early instead of raising a failure of its own.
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

// The line is found through the index, so an instance that is not indexed, for example one only
// referred to, is named by its number alone.
std::string P21File::Name(uint64_t id) const {
  std::string name = "#" + std::to_string(id);
  int64_t line = LineOf(id);
  if (line > 0) name += "（" + std::to_string(line) + "行目）";
  return name;
}

// Three outcomes: text that does not begin as an exchange file fails the conversion, a header that
// is malformed or cut off gives nothing, and a complete one is returned. The callers rely on the
// second to try again with more bytes. The data start is counted from the beginning of the text,
// so it is a file offset only when the text begins where the file does.
std::optional<P21Header> ParseP21Header(std::string_view text, uint64_t* data_start) {
  P21Parser parser(text);
  // The first token decides whether this is an exchange file at all.
  if (!parser.ConsumeText("ISO-10303-21") || !parser.Consume(';')) Fail(messages::kP21NotPart21);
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
      if (!well_formed) return std::nullopt;
      if (data_start != nullptr) *data_start = static_cast<uint64_t>(parser.position() - text.data());
      return header;
    }
    std::string_view name = parser.Keyword();
    P21Instance entity;
    std::vector<P21Value>& nodes = entity.nodes_;
    if (name.empty() || !parser.List(nodes) || !parser.Consume(';')) return std::nullopt;
    // Node 0 is the entity's whole parameter list. Missing or differently typed parameters turn
    // into empty nodes with no text and no children, so the lines below need no checks of their
    // own.
    P21Node params(&entity, 0);
    if (SameName(name, "FILE_DESCRIPTION")) {
      P21Node list = params[0];
      for (size_t k = 0; k < list.Count(); ++k) header.descriptions.emplace_back(list[k].Text());
      header.implementation_level = std::string(params[1].Text());
    } else if (SameName(name, "FILE_SCHEMA")) {
      P21Node list = params[0];
      for (size_t k = 0; k < list.Count(); ++k) header.schemas.emplace_back(list[k].Text());
    } else if (SameName(name, "FILE_NAME")) {
      // Written again on one line: outside strings, spaces, line ends and comments go; inside them,
      // line ends.
      const char* open = name.data() + name.size();
      std::string_view raw(open, static_cast<size_t>(parser.position() - open));
      size_t first = raw.find('('), last = raw.rfind(')');
      std::string written;
      std::string_view inside = raw.substr(first + 1, last - first - 1);
      bool in_string = false;
      for (size_t i = 0; i < inside.size(); ++i) {
        char c = inside[i];
        if (c == '\r' || c == '\n') continue;
        if (!in_string && IsSpace(c)) continue;
        if (!in_string && c == '/' && i + 1 < inside.size() && inside[i + 1] == '*') {
          size_t close = inside.find("*/", i + 2);
          // Set to the comment's last character, since the loop's own increment then moves past
          // it.
          i = close == std::string_view::npos ? inside.size() : close + 1;
          continue;
        }
        // A doubled apostrophe flips this twice and so leaves the state inside the string as it
        // was.
        if (c == '\'') in_string = !in_string;
        written.push_back(c);
      }
      header.file_name_parameters = written;
    }
  }
  return std::nullopt;
}

void P21File::ReadHeader() {
  std::string text;
  size_t want = kScanBytes;
  for (;;) {
    size_t length = static_cast<size_t>(std::min<uint64_t>(size_, want));
    ReadBytes(0, length, text);
    if (std::optional<P21Header> header = ParseP21Header(text, &data_start_)) {
      header_ = std::move(*header);
      return;
    }
    // The header may go on beyond what was read.
    if (length < size_ && want < kMaxHeaderBytes) {
      // Tries 1 MB, then 4, then 16, parsing from the start of the file each time. A header that
      // still does not parse at 16 MB, or with the whole file read, is reported as unreadable.
      want *= 4;
      continue;
    }
    Fail(messages::kP21BadHeader);
  }
}

// Needs ids_ sorted, as Scan leaves it. From the last hit the step doubles until the number is
// enclosed, then a binary search finishes. From index 10 to a target at 16 it probes 11, 13 and
// 17, then searches 14 to 17, so near neighbours cost a few comparisons however large the file is.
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
  // The search may stop at the next larger number, or at the end, when the id does not exist, so
  // the value found is compared too.
  if (it == ids_.end() || *it != id) return kNotFound;
  // Written although the method is const, so two threads must not look up instances in the same
  // P21File at once.
  hint_ = static_cast<size_t>(it - ids_.begin());
  return hint_;
}

// P21Kind::kCount stands for "no such instance", distinct from kOther, which an existing instance
// of an unlisted entity has.
P21Kind P21File::KindOf(uint64_t id) const {
  size_t k = Find(id);
  return k == kNotFound ? P21Kind::kCount : kinds_[k];
}

void P21File::StopIfRequested() const {
  if (stop_ != nullptr && stop_->Requested()) [[unlikely]]
    Fail(messages::kConversionStopped);
}

// The common entry of Bytes and Read, which makes each instance read a point where a stop request
// is noticed. A referrer of 0 means that none is known, and the message then names only the
// missing number.
size_t P21File::FindOrFail(uint64_t id, uint64_t referrer) const {
  StopIfRequested();
  size_t k = Find(id);
  if (k == kNotFound) {
    std::string detail =
        referrer != 0 ? Name(referrer) + " → #" + std::to_string(id) : "#" + std::to_string(id);
    FailWith(messages::kP21MissingInstance, detail);
  }
  return k;
}

std::string_view P21File::Bytes(uint64_t id, uint64_t referrer) {
  size_t k = FindOrFail(id, referrer);
  ReadBytes(offsets_[k], lengths_[k], bytes_);
  // The view is into a buffer of the file object that the next call of Bytes overwrites; use or
  // copy it before then.
  return bytes_;
}

// Reuses the instance's buffers for the new content. Its nodes' texts point into its own bytes_,
// so everything taken from the earlier content becomes invalid with this call.
void P21File::Read(uint64_t id, P21Instance& into, uint64_t referrer) {
  size_t k = FindOrFail(id, referrer);
  ReadBytes(offsets_[k], lengths_[k], into.bytes_);
  into.id_ = id;
  into.cursor_ = {};
  into.nodes_.clear();
  into.partials_.clear();
  P21Parser parser(into.bytes_);
  // The number in the bytes must match the one asked for, which also catches an offset that no
  // longer fits the file.
  bool parsed = parser.InstanceName() == id && parser.Consume('=');
  if (parsed && parser.Consume('(')) {
    into.complex_ = true;
    while (parsed && !parser.Consume(')')) {
      std::string_view name = parser.Keyword();
      // Each partial instance's list starts where the nodes stand now. In "#10=(A(1)B(2));" the
      // list of A is node 0 and that of B is node 2, all in one array.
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

// The data section as the scan reads it: a window of the file that holds at least the instance being
// read, read on in large pieces; an instance longer than the window makes it grow.
class ScanWindow {
 public:
  ScanWindow(int fd, uint64_t start, const std::string& path)
      : fd_(fd),
        base_(start),
        read_to_(start),
        path_(path),
        capacity_(kScanBytes * 4),
        bytes_(std::make_unique<char[]>(capacity_)) {}

  // Reads on, keeping the bytes from file offset `keep`; false when the file has nothing more.
  bool More(uint64_t keep) {
    // Moves the kept bytes to the front and may replace the buffer, so pointers into the window do
    // not survive the call, while file offsets do. `keep` must lie within the bytes held.
    if (at_end_) return false;
    size_t kept = static_cast<size_t>(base_ + size_ - keep);
    std::memmove(bytes_.get(), bytes_.get() + (keep - base_), kept);
    base_ = keep;
    size_ = kept;
    // The buffer doubles only when the kept bytes already fill it, that is, when one instance is
    // as long as the window; otherwise dropping the bytes before `keep` has made room.
    if (size_ == capacity_) {
      capacity_ *= 2;
      auto grown = std::make_unique<char[]>(capacity_);
      std::memcpy(grown.get(), bytes_.get(), size_);
      bytes_ = std::move(grown);
    }
    size_t before = size_;
    while (size_ < capacity_) {
      ssize_t n = pread(fd_, bytes_.get() + size_, capacity_ - size_, static_cast<off_t>(read_to_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailWithPath(messages::kCannotReadFile, path_);
      if (n == 0) {
        at_end_ = true;
        break;
      }
      size_ += static_cast<size_t>(n);
      read_to_ += static_cast<uint64_t>(n);
    }
    return size_ > before;
  }
  const char* begin() const { return bytes_.get(); }
  const char* end() const { return bytes_.get() + size_; }
  uint64_t base() const { return base_; }
  uint64_t OffsetOf(const char* p) const { return base_ + static_cast<uint64_t>(p - bytes_.get()); }
  const char* At(uint64_t offset) const { return bytes_.get() + (offset - base_); }

 private:
  int fd_;
  uint64_t base_;
  uint64_t read_to_;
  bool at_end_ = false;
  const std::string& path_;
  // Declared before bytes_, because members are initialised in order of declaration and the
  // allocation of bytes_ uses this value.
  size_t capacity_;
  size_t size_ = 0;
  std::unique_ptr<char[]> bytes_;
};

// The first three unfinished states are not faults yet: the scan reads more and starts the
// instance again. Only when the file has no more bytes does the state choose the message.
enum class ScanStatus {
  kDone,
  kNeedMore,     // the bytes held end inside the instance
  kInString,     // ... inside a string
  kInComment,    // ... inside a comment
  kNotInstance,  // no "#" where an instance would start: the end of the section, or a fault
  kUnclosed,     // a ";" inside the instance's parentheses, or something else where its ";" goes
  kSyntax,
};

// One instance as the scan found it, its texts pointing into the window.
struct ScannedInstance {
  uint64_t id = 0;
  P21Kind kind = P21Kind::kOther;
  uint64_t styled = 0;  // the last reference of STYLED_ITEM's own parameters (or a simple instance's)
  const char* start = nullptr;
  const char* end = nullptr;
  const char* fault = nullptr;  // where a fault was found
  std::vector<std::pair<const char*, const char*>> comments;
  std::vector<std::string_view> names;
};

// Spaces and comments from p; false when the bytes held end first (`in_comment` tells whether inside
// a comment).
inline bool SkipBlank(const char*& p, const char* end, ScannedInstance& out, bool& in_comment) {
  for (;;) {
    while (p < end && static_cast<unsigned char>(*p) <= ' ' && IsSpace(*p)) ++p;
    if (p >= end) return false;
    if (*p != '/') return true;
    // A slash as the last byte held may be the first half of a comment's opening, so this asks for
    // more bytes instead of deciding.
    if (p + 1 >= end) return false;
    if (p[1] != '*') return true;
    std::string_view rest(p + 2, static_cast<size_t>(end - p - 2));
    size_t close = rest.find("*/");
    if (close == std::string_view::npos) {
      in_comment = true;
      return false;
    }
    // Recorded again on every attempt at an instance, which is why Scan clears the list before
    // each one and hands the comments on only after an attempt that did not run out of bytes.
    out.comments.emplace_back(p, p + 2 + close + 2);
    p += 2 + close + 2;
  }
}

// From just after an opening parenthesis to just after the one that closes it; with `references`, the
// last reference of its own level in `last_reference`.
inline ScanStatus SkipParameters(const char*& p, const char* end, ScannedInstance& out, bool references,
                                 uint64_t& last_reference) {
  int depth = 1;
  last_reference = 0;
  const std::array<uint8_t, 256>& stops = references ? kStopsAtReferences.stops : kStops.stops;
  for (;;) {
    while (p < end && stops[static_cast<unsigned char>(*p)] == 0) ++p;
    if (p >= end) return ScanStatus::kNeedMore;
    switch (*p) {
      case '(':
        ++depth;
        ++p;
        break;
      case ')':
        ++p;
        if (--depth == 0) return ScanStatus::kDone;
        break;
      case '\'':
        // Most strings are a name of one blank: "' '".
        if (end - p >= 4 && p[1] == ' ' && p[2] == '\'' && p[3] != '\'') {
          p += 3;
          break;
        }
        for (++p;;) {
          const void* quote = std::memchr(p, '\'', static_cast<size_t>(end - p));
          if (quote == nullptr) return ScanStatus::kInString;
          p = static_cast<const char*>(quote) + 1;
          if (p >= end) return ScanStatus::kInString;  // a doubled apostrophe may follow
          if (*p != '\'') break;
          ++p;
        }
        break;
      case '"': {
        const void* quote = std::memchr(p + 1, '"', static_cast<size_t>(end - p - 1));
        if (quote == nullptr) return ScanStatus::kInString;
        p = static_cast<const char*>(quote) + 1;
        break;
      }
      // Strings, binaries and comments are skipped whole, so a semicolon met here stands inside
      // the parentheses itself, and the instance was never closed.
      case ';':
        out.fault = p;
        return ScanStatus::kUnclosed;
      case '#': {
        ++p;
        uint64_t number = 0;
        while (p < end && IsDigit(*p)) number = number * 10 + static_cast<uint64_t>(*p++ - '0');
        if (p >= end) return ScanStatus::kNeedMore;
        // Only the outermost level counts, and later references replace earlier ones: ('',(#5),#9)
        // gives 9, not 5. Number signs in strings are never seen here.
        if (depth == 1) last_reference = number;
        break;
      }
      default: {  // '/'
        if (p + 1 >= end) return ScanStatus::kNeedMore;
        // A slash that opens no comment is passed over by this scan; the full parser refuses it if
        // the instance is read later.
        if (p[1] != '*') {
          ++p;
          break;
        }
        bool in_comment = false;
        if (!SkipBlank(p, end, out, in_comment))
          return in_comment ? ScanStatus::kInComment : ScanStatus::kNeedMore;
        break;
      }
    }
  }
}

inline std::string_view Name(const char*& p, const char* end) {
  const char* start = p;
  while (p < end && IsKeywordChar(*p)) ++p;
  return {start, static_cast<size_t>(p - start)};
}

// One instance "#n = ... ;" from p (spaces and comments before it included).
ScanStatus ScanInstance(const char* p, const char* end, ScannedInstance& out) {
  bool in_comment = false;
  auto blank = [&]() { return SkipBlank(p, end, out, in_comment); };
  auto need_more = [&]() { return in_comment ? ScanStatus::kInComment : ScanStatus::kNeedMore; };
  if (!blank()) return need_more();
  out.start = p;
  if (*p != '#') return ScanStatus::kNotInstance;
  ++p;
  const char* digits = p;
  // At most 19 digits are taken, which always fit in 64 bits. A twentieth would then stand where
  // the equals sign is expected and give kSyntax.
  uint64_t id = 0;
  while (p < end && IsDigit(*p) && p - digits < 19) id = id * 10 + static_cast<uint64_t>(*p++ - '0');
  if (p >= end) return ScanStatus::kNeedMore;
  // Set in advance so that the kSyntax returns below have a place to report, the start of the
  // instance.
  out.fault = out.start;
  if (p == digits || id == 0) return ScanStatus::kSyntax;
  out.id = id;
  if (!blank()) return need_more();
  if (*p != '=') return ScanStatus::kSyntax;
  ++p;
  if (!blank()) return need_more();
  if (*p == '(') {
    ++p;
    for (;;) {
      if (!blank()) return need_more();
      if (*p == ')') {
        ++p;
        break;
      }
      if (!IsKeywordStart(*p)) return ScanStatus::kSyntax;
      std::string_view name = Name(p, end);
      // A name that reaches the end of the bytes held may continue in the file, so it must not be
      // looked up yet.
      if (p >= end) return ScanStatus::kNeedMore;
      out.names.push_back(name);
      if (!blank()) return need_more();
      if (*p != '(') return ScanStatus::kSyntax;
      ++p;
      uint64_t last = 0;
      const bool styled_item = name.size() == 11 && SameName(name, "STYLED_ITEM");
      ScanStatus status = SkipParameters(p, end, out, styled_item, last);
      if (status != ScanStatus::kDone) return status;
      if (styled_item) out.styled = last;
    }
    out.kind = ComplexKind(out.names);
  } else {
    if (!IsKeywordStart(*p)) return ScanStatus::kSyntax;
    std::string_view name = Name(p, end);
    if (p >= end) return ScanStatus::kNeedMore;
    if (!blank()) return need_more();
    if (*p != '(') return ScanStatus::kSyntax;
    ++p;
    out.kind = SimpleKind(name);
    // References are followed only for curve occurrences, the one kind whose styled item is needed
    // afterwards. For #30=ANNOTATION_CURVE_OCCURRENCE('',(#28),#25); the result is 25.
    ScanStatus status = SkipParameters(p, end, out, out.kind == P21Kind::kCurveOccurrence, out.styled);
    if (status != ScanStatus::kDone) return status;
  }
  if (!blank()) return need_more();
  if (*p != ';') {
    out.fault = p;
    return ScanStatus::kUnclosed;
  }
  out.end = p + 1;
  return ScanStatus::kDone;
}

}  // namespace

// The data section read once, instance by instance from a window of the file; an instance that runs
// past the bytes held is read again once the window holds more.
void P21File::Scan(const CommentHandler* comments, bool indexing) {
  if (indexing) {
    // Room for the instances of a file written as the standard's library writes it (about 80 bytes
    // each), so that the index does not move as it grows; pages never written are never touched.
    const size_t expected = static_cast<size_t>(size_ / 48);
    ids_.reserve(expected);
    offsets_.reserve(expected);
    lengths_.reserve(expected);
    kinds_.reserve(expected);
  }
  ScanWindow window(fd_, data_start_, path_);
  window.More(data_start_);
  uint64_t pos = data_start_;
  // Only collected during the scan. Whether an item is a composite curve can be asked when the
  // index is complete and sorted, since the item may stand after the occurrence that refers to it.
  std::vector<std::pair<uint64_t, uint64_t>> styled_items;  // (item, curve occurrence)
  ScannedInstance scan;
  // Names a place by its offset rather than through Name, which needs the sorted index that does
  // not exist yet during the scan.
  auto where = [this](uint64_t id, uint64_t offset) {
    std::string name = id != 0 ? "#" + std::to_string(id) : std::string();
    return name + "（" + std::to_string(LineAtOffset(offset)) + "行目）";
  };
  for (;;) {
    StopIfRequested();
    scan.id = 0;
    scan.styled = 0;
    scan.kind = P21Kind::kOther;
    scan.start = scan.fault = nullptr;
    scan.comments.clear();
    scan.names.clear();
    ScanStatus status = ScanInstance(window.At(pos), window.end(), scan);
    if (status == ScanStatus::kNeedMore || status == ScanStatus::kInString ||
        status == ScanStatus::kInComment) {
      // With more bytes held, the same instance is scanned again from pos, which has not moved, so
      // nothing found in the unfinished attempt is kept.
      if (window.More(pos)) continue;
      uint64_t at = scan.start != nullptr ? window.OffsetOf(scan.start) : pos;
      if (status == ScanStatus::kInString) FailWith(messages::kP21UnterminatedString, where(scan.id, at));
      if (status == ScanStatus::kInComment) FailWith(messages::kP21UnterminatedComment, where(scan.id, at));
      if (scan.id != 0) FailWith(messages::kP21UnterminatedInstance, where(scan.id, at));
      FailWith(messages::kP21NoEndOfData, where(0, at));
    }
    if (comments != nullptr) {
      // Comments before an instance and inside it arrive in file order, also those just before
      // ENDSEC. The text points into the window and is good only during the handler's call.
      for (auto [from, to] : scan.comments) {
        (*comments)({window.OffsetOf(from), std::string_view(from, static_cast<size_t>(to - from))});
      }
    }
    if (status == ScanStatus::kSyntax)
      FailWith(messages::kP21Syntax, where(scan.id, window.OffsetOf(scan.fault)));
    if (status == ScanStatus::kUnclosed) {
      FailWith(messages::kP21UnterminatedInstance, where(scan.id, window.OffsetOf(scan.start)));
    }
    if (status == ScanStatus::kNotInstance) {
      // ENDSEC; then another DATA section, or the end of the file.
      uint64_t at = window.OffsetOf(scan.start);
      pos = at;
      // Tops the window up to at least 256 bytes after this point, or to the end of the file,
      // because the words parsed next could otherwise be cut by the window's edge.
      while (window.end() - window.At(pos) < 256 && window.More(pos)) {
      }
      std::string_view rest(window.At(pos), static_cast<size_t>(window.end() - window.At(pos)));
      P21Parser parser(rest);
      if (!parser.ConsumeWord("ENDSEC") || !parser.Consume(';')) FailWith(messages::kP21Syntax, where(0, at));
      if (parser.ConsumeText("END-ISO-10303-21")) break;
      if (!parser.ConsumeWord("DATA")) {
        if (parser.AtEnd()) FailWith(messages::kP21NoEndOfData, where(0, at));
        FailWith(messages::kP21Syntax, where(0, at));
      }
      std::vector<P21Value> ignored;
      if (!parser.Consume(';') && !(parser.List(ignored) && parser.Consume(';'))) {
        FailWith(messages::kP21Syntax, where(0, at));
      }
      // Goes on after the header of a further DATA section; its instances join the same index, so
      // their numbers must differ from those of the earlier sections.
      pos += static_cast<uint64_t>(parser.position() - rest.data());
      continue;
    }
    const uint64_t offset = window.OffsetOf(scan.start);
    pos = window.OffsetOf(scan.end);
    if (!indexing) continue;
    uint64_t length = pos - offset;
    // Lengths are stored in 32 bits to keep the index small, so a longer instance is refused here
    // rather than cut.
    if (length > std::numeric_limits<uint32_t>::max())
      FailWith(messages::kP21InstanceTooLarge, where(scan.id, offset));
    ids_.push_back(scan.id);
    offsets_.push_back(offset);
    lengths_.push_back(static_cast<uint32_t>(length));
    kinds_.push_back(scan.kind);
    // Relies on the order of the P21Kind values: kinds up to kLastListedKind have a list of their
    // own. The lists keep the order of the file and are not sorted with the index below.
    if (scan.kind <= kLastListedKind && scan.kind != P21Kind::kOther) {
      listed_[static_cast<size_t>(scan.kind)].push_back(scan.id);
    }
    if (scan.kind == P21Kind::kCurveOccurrence && scan.styled != 0)
      styled_items.emplace_back(scan.styled, scan.id);
  }
  if (!indexing) return;

  // By number. Writers put most instances in the order of their numbers, so the sort usually finds
  // nothing to do.
  if (!std::is_sorted(ids_.begin(), ids_.end())) {
    // The four vectors are parallel, entry k of each describing the same instance, so one order is
    // worked out from the numbers and applied to all of them. With numbers 30, 10, 20 the order is
    // 1, 2, 0.
    std::vector<uint32_t> order(ids_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [this](uint32_t a, uint32_t b) { return ids_[a] < ids_[b]; });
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
  // Sorting has brought equal numbers next to each other, so comparing neighbours finds every
  // duplicate. The smaller offset is named first, giving the lines in file order.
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
  // Grouped by the curve's number so that one curve's occurrences stand together; the stable sort
  // keeps those of the same curve in file order.
  std::stable_sort(composite_curve_occurrences_.begin(), composite_curve_occurrences_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Has to run once before instances are looked up: until then the index is empty and every number
// counts as missing. A second run would append the same numbers again and fail as duplicates.
void P21File::Index() { Scan(nullptr, true); }

}  // namespace tavlo
