/*
 * Runs outside PDF tools on a file and turns what they print or draw into texts, boxes, glyphs and
 * images that tests can compare. Poppler's tools, qpdf, mutool and Ghostscript are each started as
 * a process; the functions whose names end in Fault combine such readings of a file before and
 * after an edit, and return an empty string or a description of what went wrong. Page arguments
 * count from 0 and are raised by one for tools that count from 1. The tools measure y downwards,
 * so the functions that take the shown page height use it to give places in points with y upwards.
 */
#include "PopplerOracles.h"

#include "TestSupport.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMultiHash>
#include <QPolygonF>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <QTemporaryDir>

using testsupport::runTool;

namespace oracles {

// qpdf --check exits with 0 only when it found neither errors nor warnings, so a warning makes
// this false too. An empty password suits a file that has none.
bool qpdfCheckPasses(const QString& file, const QString& password) {
  QByteArray out;
  return runTool("qpdf", {"--check", "--password=" + password, file}, &out) == 0;
}

// The entry at index i is the text of page i, and blank pages keep an empty entry. If the tool
// fails, the single marker entry makes a comparison with expected texts fail visibly.
QStringList pageTexts(const QString& file) {
  QByteArray out;
  if (runTool("pdftotext", {"-enc", "UTF-8", file, "-"}, &out) != 0) return {"<pdftotext failed>"};
  QStringList pages = QString::fromUtf8(out).split(QLatin1Char('\f'));
  // pdftotext ends each page with a form feed, which leaves one empty piece after the last. Only
  // that one goes: "A\f\f" splits into A and two empty pieces, and the blank second page remains.
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  for (QString& page : pages) page = page.trimmed();
  return pages;
}

// The extra options go before the page range. The text is returned untrimmed, with its line breaks
// and closing form feed.
QString pageText(const QString& file, int page, const QStringList& extra) {
  QByteArray out;
  const QString number = QString::number(page + 1);
  if (runTool("pdftotext", extra + QStringList{"-enc", "UTF-8", "-f", number, "-l", number, file, "-"}, &out) != 0)
    return "<pdftotext failed>";
  return QString::fromUtf8(out);
}

// pdftotext -bbox measures from the top of the crop box. On a page 842 high, a word with yMin 100
// and yMax 112 becomes a rectangle at y 730, 12 high. Since y runs upwards here, the rectangle's
// top() is the word's lower edge and bottom() its upper one.
QList<QPair<QString, QRectF>> pageWords(const QString& file, int page, double shownHeight) {
  const QRegularExpression box(
      R"re(<word xMin="(-?[\d.]+)" yMin="(-?[\d.]+)" xMax="(-?[\d.]+)" yMax="(-?[\d.]+)">([^<]*)</word>)re");
  QList<QPair<QString, QRectF>> words;
  const QString xml = pageText(file, page, {"-cropbox", "-bbox"});
  for (auto it = box.globalMatch(xml); it.hasNext();) {
    const auto m = it.next();
    const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
    const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
    words.append({m.captured(5), QRectF(x0, shownHeight - y1, x1 - x0, y1 - y0)});
  }
  return words;
}

// Matches whole words only, one box for each occurrence, in the order pdftotext lists them.
QList<QRectF> wordBoxes(const QString& file, int page, const QString& word, double shownHeight) {
  QList<QRectF> boxes;
  for (const auto& [text, box] : pageWords(file, page, shownHeight))
    if (text == word) boxes.append(box);
  return boxes;
}

// Counts matter: with a, a, b before and a, b after, one a is missing. set_difference needs both
// lists sorted, so they are taken by value and the caller's order is left alone.
QStringList missingWords(QStringList before, QStringList after) {
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  QStringList missing;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(missing));
  return missing;
}

