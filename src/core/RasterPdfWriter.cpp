/*
 * Turns each page of a pdfium document into one picture and builds a new PDF around the pictures.
 * buildPage renders and encodes a page into three object bodies: page, image and content stream.
 * write collects them for the whole document, frames them and records their offsets for the
 * cross-reference table. estimateSize runs the same buildPage on some or all pages and adds up the
 * sizes write would produce, so a change to the file layout has to reach both. The static helpers
 * can also wrap one ready image object as a one-page file.
 */
#include "RasterPdfWriter.h"
#include "CoreText.h"

#include "AtomicFileWrite.h"
#include "PdfBitmapHelpers.h"
#include "PdfiumApi.h"
#include "PdfiumHandles.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Where sampling starts for documents of more than 20 pages; estimateSize splits the document ever
// more finely from this number.
constexpr int kSamplePages = 7;

QByteArray decimal(qint64 value) { return QByteArray::number(value); }

// Appends one framed object and records where its number begins.
void appendPdfObject(QByteArray& file, QList<qint64>& offsets, int number, const QByteArray& body) {
  // The list is indexed by object number, so slot 0 stays unused and a number that is skipped
  // keeps offset 0.
  if (offsets.size() < number + 1) offsets.resize(number + 1, 0);
  // Taken before the append: the offset has to point at the first digit of the object number.
  offsets[number] = file.size();
  file += RasterPdfWriter::framedObject(number, body);
}

}  // namespace

// serializedPdfObjectSize counts these fixed characters, so the two must change together.
QByteArray RasterPdfWriter::framedObject(int number, const QByteArray& body) {
  return decimal(number) + " 0 obj\n" + body + "\nendobj\n";
}

// scale is in pixels per point, of which there are 72 to the inch: 144 dpi gives 2.0. An empty
// costOf is allowed, and buildPage then renders without a cost.
RasterPdfWriter::RasterPdfWriter(fpdf_document_t__* document, const PdfDocument::CompressionOptions& options,
                                 void* form, CostOf costOf)
    : document(document), form(form), costOf(std::move(costOf)), options(options), scale(clampedDpi(options.imageDpi) / 72.0) {}

int RasterPdfWriter::clampedDpi(int dpi) { return std::max(36, std::min(dpi, 600)); }

int RasterPdfWriter::clampedJpegQuality(int quality) { return std::max(1, std::min(quality, 100)); }

// Writes at most three decimals and drops trailing zeros, never using an exponent, which PDF
// numbers do not allow: 595.0 becomes "595" and 841.89 stays "841.89".
QByteArray RasterPdfWriter::pdfNumber(double value) {
  QByteArray text = QByteArray::number(value, 'f', 3);
  if (text.contains('.')) {
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
  }
  // A tiny negative value such as -0.0001 is rounded to "-0.000" and trimmed to "-0" by the steps
  // above.
  if (text == "-0") text = "0";
  return text;
}

// The 15 is the framing of framedObject: 7 characters in " 0 obj" with its line break and 8 in
// "endobj" with its two. Object 12 with a 100-byte body takes 2 + 100 + 15 = 117 bytes.
qint64 RasterPdfWriter::serializedPdfObjectSize(int number, const QByteArray& body) {
  return decimal(number).size() + body.size() + 15;
}

// Returns an empty array on any failure, which buildPage reports as a page that could not be
// encoded.
QByteArray RasterPdfWriter::imageToJpegBytes(QImage image, int quality, bool grayscale) {
  if (image.isNull()) return {};
  // JPEG has no transparency, so the image is first laid on white paper; otherwise the colour
  // stored under transparent pixels would show.
  if (image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull()) return {};
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    // Painting has to end before flat is assigned to image, while no painter is active on it.
    painter.end();
    image = flat;
  }
  image = image.convertToFormat(grayscale ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  if (image.isNull()) return {};

  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return {};
  QImageWriter writer(&buffer, "JPG");
  writer.setQuality(clampedJpegQuality(quality));
  writer.setOptimizedWrite(true);
  if (!writer.write(image)) return {};
  return bytes;
}

