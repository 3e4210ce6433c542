/*
 * Makes PDF and TIFF fixtures, reads PDFs back through command-line tools, and measures images and
 * this process's memory. The readers of PDFs go through runTool, which bounds the child by
 * processor time with waitForProcessWithin, and then parse what it printed by column or pattern.
 * Trouble is reported in the return value (false, -1, 255 or an empty list) and fails no test by
 * itself, so callers must check it. The dialog counters are the only state kept between calls.
 */
#include "TestSupport.h"

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unistd.h>

namespace testsupport {

// Plain ints without a lock, so the guards belong on one thread; nested guards add up, and zero
// means none is alive.
int DialogAttention::waiting = 0;
int DialogAttention::driving = 0;

QString corpusDir() { return QStringLiteral(ULVO_CORPUS_DIR); }
QString testDataDir() { return QStringLiteral(ULVO_TEST_DATA_DIR); }

bool waitForProcessWithin(QProcess& process, qint64 processorMs) {
  // waitForFinished also returns false for a process that has already ended, so the state is what
  // ends the loop then. The budget is checked once per 200 ms slice and can be overshot by about
  // that much.
  while (!process.waitForFinished(200) && process.state() != QProcess::NotRunning) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
    const QByteArray said = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    // Fields 14 to 17, past the bracketed name: its own and its waited children's time, in ticks.
    const QList<QByteArray> fields = said.mid(said.lastIndexOf(')') + 2).split(' ');
    // The split starts at field 3, so index 11 is field 14. An unreadable stat gives empty fields,
    // which count as 0 and keep the wait going.
    qint64 ticks = 0;
    for (int field = 11; field <= 14; ++field) ticks += fields.value(field).toLongLong();
    // At 100 ticks a second, 12001 ticks are 120010 ms and exceed a budget of 120000. The wait
    // after kill() reaps the child before the caller's QProcess can be destroyed.
    if (ticks * 1000 / sysconf(_SC_CLK_TCK) > processorMs) return process.kill(), process.waitForFinished(), false;
  }
  return true;
}

int runTool(const QString& program, const QStringList& args, QByteArray* output, int timeoutMs) {
  QProcess process;
  process.start(program, args);
  // Needed before the wait below, which would report a process that never started as finished.
  if (!process.waitForStarted()) return -1;
  if (!waitForProcessWithin(process, timeoutMs)) return -1;
  // Filled whatever the exit code, but left untouched when the tool did not start or ran out of
  // time.
  if (output) *output = process.readAllStandardOutput();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool hasTool(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

bool writeDrawnPdf(const QString& path, int pageCount, QSizeF size, double fontPoints,
                   const std::function<void(QPainter&, int)>& draw) {
  QPdfWriter writer(path);
  // At 72 dots per inch one painter unit is one point, so drawing coordinates are page points.
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(QPageSize(size, QPageSize::Point));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(fontPoints);
  painter.setFont(font);
  for (int page = 0; page < pageCount; ++page) {
    // begin() has already opened the first page, so only later ones are added here.
    if (page > 0 && !writer.newPage()) return false;
    // Keeps a pen, font or transform set by draw from leaking into the next page.
    painter.save();
    draw(painter, page);
    painter.restore();
  }
  return painter.end();
}

bool writePdf(const QString& path, const QList<PageSpec>& pages) {
  if (pages.isEmpty()) return false;
  QPdfWriter writer(path);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter;
  for (qsizetype i = 0; i < pages.size(); ++i) {
    const PageSpec& wanted = pages.at(i);
    // Set before begin() or newPage(), because the size applies to the page opened next.
    writer.setPageSize(QPageSize(wanted.sizePoints, QPageSize::Point));
    if (i == 0) {
      if (!painter.begin(&writer)) return false;
    } else if (!writer.newPage()) {
      return false;
    }
    if (wanted.drawShapes) {
      painter.fillRect(QRectF(60, 400, 200, 120), QColor(30, 90, 200));
      painter.setBrush(QColor(220, 40, 40));
      painter.drawEllipse(QRectF(300, 420, 150, 90));
    }
    if (!wanted.text.isEmpty()) {
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPointSizeF(18);
      painter.setFont(font);
      painter.setPen(Qt::black);
      const QStringList lines = wanted.text.split(QLatin1Char('\n'));
      // The y given is the baseline: the first line sits at 80, the third at 140. Nothing wraps.
      for (qsizetype l = 0; l < lines.size(); ++l) painter.drawText(QPointF(60, 80 + 30 * l), lines.at(l));
    }
  }
  return painter.end();
}

// Compares only the area both images share. The gaps between thresholds let small shade shifts
// pass: 120 turning 150 is still kept, and a pixel that was 128 to 159 counts on neither side.
std::pair<double, int> darkChange(const QImage& was, const QImage& now) {
  int dark = 0, kept = 0, added = 0;
  for (int y = 0; y < was.height() && y < now.height(); ++y)
    for (int x = 0; x < was.width() && x < now.width(); ++x) {
      const int before = qGray(was.pixel(x, y)), after = qGray(now.pixel(x, y));
      dark += before < 128;
      kept += before < 128 && after < 160;
      added += before >= 160 && after < 100;
    }
  return {dark > 0 ? double(kept) / dark : 0.0, added};
}

double meanChannelDifference(const QImage& a, const QImage& b) {
  // The largest possible difference, so a size mismatch cannot pass for a likeness.
  if (a.size() != b.size() || a.isNull()) return 255.0;
  // One 32-bit format lets the rows below be read as QRgb whatever the source format.
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
             std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
  }
  return sum / (3.0 * x.width() * x.height());
}

namespace {

// pdfimages writes a stream's size as "812B", "62.4K" or "1.23M".
qint64 pdfimagesBytes(QString size) {
  // The last character is always taken as the unit: "62.4K" gives 62.4 * 1024, cut to 63897.
  const QChar unit = size.isEmpty() ? QChar() : size.back();
  const double scale = unit == u'K' ? 1024.0 : unit == u'M' ? 1048576.0 : unit == u'G' ? 1073741824.0 : 1.0;
  size.chop(1);
  return qint64(size.toDouble() * scale);
}

}  // namespace

QList<PdfImageInfo> listPdfImages(const QString& pdf) {
  QByteArray out;
  QList<PdfImageInfo> images;
  // An empty list can mean a failed tool as well as a PDF without images.
  if (runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}, &out) != 0) return images;
  const QList<QByteArray> lines = out.split('\n');
  // Two heading lines, then: page num type width height color comp bpc enc ...
  for (qsizetype i = 2; i < lines.size(); ++i) {
    const QStringList f = QString::fromUtf8(lines.at(i)).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Skips the empty piece after the last newline; rows without the later columns keep 0 for
    // resolution and bytes.
    if (f.size() < 9) continue;
    images.append({f[0].toInt(), f[2], QSize(f[3].toInt(), f[4].toInt()), f[5], f[7].toInt(), f[8],
                   f.size() > 13 ? f[12].toInt() : 0, f.size() > 13 ? f[13].toInt() : 0,
                   f.size() > 14 ? pdfimagesBytes(f[14]) : 0});
  }
  return images;
}

