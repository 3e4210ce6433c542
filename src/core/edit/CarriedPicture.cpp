/*
 * Works out the matrix that makes an existing image object show where its edited block now lies.
 * The block's move, stretch and turn are built on the shown page, carried into user space, then
 * expressed in the image's own space. A clip that would cut the new place yields no matrix.
 */
#include "core/edit/CarriedPicture.h"

#include "core/pdf/PageObjectBounds.h"
#include "core/pdf/PageSpace.h"
#include "core/pdf/PdfiumApi.h"
#include "core/text/TextBlock.h"
#include "core/pdf/TurnedRect.h"

#include <algorithm>
#include <limits>

namespace {

// The block's old place mapped onto its new one on the shown page: turned
// back, stretched from the old box onto the new, turned as it shows now.
QTransform shownCarry(const TextBlock& b) {
  const QRectF& was = b.originalRect;
  const QRectF& now = b.rect;
  // Factors apply left to right. The divisions rely on the caller having rejected an empty old
  // box.
  const QTransform stretch = QTransform::fromTranslate(-was.x(), -was.y()) *
                             QTransform::fromScale(now.width() / was.width(), now.height() / was.height()) *
                             QTransform::fromTranslate(now.x(), now.y());
  return turnAbout(was.center(), -b.originalRotation) * stretch * turnAbout(now.center(), b.rotation);
}

}  // namespace

bool clipHolds(FPDF_PAGEOBJECT object, const QRectF& place, bool clipped) {
  const std::optional<std::vector<QRectF>> boxes = clipBoxes(object);
  if (!boxes || (clipped && boxes->empty())) return false;
  // With no boxes and no content clip this is true: nothing cuts the picture.
  return std::all_of(boxes->begin(), boxes->end(),
                     [&](const QRectF& box) { return box.adjusted(-1, -1, 1, 1).contains(place); });
}

std::optional<QTransform> carriedPictureMatrix(FPDF_PAGEOBJECT image, const TextBlock& b, const PageSpace& space,
                                               bool clipped) {
  FS_MATRIX m;
  if (!image || b.originalRect.width() <= 0 || b.originalRect.height() <= 0 || !FPDFPageObj_GetMatrix(image, &m))
    return std::nullopt;
  const QTransform own(m.a, m.b, m.c, m.d, m.e, m.f);
  bool invertible = false;
  const QTransform back = own.inverted(&invertible);
  const QTransform userFromShown = space.userFromShown();
  const QTransform carry = userFromShown.inverted() * shownCarry(b) * userFromShown;
  if (!invertible || !carry.isInvertible()) return std::nullopt;
  // A turned picture is tested by its upright bounding box, larger than the picture itself.
  if (!clipHolds(image, (own * carry).mapRect(QRectF(0, 0, 1, 1)), clipped)) return std::nullopt;
  // The image's matrix still applies afterwards, so `back` cancels it: at scale 100, a carry of 50
  // right becomes 0.5 here.
  return own * carry * back;
}