QByteArray RasterPdfWriter::imageToMonoFlateBytes(const QImage& image) {
  if (image.isNull()) return {};
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  if (grey.isNull()) return {};
  // PDF starts each row on a byte boundary, so the width is rounded up: 10 pixels take 2 bytes,
  // and the 6 spare bits stay 0.
  const qsizetype rowBytes = (grey.width() + 7) / 8;
  QByteArray bits(rowBytes * grey.height(), '\0');
  for (int y = 0; y < grey.height(); ++y) {
    // The leftmost pixel is the highest bit. Pixel 9 goes to byte 1 with mask 0x80 >> 1 = 0x40.
    // Grey 206 sets its bit and becomes white, 205 leaves it clear and stays black.
    const uchar* src = grey.constScanLine(y);
    auto* row = reinterpret_cast<uchar*>(bits.data()) + y * rowBytes;
    // A set bit is white in 1-bit DeviceGray; light grey counts as paper.
    for (int x = 0; x < grey.width(); ++x)
      if (src[x] > 205) row[x / 8] |= uchar(0x80 >> (x % 8));
  }
  const QByteArray compressed = qCompress(bits, 9);
  // qCompress puts a 4-byte length before the zlib stream that /FlateDecode expects.
  if (compressed.size() <= 4) return {};
  return compressed.mid(4);
}

// Returns zero-based indices. For 21 pages the formula below is (2 * part + 1) * 21 / 14 rounded
// down, giving 1, 4, 7, 10, 13, 16 and 19.
QList<int> RasterPdfWriter::samplePageIndices(int pageCount) {
  QList<int> pages;
  if (pageCount < 1) return pages;
  if (pageCount <= 20) {  // few enough to be forecast exactly
    for (int i = 0; i < pageCount; ++i) pages.append(i);
    return pages;
  }
  // The middle page of each seventh of the document. First and last pages
  // (title, contents, index) are seldom typical of the rest, so they are not
  // favoured. Seventh parts are at least three pages long here, so the
  // samples are distinct and ascending.
  for (int part = 0; part < kSamplePages; ++part)
    pages.append(int((2 * qint64(part) + 1) * pageCount / (2 * kSamplePages)));
  return pages;
}

// Scales the mean sample to all pages and rounds up: 1000 bytes over 7 samples of a 100-page
// document give 14286.
qint64 RasterPdfWriter::extrapolatedTotal(qint64 sampleTotal, int pageCount, int sampleCount) {
  if (sampleCount < 1) return 0;
  return qint64(std::ceil(double(sampleTotal) * pageCount / sampleCount));
}

// The length is passed explicitly and must follow any change to the text. The bytes above 127 in
// the second line mark the file as binary for programs that would otherwise treat it as text.
QByteArray RasterPdfWriter::header() { return QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15); }

// The page tree must therefore be written as object 2, and the trailer relies on this catalog
// being object 1.
QByteArray RasterPdfWriter::catalogBody() { return "<< /Type /Catalog /Pages 2 0 R >>"; }

QByteArray RasterPdfWriter::pageTreeBody(int pageCount) {
  QByteArray body = "<< /Type /Pages /Kids [ ";
  for (int k = 1; k <= pageCount; ++k) body += decimal(pageObjectNumber(k)) + " 0 R ";
  return body + "] /Count " + decimal(pageCount) + " >>";
}

// Relies on the fixed numbering of a page's three objects: the image directly follows the page and
// the content stream follows the image. Width and height are in points, not pixels.
QByteArray RasterPdfWriter::pageBody(int pageNumber, double width, double height) {
  const int number = pageObjectNumber(pageNumber);
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pdfNumber(width) + " " + pdfNumber(height) +
         "] /Resources << /XObject << /Im0 " + decimal(number + 1) + " 0 R >> >> /Contents " +
         decimal(number + 2) + " 0 R >>";
}

