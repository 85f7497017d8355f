// The usage report "B" + BaseName + ".csv": each layer's dominant colour, linetype and width beside
// the standard values they were approximated by, and how each text font is used.
#include "output/usage_report.h"

#include <array>
#include <string>
#include <string_view>

#include "output/output_text.h"
#include "textio/print_writer.h"

namespace tavlo {

namespace {

using output::OneLine;
using output::Slot;

constexpr std::u16string_view kNumberLike = u"+-01234567890.";

// What a spreadsheet reads a cell as is worked out on the name in a plain form: full-width letters,
// digits and signs as their ASCII forms (spreadsheets read them so), the kanji of dates and times and
// the era names as one mark each, ASCII controls and every other character as kOther.
namespace plain {
constexpr char kYear = '\x01', kMonth = '\x02', kDay = '\x03', kHour = '\x04', kMinute = '\x05',
               kSecond = '\x06', kMorning = '\x07', kAfternoon = '\x08', kEra = '\x0e', kFirstYear = '\x0f',
               kOther = '\x7f';
}  // namespace plain

// Shift-JIS characters of the plain form: 年 月 日 時 分 秒 元 and the pairs 午前 午後 明治 大正 昭和
// 平成 令和.
constexpr std::array<std::pair<SjisChar, char>, 7> kDateKanji = {{{0x944E, plain::kYear},
                                                                  {0x8C8E, plain::kMonth},
                                                                  {0x93FA, plain::kDay},
                                                                  {0x8E9E, plain::kHour},
                                                                  {0x95AA, plain::kMinute},
                                                                  {0x9562, plain::kSecond},
                                                                  {0x8CB3, plain::kFirstYear}}};
struct KanjiPair {
  SjisChar first, second;
  char mark;
};
constexpr std::array<KanjiPair, 7> kKanjiPairs = {{{0x8CDF, 0x914F, plain::kMorning},
                                                   {0x8CDF, 0x8CE3, plain::kAfternoon},
                                                   {0x96BE, 0x8EA1, plain::kEra},
                                                   {0x91E5, 0x90B3, plain::kEra},
                                                   {0x8FBA, 0x9861, plain::kEra},
                                                   {0x95BD, 0x90AC, plain::kEra},
                                                   {0x97DF, 0x9861, plain::kEra}}};

// A full-width form's ASCII character, or 0.
char FullWidthAscii(SjisChar c) {
  if (c >= 0x824F && c <= 0x8258) return static_cast<char>('0' + (c - 0x824F));
  if (c >= 0x8260 && c <= 0x8279) return static_cast<char>('A' + (c - 0x8260));
  if (c >= 0x8281 && c <= 0x829A) return static_cast<char>('a' + (c - 0x8281));
  switch (c) {
    case 0x8140:
      return ' ';
    case 0x8143:
      return ',';
    case 0x8144:
      return '.';
    case 0x8146:
      return ':';
    case 0x815E:
      return '/';
    case 0x817B:
      return '+';
    case 0x817C:
      return '-';
    case 0x8169:
      return '(';
    case 0x816A:
      return ')';
    case 0x8193:
      return '%';
    case 0x818F:
      return '\\';  // the yen sign
    case 0x8190:
      return '$';
    default:
      return 0;
  }
}

std::string PlainForm(SjisView name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const SjisChar c = name[i];
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (const char ascii = FullWidthAscii(c); ascii != 0) {
      out.push_back(ascii);
      continue;
    }
    char mark = plain::kOther;
    for (const auto& [kanji, kanji_mark] : kDateKanji) {
      if (c == kanji) mark = kanji_mark;
    }
    for (const KanjiPair& pair : kKanjiPairs) {
      if (c == pair.first && i + 1 < name.size() && name[i + 1] == pair.second) {
        mark = pair.mark;
        ++i;
        break;
      }
    }
    out.push_back(mark);
  }
  return out;
}

// A reading of the plain form from a position: each step takes what it reads and says whether it
// could; a step that cannot leaves the position where it was.
class ValueReading {
 public:
  explicit ValueReading(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }
  bool AtDigit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool TakeOneOf(std::string_view chars) {
    if (at_ < text_.size() && chars.find(text_[at_]) != std::string_view::npos) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Digits() {
    const size_t from = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > from;
  }
  void Blanks() {
    while (Take(' ')) {
    }
  }
  // A word of ASCII letters, without regard to case, ending where the letters do.
  bool Word(std::string_view word) {
    if (text_.size() - at_ < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (LowerAscii(text_[at_ + i]) != word[i]) return false;
    }
    if (at_ + word.size() < text_.size() && IsLetter(text_[at_ + word.size()])) return false;
    at_ += word.size();
    return true;
  }
  // Runs `step`; where it cannot read, the position goes back.
  template <typename Step>
  bool Try(const Step& step) {
    const size_t from = at_;
    if (step()) return true;
    at_ = from;
    return false;
  }

 private:
  static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  std::string_view text_;
  size_t at_ = 0;
};

// Digits with thousands separators or none, then decimals, then an exponent: "1,234.5", ".5", "1E3".
bool UnsignedNumber(ValueReading& r) {
  bool whole = r.Digits();
  if (whole) {
    while (r.Try([&] { return r.Take(',') && r.Digits(); })) {
    }
  }
  if (r.Take('.')) whole = r.Digits() || whole;
  if (!whole) return false;
  r.Try([&] {
    if (!r.TakeOneOf("eE")) return false;
    r.TakeOneOf("+-");
    return r.Digits();
  });
  return true;
}

// A sign and a currency sign in either order before the number: "-5", "$5", "-$5", "\\5".
bool Number(ValueReading& r) {
  const bool signed_first = r.TakeOneOf("+-");
  if (r.TakeOneOf("$\\") && !signed_first) r.TakeOneOf("+-");
  return UnsignedNumber(r);
}

bool MonthName(ValueReading& r) {
  static constexpr std::string_view kMonths[] = {
      "january",   "february", "march",   "april",    "may",      "june", "july", "august",
      "september", "sept",     "october", "november", "december", "jan",  "feb",  "mar",
      "apr",       "jun",      "jul",     "aug",      "sep",      "oct",  "nov",  "dec"};
  for (std::string_view month : kMonths) {
    if (r.Word(month)) return true;
  }
  return false;
}

// Digits, or a month by its name.
bool DatePart(ValueReading& r, bool& named) {
  if (r.Digits()) return true;
  if (named || !MonthName(r)) return false;
  named = true;
  return true;
}

// Two or three parts apart by "/", "-" or ".", or by blanks where a month is named ("Jan 5", "5 Jan
// 2024", "Jan 5, 2024"); the Japanese forms 2024年1月5日, 1月5日, 2024年1月, with an era (令和6年1月5日,
// R6.1.5, H30/1/5).
bool Date(ValueReading& r) {
  if (r.Try([&] {
        const bool era = r.Take(plain::kEra);
        if (!r.Digits() && !(era && r.Take(plain::kFirstYear))) return false;
        if (r.Take(plain::kYear)) {
          if (!r.Digits() || !r.Take(plain::kMonth)) return false;
          r.Try([&] { return r.Digits() && r.Take(plain::kDay); });
          return true;
        }
        return !era && r.Take(plain::kMonth) && r.Digits() && r.Take(plain::kDay);
      })) {
    return true;
  }
  return r.Try([&] {
    // An era's initial before the year: H30.1.5.
    const bool era = r.Try([&] { return r.TakeOneOf("MTSHR") && r.AtDigit(); });
    bool named = false, blank = false;
    if (!DatePart(r, named)) return false;
    int parts = 1;
    for (; parts < 3; ++parts) {
      const bool more = r.Try([&] {
        if (!r.TakeOneOf("/-.")) {
          if (!r.Take(',') && !r.Take(' ')) return false;
          r.Blanks();
          blank = true;
        }
        return DatePart(r, named);
      });
      if (!more) break;
    }
    // Parts apart by blanks are a date only with a month's name ("1 2" is text).
    return parts >= (era ? 3 : 2) && (!blank || named);
  });
}

// 12:30, 1:2:3, 12:30:45.5, 9:00 PM, 10 am, 12時30分, 午後3時.
bool Time(ValueReading& r) {
  auto noon = [&r] {
    return r.Try([&] {
      r.Blanks();
      return r.Word("am") || r.Word("pm") || r.Word("a") || r.Word("p");
    });
  };
  if (r.Try([&] {
        r.TakeOneOf(std::string_view("\x07\x08", 2));
        if (!r.Digits() || !r.Take(plain::kHour)) return false;
        r.Try([&] {
          if (!r.Digits() || !r.Take(plain::kMinute)) return false;
          r.Try([&] { return r.Digits() && r.Take(plain::kSecond); });
          return true;
        });
        return true;
      })) {
    return true;
  }
  if (r.Try([&] {
        if (!r.Digits() || !r.Take(':') || !r.Digits()) return false;
        r.Try([&] {
          if (!r.Take(':') || !r.Digits()) return false;
          r.Try([&] { return r.Take('.') && r.Digits(); });
          return true;
        });
        noon();
        return true;
      })) {
    return true;
  }
  return r.Try([&] {
    if (!r.Digits()) return false;
    r.Blanks();
    return r.Word("am") || r.Word("pm");
  });
}

// The whole text is read by one of `forms` and nothing is left.
template <typename... Forms>
bool WholeIs(std::string_view text, const Forms&... forms) {
  auto whole = [text](const auto& form) {
    ValueReading r(text);
    return form(r) && r.AtEnd();
  };
  return (whole(forms) || ...);
}

bool StartsLikeFormula(SjisView text) {
  if (text.empty()) return false;
  SjisChar first = text.front();
  return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t';
}

// Every cell of text that comes from the drawing or its file name goes out through here, so that the
// report opens in a spreadsheet as the rows it means. A line end would start a new row, so it becomes
// a blank. A spreadsheet takes a text that begins like a formula for one, and a layer name of digits
// and signs ("1-2", "+3.") or one it reads as a value ("1/2", "12:30", "TRUE") for a number, a date or
// a truth value; the apostrophe keeps either as text, a single one when a name is both. A comma or a double
// quote would shift or break the columns, so such a cell is quoted, its double quotes doubled; the apostrophe
// stays inside the quotes, where a spreadsheet still sees it first.
SjisText Cell(SjisView text, bool number_like_is_text = false) {
  SjisText cell = OneLine(text);
  bool number_like = number_like_is_text &&
                     (cell.find_first_not_of(kNumberLike) == SjisText::npos || ReadsAsSpreadsheetValue(cell));
  if (number_like || StartsLikeFormula(cell)) cell.insert(cell.begin(), u'\'');
  if (cell.find_first_of(u",\"") == SjisText::npos) return cell;
  SjisText quoted = u"\"";
  for (SjisChar c : cell) {
    if (c == u'"') quoted += u'"';
    quoted += c;
  }
  quoted += u'"';
  return quoted;
}

// Layer names that read as numbers keep their apostrophe too, the empty name included.
SjisText LayerLabel(SjisView name) { return Cell(name, true); }

// Linetype codes from 17 name the drawing's own linetypes; the standard names are the system's.
SjisText LinetypeLabel(const ReferenceTables& tables, int16_t code) {
  const SjisText& name = Slot(tables.LinetypeNames, code);
  return code >= 17 ? Cell(name) : name;
}

SjisText Comma() { return Ascii(","); }

}  // namespace

bool ReadsAsSpreadsheetValue(SjisView name) {
  std::string text = PlainForm(name);
  // Spreadsheets pass over blanks around a value.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  return WholeIs(
      text, [](ValueReading& r) { return r.Word("true") || r.Word("false"); },
      [](ValueReading& r) { return Number(r); },
      // A negative number in brackets: "(5)", "($1,000)".
      [](ValueReading& r) {
        if (!r.Take('(')) return false;
        r.TakeOneOf("$\\");
        return UnsignedNumber(r) && r.Take(')');
      },
      [](ValueReading& r) {
        if (!Number(r)) return false;
        r.Blanks();
        return r.Take('%');
      },
      // A whole number and a fraction: "1 1/2".
      [](ValueReading& r) {
        r.TakeOneOf("+-");
        if (!r.Digits() || !r.Take(' ')) return false;
        r.Blanks();
        return r.Digits() && r.Take('/') && r.Digits();
      },
      [](ValueReading& r) { return Time(r); },
      [](ValueReading& r) {
        if (!Date(r)) return false;
        r.Try([&] {
          if (!r.Take(' ')) return false;
          r.Blanks();
          return Time(r);
        });
        return true;
      });
}

