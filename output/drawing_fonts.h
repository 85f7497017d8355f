// The fonts the text styles of the drawing's DXF name: a font file, as CAD programs look fonts up,
// and the family beside it where DXF keeps one (the style's extended data).
#pragma once

#include <string>

#include "textio/sjis_text.h"

namespace tavlo::drawing {

struct StyleFont {
  SjisText file;          // the font file; empty when only the family names the font
  SjisText family;        // the TrueType family; empty for an SHX font
  bool japanese = false;  // the family's character set is Shift-JIS
};

// The font of a text font of the drawing, as it names it. The Japanese Windows families (ＭＳ ゴシック,
// ＭＳ Ｐゴシック, MS UI Gothic, ＭＳ 明朝, ＭＳ Ｐ明朝, メイリオ, 游ゴシック, 游明朝, whether written in
// full-width or half-width letters, with or without blanks) and a few western ones name the files
// Windows installs them in; the names of SHX fonts (romans, simplex, txt, ...) their .shx file; a
// name that already ends in .ttf, .ttc, .otf or .shx is that file. Any other name is taken as a
// family, without a file.
StyleFont StyleFontOf(SjisView name);

}  // namespace tavlo::drawing
