#pragma once
// Typed words set in the font their line is drawn in. A character goes in
// that font only where the page already draws it there, read as that one
// character, and the glyph that code draws is that character (its name may
// refuse it, never vouch for it; GlyphIdentity.h): then it takes the one
// code the page draws for that character and the font's widths place it.
// The code is taken when the content is written; where the page draws no
// such code, or several, or the dictionary gives another width than the one
// measured, the words are set in an installed face, narrowed to the measured
// width where that is narrower, never widened.

#include "core/pdf/PdfiumApi.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QPDFObjectHandle;

struct OwnFontText {
  std::vector<char32_t> chars;
  std::vector<double> widths;  // thousandths of the size, as the font gives them
  // Per character: a blank the font has no glyph for (a TeX font), set as
  // the gap the line's own words stand apart by; empty where there is none.
  std::vector<bool> gaps;
  bool rightToLeft = false;    // drawn from the right end, in reading order
  // Whether the glyph a code draws looks like character i, asked of the very
  // code a show would take, while the font is loaded; without it no code is
  // taken.
  std::function<bool(size_t, unsigned)> judgeCode;
  double advance(double size) const;
  bool isGap(size_t i) const { return i < gaps.size() && gaps[i]; }
};

// The characters a font draws on the page, each the whole reading of one
// code, with the width its glyph advances there (thousandths of the size):
// NaN where that cannot be measured (a turned glyph), kDrawnAtSeveralWidths
// where the page draws the character by codes of different widths.
using DrawnChars = std::map<char32_t, double>;
constexpr double kDrawnAtSeveralWidths = -1;
std::map<FPDF_FONT, DrawnChars> charsDrawnPerFont(FPDF_TEXTPAGE textPage);

// The characters each font draws where the user sees them: a show at the
// page's top level, filled in a colour other than white, its glyph on the
// sheet, inside its clip and under nothing the page paints after it. Drawn
// elsewhere (in white, off the sheet, under a clip or a box) a code may draw
// another glyph than the one its map reads, and nobody would see it.
class PageSpace;
// `each`, where given, learns it per character of the text page.
std::map<FPDF_FONT, std::set<char32_t>> charsInSight(FPDF_PAGE page, FPDF_TEXTPAGE textPage, const PageSpace& space,
                                                     std::vector<bool>* each = nullptr);

// `typed` in `font`, or nothing (chars empty) where a character is not one
// it draws, or the words need shaping or hold both directions. Words set
// right to left (`rightToLeft`) may hold right-to-left letters, and then
// no others: their glyphs stand in the reverse of their order. Each
// character is measured as the page draws it, not by whichever code the
// font's map names first for it. `blankGap` (thousandths of the size, 0
// for none): where the page draws no blank in the font, a typed blank is
// that gap, as the line's own words are set apart.
OwnFontText ownFontText(FPDF_FONT font, const QString& typed, const DrawnChars& drawn, bool rightToLeft = false,
                        double blankGap = 0);
// The family a font's program names, for comparing its glyphs.
QString programFamily(FPDF_FONT font);

// The TJ operand drawing `text` in the font dictionary `font` with codes of
// `drawn`, those the page draws in it; empty where no one such code reads as
// a character, several do, or the dictionary gives another width. `written`
// learns the show.
struct WrittenOwnShow {
  std::string baseFont;         // the font dictionary's
  std::vector<char32_t> chars;  // those set by a code, each with its own
  std::vector<unsigned> codes;
};
std::string ownFontShow(QPDFObjectHandle font, const OwnFontText& text, const std::set<unsigned>& drawn,
                        WrittenOwnShow* written = nullptr);
// The last look at a written page: each show of `shows` is found on it, and
// every character of it, drawn again from its code in the font that draws
// the show there, looks like that character.
bool ownShowsDrawnAsTyped(FPDF_PAGE page, const std::vector<WrittenOwnShow>& shows);
// The code of each character of `text` such a show takes; none for one it cannot.
// `mapReadings`, where given, keeps what the font's map reads `drawn` as
// between calls for the same font and codes.
using MapReadings = std::map<unsigned int, std::set<char32_t>>;
std::vector<std::optional<unsigned>> ownFontCodes(QPDFObjectHandle font, const OwnFontText& text,
                                                  const std::set<unsigned>& drawn,
                                                  std::optional<MapReadings>* mapReadings = nullptr);
