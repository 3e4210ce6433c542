/*
 * Turns a scanned image into a one-page PDF in memory and, on request, into a temporary file. The
 * page size comes from the pixels and the resolution stored in the image. Writing builds the bytes
 * first, so an empty image or PDF creates no file.
 */
#include "ScannedPagePdf.h"

#include "core/files/AtomicFileWrite.h"
#include "core/pictures/RasterPdfWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cmath>

namespace {

constexpr double kDotsPerMetrePerDpi = 39.3701;

double dpiOf(int dotsPerMetre) { return dotsPerMetre > 0 ? dotsPerMetre / kDotsPerMetrePerDpi : 300.0; }

}  // namespace

QSizeF scannedPageSizePoints(const QImage& image) {
  // Each axis uses its own resolution: 2480 pixels at 11811 dots per metre are about 300 dpi, so
  // 595 points.
  return QSizeF(image.width() * 72.0 / dpiOf(image.dotsPerMeterX()), image.height() * 72.0 / dpiOf(image.dotsPerMeterY()));
}

QByteArray scannedPagePdfBytes(const QImage& image) {
  if (image.isNull()) return QByteArray();
  // The image goes in as it is: colour stays RGB, grey stays 8-bit grey and
  // black and white stays one bit per pixel.
  const QSizeF points = scannedPageSizePoints(image);
  if (image.depth() != 1)
    return RasterPdfWriter::onePageFile(points.width(), points.height(), RasterPdfWriter::flateImageObject(image));
  const QByteArray deflated = RasterPdfWriter::imageToMonoFlateBytes(image);
  return RasterPdfWriter::onePageFile(
      points.width(), points.height(),
      RasterPdfWriter::imageObjectBody(image.width(), image.height(),
                                       "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode ", deflated));
}

QString writeScannedPagePdf(const QImage& image, QString* error) {
  const auto fail = [error](const QString& text) {
    if (error) *error = text;
    return QString();
  };
  if (image.isNull()) return fail(QStringLiteral("Пустое изображение"));
  const QByteArray pdf = scannedPagePdfBytes(image);
  if (pdf.isEmpty()) return fail(QStringLiteral("PDF пуст"));

  QTemporaryFile file(QDir(QDir::tempPath())
                          .filePath(QStringLiteral("ulvo_scan_%1_XXXXXX.pdf").arg(QDateTime::currentMSecsSinceEpoch())));
  // The file must outlive this object, as the caller gets only its path.
  file.setAutoRemove(false);
  if (!file.open()) return fail(file.errorString());
  const QString path = file.fileName();
  // Opening was needed just to create the unique name; the bytes are written by path.
  file.close();
  QString writeError;
  if (!writeFileAtomically(path, pdf, &writeError)) {
    // With auto-removal off, the empty file has to be deleted here.
    QFile::remove(path);
    return fail(writeError);
  }
  return path;
}
