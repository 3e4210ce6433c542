#include "core/edit/BlockRichTextLayout.h"

#include "core/edit/EditedLineFit.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Where the layout sets a paragraph's lines: its alignment, read the way
// its text runs (left means the side the text starts from unless absolute).
Qt::Alignment visualAlignment(const QTextBlock& paragraph) {
  const Qt::Alignment align = paragraph.blockFormat().alignment();
  if (align & Qt::AlignHCenter) return Qt::AlignHCenter;
  const bool right = bool(align & Qt::AlignRight);
  const bool turned = !(align & Qt::AlignAbsolute) && paragraph.textDirection() == Qt::RightToLeft;
  return right != turned ? Qt::AlignRight : Qt::AlignLeft;
}

// How far a line `laidOut` wide stands from the left of `width` at `align`.
double alignedOffset(Qt::Alignment align, double width, double laidOut) {
  if (align == Qt::AlignRight) return width - laidOut;
  if (align == Qt::AlignHCenter) return (width - laidOut) / 2;
  return 0;
}

// One-line paragraphs set `pitch` apart from baseline to baseline: what a
// paragraph lacks is added to the space above it; what it has too much is
// taken from that space, then from the height of the one above.
void setAtPitch(QTextDocument& document, double pitch) {
  if (!(pitch > 2.0) || document.blockCount() < 2) return;
  const auto baseline = [&](const QTextBlock& paragraph) {
    const QTextLayout* layout = paragraph.layout();
    return document.documentLayout()->blockBoundingRect(paragraph).top() + layout->lineAt(0).y() +
           layout->lineAt(0).ascent();
  };
  // The layout takes a margin at its own rate and rounds it: measured
  // again, the rest is given at the rate seen.
  double rate = 1.0, lastLacking = 0.0, lastGiven = 0.0;
  for (int pass = 0; pass < 4; ++pass) {
    struct Change {
      QTextBlock above, below;
      double margin, percent;
    };
    std::vector<Change> changes;
    for (QTextBlock above = document.begin(), below = above.next(); below.isValid(); above = below, below = below.next()) {
      if (!above.layout() || above.layout()->lineCount() != 1 || !below.layout() || below.layout()->lineCount() < 1)
        continue;
      const double lacking = pitch - (baseline(below) - baseline(above));
      if (pass == 1 && above == document.begin() && std::abs(lastGiven) > 0.01)
        rate = std::clamp((lastLacking - lacking) / lastGiven, 0.25, 4.0);
      if (above == document.begin()) lastLacking = lacking;
      if (std::abs(lacking) < 0.05) continue;
      const double given = lacking / rate;
      if (above == document.begin()) lastGiven = given;
      const double margin = below.blockFormat().topMargin() + given;
      const double height =
          document.documentLayout()->blockBoundingRect(above).height() - above.blockFormat().topMargin();
      if (margin >= 0)
        changes.push_back({above, below, margin, 0.0});
      else if (height > 0.5)
        changes.push_back({above, below, 0.0, 100.0 * (height + margin) / height});
    }
    if (changes.empty()) return;
    QTextCursor cursor(&document);
    for (const Change& change : changes) {
      QTextBlockFormat space;
      space.setTopMargin(change.margin);
      cursor.setPosition(change.below.position());
      cursor.mergeBlockFormat(space);
      if (change.percent <= 0) continue;
      QTextBlockFormat format;
      format.setLineHeight(std::max(change.percent, 1.0), QTextBlockFormat::ProportionalHeight);
      cursor.setPosition(change.above.position());
      cursor.mergeBlockFormat(format);
    }
  }
}

}  // namespace

