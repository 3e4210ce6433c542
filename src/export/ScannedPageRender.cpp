// The page as the user sees it for the scanned-look export: the document's
// render with the view's block edits painted over it (retyped, restyled,
// moved or turned text blocks, new blocks, moved or added images).
#include "ScannedPageRender.h"

#include "core/edit/InkSilhouette.h"
#include "core/PdfDocument.h"
#include "core/text/TextBlock.h"
#include "view/EditedTextPreview.h"
#include "view/PdfView.h"

#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

int nearest(double value) { return int(std::lround(value)); }

// Block rectangles measure y from the bottom of the page, images from the top, so the upper edge
// is what remains above the block. On a page 842 high, y = 100 and height 20 at scale 2 give (842
// - 100 - 20) * 2 = 1444.
QRectF mapped(const QRectF& r, double scale, double pageHeight) {
  return QRectF(r.x() * scale, (pageHeight - r.y() - r.height()) * scale, r.width() * scale, r.height() * scale);
}

bool hasArea(const QRectF& r) { return r.width() > 0 && r.height() > 0; }

// Turns the painter about the centre of the block's place while it draws.
class BlockTurn {
 public:
  // The state is saved even when the angle is too small to turn, so the destructor's restore
  // always has its match. The object needs a name at the place of use; an unnamed one would be
  // destroyed, and the turn undone, before anything is drawn.
  BlockTurn(QPainter& painter, const QRectF& place, double degrees) : painter(painter) {
    painter.save();
    if (std::abs(degrees) >= 0.1) {
      painter.translate(place.center());
      painter.rotate(degrees);
      painter.translate(-place.center());
    }
  }
  ~BlockTurn() { painter.restore(); }

 private:
  QPainter& painter;
};

// A picture with an original place is already in the rendered page, so it is painted again only if
// it moved, after its old place has been covered. One without an original place is new and is
// drawn in any case. Covering comes first because the old and new places may overlap.
void drawImageBlock(QPainter& painter, const TextBlock& block, const QRectF& place, const QRectF& original) {
  if (block.image.isNull()) return;
  if (hasArea(block.originalRect)) {
    if (!scannedExportBlockMoved(block)) return;
    if (block.inkLayer)
      painter.drawImage(original, whiteSilhouette(block.image));
    else
      painter.fillRect(original.adjusted(-2, -2, 2, 2), Qt::white);
  }
  const BlockTurn turn(painter, place, block.rotation);
  painter.drawImage(place, block.image);
}

// Empty lines are left out and ends trimmed, so spacing alone at line ends does not make
// textBlockChanged report a difference.
QString joinedLineTexts(const TextBlock& block) {
  QStringList texts;
  for (const TextBlock::Line& line : block.lines) {
    const QString text = line.text.trimmed();
    if (!text.isEmpty()) texts << text;
  }
  return texts.join(QLatin1Char('\n')).trimmed();
}

// Unchanged blocks are left to the page render, which keeps their real fonts. Besides the edit
// flag, text that differs from the joined lines counts: lines "Total" and "42" against a text of
// "Total\n43". If no line has text, that comparison is skipped.
bool textBlockChanged(const TextBlock& block) {
  if (block.textEdited || std::abs(block.rotation) > 0.1) return true;
  const QString lines = joinedLineTexts(block);
  if (!lines.isEmpty() && lines != block.text.trimmed()) return true;
  return scannedExportBlockMoved(block);
}


// The size is set in pixels, so it follows the render scale and not the image's resolution: 12
// points at scale 2 are 24 pixels. The clamp keeps it between 4 and 1000, as Qt does not accept a
// pixel size of zero or less.
QFont blockFont(const QString& family, bool bold, bool italic, double points, double scale) {
  QFont font(family.trimmed().isEmpty() ? QStringLiteral("Times New Roman") : family.trimmed());
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(italic);
  font.setPixelSize(std::clamp(nearest(points * scale), 4, 1000));
  return font;
}