// Compares the first two pages before and after an edit, by poppler's words and by its rendering.
// The changed places excuse differences on the first page only; the second has to match
// everywhere.
QString keptFault(const QString& input, const QString& saved, const QList<QRectF>& changed, double shownHeight) {
  QList<QRectF> holes, removed;
  for (const QRectF& c : changed) holes << c.adjusted(-4, -4, 4, 4);
  const auto kept = [&](const QRectF& r) {  // a mark poppler reads as a word of no width has a place too
    return std::none_of(holes.begin(), holes.end(), [&](const QRectF& h) { return h.intersects(r.adjusted(0, 0, 0.01, 0.01)); });
  };
  const double k = 72 / 50.0;  // points per pixel
  for (const int page : {0, 1}) {
    const QImage a = renderWithPoppler(input, page, 50), b = renderWithPoppler(saved, page, 50);
    // No image of the second page means the input has just one, and the comparison ends there. A
    // missing image of the first page is a fault instead.
    if (page == 1 && a.isNull()) break;
    QStringList before, after;
    // On the first page, words that touch a changed place are not demanded back; their boxes are
    // put aside in removed.
    for (const auto& [word, box] : pageWords(input, page, shownHeight)) {
      if (page == 1 || kept(box)) before << word;
      else removed << box;
    }
    // kept reads holes by reference, so this widens the area left out of the pixel comparison
    // below. Doing it inside the word loop would excuse neighbours of a removed word too.
    holes += removed;  // where poppler drew the changed words, as pdfium may place them elsewhere
    // Every word of the saved page goes in, new ones included, because only losses are looked for.
    for (const auto& word : pageWords(saved, page, shownHeight)) after << word.first;
    if (const QStringList lost = missingWords(before, after); !lost.isEmpty())
      return QStringLiteral("poppler no longer reads on page %1: ").arg(page + 1) + lost.join(QLatin1Char(' '));
    if (a.isNull() || a.size() != b.size()) return QStringLiteral("page %1 is not rendered alike").arg(page + 1);
    // Pixel rows count downwards, so the box of row y has its lower edge at shownHeight - (y + 1)
    // * k. On a page 842 high, row 0 covers 840.56 to 842.
    int outside = 0, differing = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (page == 1 || kept(QRectF(x * k, shownHeight - (y + 1) * k, k, k))) {
          ++outside;
          // A grey difference of up to 85 of 255, a third of the range, is put down to edge
          // smoothing.
          differing += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 85;
        }
    // One pixel in a thousand may differ: of 100000 compared, 100 pass and 101 do not. With
    // nothing compared both counts are 0, the test is false and the division below is not reached.
    if (differing > 0.001 * outside)
      return QStringLiteral("the ink of page %1 changed in %2 % of its pixels").arg(page + 1).arg(
          100.0 * differing / outside, 0, 'f', 2);
  }
  return {};
}

// The large last page makes pdfinfo list every page instead of just the first. Sizes are those
// before rotation; the rotation comes from a separate line and is joined to its size by page
// number.
QList<PageInfo> pdfinfoPages(const QString& file) {
  QByteArray out;
  if (runTool("pdfinfo", {"-f", "1", "-l", "100000", file}, &out) != 0) return {};
  QList<PageInfo> pages;
  const QRegularExpression size(R"(Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts)");
  const QRegularExpression rot(R"(Page\s+(\d+) rot:\s+(\d+))");
  const QString text = QString::fromUtf8(out);
  for (auto it = size.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    pages.append({QSizeF(m.captured(2).toDouble(), m.captured(3).toDouble()), 0});
  }
  for (auto it = rot.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    const int index = m.captured(1).toInt() - 1;
    // A rotation line whose page has no size line is ignored instead of writing outside the list.
    if (index >= 0 && index < pages.size()) pages[index].rotation = m.captured(2).toInt();
  }
  return pages;
}

// Sizes are in pixels as stored in the file, not as drawn on the page.
QList<QSize> imageSizes(const QString& file) {
  QByteArray out;
  if (runTool("pdfimages", {"-list", file}, &out) != 0) return {};
  QList<QSize> sizes;
  // page num type width height ...; the first two lines are the header.
  const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
  for (qsizetype i = 2; i < lines.size(); ++i) {
    const QStringList cols = lines.at(i).split(' ', Qt::SkipEmptyParts);
    // The third column is the kind of image. Soft masks and stencils have other names there and
    // are not counted, so a picture with transparency gives one size.
    if (cols.size() > 4 && cols.at(2) == QLatin1String("image")) sizes.append(QSize(cols.at(3).toInt(), cols.at(4).toInt()));
  }
  return sizes;
}

// At 72 dpi a pixel is a point. A null image stands for any failure, including a page that does
// not exist.
QImage renderWithPoppler(const QString& file, int page, int dpi) {
  QTemporaryDir dir;
  if (!dir.isValid()) return {};
  const QString prefix = dir.filePath("page");
  const QString number = QString::number(page + 1);
  // With -singlefile the output is named exactly prefix.png, without a page number whose digits
  // would depend on the page count.
  if (runTool("pdftoppm", {"-cropbox", "-r", QString::number(dpi), "-f", number, "-l", number, "-png", "-singlefile", file,
                           prefix}) != 0)
    return {};
  // The image is read into memory before dir is destroyed and takes the file with it.
  return QImage(prefix + ".png");
}