QList<QSizeF> pdfPageSizes(const QString& pdf) {
  QByteArray out;
  QList<QSizeF> sizes;
  // Given a page range, pdfinfo prints a numbered size line per page, which the pattern below
  // relies on.
  if (runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                          QStringLiteral("99999"), pdf},
              &out) != 0)
    return sizes;
  const QRegularExpression line(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts"));
  for (auto match = line.globalMatch(QString::fromUtf8(out)); match.hasNext();) {
    const QRegularExpressionMatch m = match.next();
    sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
  }
  return sizes;
}

double peakResidentMb(const QByteArray& field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

QByteArray tiffFile(const QList<TiffPicture>& pictures) {
  // Little-endian mark, the number 42 ('*'), then four bytes for the first directory's offset,
  // patched later.
  QByteArray file("II*\0\0\0\0\0", 8);
  // Overwrites in place, low byte first, so the bytes must already exist: 258 in two bytes becomes
  // 2, 1.
  const auto put = [&file](qint64 at, quint32 value, int width) {
    for (int i = 0; i < width; ++i) file[qsizetype(at + i)] = char(value >> (8 * i));
  };
  qint64 link = 4;  // where the offset of the next directory goes
  for (const TiffPicture& p : pictures) {
    const bool packed = p.samples == 1 && p.bits == 8;
    const qint64 data = file.size(), row = qint64(p.width) * p.samples * p.bits / 8;
    QByteArray line;
    // A PackBits run of n equal bytes is the control byte 1 - n and the value. A row of 300
    // becomes runs of 128, 128 and 44, six bytes in all.
    for (qint64 left = row; packed && left > 0; left -= 128) line.append(char(1 - int(std::min<qint64>(left, 128)))).append('@');
    file += packed ? line.repeated(p.height) : QByteArray(row * p.height, '@');
    // The strip's length is taken before padding; the offset is rounded up to even, as TIFF wants.
    const qint64 bytes = file.size() - data, bitsAt = file.size() + file.size() % 2;
    file += QByteArray(bitsAt - file.size(), '\0') + QByteArray(1, char(p.bits)).leftJustified(2, '\0').repeated(p.samples);
    // Tag, type (3 is 16-bit, 4 is 32-bit) and value, in the ascending tag order TIFF requires.
    // The whole picture is one strip.
    const quint32 entries[][3] = {{256, 4, quint32(p.width)}, {257, 4, quint32(p.height)},
                                  {258, 3, p.samples > 2 ? quint32(bitsAt) : quint32(p.bits)},
                                  {259, 3, packed ? 32773u : 1u}, {262, 3, quint32(p.photometric)},
                                  {273, 4, quint32(data)}, {277, 3, quint32(p.samples)}, {278, 4, quint32(p.height)},
                                  {279, 4, quint32(bytes)}, {284, 3, 1}};
    // Joins this directory to the header or to the one before it.
    put(link, quint32(file.size()), 4);
    const qint64 directory = file.size();
    // Entry count, ten 12-byte entries and the next link; zeros there end the chain if no picture
    // follows.
    file += QByteArray(2 + 12 * 10 + 4, '\0');
    put(directory, 10, 2);
    for (int k = 0; k < 10; ++k) {
      // More than two 16-bit values do not fit the entry's four-byte value field, so it holds
      // their offset instead.
      const bool array = entries[k][0] == 258 && p.samples > 2;
      for (const auto& [at, value, width] : {std::tuple(0, entries[k][0], 2), std::tuple(2, entries[k][1], 2),
                                             std::tuple(4, entries[k][0] == 258 ? quint32(p.samples) : 1u, 4),
                                             std::tuple(8, entries[k][2], entries[k][1] == 3 && !array ? 2 : 4)})
        put(directory + 2 + 12 * k + at, value, width);
    }
    link = directory + 2 + 12 * 10;
  }
  return file;
}

}  // namespace testsupport