void drawTextLines(QPainter& painter, const TextBlock& block, double scale, double pageHeight) {
  QStringList parts = block.text.split(QLatin1Char('\n'));
  const int lineCount = int(block.lines.size());
  int n;
  // Text that splits into as many parts as there are lines, or that has line breaks at all, is
  // used part by part; lines beyond its end keep their own text. With "a\nb" and three lines, the
  // third part comes from the third line. Text without breaks that belongs to several lines cannot
  // be divided, so the lines' own texts are drawn.
  if (parts.size() == lineCount || block.text.contains(QLatin1Char('\n'))) {
    n = std::max(lineCount, int(parts.size()));
    for (int i = int(parts.size()); i < n; ++i) parts << block.lines[size_t(i)].text;
  } else {
    parts.clear();
    for (const TextBlock::Line& line : block.lines) parts << line.text;
    n = lineCount;
  }
  for (int i = 0; i < n; ++i) {
    TextBlock::Line line;
    line.fontSize = 10;
    line.color = Qt::black;
    if (i < lineCount) line = block.lines[size_t(i)];
    if (!hasArea(line.rect)) {
      const double band = std::max(block.rect.height() / n, 6.0);
      line.rect = QRectF(block.rect.x(), block.rect.y() + i * band, block.rect.width(), band);
      line.fontFamily = block.fontFamily;
      line.fontSize = block.fontSize;
      line.color = block.color;
      line.bold = block.bold;
      line.italic = block.italic;
    }
    const QString text = parts.value(i);
    if (text.isEmpty()) continue;
    // Weight and slant follow the source of the family: a line without a family of its own takes
    // all three from the block.
    const bool ownFamily = !line.fontFamily.trimmed().isEmpty();
    const QString family = ownFamily ? line.fontFamily : block.fontFamily;
    // Sizes of 1 or less count as unset. If the block has none either, the line height decides: a
    // height of 20 gives 16.4 points.
    const double points = line.fontSize > 1    ? line.fontSize
                          : block.fontSize > 1 ? block.fontSize
                                               : std::max(0.82 * line.rect.height(), 6.0);
    painter.setFont(blockFont(family, ownFamily ? line.bold : block.bold, ownFamily ? line.italic : block.italic,
                              points, scale));
    painter.setPen(line.color.isValid() ? line.color : block.color.isValid() ? block.color : QColor(Qt::black));
    const QRectF r = line.rect;
    painter.drawText(QRectF(r.x() * scale, (pageHeight - r.y() - r.height()) * scale - 1, r.width() * scale + 4,
                            r.height() * scale + 3),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  }
}

void drawTextBlock(QPainter& painter, const TextBlock& block, const QRectF& place, const QRectF& original,
                   double scale, double pageHeight) {
  if (!textBlockChanged(block)) return;
  // A block with an original place clears that one, not its new place; a new block clears the
  // place it is drawn in.
  const QRectF cleared = hasArea(block.originalRect) ? original : place;
  painter.fillRect(cleared.adjusted(-2, -2, 2, 2), Qt::white);
  // The turn starts only after the white fill, so the fill stays upright over the old text while
  // the new text rotates.
  const BlockTurn turn(painter, place, block.rotation);
  // Rich text wins only for an edited block. Without lines the plain text wraps inside the place;
  // otherwise the lines are drawn one by one.
  if (block.textEdited && !block.richTextHtml.trimmed().isEmpty()) {
    drawRichPreview(painter, block, place, scale);
  } else if (block.lines.empty()) {
    painter.setFont(blockFont(block.fontFamily, block.bold, block.italic, std::max<double>(block.fontSize, 6), scale));
    painter.setPen(block.color.isValid() ? block.color : QColor(Qt::black));
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(place.x() + 1, place.y(), place.width() - 2, place.height() - 1), block.text, option);
  } else {
    drawTextLines(painter, block, scale, pageHeight);
  }
}

}  // namespace

// Tells whether a block left its original place, by more than half a page unit or by a turn.
// Checking the right and bottom edges as well makes a resize count as a move. A block without an
// original area is new and never counts as moved, so callers must handle it themselves. A shift
// from 100 to 100.4 is ignored, one to 100.6 is not.
bool scannedExportBlockMoved(const TextBlock& block) {
  const QRectF& r = block.rect;
  const QRectF& o = block.originalRect;
  if (o.width() <= 0 || o.height() <= 0) return false;
  if (std::abs(r.x() - o.x()) > 0.5 || std::abs(r.y() - o.y()) > 0.5 || std::abs(r.right() - o.right()) > 0.5 ||
      std::abs(r.bottom() - o.bottom()) > 0.5)
    return true;
  return std::abs(block.rotation) > 0.1;
}

QImage renderPageForScannedExport(PdfDocument* document, const PdfView* view, int page, double scale) {
  if (!document || !document->isOpen()) return {};
  QImage image = document->renderPage(page, scale, 0);
  if (image.isNull()) return image;
  // QPainter cannot draw on every image format, such as indexed ones; this one it can.
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The view holds the blocks of one page only, so for other pages the plain render is the answer.
  if (!view || view->currentOcrBlocks().empty() || view->ocrBlocksPageIndex() != page) return image;

  const double pageHeight = document->pageSize(page).height();
  // With the places of deleted blocks, which the page loses.
  const std::vector<TextBlock> blocks = view->ocrBlocksToWrite();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Blocks are painted in list order, white fills included, so a later block covers an earlier one
  // where they overlap.
  for (const TextBlock& block : blocks) {
    const QRectF place = mapped(block.rect, scale, pageHeight);
    const QRectF original = mapped(block.originalRect, scale, pageHeight);
    // A deleted picture has no place left: its old one turns white.
    if (block.isImage && !hasArea(block.rect) && hasArea(block.originalRect) && !block.inkLayer)
      painter.fillRect(original.adjusted(-1, -1, 1, 1), Qt::white);
    // A deleted picture has an empty place and stops here, which is why its old place is whitened
    // before this check.
    if (place.width() <= 1 || place.height() <= 1) continue;
    if (block.isImage)
      drawImageBlock(painter, block, place, original);
    else
      drawTextBlock(painter, block, place, original, scale, pageHeight);
  }
  painter.end();
  return image;
}