namespace {

class ReportWriter {
 public:
  ReportWriter(const OutputView& view, PrintWriter& out) : view_(view), tables_(view.tables), out_(out) {
    out_.SetEncoding(view.report_encoding);
  }

  void Write() {
    // The title is one cell, and it begins with the drawing's name.
    SjisText title = view_.drawing_name;
    title += Ascii("sfc");
    title += FromUtf8("について色・線種・線幅レポート");
    Line(Cell(title));
    Line({});
    WriteColours();
    Line({});
    WriteLinetypes();
    Line({});
    WriteWidths();
    Line({});
    WriteFonts();
  }

 private:
  void Line(const SjisText& text) { out_.PrintItems({Text(text, Sep::kEndOfLine)}); }
  void Heading(std::string_view utf8) { Line(FromUtf8(utf8)); }

  void WriteColours() {
    Heading("色");
    Heading(",sfc入力,,近似標準色,,dxf出力(AUTO色)");
    Heading("レイヤ名,コード,名称,コード,名称,コード,名称");
    for (const OutputView::Layer& layer : view_.layers) {
      int16_t c = layer.colour;
      int16_t s = Slot(tables_.ColourToStandard, c);
      int16_t d = Slot(tables_.StandardToDxfColour, s);
      SjisText dxf_name = d > 9 ? Ascii("(RGB)") : Slot(tables_.DxfColourNames, d);
      out_.PrintItems({Text(LayerLabel(layer.name)), Text(Comma()), Int(c), Text(Comma())});
      if (c < 17) {
        out_.PrintItems({Text(Slot(tables_.StandardColourNames, c)), Text(Ascii(",,,"))});
      } else {
        out_.PrintItems({Text(Slot(view_.user_colour_texts, c - 16)), Text(Comma()), Int(s), Text(Comma()),
                         Text(Slot(tables_.StandardColourNames, s)), Text(Comma())});
      }
      out_.PrintItems({Int(d), Text(Comma()), Text(dxf_name, Sep::kEndOfLine)});
    }
  }

