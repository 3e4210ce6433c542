/*
 * Converts points, rectangles and transforms from the shown page back to pdfium's user space,
 * undoing the tilt first, then the quarter turns, then the offset of the visible box. toUser for a
 * point holds the actual mapping; the rectangle and matrix forms are derived from it. It must stay
 * the exact inverse of the inline toShown in the header.
 */
#include "core/pdf/PageSpace.h"

#include "core/pdf/PdfiumApi.h"

#include <algorithm>
#include <cmath>

// The double modulo brings negative turns into 0 to 3 as well: -1 becomes 3, and 5 becomes 1.
PageSpace::PageSpace(const QRectF& visibleBox, int quarterTurns)
    : box(visibleBox.normalized()), turns(((quarterTurns % 4) + 4) % 4) {}

PageSpace PageSpace::ofPage(FPDF_PAGE page) {
  FS_RECTF r{};
  QRectF visible;
  if (page && FPDF_GetPageBoundingBox(page, &r)) {
    const double left = std::min(r.left, r.right);
    const double bottom = std::min(r.top, r.bottom);
    visible = QRectF(left, bottom, std::abs(r.right - r.left), std::abs(r.top - r.bottom));
  } else if (page) {
    visible = QRectF(0, 0, FPDF_GetPageWidthF(page), FPDF_GetPageHeightF(page));
  }
  return PageSpace(visible, page ? FPDFPage_GetRotation(page) : 0);
}

QSizeF PageSpace::shownSize() const {
  return (turns % 2) ? QSizeF(box.height(), box.width()) : box.size();
}

PageSpace PageSpace::tilted(const QTransform& toFrame) const {
  PageSpace frame = *this;
  frame.tiltedFrame = true;
  // A further tilt is applied after the one already there, so `tilt` always leads from the
  // untilted shown page to the newest frame.
  frame.tilt = tiltedFrame ? tilt * toFrame : toFrame;
  frame.untilt = frame.tilt.inverted();
  return frame;
}

QPointF PageSpace::toUser(const QPointF& shownPoint) const {
  const QPointF shown = tiltedFrame ? untilt.map(shownPoint) : shownPoint;
  const double sx = shown.x();
  const double sy = shown.y();
  const double w = box.width();
  const double h = box.height();
  QPointF rel;
  // With one turn and a box 600 wide, the shown corner (0, 0) gives (600, 0): the lower right
  // corner in user space.
  switch (turns) {
    case 1: rel = {w - sy, sx}; break;
    case 2: rel = {w - sx, h - sy}; break;
    case 3: rel = {sy, h - sx}; break;
    default: rel = {sx, sy}; break;
  }
  return rel + box.topLeft();
}

QRectF PageSpace::toUser(const QRectF& shown) const {
  // Two opposite corners do not describe a turned rectangle, so all four are mapped. The result is
  // the box around them and can be larger than the original.
  if (tiltedFrame)
    return QPolygonF({toUser(shown.topLeft()), toUser(shown.topRight()), toUser(shown.bottomRight()),
                      toUser(shown.bottomLeft())}).boundingRect();
  return PageSpace::rectFromCorners(toUser(shown.topLeft()), toUser(shown.bottomRight()));
}

// The map is affine, so the images of the origin and the two unit points determine it fully, tilt
// included.
QTransform PageSpace::userFromShown() const {
  const QPointF origin = toUser(QPointF(0, 0));
  const QPointF ex = toUser(QPointF(1, 0)) - origin;
  const QPointF ey = toUser(QPointF(0, 1)) - origin;
  return QTransform(ex.x(), ex.y(), ey.x(), ey.y(), origin.x(), origin.y());
}