namespace {

// Collects a program's standard output as text and its error lines as complaints. ran tells that
// the program ended without crashing; the exit code is not looked at. A program that cannot be
// started gives the reading as constructed.
ViewerReading readWith(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  ViewerReading reading;
  if (!process.waitForStarted()) return reading;
  // After 30 seconds the program is killed and the hang becomes a complaint. Waiting once more
  // lets it end before the QProcess is destroyed.
  if (!testsupport::waitForProcessWithin(process, 30000)) {
    process.kill();
    process.waitForFinished();
    reading.complaints << QStringLiteral("<hangs>");
    return reading;
  }
  reading.ran = process.exitStatus() == QProcess::NormalExit;
  reading.text = QString::fromUtf8(process.readAllStandardOutput());
  // Numbers and quoted paths are replaced so that complaints about two files can be compared:
  // "Error (1234)" and "Error (98)" both become "Error #".
  static const QRegularExpression numbers(QStringLiteral("\\(?-?\\d+\\)?|0x[0-9a-f]+|\\d+"));
  for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'))) {
    static const QRegularExpression quoted(QStringLiteral("'/[^']*'"));
    const QString complaint =
        QString(line).replace(quoted, QStringLiteral("'file'")).replace(numbers, QStringLiteral("#")).trimmed();
    // Each complaint is kept once, in order of first appearance.
    if (!complaint.isEmpty() && !reading.complaints.contains(complaint)) reading.complaints << complaint;
  }
  return reading;
}


// Whether the middle of a glyph MuPDF draws lies in `place` (shown, y up).
QPointF middleOf(const TracedGlyph& g, double height) {
  // The point is in the glyph's own units, where the font size is 1: half the advance along and
  // 0.3 up. A glyph without a positive advance uses 0.25 along.
  const QPointF middle = g.drawn.map(QPointF(g.advance > 0 ? g.advance / 2 : 0.25, 0.3));
  return QPointF(middle.x(), height - middle.y());
}
// A glyph's advance cell, not only its middle, may meet the line's place (ink right of the cell).
bool inPlace(const TracedGlyph& g, const QRectF& place, double height) {
  // Tries the start, middle and end of the advance against the place grown by one point. With an
  // advance of 0.6 and a horizontal scale of 10, the tried points lie at -3, 0 and +3 points from
  // the middle.
  for (const double along : {0.0, 0.5, 1.0})
    if (place.adjusted(-1, -1, 1, 1).contains(middleOf(g, height) + QPointF((along - 0.5) * g.advance * g.drawn.m11(), 0)))
      return true;
  return false;
}

}  // namespace

// Reads the page as pageText does without extra options, but keeps the complaints and whether the
// program ran, which the comparisons before and after an edit need.
ViewerReading popplerReading(const QString& file, int page) {
  const QString number = QString::number(page + 1);
  return readWith("pdftotext", {"-enc", "UTF-8", "-f", number, "-l", number, file, "-"});
}

ViewerReading mupdfReading(const QString& file, int page) {
  return readWith("mutool", {"draw", "-q", "-F", "txt", "-o", "-", file, QString::number(page + 1)});
}

ViewerReading ghostscriptReading(const QString& file, int page) {
  // Ghostscript prints its complaints where it prints text: the text goes to a file.
  QTemporaryDir dir;
  const QString text = dir.filePath(QStringLiteral("page.txt"));
  const QString number = QString::number(page + 1);
  // Batch mode without pauses makes Ghostscript quit after the page; otherwise it would wait for
  // input until the time limit.
  ViewerReading reading = readWith("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite",
                                          "-dFirstPage=" + number, "-dLastPage=" + number, "-sOutputFile=" + text, file});
  QFile out(text);
  // Replaces what readWith took from standard output. If no file was written, the text is empty,
  // which callers take as "cannot read this page".
  reading.text = out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()) : QString();
  return reading;
}

// Counts pixels darker than mid-grey inside a place given in points with y upwards. At 144 dpi on
// a page 842 high, a place from y 700 to 720 covers rows from 244 on, 40 of them: (842 - 720) * 2
// is 244.
int inkIn(const QImage& render, const QRectF& shown, double pageHeight, double dpi) {
  const double k = dpi / 72.0;
  // Rounding goes outwards, so partly covered pixels count. Clipping to the image keeps pixel() in
  // range, and a place wholly outside gives an empty loop and 0.
  const QRect r = QRectF(shown.x() * k, (pageHeight - shown.bottom()) * k, shown.width() * k, shown.height() * k)
                      .toAlignedRect()
                      .intersected(render.rect());
  int ink = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ink += qGray(render.pixel(x, y)) < 128 ? 1 : 0;
  return ink;
}

// Adds up the dark pixels inside the rectangles of all widgets in the form, whatever page they are
// on, measured on one render. The form's widgets therefore have to be on the rendered page, and
// where two overlap, ink counts twice.
double fieldInk(const QImage& render, const QString& form, double pageHeight, double dpi) {
  QByteArray json;
  runTool("qpdf", {"--json=2", "--json-key=qpdf", form, "-"}, &json);
  double ink = 0;
  // In qpdf's JSON the second entry of "qpdf" maps object names to their contents. Objects without
  // /Rect give an empty rectangle and are dropped by the subtype test.
  for (const QJsonValue& object : QJsonDocument::fromJson(json)["qpdf"][1].toObject()) {
    const QJsonArray r = object["value"]["/Rect"].toArray();
    // /Rect may name any two opposite corners, hence normalized() below.
    const QRectF field(QPointF(r[0].toDouble(), r[1].toDouble()), QPointF(r[2].toDouble(), r[3].toDouble()));
    if (object["value"]["/Subtype"] == "/Widget") ink += inkIn(render, field.normalized(), pageHeight, dpi);
  }
  return ink;
}

