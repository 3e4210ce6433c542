/*
 * Recognises a picture by its first bytes, never by its file name, and decodes it with Qt's reader
 * held to that one format. An import reads the file, names its format, works out the memory
 * decoding needs from the declared size, and only then decodes, so an oversized picture is refused
 * before its pixels are unpacked. Failures come back as a null image, with the reason in the
 * caller's string where one is passed.
 */
#include "core/pictures/ImageFormatProbe.h"

#include "core/base/CoreText.h"
#include "core/pictures/JpegFrame.h"
#include "core/pictures/PicturePages.h"
#include "core/files/RegularFileRead.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray imageFormatFromSignature(const QByteArray& head) {
  if (head.startsWith("\x89PNG\r\n\x1a\n")) return "png";
  if (head.startsWith("\xff\xd8\xff")) return "jpeg";
  if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return "gif";
  // Two letters alone would match ordinary text, so the 14 bytes of a BMP file header are required
  // as well.
  if (head.startsWith("BM") && head.size() >= 14) return "bmp";
  // Bytes 4 to 7 hold the RIFF size and differ from file to file, so they are skipped.
  if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") return "webp";
  // The length is given because these signatures contain a zero byte, at which a plain literal
  // would end.
  if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4))) return "tiff";
  // This is the gzip signature: any gzip data is reported as svg, and both decoding paths here
  // turn svg away.
  if (head.startsWith("\x1f\x8b")) return "svg";
  QByteArray text = head.trimmed();
  if (text.startsWith("\xef\xbb\xbf")) text.remove(0, 3);
  // The svg tag has to lie within `head`; one that starts later is not seen.
  if (text.startsWith('<') && (text.contains("<svg") || text.contains("<!DOCTYPE svg"))) return "svg";
  return QByteArray();
}

QByteArray imageFormatOfFile(const QString& path) {
  // A pipe's writer would take even a brief open for its reader.
  if (isExistingNonRegularFile(path)) return QByteArray();
  // O_NONBLOCK keeps the open from hanging if the path became a pipe after the check above; fstat
  // then judges the opened file itself.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return QByteArray();
  QByteArray head(kImageSignatureBytes, '\0');
  struct stat info {};
  ssize_t got = -1;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = ::read(fd, head.data(), size_t(head.size()));
  ::close(fd);
  if (got <= 0) return QByteArray();
  // Cuts the zero padding of a short file, so that the size test for BMP sees only bytes really
  // read.
  head.truncate(got);
  return imageFormatFromSignature(head);
}

QImage decodeRasterImage(const QByteArray& bytes) {
  const QByteArray format = imageFormatFromSignature(bytes.left(kImageSignatureBytes));
  if (format.isEmpty() || format == "svg") return QImage();
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  // Without this Qt could try other formats when the named one does not fit.
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

namespace {

// The bytes a pixel takes as the reader decodes it (four where unknown).
int decodedPixelBytes(QImage::Format format) {
  if (format == QImage::Format_Invalid) return 4;
  // Rounds up to whole bytes: 1 bit gives 1, 24 bits give 3, 64 bits give 8.
  return std::max(1, (QImage::toPixelFormat(format).bitsPerPixel() + 7) / 8);
}

QImage keptAtEightBits(QImage image) {
  // Sixteen-bit grey is only 16 bits deep, so the depth test below would miss it.
  if (image.format() == QImage::Format_Grayscale16)
    image.convertTo(QImage::Format_Grayscale8);
  else if (image.depth() > 32)
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  return image;
}

}  // namespace

// Sets `tooLarge` only when a bound is exceeded; a failed decode returns a null image and leaves
// it alone, which is how decodeImportedPicture tells the two apart.
QImage readPictureWithinBound(QImageReader& reader, QString* tooLarge, qint64 decoderBytes) {
  const QSize declared = reader.size();
  // An undeclared size counts as 0 pixels and passes the pixel checks; the allocation limit set
  // before reading still applies.
  const qint64 pixels = declared.isValid() ? qint64(declared.width()) * declared.height() : 0;
  if (pixels > kLargestImportedPicturePixels) {
    if (tooLarge)
      *tooLarge = QStringLiteral("%1 × %2: ").arg(declared.width()).arg(declared.height()) +
             coreText("больше %1 Мпикс").arg(kLargestImportedPicturePixels >> 20);
    return QImage();
  }
  // The bound holds for what the reader decodes, at the picture's own depth,
  // before a pixel is decoded: a small file of 16 bits a channel decodes to
  // twice what it keeps.
  const int bytes = decodedPixelBytes(reader.imageFormat());
  const qint64 bound = qint64(kLargestDecodedPictureMegabytes) << 20;
  // A picture of 10000 × 10000 at 8 bytes a pixel needs 800,000,000 bytes, shown as 762 MB in the
  // message.
  if (pixels * bytes > bound) {
    if (tooLarge)
      *tooLarge = coreText("в распакованном виде %1 × %2 × %3 Б на пиксель = %4 МБ, больше предела %5 МБ")
                 .arg(declared.width())
                 .arg(declared.height())
                 .arg(bytes)
                 .arg((pixels * bytes) >> 20)
                 .arg(kLargestDecodedPictureMegabytes);
    return QImage();
  }
  // Here the picture alone fits, but not together with the decoder's working memory, hence a
  // message of its own.
  if (pixels * bytes + decoderBytes > bound) {
    if (tooLarge)
      *tooLarge = coreText("при распаковке нужно %1 МБ памяти, больше предела %2 МБ")
                      .arg((pixels * bytes + decoderBytes) >> 20)
                      .arg(kLargestDecodedPictureMegabytes);
    return QImage();
  }
  // The limit is static in Qt: it holds for every QImageReader in the process from here on.
  reader.setAllocationLimit(kLargestDecodedPictureMegabytes);
  return keptAtEightBits(reader.read());
}

QImage decodeImportedPicture(const QByteArray& bytes, const QByteArray& format, QString* why) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  // A JPEG of many scans (progressive) keeps every coefficient while it is
  // decoded: its frame header says how many before anything is decoded.
  qint64 decoderBytes = 0;
  if (format == "jpeg") {
    const std::optional<JpegFrame> frame = readJpegFrame(bytes);
    // Without a readable frame header the memory needed is unknown, so the picture is refused
    // undecoded.
    if (!frame) {
      if (why) *why = coreText("изображение повреждено или обрезано");
      return QImage();
    }
    decoderBytes = frame->coefficientBytes;
  }
  QString tooLarge;
  const QImage image = readPictureWithinBound(reader, &tooLarge, decoderBytes);
  // Qt's own words are English and name no cause a user can act on.
  if (image.isNull() && why) *why = tooLarge.isEmpty() ? coreText("изображение повреждено или обрезано") : tooLarge;
  return image;
}

QImage readImportedPicture(const QString& path, QString* why, qint64 largestFile) {
  if (why) why->clear();
  QByteArray bytes;
  // `largestFile` bounds the file as stored; the decoded size is checked separately, since a small
  // file can unpack to a large picture.
  if (readRegularFile(path, largestFile, &bytes, why) != FileReadFailure::None) return QImage();
  const QByteArray format = imageFormatFromSignature(bytes.left(kImageSignatureBytes));
  if (format.isEmpty() || format == "svg") {
    if (why)
      *why = format.isEmpty()
                 ? coreText("это не изображение: формат файла не распознан")
                 : coreText("SVG и сжатые файлы не импортируются: поддерживаются PDF, изображения и таблицы.");
    return QImage();
  }
  return decodeImportedPicture(bytes, format, why);
}
