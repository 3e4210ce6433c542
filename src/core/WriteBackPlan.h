#pragma once
// What writing a page's blocks back takes out of the page and puts on it,
// decided before the page is touched, so that a refusal leaves it as it was.

#include "core/edit/EditedLines.h"
#include "core/edit/PageContentEdit.h"
#include "core/text/TextBlock.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

struct fpdf_page_t__;

struct WhiteBox {
  QRectF rect;
};
struct PlacedImage {
  QRectF rect;
  QImage image;
  bool cover = false;  // hides old content, goes in before any new content
  double rotation = 0;  // clockwise about rect's centre, as the block shows
  // The matrix of the picture's own object, when the edited picture goes
  // where that one was: it keeps its place, size and pixel order in the file.
  std::optional<QTransform> ownMatrix;
};
struct PlacedText {
  size_t block;
  TextRun run;
  bool invisible = false;
  // Drawn where the old line was, under this number: see ContentDrops::splices.
  int piece = -1;
};
// Lines from elsewhere drawn on top as their page drew them.
struct PlacedLines {
  std::shared_ptr<const CarriedLines> lines;
  QPointF shift;  // from where they were, shown points
};
using PageWrite = std::variant<WhiteBox, PlacedText, PlacedImage, PlacedLines>;

struct WriteBackPlan {
  std::vector<PageWrite> writes;
  bool needsOperators = false;  // something of the page goes
  QString refusal;              // why the edit cannot be made as the user sees it
  bool shaped = false;          // some text is set by HarfBuzz, which only the marked road takes
  // On a marked page: the operators that go, by the numbers the marks gave them.
  ContentDrops drops;
  struct Font {
    QString family;
    bool bold, italic;
    QString text;
  };
  std::vector<Font> fonts;  // one per style, covering all its text
  // A retyped line's old place on the shown page and the user-space matrix
  // that maps its old extent onto its new one: a link over it goes along.
  std::vector<std::pair<QRectF, QTransform>> stretchedLines;
  // Links over some words of a retyped line (their boxes, user space) and
  // the user-space matrix that takes them where those words went.
  std::vector<std::pair<QRectF, QTransform>> carriedLinks;
  // What the written page must still draw, each where it stood (every
  // character outside the lines the edit takes, hidden ones too), and what
  // it must no longer draw (the letters of deleted lines), on the shown
  // page: the write is checked against both, so that no loss is saved.
  std::vector<DrawnChar> staying, going;
  bool watched = false;  // both were found
};

// What the document does for the plan: embeds a face for the text of one
// style (before anything is measured in it), measures a line it writes, and
// tells whether the file states a bold weight for a font of the page (as its
// reading finds it; the font's program is read by the plan itself).
struct WriteBackFonts {
  std::function<void(const WriteBackPlan::Font&)> load;
  std::function<double(const TextRun&)> advance;
  std::function<bool(fpdf_font_t__*)> fileStatesBold;
};

// The plan for `blocks` on the loaded `page`; `tag` marks its operators
// (empty: an unmarked page, whose content only gains).
WriteBackPlan planWriteBack(fpdf_page_t__* page, const std::vector<TextBlock>& blocks, bool replaceAll,
                            const QByteArray& tag, const WriteBackFonts& fonts);