// Asks in turn whether three viewers read the word on the first page, whether it stands in its
// line and whether it has ink, and returns the first failure. The word must be a single one
// without spaces: the early checks look for it inside the text, but its box is found by whole-word
// match.
QString editReadBackFault(const QString& input, const QString& saved, const QString& word, const QRectF& place,
                          const QSizeF& page, double degrees) {
  const oracles::ViewerReading before = oracles::popplerReading(input, 0);
  const oracles::ViewerReading poppler = oracles::popplerReading(saved, 0);
  if (!poppler.text.contains(word)) return QStringLiteral("poppler does not read the new line");
  // An input poppler reads only by rebuilding its cross-reference table is
  // rebuilt by pdfium as well, in its own way: only the content counts there.
  static const QRegularExpression structure(QStringLiteral("xref|XRef|trailer"));
  const bool damaged = std::any_of(before.complaints.begin(), before.complaints.end(),
                                   [](const QString& c) { return c.contains(structure); });
  // Only complaints the input did not already cause count against the saved file.
  for (const QString& complaint : poppler.complaints)
    if (!before.complaints.contains(complaint) && !(damaged && complaint.contains(structure)))
      return QStringLiteral("poppler: ") + complaint;
  const oracles::ViewerReading mupdfBefore = oracles::mupdfReading(input, 0);
  // MuPDF is consulted only if it ran and found text in the input, so a missing mutool or a page
  // it cannot read does not fail the edit.
  if (mupdfBefore.ran && !mupdfBefore.text.trimmed().isEmpty()) {
    const oracles::ViewerReading mupdf = oracles::mupdfReading(saved, 0);
    if (!mupdf.text.contains(word)) return QStringLiteral("mupdf does not read it");
    for (const QString& complaint : mupdf.complaints)
      if (!mupdfBefore.complaints.contains(complaint)) return QStringLiteral("mupdf: ") + complaint;
  }
  // The same condition for Ghostscript: it must read the saved word only where it read something
  // in the input. Its complaints are not compared.
  if (!oracles::ghostscriptReading(input, 0).text.trimmed().isEmpty() &&
      !oracles::ghostscriptReading(saved, 0).text.contains(word))
    return QStringLiteral("ghostscript does not read it");
  // Where the editor showed the line, inside the page.
  const QList<QRectF> boxes = oracles::wordBoxes(saved, 0, word, page.height());
  if (boxes.isEmpty()) return QStringLiteral("no box for the new line");
  // A face with taller ascenders may reach a little past an edge the line touched.
  const QRectF box = boxes.first();
  if (!QRectF(QPointF(0, 0), page).contains(box.center()))
    return QStringLiteral("written outside the page at %1,%2").arg(box.x()).arg(box.y());
  // The allowed distance is the line's height, but at least 12 points, so a thin place still
  // leaves room.
  const double slack = std::max(place.height(), 12.0);
  const QRectF near = place.adjusted(-slack, -slack, slack, slack);
  const double turn = degrees * M_PI / 180;
  // The line may run on in its direction by up to a page width, so the allowed area is joined with
  // a copy shifted that way. On a page 600 wide the shift is (600, 0) at 0 degrees and (0, -600)
  // at 90, y upwards.
  if (!near.united(near.translated(page.width() * std::cos(turn), -page.width() * std::sin(turn))).contains(box.center()))
    return QStringLiteral("written at %1,%2, not in its line at %3,%4").arg(box.x()).arg(box.y()).arg(place.x()).arg(place.y());
  // Fine enough that small light text has pixels of its full colour.
  const QImage render = oracles::renderWithPoppler(saved, 0, 144);
  if (render.isNull()) return QStringLiteral("pdftoppm failed");
  if (inkIn(render, box, page.height(), 144) == 0) return QStringLiteral("the new line is not drawn");
  return {};
}

