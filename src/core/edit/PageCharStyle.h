#pragma once
// What native text extraction reads about a character's style besides its
// colour: what its font's name says (worked out once per name, as a page has
// a handful of fonts but thousands of characters), the size it is drawn at,
// and whether an image is drawn over it.

#include "core/pdf/PdfiumApi.h"

#include <QByteArray>
#include <QHash>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class PageSpace;

struct FontNameStyle {
  QString name;  // without the subset tag, hyphens as blanks
  bool boldByName = false;
  bool italic = false;
  int flags = -1;  // the descriptor's, -1 where not asked
};

class FontNameStyles {
public:
  // `statedWeight` gives the /FontWeight the file states for a font of the
  // page, from its base name, descriptor flags and pdfium's stem weight; 0
  // when none.
  using StatedWeight = std::function<int(const QByteArray& baseFont, int flags, int stemWeight)>;
  explicit FontNameStyles(StatedWeight statedWeight = {});
  // `flags` (may be null) receives the font's descriptor flags.
  const FontNameStyle& forCharacter(FPDF_TEXTPAGE textPage, int index, int* flags = nullptr);
  // The file states a bold weight for the font `text` is drawn with, or
  // the font's embedded program is bold where its name does not say so
  // (as typed words are set): asked per font object, as fonts of one name
  // may state different weights.
  bool statedBold(FPDF_PAGEOBJECT text);
  bool statedBold(FPDF_FONT font);
  // The file alone states a bold weight for the font, whatever its program
  // says: for the writer, which reads the program's weight itself.
  bool fileStatesBold(FPDF_FONT font);
  // The weight its name, else its program, says (100 to 900).
  int weight(FPDF_FONT font);

private:
  StatedWeight statedWeight;
  QHash<FPDF_FONT, bool> fileBolds;
  QHash<FPDF_FONT, int> weights;
  QHash<QByteArray, FontNameStyle> styles;
  QByteArray buffer;
  QByteArray lastRaw;
  const FontNameStyle* last = nullptr;  // set after the latest insertion, so never moved since
};

// Which text objects an image is drawn over, worked out once per object:
// their own colour is not what the page shows.
class ImagesOverText {
public:
  ImagesOverText(FPDF_PAGE page, const PageSpace& space);
  // `box` is the character's box on the shown page.
  bool covers(FPDF_PAGEOBJECT text, const QRectF& box);

private:
  QHash<FPDF_PAGEOBJECT, int> order;
  std::vector<std::pair<int, QRectF>> images;
  QHash<FPDF_PAGEOBJECT, bool> verdicts;
};

// The matrix character `index` is drawn with, or false. pdfium's leaves out
// the sign of the font size, and a negative one turns the glyph half round.
// `object`: the character's show, where the caller has it already.
bool drawnMatrix(FPDF_TEXTPAGE textPage, int index, FS_MATRIX* m, FPDF_PAGEOBJECT object = nullptr);
// The size the glyphs are drawn at: the font size scaled by the text and
// page matrices (the character's, when pdfium gives one), measured across
// their baseline, so that a slanted face is not taken for a larger one.
double drawnFontSize(const std::optional<FS_MATRIX>& matrix, double fontSize);
// How narrow the glyphs are drawn against their height (a horizontal scale,
// or a page matrix that condenses), the height taken across the baseline so
// that a slanted face is not narrowed; at most 1.
double drawnNarrowing(const FS_MATRIX& m);
// How far the glyphs lean forward, along their baseline per unit of their
// height (a face slanted by its matrix); 0 where upright or mirrored.
double drawnSlant(const FS_MATRIX& m);
// Whether the glyphs are drawn mirrored (upside down, or right to left as in a mirror).
inline bool drawnMirrored(const FS_MATRIX& m) { return m.a * m.d - m.b * m.c < 0; }
