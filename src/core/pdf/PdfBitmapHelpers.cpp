/*
 * Renders loaded pages into QImages and moves pixels between QImage and pdfium bitmaps. A render
 * first gets its pixel size from the page size and scale, then is checked against the measured
 * cost of the page, and only then allocates and draws. Renders for display may be split into tiles
 * that draw straight into one image, while the reading path draws whole into a reusable buffer or
 * not at all. Several functions share memory between image and bitmap without copying, so the
 * owner of the pixels must outlive whatever looks at them.
 */
#include "core/pdf/PdfBitmapHelpers.h"

#include "core/pdf/PdfFormFields.h"
#include "core/pdf/PdfiumHandles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

FPDF_BITMAP createBitmapFromQImage(QImage& image) {
  // Other formats are refused because only ARGB32, on a little-endian machine, lies in memory in
  // the BGRA byte order given to pdfium.
  if (image.isNull() || image.format() != QImage::Format_ARGB32) return nullptr;
  return FPDFBitmap_CreateEx(image.width(), image.height(), FPDFBitmap_BGRA, image.bits(),
                             int(image.bytesPerLine()));
}

namespace {

// White is every byte 0xFF in BGRA, so one memset fills the page once.
void renderOnWhite(FPDF_PAGE page, uchar* bits, const QSize& size, int stride, FPDF_FORMHANDLE form) {
  // The fill comes before the bitmap is made, so if that fails a reused buffer shows white and not
  // the previous page.
  std::memset(bits, 0xFF, size_t(stride) * size_t(size.height()));
  pdfium::Bitmap bitmap(FPDFBitmap_CreateEx(size.width(), size.height(), FPDFBitmap_BGRA, bits, stride));
  if (bitmap) renderPageWithFields(bitmap.get(), page, form, size.width(), size.height(), 0);
}

QSize loadedPagePixelSize(FPDF_PAGE page, double scale) {
  if (!page || !(scale > 0)) return {};
  return renderPixelSize(QSizeF(FPDF_GetPageWidthF(page), FPDF_GetPageHeightF(page)), scale);
}

}  // namespace

QSize readingPixelSize(FPDF_PAGE page, double scale, const std::optional<PageRenderCost>& cost) {
  const QSize size = loadedPagePixelSize(page, scale);
  // The area is computed in long long, since the product of two int sides could overflow.
  if (size.isEmpty() || !drawsWhole(cost, (long long)size.width() * size.height(), kMostReadingMilliseconds)) return {};
  return size;
}

QImage renderLoadedPageImage(FPDF_PAGE page, double scale, FPDF_FORMHANDLE form,
                             const std::optional<PageRenderCost>& cost, FPDF_DOCUMENT doc, int index) {
  const QSize size = loadedPagePixelSize(page, scale);
  if (size.isEmpty()) return {};
  return renderLoadedPageBounded(page, size, 0, false, form, cost, doc, index);
}

QImage renderLoadedPageBounded(FPDF_PAGE page, const QSize& pixels, int quarterTurns, bool transparent,
                               FPDF_FORMHANDLE form, const std::optional<PageRenderCost>& cost,
                               FPDF_DOCUMENT doc, int index) {
  const long long area = (long long)pixels.width() * pixels.height();
  // Without a measured cost the plan is a single tile of the full area, so nothing is split or
  // refused.
  const RenderPlan plan = cost ? planRender(*cost, area) : RenderPlan{false, area};
  // An empty size must leave here, because the band height below is found by dividing by the
  // width.
  if (plan.refused || pixels.isEmpty()) return {};
  QImage image(pixels, QImage::Format_ARGB32);
  if (image.isNull()) return {};
  // Whole-width bands draw each object the fewest times; squares only when a
  // band would be thinner than a row of glyphs.
  QSize tile = pixels;
  // For 5000 x 7000 pixels and tiles of 1000000, the rows come to 200 and the page is drawn in 35
  // full-width bands. With tiles of 250000 they would be only 50, so squares of 500 x 500 are
  // used.
  if (plan.tilePixels < area) {
    const long long rows = plan.tilePixels / pixels.width();
    const int side = std::max(1, int(std::sqrt(double(plan.tilePixels))));
    tile = rows >= 64 ? QSize(pixels.width(), int(rows)) : QSize(std::min(side, pixels.width()), side);
  }
  // Built once, before the loops, and shared by the drawing of each tile.
  const FieldsLaidOut fields(page, form, doc, index);
  for (int y = 0; y < pixels.height(); y += tile.height()) {
    for (int x = 0; x < pixels.width(); x += tile.width()) {
      // The last column and row are cut to what is left, so no tile reaches past the image.
      const int w = std::min(tile.width(), pixels.width() - x), h = std::min(tile.height(), pixels.height() - y);
      // The tile's bitmap starts at its first pixel inside the image and uses the stride of the
      // whole image, so pdfium draws in place and no tile needs copying.
      uchar* bits = image.scanLine(y) + size_t(x) * 4;
      pdfium::Bitmap bitmap(FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGRA, bits, int(image.bytesPerLine())));
      if (!bitmap) {
        // A new QImage has uninitialised memory, so a tile without a bitmap is filled with the
        // background row by row, leaving its neighbours alone. The render goes on and still
        // returns an image.
        for (int row = 0; row < h; ++row) std::memset(bits + row * image.bytesPerLine(), transparent ? 0 : 0xFF, size_t(w) * 4);
        continue;
      }
      // pdfium's fill is the page's only pass before drawing: a page is megabytes.
      FPDFBitmap_FillRect(bitmap.get(), 0, 0, w, h, transparent ? 0u : 0xFFFFFFFFu);
      // The full page size is passed along with the tile's offset, so all tiles share one scale
      // and meet without seams in position.
      drawPageWithFields(bitmap.get(), page, fields, x, y, pixels.width(), pixels.height(), quarterTurns);
    }
  }
  return image;
}