// Walks the trace once, in drawing order. A text element sets paint and page matrix, a span sets
// font and text matrix, and each glyph takes whatever was set last. If mutool fails the list is
// empty.
QList<TracedGlyph> tracedGlyphs(const QString& file, int page) {
  QByteArray trace;
  QList<TracedGlyph> glyphs;
  if (runTool("mutool", {"trace", file, QString::number(page + 1)}, &trace) != 0) return glyphs;
  // Groups 1 and 2 belong to a text element, 3 and 4 to a span, 5 to 9 to a glyph; the loop tells
  // them apart by which group has content. A glyph without adv gets an advance of 0.
  static const QRegularExpression item(QStringLiteral(
      "<(fill|stroke|clip|clip_stroke|ignore)_text([^>]*)>|<span font=\"([^\"]*)\"[^>]* trm=\"([^\"]*)\"|"
      "<g unicode=\"([^\"]*)\" glyph=\"([^\"]*)\" x=\"([-0-9.e]+)\" y=\"([-0-9.e]+)\"(?: adv=\"([-0-9.e]+)\")?"));
  static const QRegularExpression attribute(QStringLiteral("(\\w+)=\"([^\"]*)\""));
  // Always gives six numbers, padded with zeros, so a matrix written with four can be indexed like
  // a full one.
  const auto numbers = [](const QString& text) {
    std::vector<double> out;
    for (const QString& n : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) out.push_back(n.toDouble());
    out.resize(6, 0);
    return out;
  };
  // MuPDF draws a page at its user unit; the roads compare in the page's own units.
  QByteArray unitText;
  double unit = 1;
  // An absent or unreadable unit reads as 0 and leaves the factor at 1. With a unit of 2, the
  // matrices below are scaled by a half.
  if (runTool("mutool", {"show", file, QStringLiteral("pages/%1/UserUnit").arg(page + 1)}, &unitText) == 0)
    if (const double read = unitText.trimmed().toDouble(); read > 0) unit = read;
  QString font, paint;
  QTransform ctm, trm;
  for (auto it = item.globalMatch(QString::fromUtf8(trace)); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.capturedLength(1) > 0) {
      // paint joins the operation with its colour and alpha into one string, so a change in any of
      // them shows up as a different paint.
      paint = m.captured(1);
      for (auto a = attribute.globalMatch(m.captured(2)); a.hasNext();) {
        const QRegularExpressionMatch kv = a.next();
        if (kv.captured(1) == QLatin1String("transform")) {
          const auto v = numbers(kv.captured(2));
          ctm = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]) * QTransform::fromScale(1 / unit, 1 / unit);
        } else if (kv.captured(1) == QLatin1String("color") || kv.captured(1) == QLatin1String("alpha")) {
          paint += QLatin1Char(' ') + kv.captured(2);
        }
      }
    } else if (m.capturedLength(3) > 0) {
      font = m.captured(3);
      const auto v = numbers(m.captured(4));
      // The span's shift is dropped because every glyph carries its own position.
      trm = QTransform(v[0], v[1], v[2], v[3], 0, 0);
    } else {
      TracedGlyph g{font, m.captured(5), m.captured(8).toDouble(), m.captured(6), paint, {}, {}, 0, 0, 0};
      // The glyph's origin on the page, y still downwards; y itself stays as the trace gave it.
      g.at = ctm.map(QPointF(m.captured(7).toDouble(), g.y));
      // Maps the glyph's unit square to the page: first the text matrix, then the page matrix
      // without its shift, then the move to the origin. Qt applies the left factor first, so the
      // order matters.
      g.drawn = trm * QTransform(ctm.m11(), ctm.m12(), ctm.m21(), ctm.m22(), g.at.x(), g.at.y());
      g.advance = m.captured(9).toDouble();
      // The drawn font size along the line, and below it the size upwards, whatever the rotation.
      // A text matrix of 12 0 0 12 on an unscaled page gives 12 for both; squeezed text has a
      // smaller across than up.
      g.across = std::hypot(g.drawn.m11(), g.drawn.m12());
      g.up = std::hypot(g.drawn.m21(), g.drawn.m22());
      glyphs.push_back(g);
    }
  }
  return glyphs;
}

