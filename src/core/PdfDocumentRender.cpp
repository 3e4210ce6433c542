/*
 * Turns one page into an image at a scale, a rotation and a choice of layer. The public render
 * calls end in renderPageImage, which settles the page's check and its cost before taking the
 * document lock, then loads the page, lifts out unwanted objects, draws and puts them back.
 * renderLoadedPageUnlocked expects that lock to be held already. Refusal and check state come from
 * loadGuard, and a null image is the answer to every failure.
 */
#include "core/PdfDocument.h"

#include "core/pdf/DocumentLock.h"
#include "core/pdf/PdfBitmapHelpers.h"
#include "core/pdf/PdfFormFields.h"
#include "core/check/PageLoadGuard.h"
#include "core/pdf/PdfiumHandles.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The index is the object's place before anything was removed, which is what restoreObjects needs.
struct RemovedObject {
  int index;
  FPDF_PAGEOBJECT object;
};

// Takes out the objects a layer must not show; the page is closed right after
// rendering, so the document itself never changes.
std::vector<RemovedObject> removeObjectsForLayer(FPDF_PAGE page, PdfRenderLayer layer) {
  std::vector<RemovedObject> removed;
  if (layer != PdfRenderLayer::NoText && layer != PdfRenderLayer::TextOnly) return removed;
  // Runs from the end so that a removal never shifts the objects still to be visited: taking out
  // 3, then 1, leaves both numbers true to the original order.
  for (int i = FPDFPage_CountObjects(page) - 1; i >= 0; --i) {
    FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
    if (!object) continue;
    const bool isText = FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_TEXT;
    // The comparison serves both layers: NoText removes an object when it is text, TextOnly when
    // it is not.
    if ((layer == PdfRenderLayer::NoText) == isText && FPDFPage_RemoveObject(page, object))
      removed.push_back({i, object});
  }
  return removed;
}

void restoreObjects(FPDF_PAGE page, std::vector<RemovedObject>& removed) {
  // Lowest index first, the reverse of removal: with 1 back in place, 3 is again the right
  // position for the next one.
  std::sort(removed.begin(), removed.end(),
            [](const RemovedObject& a, const RemovedObject& b) { return a.index < b.index; });
  for (const RemovedObject& r : removed) {
    if (!FPDFPage_InsertObjectAtIndex(page, r.object, size_t(r.index))) FPDFPageObj_Destroy(r.object);
  }
}

}  // namespace

QImage PdfDocument::renderPageLayer(int page, double scale, int rotation, PdfRenderLayer layer,
                                    bool transparent) const {
  return renderPageImage(page, scale, rotation, layer, transparent, true);
}

QImage PdfDocument::renderPageImage(int page, double scale, int rotation, PdfRenderLayer layer, bool transparent,
                                    bool withFields) const {
  // A page not yet checked is checked before the document is locked, so
  // that everything else done with the document goes on meanwhile.
  if (!isOpen() || loadGuard->refuses(page)) return {};
  // Known too costly at this size: no wait for the document's lock to learn it.
  if (isRenderRefused(page, scale)) return {};
  // The document may have been closed while this waited, so doc is tested again under the lock.
  DocumentLock lock(mutex);
  if (!doc) return {};
  pdfium::Page loaded(loadPageUnlocked(page));
  if (!loaded) return {};
  std::vector<RemovedObject> removed = removeObjectsForLayer(loaded.get(), layer);
  const QImage image = renderLoadedPageUnlocked(loaded.get(), page, scale, rotation, transparent, withFields);
  // A removed object belongs to the caller, so it must go back before the page closes or it would
  // leak.
  restoreObjects(loaded.get(), removed);
  return image;
}

QImage PdfDocument::renderLoadedPageUnlocked(FPDF_PAGE page, int index, double scale, int rotation,
                                             bool transparent, bool withFields) const {
  QSizeF points(FPDF_GetPageWidthF(page), FPDF_GetPageHeightF(page));
  // Negative and large angles wrap: -90 becomes 270, three quarter turns. An odd number of turns
  // swaps width and height.
  const int quarterTurns = (((rotation % 360) + 360) % 360) / 90;
  if (quarterTurns % 2) points.transpose();
  // The form environment is made for a page with widgets only: that page's
  // check made it too, within the check's bounds.
  const bool fields = withFields && pageHasWidgets(page);
  return renderLoadedPageBounded(page, renderPixelSize(points, scale), quarterTurns, transparent,
                                 fields ? formHandleUnlocked() : nullptr, loadGuard->renderCost(index),
                                 withFields ? doc : nullptr, index);
}

bool PdfDocument::isRenderRefused(int page, double scale) const {
  if (loadGuard->refused(page)) return true;
  const std::optional<PageRenderCost> cost = loadGuard->renderCost(page);
  const QSize pixels = renderPixelSize(pageSize(page), scale);
  // Larger than any image drawn: it shows when zoomed out.
  if (pixels.isEmpty()) return true;
  // An unknown cost is not a refusal. The product is widened first, as 50000 by 50000 pixels
  // overflows an int.
  return cost && planRender(*cost, (long long)pixels.width() * pixels.height()).refused;
}

bool PdfDocument::isPageBeingChecked(int page) const { return loadGuard->undecided(page); }

bool PdfDocument::pageCheckEndsWithin(int page, int waitMs) const {
  // True means only that waiting is over, whether the page passed or was refused; a closed
  // document has nothing to wait for.
  return !isOpen() || loadGuard->decide(page, std::max(0, waitMs)).has_value();
}

void PdfDocument::interruptPageChecks(bool interrupt) const { loadGuard->interruptChecks(interrupt); }

QImage PdfDocument::renderPage(int page, double scale, int rotation) const {
  return renderPageLayer(page, scale, rotation, PdfRenderLayer::Full, false);
}

QImage PdfDocument::renderPageContent(int page, double scale) const {
  return renderPageImage(page, scale, 0, PdfRenderLayer::Full, false, false);
}

QImage PdfDocument::renderPageRegion(int page, double scale, const QRectF& region) const {
  const QImage whole = renderPageLayer(page, scale, 0, PdfRenderLayer::Full, false);
  if (whole.isNull()) return {};
  const double pageHeight = pageSize(page).height();
  // The region counts y upwards from the page's bottom, the image downwards from its top. At
  // height 842 and scale 2, y 700 with height 100 starts at pixel row 84.
  const QRect pixels = QRect(int(std::lround(region.x() * scale)),
                             int(std::lround((pageHeight - region.y() - region.height()) * scale)),
                             int(std::lround(region.width() * scale)),
                             int(std::lround(region.height() * scale)))
                           .normalized()
                           .intersected(whole.rect());
  if (pixels.isEmpty()) return {};
  return whole.copy(pixels);
}