BlockRichTextLayout::BlockRichTextLayout(const TextBlock& block, const QRectF& column)
    : device(1, 1, QImage::Format_ARGB32) {
  device.setDotsPerMeterX(2835);
  device.setDotsPerMeterY(2835);
  layoutDocument.setUndoRedoEnabled(false);
  layoutDocument.setDocumentMargin(0);
  layoutDocument.documentLayout()->setPaintDevice(&device);
  layoutDocument.setHtml(block.richTextHtml);
  // Unhinted advances scale with the size, so the layout holds at any zoom.
  QTextOption option = layoutDocument.defaultTextOption();
  option.setUseDesignMetrics(true);
  const bool wraps = richTextWraps(block);
  if (!wraps) option.setWrapMode(QTextOption::NoWrap);
  layoutDocument.setDefaultTextOption(option);
  const double width = std::max(richTextWidth(block), 1.0);
  // The editor lays the text out hinted at the zoom; the slack keeps a line
  // it fitted on one line from wrapping here (the runs are held inside the block).
  const double layoutWidth = wraps ? wrappedRichTextWidth(width) : width;
  layoutDocument.setTextWidth(layoutWidth);
  // Lines kept as the page set them follow one another at its pitch, lines
  // added by Enter too, not at the spacing of their faces.
  if (!wraps) setAtPitch(layoutDocument, storedLinePitch(block));
  if (wraps) {
    // Lines set to the right or centred would stand in the slack, past the
    // block's edge: the slack goes to the other side.
    std::optional<Qt::Alignment> common;
    for (QTextBlock paragraph = layoutDocument.begin(); paragraph.isValid(); paragraph = paragraph.next()) {
      if (paragraph.text().trimmed().isEmpty()) continue;
      const Qt::Alignment align = visualAlignment(paragraph);
      if (common && *common != align) return;
      common = align;
    }
    if (common) shift = alignedOffset(*common, width, layoutWidth);
    return;
  }
  const double ideal = std::max(layoutDocument.idealWidth(), 1.0);
  narrow = std::min(1.0, width / ideal);
  // Lines wider than the block are aligned in the width they fill, then all
  // narrowed alike: a right-to-left line keeps the right edge.
  if (ideal > width) layoutDocument.setTextWidth(ideal);
  // A shorter line keeps the side it stood on, wherever the layout set it.
  const QTextBlock first = layoutDocument.begin();
  if (block.lines.size() == 1 && ideal < width && first.isValid())
    shift = alignedOffset(editedLineAlignment(block, 0, column), width, ideal) -
            alignedOffset(visualAlignment(first), width, ideal);
  // A line still in its place spans what its glyphs spanned, not the wider
  // box kept for the pointer.
  if (const std::optional<QRectF> box = keptLineBox(block)) {
    const double squeeze = std::min(1.0, box->width() / width);
    narrow *= squeeze;
    shift = box->left() - block.rect.x() + squeeze * shift;
    // A longer line grows into the free room on its aligned side first and
    // is narrowed only into that, as the page writer places its glyphs.
    const TextBlock::Line& stored = block.lines.front();
    const Qt::Alignment align = editedLineAlignment(block, 0, column);
    const double before = std::max(0.0, double(stored.freeLeft)), after = std::max(0.0, double(stored.freeRight));
    const double room = box->width() + (align == Qt::AlignRight     ? before
                                        : align == Qt::AlignHCenter ? 2 * std::min(before, after)
                                                                    : after);
    if (ideal > box->width() && room > box->width()) {
      narrow = std::min(1.0, room / ideal);
      const double drawn = narrow * ideal;
      const double natural = ideal < width && first.isValid() ? alignedOffset(visualAlignment(first), width, ideal) : 0.0;
      const double left = align == Qt::AlignRight     ? box->right() - drawn
                          : align == Qt::AlignHCenter ? box->center().x() - drawn / 2
                                                      : box->left();
      shift = left - block.rect.x() - narrow * natural;
    }
    const QTextLayout* layout = first.isValid() ? first.layout() : nullptr;
    const std::optional<double> baseline = lineBaseline(block.lines.front());
    if (layout && layout->lineCount() > 0 && baseline) {
      const double top = block.rect.y() + block.rect.height();
      const double laidOut = layoutDocument.documentLayout()->blockBoundingRect(first).top() +
                             layout->lineAt(0).y() + layout->lineAt(0).ascent();
      const double moved = block.rect.bottom() - block.originalRect.bottom();
      // Written anew, a mirrored line stands upright where its glyphs hung.
      const double hung = block.lines.front().hanging ? layout->lineAt(0).ascent() - layout->lineAt(0).descent() : 0.0;
      lowered = top - (*baseline - hung + moved) - laidOut;
    }
  } else if (const QTextBlock first = layoutDocument.begin();
             first.isValid() && first.layout() && first.layout()->lineCount() > 0 && !block.lines.empty() &&
             std::isnan(block.lines.front().baselineAbove) && block.originalRect.width() > 0) {
    // Recognised lines: the first stands on the baseline its words show,
    // whatever line height the editor gave it.
    if (const std::optional<double> baseline = lineBaseline(block.lines.front())) {
      const double top = block.rect.y() + block.rect.height();
      const double laidOut = layoutDocument.documentLayout()->blockBoundingRect(first).top() +
                             first.layout()->lineAt(0).y() + first.layout()->lineAt(0).ascent();
      lowered = top - (*baseline + block.rect.bottom() - block.originalRect.bottom()) - laidOut;
    }
  }
}

std::pair<double, double> laidOutSpan(const QTextLine& line, int from, int to) {
  double left = std::numeric_limits<double>::max(), right = std::numeric_limits<double>::lowest();
  for (const QGlyphRun& glyphs : line.glyphRuns(from, to - from)) {
    const QRectF box = glyphs.boundingRect();
    left = std::min(left, box.left());
    right = std::max(right, box.right());
  }
  if (left <= right) return {left, right};
  const double a = line.cursorToX(from), b = line.cursorToX(to);
  return {std::min(a, b), std::max(a, b)};
}