// Gives the bounding box of each filled path from its moveto and lineto points, flipped to y
// upwards. A caller that needs just the number of fills may pass a height of 0.
QList<QRectF> filledPaths(const QString& file, int page, double shownHeight, bool whiteOnly) {
  QByteArray trace;
  runTool("mutool", {"trace", file, QString::number(page + 1)}, &trace);
  static const QRegularExpression path(QStringLiteral("<fill_path ([^>]*)>(.*?)</fill_path>"),
                                       QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression attribute(QStringLiteral("(\\w+)=\"([^\"]*)\""));
  static const QRegularExpression point(QStringLiteral("<(?:moveto|lineto) x=\"([-0-9.e]+)\" y=\"([-0-9.e]+)\""));
  static const QStringList white{"DeviceRGB 1 1 1", "DeviceGray 1", "DeviceCMYK 0 0 0 0"};
  QList<QRectF> boxes;
  for (auto it = path.globalMatch(QString::fromUtf8(trace)); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QHash<QString, QString> is;
    for (auto a = attribute.globalMatch(m.captured(1)); a.hasNext();) {
      const QRegularExpressionMatch at = a.next();
      is.insert(at.captured(1), at.captured(2));
    }
    const QStringList t = is.value("transform").split(QLatin1Char(' '));
    // A path without a six-number transform is left out. White is compared as text, so "DeviceRGB
    // 1 1 1" counts and a nearly white fill does not.
    if (t.size() != 6 || (whiteOnly && !white.contains(is.value("colorspace") + ' ' + is.value("color")))) continue;
    const QTransform toDevice(t[0].toDouble(), t[1].toDouble(), t[2].toDouble(), t[3].toDouble(), t[4].toDouble(),
                              t[5].toDouble());
    QPolygonF drawn;
    for (auto p = point.globalMatch(m.captured(2)); p.hasNext();) {
      const QRegularExpressionMatch at = p.next();
      const QPointF device = toDevice.map(QPointF(at.captured(1).toDouble(), at.captured(2).toDouble()));
      drawn << QPointF(device.x(), shownHeight - device.y());
    }
    if (!drawn.isEmpty()) boxes << drawn.boundingRect();
  }
  return boxes;
}

QList<Annotation> annotations(const QString& file, int page) {
  QByteArray json;
  runTool("qpdf", {"--json=2", "--json-key=pages", "--json-key=qpdf", file, "-"}, &json);
  const QJsonDocument read = QJsonDocument::fromJson(json);
  const QJsonObject objects = read["qpdf"][1].toObject();
  // A reference ("12 0 R") is read through to its object; anything else is itself.
  const auto value = [&](const QJsonValue& v) {
    // qpdf lists the object "12 0 R" under the key "obj:12 0 R". Any other value, including a
    // string that does not end in " R", is returned as it is.
    return v.isString() && v.toString().endsWith(" R") ? objects.value("obj:" + v.toString())["value"] : v;
  };
  QList<Annotation> found;
  // Both the list of annotations and each entry in it may be written in place or as a reference,
  // so each is resolved before use.
  for (const QJsonValue& each : value(value(read["pages"][page]["object"])["/Annots"]).toArray()) {
    const QJsonObject annotation = value(each).toObject();
    const QJsonArray r = annotation["/Rect"].toArray();
    // Without four numbers there is no place to report, and the annotation is skipped.
    if (r.size() != 4) continue;
    // qpdf marks text strings with a two-character prefix such as "u:", which mid(2) cuts off. An
    // annotation without a link keeps an empty address.
    found.append({annotation["/Subtype"].toString(), annotation["/A"]["/URI"].toString().mid(2),
                  QRectF(QPointF(r[0].toDouble(), r[1].toDouble()), QPointF(r[2].toDouble(), r[3].toDouble())).normalized()});
  }
  return found;
}

// Reports every fault found, not just the first. The word's count has to drop by at least one:
// from 3 to 2 passes, 3 to 3 does not. An empty word, or one poppler did not read before, skips
// that check.
QString deletionFault(const QString& input, const QString& saved, int page, const QString& word) {
  QStringList faults;
  const qsizetype before = word.isEmpty() ? 0 : popplerReading(input, page).text.count(word);
  if (before > 0 && popplerReading(saved, page).text.count(word) >= before)
    faults << QStringLiteral("poppler still reads \"%1\"").arg(word);
  // Covering words hides them from the eye only: any paper-white fill counts.
  if (filledPaths(saved, page, 0, true).size() > filledPaths(input, page, 0, true).size())
    faults << QStringLiteral("a white box is painted over it");
  return faults.join(QStringLiteral("; "));
}

// Counts embedded font programs whose data repeats another's; three objects with the same data
// give 2. A non-zero exit from qpdf, warnings included, gives -1, so that it cannot be taken for
// "none repeated".
int repeatedFontPrograms(const QString& file) {
  QByteArray json;
  if (runTool("qpdf", {"--json=2", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=generalized", file,
                       "-"},
              &json) != 0)
    return -1;
  const QJsonObject objects = QJsonDocument::fromJson(json).object().value("qpdf").toArray().at(1).toObject();
  // A set of references, so a program shared by several font descriptors is one program and no
  // repetition.
  QSet<QString> programs;
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject value = it.value().toObject().value("value").toObject();
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"})
      if (value.contains(QLatin1String(key))) programs.insert(value.value(QLatin1String(key)).toString());
  }
  QSet<QString> seen;
  int repeated = 0;
  for (const QString& ref : programs) {
    // The data is compared after qpdf has undone the general filters, so the same font compressed
    // in two ways still counts as repeated.
    const QString data = objects.value("obj:" + ref).toObject().value("stream").toObject().value("data").toString();
    if (seen.contains(data)) ++repeated;
    seen.insert(data);
  }
  return repeated;
}

