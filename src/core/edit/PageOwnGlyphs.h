#pragma once
// Which characters typed into a line the writer sets in the line's own font,
// known when the page's text is read, so that the editor shows them as the
// page draws them before anything is written. The writer's own check is
// asked: the font's dictionary and the codes the page draws in it are read
// with qpdf from the file's bytes, page by page.

#include "core/edit/LineRoom.h"
#include "core/edit/OwnFontText.h"
#include "core/pdf/PageSpace.h"
#include "core/pdf/PdfiumApi.h"
#include "core/text/TextBlock.h"

#include <QByteArray>
#include <QHash>

#include <functional>
#include <memory>
#include <vector>

class QPDF;
class QPDFObjectHandle;

class PageFontCodes {
public:
  PageFontCodes();
  ~PageFontCodes();

  // The code the writer takes for each character of `text` in `font` on page
  // `pageIndex` of `pdf`; none where it takes none or the font's dictionary
  // cannot be told among the page's. `pdf` must stay alive and unchanged
  // until clear().
  std::vector<std::optional<unsigned>> codes(const QByteArray& pdf, const QByteArray& password, int pageIndex,
                                             FPDF_FONT font, const OwnFontText& text);
  // Whether page `pageIndex` picks a font through its graphics state (a
  // `gs` whose state names one), which pdfium does not read: the lines it
  // reads there are not the lines drawn.
  bool setsFontThroughState(const QByteArray& pdf, const QByteArray& password, int pageIndex);
  // The clips the page's own content sets where it draws text (user space).
  std::vector<ClipRegion> showClips(const QByteArray& pdf, const QByteArray& password, int pageIndex);
  void clear();

private:
  struct Font;
  // False where the file or the page cannot be read.
  bool pageRead(const QByteArray& pdf, const QByteArray& password, int pageIndex);
  void readPage(int pageIndex);

  std::unique_ptr<QPDF> reader;
  bool unreadable = false;
  QHash<int, std::vector<Font>> pages;
  QHash<int, bool> fontFromState;
  QHash<int, std::vector<ClipRegion>> clipsAtShows;
};

// Fills the own glyphs of each upright line of `blocks` that `fonts` (one
// per block, null for none) says is drawn in one font: every character the
// writer would set in that font (`codes` tells), with a place the page
// draws it in the line's colour, the drawing nearest the line among those
// on the line itself or in sight (see charsInSight), as the writer takes them.
// The gap a line's words stand apart by (shown points, the line's height):
// the middle one of those between its words; none for a line of one word
// or one whose words do not follow one another left to right. Where a font
// draws no blank, typed blanks are set as such a gap.
std::optional<QRectF> wordGapOf(const TextBlock::Line& line);
// That gap in thousandths of the line's size, as its font's widths are
// given (before the line's narrowing); 0 for none.
double wordGapWidth(const TextBlock::Line& line);

using OwnCodes = std::function<std::vector<std::optional<unsigned>>(FPDF_FONT, const OwnFontText&)>;
void findOwnGlyphs(FPDF_PAGE page, FPDF_TEXTPAGE textPage, const PageSpace& space, std::vector<TextBlock>& blocks,
                   const std::vector<FPDF_FONT>& fonts, const OwnCodes& codes);