QImage renderLoadedPageIntoBuffer(FPDF_PAGE page, double scale, std::vector<quint32>& pixels,
                                  const std::optional<PageRenderCost>& cost) {
  const QSize size = readingPixelSize(page, scale, cost);
  if (size.isEmpty()) return {};
  const size_t needed = size_t(size.width()) * size_t(size.height());
  // The buffer only grows. After a larger page it keeps its size, and a smaller one uses just the
  // first `needed` pixels.
  if (pixels.size() < needed) {
    pixels = {};  // no copy of the old pixels into the grown buffer
    pixels.resize(needed);
  }
  auto* bits = reinterpret_cast<uchar*>(pixels.data());
  const int stride = size.width() * 4;
  renderOnWhite(page, bits, size, stride, nullptr);
  // Given a const pointer, QImage treats the pixels as read-only: changing the image makes it copy
  // them first, and the buffer stays as it is.
  return QImage(static_cast<const uchar*>(bits), size.width(), size.height(), stride, QImage::Format_ARGB32);
}

QImage qImageFromPdfiumBitmap(FPDF_BITMAP bitmap) {
  if (!bitmap) return {};
  const int width = FPDFBitmap_GetWidth(bitmap);
  const int height = FPDFBitmap_GetHeight(bitmap);
  const int stride = FPDFBitmap_GetStride(bitmap);
  const auto* buffer = static_cast<const uchar*>(FPDFBitmap_GetBuffer(bitmap));
  if (width < 1 || height < 1 || stride <= 0 || !buffer) return {};

  const int format = FPDFBitmap_GetFormat(bitmap);
  // Each format let through here has a case in the switch below. One without a case would leave
  // the rows of the new image uninitialised.
  if (format < FPDFBitmap_Gray || format > FPDFBitmap_BGRA_Premul) return {};
  QImage image(width, height,
               format == FPDFBitmap_BGRA_Premul ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
  if (image.isNull()) return {};

  for (int y = 0; y < height; ++y) {
    const uchar* src = buffer + qsizetype(y) * stride;
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    switch (format) {
      case FPDFBitmap_BGRA:
      case FPDFBitmap_BGRA_Premul:
        // The shorter of the two strides is copied, so neither row is overrun when their padding
        // differs.
        std::memcpy(dst, src, size_t(std::min<qsizetype>(image.bytesPerLine(), stride)));
        break;
      case FPDFBitmap_BGRx:
        // The condition tests the highest byte read for the pixel, so a stride shorter than the
        // width ends the row early. The fourth byte carries no alpha, and qRgb makes the pixel
        // opaque.
        for (int x = 0; x < width && x * 4 + 2 < stride; ++x)
          dst[x] = qRgb(src[x * 4 + 2], src[x * 4 + 1], src[x * 4]);
        break;
      case FPDFBitmap_BGR:
        for (int x = 0; x < width && x * 3 + 2 < stride; ++x)
          dst[x] = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
        break;
      case FPDFBitmap_Gray:
        for (int x = 0; x < width && x < stride; ++x) dst[x] = qRgb(src[x], src[x], src[x]);
        break;
    }
  }
  return image;
}

QImage imageForPdfiumBitmap(const QImage& image) {
  if (image.isNull()) return {};
  // Indexed, premultiplied and other layouts all become plain ARGB32 here, so callers can hand the
  // bytes to pdfium as BGRA.
  QImage converted = image.convertToFormat(QImage::Format_ARGB32);
  return converted.isNull() ? QImage() : converted;
}

bool formContainsImageObject(FPDF_PAGEOBJECT form, int depth) {
  // The limit bounds the recursion. Starting from depth 0, forms at depths 0 to 4 are searched,
  // and an image nested deeper counts as absent.
  if (!form || depth >= 5) return false;
  const int count = FPDFFormObj_CountObjects(form);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = FPDFFormObj_GetObject(form, static_cast<unsigned long>(i));
    if (!object) continue;
    const int type = FPDFPageObj_GetType(object);
    if (type == FPDF_PAGEOBJ_IMAGE) return true;
    if (type == FPDF_PAGEOBJ_FORM && formContainsImageObject(object, depth + 1)) return true;
  }
  return false;
}


int readBytesBlock(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  const auto* bytes = static_cast<const QByteArray*>(param);
  if (!bytes || !buffer) return 0;
  const auto length = static_cast<unsigned long>(bytes->size());
  // Subtracting avoids the wraparound that position + size could cause. A block is delivered whole
  // or not at all: with 100 bytes, a request for 20 at position 90 returns 0, pdfium's sign of
  // failure.
  if (position > length || length - position < size) return 0;
  std::memcpy(buffer, bytes->constData() + position, size);
  return 1;
}