// Pairs the glyphs from before an edit with those after it, using each later glyph once; whatever
// stays unpaired counts as typed. Glyphs outside the line must be unchanged, those inside follow
// the rule of the edit, and typed ones must keep to the line's row, width and style. The order of
// the steps matters, as each takes glyphs the next can no longer use.
QString glyphEditFault(const QList<TracedGlyph>& before, const QList<TracedGlyph>& after, const QRectF& place,
                       double height, LineEdit edit, const QString& between) {
  const auto shown = [&](const TracedGlyph& g) { return middleOf(g, height); };
  const auto inLine = [&](const TracedGlyph& g) { return inPlace(g, place, height); };
  // Keyed by font and glyph together, so a glyph re-set in another font never finds its old self.
  QMultiHash<QString, int> byGlyph;
  for (int i = 0; i < after.size(); ++i) byGlyph.insert(after[i].font + '|' + after[i].glyph, i);
  std::vector<bool> used(size_t(after.size()), false);
  // Claims the first free glyph of the same font and shape that alike accepts. Marking it used
  // keeps two equal letters from both being matched to one survivor.
  const auto take = [&](const TracedGlyph& g, const auto& alike) {
    for (auto it = byGlyph.find(g.font + '|' + g.glyph); it != byGlyph.end() && it.key() == g.font + '|' + g.glyph; ++it)
      if (!used[size_t(*it)] && alike(after[*it])) {
        used[size_t(*it)] = true;
        return true;
      }
    return false;
  };
  double widest = 1;  // the line's own horizontal scale, which typed glyphs may take
  QStringList faults;
  // A blank draws nothing: the one that ended the line may go with it.
  const auto blank = [](const TracedGlyph& g) { return g.text.trimmed().isEmpty(); };
  for (const TracedGlyph& g : before) {
    if (blank(g)) continue;
    if (inLine(g)) {
      // Stays at 1 or above, so typed glyphs may be as wide as normal even in a squeezed line. The
      // tiny lower bound avoids dividing by a zero height.
      widest = std::max(widest, g.across / std::max(g.up, 1e-6));
      continue;
    }
    // Same paint, origin within half a point and both sizes within 1 % plus 0.01: a glyph of 12
    // points may differ by 0.13.
    const bool kept = take(g, [&](const TracedGlyph& a) {
      return a.paint == g.paint && QLineF(a.at, g.at).length() <= 0.5 && std::abs(a.across - g.across) <= 0.01 * g.across + 0.01 &&
             std::abs(a.up - g.up) <= 0.01 * g.up + 0.01;
    });
    // The limits on the number of faults rise from 3 to 9 through the function, so an early flood
    // still leaves room for other kinds.
    if (!kept && faults.size() < 3)
      faults << QStringLiteral("\"%1\" (%2) at %3,%4 changed").arg(g.text, g.font).arg(g.at.x()).arg(g.at.y());
  }
  // The line's row, as far again on either side along it.
  const QRectF row = place.width() >= place.height() ? place.adjusted(-place.width(), -2, place.width(), 2)
                                                     : place.adjusted(-2, -place.height(), 2, place.height());
  // After an append the old glyphs may have shifted along the row, but each must still be there in
  // its own font.
  if (edit == LineEdit::Append)
    for (const TracedGlyph& g : before)
      if (!blank(g) && inLine(g) && !take(g, [&](const TracedGlyph& a) { return row.contains(shown(a)); }) &&
          faults.size() < 6)
        faults << QStringLiteral("the line's \"%1\" left its font %2").arg(g.text, g.font);
  if (edit == LineEdit::Apart) {
    // The glyphs reading the words between, left to right: among the line's,
    // else among those of one font (another line drawn over this one).
    QList<const TracedGlyph*> line;
    for (const TracedGlyph& g : before)
      if (!blank(g) && inLine(g)) line << &g;
    // Sorted by the middle as drawn, since the file may draw a line's glyphs in any order. Ties
    // keep their drawing order.
    std::stable_sort(line.begin(), line.end(), [&](auto* a, auto* b) { return shown(*a).x() < shown(*b).x(); });
    // Finds the first run of neighbouring glyphs that spells exactly the wanted text. For "cd"
    // among a, b, c, d the starts at a and b read "ab" and "bc", and the one at c matches. Blanks
    // were left out of the list, so between has to come without spaces.
    const auto reading = [&](const QList<const TracedGlyph*>& glyphs) -> QList<const TracedGlyph*> {
      for (qsizetype start = 0; start < glyphs.size(); ++start) {
        QString read;
        qsizetype end = start;
        while (end < glyphs.size() && read.size() < between.size()) read += glyphs[end++]->text;
        if (read == between) return glyphs.mid(start, end - start);
      }
      return {};
    };
    QList<const TracedGlyph*> words = reading(line);
    QMap<QString, QList<const TracedGlyph*>> byFont;
    for (const TracedGlyph* g : line) byFont[g->font] << g;
    // Tried only when the mixed line gave no match; the fonts are taken in name order until one
    // reads the words.
    for (auto it = byFont.begin(); words.isEmpty() && it != byFont.end(); ++it) words = reading(it.value());
    if (words.isEmpty()) faults << QStringLiteral("no glyphs read \"%1\" before the edit").arg(between);
    std::optional<double> moved;  // the words between move together, as drawn
    // The first kept glyph sets the common shift, as value_or(by) lets it pass with any. If it
    // moved by 14.2, the next may move by 14.24 but not by 14.3, and none may leave its height by
    // 0.05 or more.
    for (const TracedGlyph* g : words) {
      double by = 0;  // of the last glyph tried: the one taken, if any
      const bool kept = take(*g, [&](const TracedGlyph& a) {
        by = a.at.x() - g->at.x();
        return row.contains(shown(a)) && std::abs(a.at.y() - g->at.y()) < 0.05 && std::abs(by - moved.value_or(by)) < 0.05;
      });
      if (kept && !moved) moved = by;
      if (!kept && faults.size() < 6)
        faults << QStringLiteral("the kept \"%1\" (%2) was re-set or moved apart").arg(g->text, g->font);
    }
  }
  // Only typed glyphs are new, and only in the line's row.
  for (int i = 0; i < after.size(); ++i)
    if (!used[size_t(i)] && !blank(after[i]) && !row.contains(shown(after[i])) && faults.size() < 8)
      faults << QStringLiteral("\"%1\" (%2) is new at %3,%4").arg(after[i].text, after[i].font).arg(after[i].at.x()).arg(after[i].at.y());
  // Typed glyphs may not be stretched beyond the widest in the line: with a limit of 1, a
  // width-to-height ratio of 1.01 is the edge. The test for up comes first to guard the division.
  for (int i = 0; i < after.size(); ++i)
    if (!used[size_t(i)] && row.contains(shown(after[i])) && after[i].up > 0 && after[i].across / after[i].up > widest + 0.01 && faults.size() < 8)
      faults << QStringLiteral("typed \"%1\" drawn %2 % wide").arg(after[i].text).arg(qRound(100 * after[i].across / after[i].up));
  // Typed in a face of their own, words are bold or italic where every font of their line says so.
  QSet<QString> lineFonts;
  // Taken from the glyphs before the edit, so fonts brought in by typing have no say in the line's
  // style.
  for (const TracedGlyph& g : before)
    if (!blank(g) && inLine(g)) lineFonts.insert(g.font);
  for (const QStringList& style : {QStringList{"bold", "black", "heavy", "demi", "cmbx"}, QStringList{"italic", "oblique", "cmti"}}) {
    const auto has = [&](const QString& font) { return std::any_of(style.begin(), style.end(), [&](const QString& w) { return font.contains(w, Qt::CaseInsensitive); }); };
    // The style is demanded only if every font of the line names it; one plain font among them
    // lifts the demand. The check for an empty set is needed because all_of is true for no fonts
    // at all.
    for (int i = 0; i < after.size() && edit != LineEdit::Delete && !lineFonts.isEmpty() && std::all_of(lineFonts.begin(), lineFonts.end(), has); ++i)
      if (!used[size_t(i)] && !blank(after[i]) && row.contains(shown(after[i])) && !lineFonts.contains(after[i].font) && !has(after[i].font) && faults.size() < 9)
        faults << QStringLiteral("typed \"%1\" set in %2, not %3 as its line").arg(after[i].text, after[i].font, style.front());
  }
  return faults.join(QStringLiteral("; "));
}

