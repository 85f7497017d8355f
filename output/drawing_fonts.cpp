// Font files for the text fonts of a drawing: the names drawings give fonts compared as CAD users
// type them (full-width or half-width letters, blanks or none, any case).
#include "output/drawing_fonts.h"

#include <array>
#include <string_view>
#include <utility>

namespace tavlo::drawing {

namespace {

// The name with full-width letters and digits made half-width, ASCII letters lower case and blanks
// (half-width and full-width) left out.
SjisText Comparable(SjisView name) {
  SjisText out;
  out.reserve(name.size());
  for (SjisChar c : name) {
    if (c >= 0x8260 && c <= 0x8279) c = static_cast<SjisChar>(u'a' + (c - 0x8260));
    if (c >= 0x8281 && c <= 0x829A) c = static_cast<SjisChar>(u'a' + (c - 0x8281));
    if (c >= 0x824F && c <= 0x8258) c = static_cast<SjisChar>(u'0' + (c - 0x824F));
    if (c >= u'A' && c <= u'Z') c = static_cast<SjisChar>(c - u'A' + u'a');
    if (c == u' ' || c == 0x8140) continue;
    out += c;
  }
  return out;
}

bool EndsWith(SjisView text, std::u16string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

StyleFont StyleFontOf(SjisView name) {
  const SjisText key = Comparable(name);
  // The families and the files Windows keeps them in.
  struct Family {
    std::string_view name;  // comparable, in UTF-8
    std::string_view file;
    bool japanese;
  };
  static constexpr std::array<Family, 22> kFamilies = {{
      {"msゴシック", "msgothic.ttc", true},  {"msgothic", "msgothic.ttc", true},
      {"mspゴシック", "msgothic.ttc", true}, {"mspgothic", "msgothic.ttc", true},
      {"msuigothic", "msgothic.ttc", true},  {"msuiゴシック", "msgothic.ttc", true},
      {"ms明朝", "msmincho.ttc", true},      {"msmincho", "msmincho.ttc", true},
      {"msp明朝", "msmincho.ttc", true},     {"mspmincho", "msmincho.ttc", true},
      {"メイリオ", "meiryo.ttc", true},      {"meiryo", "meiryo.ttc", true},
      {"meiryoui", "meiryo.ttc", true},      {"游ゴシック", "YuGothR.ttc", true},
      {"yugothic", "YuGothR.ttc", true},     {"游明朝", "yumin.ttf", true},
      {"yumincho", "yumin.ttf", true},       {"arial", "arial.ttf", false},
      {"timesnewroman", "times.ttf", false}, {"couriernew", "cour.ttf", false},
      {"century", "CENTURY.TTF", false},     {"centurygothic", "GOTHIC.TTF", false},
  }};
  for (const Family& family : kFamilies) {
    if (key == FromUtf8(family.name)) return {FromUtf8(family.file), SjisText(name), family.japanese};
  }
  for (std::u16string_view end : {u".ttf", u".ttc", u".otf"}) {
    if (EndsWith(key, end)) return {SjisText(name), {}, false};
  }
  if (EndsWith(key, u".shx")) return {SjisText(name), {}, false};
  static constexpr std::array<std::u16string_view, 29> kShx = {
      u"txt",      u"simplex", u"romans",  u"romand",   u"romanc", u"romant",  u"italic",  u"italicc",
      u"italict",  u"scripts", u"scriptc", u"greeks",   u"greekc", u"gothice", u"gothicg", u"gothici",
      u"complex",  u"isocp",   u"isoct",   u"isocp2",   u"isoct2", u"isocp3",  u"isoct3",  u"isocpeur",
      u"isocteur", u"monotxt", u"extfont", u"extfont2", u"bigfont"};
  for (std::u16string_view shx : kShx) {
    if (SjisView(key) == shx) return {key + u".shx", {}, false};
  }
  bool japanese = false;
  for (SjisChar c : name) japanese = japanese || c > 0xFF;
  return {{}, SjisText(name), japanese};
}

}  // namespace tavlo::drawing
