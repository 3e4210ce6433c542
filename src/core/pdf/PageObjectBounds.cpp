/*
 * Measures page objects and their clip paths as upright boxes in pdfium's user space, where y
 * grows upwards, so a QRectF's top() is the lower edge here.
 */
#include "core/pdf/PageObjectBounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

QRectF pageObjectBounds(FPDF_PAGEOBJECT object, int type) {
  if (!object) return {};
  if (type == FPDF_PAGEOBJ_IMAGE) {
    FS_QUADPOINTSF q{};
    if (FPDFPageObj_GetRotatedBounds(object, &q)) {
      const double left = std::min({q.x1, q.x2, q.x3, q.x4});
      const double right = std::max({q.x1, q.x2, q.x3, q.x4});
      const double bottom = std::min({q.y1, q.y2, q.y3, q.y4});
      const double top = std::max({q.y1, q.y2, q.y3, q.y4});
      // A quadrilateral without width or height is not returned; the plain bounds below are tried
      // instead.
      if (right - left > 0 && top - bottom > 0) return QRectF(left, bottom, right - left, top - bottom);
    }
  }
  float left = 0, bottom = 0, right = 0, top = 0;
  if (!FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) return {};
  return QRectF(std::min(left, right), std::min(bottom, top), std::abs(right - left), std::abs(top - bottom));
}

std::optional<std::vector<QRectF>> clipBoxes(FPDF_PAGEOBJECT object) {
  std::vector<QRectF> boxes;
  FPDF_CLIPPATH clip = object ? FPDFPageObj_GetClipPath(object) : nullptr;
  for (int i = 0, paths = clip ? FPDFClipPath_CountPaths(clip) : 0; i < paths; ++i) {
    // The box starts inside out, so the first point sets all four edges. A path without segments
    // stays inverted and is caught by the left <= right test after the loop.
    double left = std::numeric_limits<double>::max(), bottom = left, right = -left, top = -left;
    for (int s = 0, segments = FPDFClipPath_CountPathSegments(clip, i); s < segments; ++s) {
      float x = 0, y = 0;
      // One unreadable point gives up the whole answer, since a box built from the other points
      // could be smaller than the clip.
      if (!FPDFPathSegment_GetPoint(FPDFClipPath_GetPathSegment(clip, i, s), &x, &y)) return std::nullopt;
      left = std::min(left, double(x));
      right = std::max(right, double(x));
      bottom = std::min(bottom, double(y));
      top = std::max(top, double(y));
    }
    if (!(left <= right)) return std::nullopt;
    boxes.emplace_back(QPointF(left, bottom), QPointF(right, top));
  }
  return boxes;
}