// True when at least 80 % as many inked glyphs as letters meet the place: 8 for 10 letters. The
// glyphs are counted, not compared with the text, and 0 letters always gives true.
bool drawnWhereRead(const QList<TracedGlyph>& glyphs, const QRectF& place, qsizetype letters, double shownHeight) {
  return std::count_if(glyphs.begin(), glyphs.end(), [&](const TracedGlyph& g) {
           return !g.text.trimmed().isEmpty() && inPlace(g, place, shownHeight);
         }) >= 0.8 * letters;
}

// Returns the box around the first run of glyphs, in drawing order, that spells the text with all
// white space removed. Glyphs drawn in another order than read give no match, and neither does a
// text of blanks only.
std::optional<QRectF> drawnPlace(const QList<TracedGlyph>& glyphs, const QString& text, double shownHeight) {
  QList<const TracedGlyph*> inked;
  for (const TracedGlyph& g : glyphs)
    if (!g.text.trimmed().isEmpty()) inked << &g;
  const QString wanted = QString(text).remove(QRegularExpression(QStringLiteral("\\s")));
  for (qsizetype start = 0; !wanted.isEmpty() && start < inked.size(); ++start) {
    QString read;
    QRectF place;
    for (qsizetype i = start; i < inked.size() && read.size() < wanted.size(); ++i) {
      const TracedGlyph& g = *inked[i];
      read += g.text;
      // The advance is in units of the font size: 0.6 at 12 points is 7.2 wide. The minimum gives
      // a glyph without advance some width.
      const double wide = std::max(g.advance * g.across, 0.1);
      // Each cell is centred on the glyph's middle and as tall as its font size. Uniting with the
      // initial null rectangle just yields the first cell.
      place |= QRectF(middleOf(g, shownHeight) - QPointF(wide / 2, g.up / 2), QSizeF(wide, g.up));
    }
    // A glyph that stands for several letters can carry read past the wanted length; then the
    // texts differ and the next start is tried.
    if (read == wanted) return place;
  }
  return std::nullopt;
}

}  // namespace oracles