  void WriteLinetypes() {
    Heading("線種（実線は省略）");
    Heading(",sfc入力,,dxf出力(＝近似標準線種)");
    Heading("レイヤ名,コード,名称,コード,名称");
    for (const OutputView::Layer& layer : view_.layers) {
      int16_t t = layer.linetype;
      if (t == 1) continue;
      out_.PrintItems({Text(LayerLabel(layer.name)), Text(Comma()), Int(t), Text(Comma()),
                       Text(LinetypeLabel(tables_, t))});
      if (t >= 17) {
        int16_t u = Slot(tables_.LinetypeToStandard, t);
        out_.PrintItems({Text(Comma()), Int(u), Text(Comma()), Text(LinetypeLabel(tables_, u))});
      }
      out_.EndLine();
    }
  }

  void WriteWidths() {
    Heading("線幅（ＤＸＦでは受渡し出来ません）");
    Heading(",sfc入力,,近似標準線幅");
    Heading("レイヤ名,コード,値,コード,値");
    for (const OutputView::Layer& layer : view_.layers) {
      int16_t w = layer.width;
      out_.PrintItems({Text(LayerLabel(layer.name)), Text(Comma()), Int(w), Text(Comma()),
                       Fix(Slot(tables_.WidthValues, w))});
      if (w >= 11) {
        int16_t v = Slot(tables_.WidthToStandard, w);
        out_.PrintItems({Text(Comma()), Int(v), Text(Comma()), Fix(Slot(tables_.WidthValues, v))});
      }
      out_.EndLine();
    }
  }

  void WriteFonts() {
    Heading("字体,利用形式（縦横）");
    for (const OutputView::Font& font : view_.fonts) {
      out_.PrintItems({Text(Cell(font.name)), Text(Comma()),
                       Text(FromUtf8(output::FontUseWord(font.usage)), Sep::kEndOfLine)});
    }
  }

  const OutputView& view_;
  const ReferenceTables& tables_;
  PrintWriter& out_;
};

}  // namespace

void WriteUsageReport(const OutputView& view, PrintWriter& out) { ReportWriter(view, out).Write(); }

}  // namespace tavlo