// The filter named here has to match the encoder buildPage chose: monochrome wins over grayscale
// in both places.
QByteArray RasterPdfWriter::imageBody(int width, int height, const QByteArray& data) const {
  QByteArray colour;
  if (options.monochrome)
    colour = "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode ";
  else
    colour = QByteArray("/ColorSpace ") + (options.grayscale ? "/DeviceGray " : "/DeviceRGB ") +
             "/BitsPerComponent 8 /Filter /DCTDecode ";
  return imageObjectBody(width, height, colour, data);
}

// /Length counts the data alone; the line break before endstream is outside it.
QByteArray RasterPdfWriter::imageObjectBody(int width, int height, const QByteArray& entries, const QByteArray& data) {
  return "<< /Type /XObject /Subtype /Image /Width " + decimal(width) + " /Height " + decimal(height) + " " +
         entries + "/Length " + decimal(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A lossless counterpart to imageBody that takes its colour space from the image instead of the
// options. Returns a whole object body, or an empty array on failure.
QByteArray RasterPdfWriter::flateImageObject(const QImage& image) {
  if (image.isNull()) return {};
  const bool grey = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16;
  const QImage packed = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  if (packed.isNull()) return {};
  // Rows are copied one by one because QImage pads its scan lines to four bytes and PDF does not:
  // a 3-pixel RGB row has 9 bytes of samples but occupies 12 in the image.
  const qsizetype rowBytes = qsizetype(packed.width()) * (grey ? 1 : 3);
  QByteArray samples;
  samples.reserve(rowBytes * packed.height());
  for (int y = 0; y < packed.height(); ++y)
    samples.append(reinterpret_cast<const char*>(packed.constScanLine(y)), rowBytes);
  // qCompress puts a four-byte length before the zlib stream PDF wants.
  const QByteArray compressed = qCompress(samples, 6);
  if (compressed.size() <= 4) return {};
  const QByteArray entries = QByteArray("/ColorSpace ") + (grey ? "/DeviceGray" : "/DeviceRGB") +
                             " /BitsPerComponent 8 /Filter /FlateDecode ";
  return imageObjectBody(packed.width(), packed.height(), entries, compressed.mid(4));
}

QByteArray RasterPdfWriter::onePageFile(double width, double height, const QByteArray& imageObject) {
  QByteArray file = header();
  QList<qint64> offsets;
  appendPdfObject(file, offsets, 1, catalogBody());
  appendPdfObject(file, offsets, 2, pageTreeBody(1));
  const int number = pageObjectNumber(1);
  appendPdfObject(file, offsets, number, pageBody(1, width, height));
  appendPdfObject(file, offsets, number + 1, imageObject);
  appendPdfObject(file, offsets, number + 2, contentBody(width, height));
  // Computed before anything is added, since the table starts exactly where the file ends now.
  const QByteArray tail = crossReferenceAndTrailer(offsets, 1, file.size());
  return file + tail;
}

// An image fills the unit square in PDF, so the cm matrix stretches it to the page size in points.
// The stream ends with its own line break, which /Length includes.
QByteArray RasterPdfWriter::contentBody(double width, double height) {
  const QByteArray stream = "q\n" + pdfNumber(width) + " 0 0 " + pdfNumber(height) + " 0 0 cm\n/Im0 Do\nQ\n";
  return "<< /Length " + decimal(stream.size()) + " >>\nstream\n" + stream + "endstream";
}

QByteArray RasterPdfWriter::crossReferenceAndTrailer(const QList<qint64>& offsets, int pageCount,
                                                     qint64 xrefOffset) {
  // Entry 0, the catalog, the page tree and three objects per page: 2 pages give 9 entries,
  // numbered 0 to 8.
  const int size = 3 * pageCount + 3;
  QByteArray text = "xref\n0 " + decimal(size) + "\n0000000000 65535 f \n";
  text.reserve(text.size() + 20 * size + 80);
  for (int number = 1; number < size; ++number) {
    // Each entry must be exactly 20 bytes. Missing offsets become zeros of the same width, which
    // lets estimateSize pass an empty list and still get the right length.
    const qint64 offset = number < offsets.size() ? offsets.at(number) : 0;
    text += decimal(offset).rightJustified(10, '0') + " 00000 n \n";
  }
  return text + "trailer\n<< /Size " + decimal(size) + " /Root 1 0 R >>\nstartxref\n" + decimal(xrefOffset) +
         "\n%%EOF\n";
}

// Fills objects only on success. On failure error gets the message, so it must not be null;
// encodeFailure carries a %1 for the page number, letting each caller word its own.
bool RasterPdfWriter::buildPage(int index, PageObjects* objects, QString* error,
                                const QString& encodeFailure) const {
  const int pageNumber = index + 1;
  double width = 0;
  double height = 0;
  QImage image;
  {
    // The inner block closes the page before the encoding starts. If it cannot be loaded, the
    // sizes stay 0 and the image stays null.
    pdfium::Page page(FPDF_LoadPage(document, index));
    if (page) {
      height = FPDF_GetPageHeightF(page.get());
      width = FPDF_GetPageWidthF(page.get());
      image = renderLoadedPageImage(page.get(), scale, form, costOf ? costOf(index) : std::nullopt, document, index);
    }
  }
  if (image.isNull()) {
    // A page with a real size but no permitted pixel size was too large to render; every other
    // failure gets the general message.
    if (renderPixelSize(QSizeF(width, height), scale).isEmpty() && width > 0 && height > 0)
      *error = coreText("Страница %1 слишком велика для отрисовки при %2 dpi (%3 × %4 пт): больше %5 млн пикселей.")
                   .arg(pageNumber)
                   .arg(qRound(scale * 72))
                   .arg(qRound(width))
                   .arg(qRound(height))
                   .arg(kMaxRenderPixels / 1'000'000);
    else
      *error = coreText("Не удалось отрисовать страницу %1.").arg(pageNumber);
    return false;
  }
  // Read before the image is moved into the JPEG encoder below.
  const int pixelWidth = image.width();
  const int pixelHeight = image.height();
  const QByteArray data = options.monochrome
                              ? imageToMonoFlateBytes(image)
                              : imageToJpegBytes(std::move(image), options.jpegQuality, options.grayscale);
  if (data.isEmpty()) {
    *error = encodeFailure.arg(pageNumber);
    return false;
  }
  objects->page = pageBody(pageNumber, width, height);
  objects->image = imageBody(pixelWidth, pixelHeight, data);
  objects->content = contentBody(width, height);
  return true;
}

// One page that fails ends the whole write before path is touched.
bool RasterPdfWriter::write(const QString& path, QString* error) const {
  const int pageCount = FPDF_GetPageCount(document);
  if (pageCount < 1) {
    *error = coreText("Документ не содержит страниц.");
    return false;
  }

  // Every page is rendered and encoded before anything is written; only one
  // page image exists at a time, the encoded pages are kept.
  QList<PageObjects> pages;
  pages.reserve(pageCount);
  qint64 total = 0;
  for (int i = 0; i < pageCount; ++i) {
    PageObjects objects;
    if (!buildPage(i, &objects, error, coreText("Не удалось сжать страницу %1."))) return false;
    // The 32 bytes per object are a generous allowance for framing. The sum only sizes the
    // reservation below and never reaches the file.
    total += objects.page.size() + objects.image.size() + objects.content.size() + 3 * 32;
    pages.append(std::move(objects));
  }

  QByteArray file;
  file.reserve(total + 20 * (3 * pageCount + 3) + 1024);
  QList<qint64> offsets;
  file += header();
  appendPdfObject(file, offsets, 1, catalogBody());
  appendPdfObject(file, offsets, 2, pageTreeBody(pageCount));
  for (int k = 1; k <= pageCount; ++k) {
    PageObjects& objects = pages[k - 1];
    const int number = pageObjectNumber(k);
    appendPdfObject(file, offsets, number, objects.page);
    appendPdfObject(file, offsets, number + 1, objects.image);
    appendPdfObject(file, offsets, number + 2, objects.content);
    objects = PageObjects();  // the page's bytes now live in the file only
  }
  file += crossReferenceAndTrailer(offsets, pageCount, file.size());
  return writeFileAtomically(path, file, error);
}

// Returns the forecast file size in bytes, or -1 with error set. sampled and margin may be null,
// error may not; sampled tells whether the size was extrapolated, and margin is 0 when every page
// was encoded.
qint64 RasterPdfWriter::estimateSize(bool* sampled, QString* error, qint64* margin) const {
  if (sampled) *sampled = false;
  if (margin) *margin = 0;
  const int pageCount = FPDF_GetPageCount(document);
  if (pageCount < 1) {
    *error = coreText("Документ не содержит страниц.");
    return -1;
  }
  // Pages of one manual differ: seven sample pages came 20 % off the written
  // size. Samples are added, ever more finely spread, until the forecast's
  // standard error is within 4 % or a quarter of the document is encoded.
  std::map<int, qint64> measured;
  // Renders and encodes one page for real, keeping only its framed size. Keys are page indices, so
  // no page counts twice.
  const auto measure = [&](int index) {
    PageObjects objects;
    if (!buildPage(index, &objects, error, coreText("Не удалось оценить сжатие страницы %1."))) return false;
    const int number = pageObjectNumber(index + 1);
    measured[index] = serializedPdfObjectSize(number, objects.page) +
                      serializedPdfObjectSize(number + 1, objects.image) +
                      serializedPdfObjectSize(number + 2, objects.content);
    return true;
  };
  for (int index : samplePageIndices(pageCount))
    if (!measure(index)) return -1;
  // The cap is never below the first round: 100 pages start with 7 samples and may reach 25, while
  // 24 pages stay at 7.
  const int mostSamples = std::max(int(measured.size()), pageCount / 4);
  double standardError = 0;  // of the pages' total
  for (int parts = 2 * kSamplePages;; parts *= 2) {
    const double n = double(measured.size()), total = double(pageCount);
    if (int(measured.size()) == pageCount) {
      standardError = 0;
      break;
    }
    double sum = 0, squares = 0;
    for (const auto& [index, bytes] : measured) {
      sum += double(bytes);
      squares += double(bytes) * double(bytes);
    }
    const double mean = sum / n;
    const double variance = n > 1 ? std::max(0.0, (squares - n * mean * mean) / (n - 1)) : 0.0;
    // The last factor corrects for drawing from a finite document without repeats: it shrinks as
    // more pages are measured and would be 0 with all of them.
    standardError = total * std::sqrt(variance / n * (total - n) / std::max(1.0, total - 1));
    if (standardError <= 0.04 * total * mean || int(measured.size()) >= mostSamples) break;
    // Takes the middle page of each part and skips those already measured. Doubling parts each
    // round brings in new pages until the error or the cap ends the loop.
    for (int part = 0; part < parts && int(measured.size()) < mostSamples; ++part) {
      const int index = int((2 * qint64(part) + 1) * pageCount / (2 * qint64(parts)));
      if (!measured.count(index) && !measure(index)) return -1;
    }
  }
  qint64 pageTotal = 0;
  for (const auto& [index, bytes] : measured) pageTotal += bytes;
  const bool extrapolated = int(measured.size()) != pageCount;
  if (sampled) *sampled = extrapolated;
  if (extrapolated) pageTotal = extrapolatedTotal(pageTotal, pageCount, int(measured.size()));
  // Two standard errors: the written size lies within it nineteen times in twenty.
  if (margin) *margin = qint64(std::ceil(2 * standardError));

  const qint64 objects = header().size() + serializedPdfObjectSize(1, catalogBody()) +
                         serializedPdfObjectSize(2, pageTreeBody(pageCount)) + pageTotal;
  // Offsets are written padded to ten digits, so their values do not change the length.
  return objects + crossReferenceAndTrailer({}, pageCount, objects).size();
}
