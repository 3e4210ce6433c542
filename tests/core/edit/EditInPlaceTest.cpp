// An edited line takes its old line's place in what the page draws: what the
// page drew after it still covers it, a line the page does not show stays
// unshown, and the words taken out leave the file. Judged by poppler's
// pixels and text, MuPDF's text and qpdf's expansion of the saved file.
#include "core/HandWrittenPdf.h"
#include "core/PopplerOracles.h"
#include "TestSupport.h"
#include "core/edit/KeptBetween.h"
#include "core/edit/PageContentEdit.h"
#include "core/PdfDocument.h"
#include "core/edit/ShowCut.h"
#include "core/edit/TextEditRefusal.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <array>
#include <functional>

using namespace testsupport;

namespace {

const QByteArray kPatient = "Patient name: JOHN SMITH, age 42, room 7.";

// One page of `content`: /F1 Helvetica (`font` more entries of its
// dictionary), `resources` more entries of its resources, `objects`
// numbered from 6, `entries` more of its dictionary.
bool writePage(const QString& path, const QByteArray& content, const QByteArray& resources = {},
               const QStringList& objects = {}, const QByteArray& entries = {}, const QByteArray& font = {}) {
  return handwritten::writePdf(
      path, QStringList{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font "
                        "<< /F1 5 0 R >> " + resources + " >> " + entries + " >>",
                        handwritten::stream(content),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding " + font +
                            ">>"} +
                objects);
}

// A map that reads r to z as control codes: as nothing.
QString brokenMap() {
  return handwritten::stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Broken def "
                             "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <72> <7A> <0092> "
                             "endbfrange endcmap CMapName currentdict /CMap defineresource pop end end");
}

// A form object 6 of the page's size; it can draw itself as /Fs.
QString form(const QByteArray& content) {
  return handwritten::stream(content, "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /Font << "
                                      "/F1 5 0 R >>" + QByteArray(content.contains("/Fs") ? " /XObject << /Fs 6 0 R >>" : "") + " >>");
}

// The line holding `word` on page 1 of `input` becomes `text` (deleted when
// empty), moved `by` (shown page, y up), and the file is saved as `saved`;
// false with the message when the edit is refused.
bool editLine(const QString& input, const QString& word, const QString& text, const QString& saved,
              QString* message = nullptr, const QPointF& by = {}) {
  PdfDocument doc;
  if (!doc.open(input)) return false;
  std::vector<TextBlock> blocks = doc.extractText(0);
  const auto it = std::find_if(blocks.begin(), blocks.end(), [&](const TextBlock& b) { return b.text.contains(word); });
  if (it == blocks.end()) {
    if (message) *message = "no line holds " + word;
    return false;
  }
  if (text.isEmpty()) {
    TextBlock removal;
    removal.page = it->page;
    removal.originalRect = removal.rect = it->originalRect;
    removal.textEdited = true;
    *it = removal;
  } else {
    it->text = text;
    it->textEdited = true;
    it->rect.translate(by);
    for (TextBlock::Line& line : it->lines) line.rect.translate(by);
  }
  const bool done = doc.overlayOcrText(0, blocks, false) && doc.save(saved);
  if (message) *message = doc.lastError();
  return done;
}

// The saved file with every stream decoded, as any tool may read it.
QByteArray expanded(const QString& file) {
  QTemporaryDir dir;
  const QString out = dir.filePath("qdf.pdf");
  if (runTool("qpdf", {"--qdf", "--object-streams=disable", file, out}) > 2) return {};
  QFile read(out);
  return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

// Page 1's content streams, decoded by qpdf, one after another.
QByteArray pageContent(const QString& file) {
  QByteArray pages, content;
  runTool("qpdf", {"--show-pages", file}, &pages);
  static const QRegularExpression stream(QStringLiteral("^\\s+(\\d+) 0 R$"), QRegularExpression::MultilineOption);
  const qsizetype second = pages.indexOf("page 2");
  for (auto it = stream.globalMatch(QString::fromLatin1(second < 0 ? pages : pages.left(second))); it.hasNext();) {
    QByteArray data;
    runTool("qpdf", {"--show-object=" + it.next().captured(1), "--filtered-stream-data", file}, &data);
    content += data + "\n";
  }
  return content;
}

class EditInPlace : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    if (!hasTool("pdftotext") || !hasTool("pdftoppm") || !hasTool("qpdf") || !hasTool("mutool"))
      GTEST_SKIP() << "poppler-utils, qpdf or mupdf-tools missing";
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

}  // namespace

// A grey box drawn after the line over "JOHN SMITH": the line edited
// elsewhere is drawn under it again, on the page, between the line's two
// shows, under a scale left by cm, and inside a form.
TEST_F(EditInPlace, WhatWasDrawnOverALineStillCoversItsNewText) {
  const QString probe = path("probe.pdf");
  ASSERT_TRUE(writePage(probe, "BT /F1 14 Tf 72 700 Td (" + kPatient + ") Tj ET\n"));
  const QList<QRectF> john = oracles::wordBoxes(probe, 0, "JOHN", 842), smith = oracles::wordBoxes(probe, 0, "SMITH,", 842);
  const QList<QRectF> age = oracles::wordBoxes(probe, 0, "age", 842);
  ASSERT_FALSE(john.isEmpty() || smith.isEmpty() || age.isEmpty());
  const QRectF box = john[0].united(smith[0]).adjusted(-3, -3, 3, 3);
  const auto number = [](double v) { return QByteArray::number(v, 'f', 2); };
  const QByteArray cover = "q 0.8 g " + number(box.x()) + " " + number(box.y()) + " " + number(box.width()) + " " +
                           number(box.height()) + " re f Q\n";
  // The line in two shows, the box drawn between them: the new line goes
  // where the first one stood, under the box.
  const QByteArray split = "BT /F1 14 Tf 72 700 Td (Patient name: JOHN SMITH,) Tj ET\n" + cover + "BT /F1 14 Tf " +
                           number(age[0].x()) + " 700 Td (age 42, room 7.) Tj 0 -30 Td (Ward B next) Tj ET\n";
  // The next line rides on the edited one's line matrix.
  const QByteArray line = "BT /F1 14 Tf 72 700 Td (" + kPatient + ") Tj 0 -30 Td (Ward B next) Tj ET\n";
  // The halved copy, drawn under 2 0 0 2 cm, lands where the plain one does.
  const QByteArray half = "BT /F1 7 Tf 36 350 Td (" + kPatient + ") Tj 0 -15 Td (Ward B next) Tj ET\n";
  const QByteArray halfCover = "q 0.8 g " + number(box.x() / 2) + " " + number(box.y() / 2) + " " +
                               number(box.width() / 2) + " " + number(box.height() / 2) + " re f Q\n";
  const struct {
    const char* name;
    QByteArray content;
    QStringList objects;
  } cases[] = {
      {"on the page", line + cover, {}},
      {"between the line's two shows", split, {}},
      {"under a scale", "2 0 0 2 0 0 cm\n" + half + halfCover, {}},
      {"inside a form", "q /Fx Do Q\n", {form("q 1 0 0 1 0 0 cm " + line + " Q " + cover)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString input = path("covered.pdf"), saved = path("covered-saved.pdf");
    ASSERT_TRUE(writePage(input, c.content, "/XObject << /Fx 6 0 R >>", c.objects));
    QString message;
    ASSERT_TRUE(editLine(input, "JOHN", QString::fromLatin1(kPatient).replace("42", "43"), saved, &message))
        << message.toStdString();
    const QString text = oracles::pageText(saved, 0);
    EXPECT_TRUE(text.contains("age 43") && !text.contains("42")) << text.toStdString();
    EXPECT_TRUE(oracles::mupdfReading(saved, 0).text.contains("age 43"));
    EXPECT_EQ(oracles::wordBoxes(saved, 0, "Ward", 842), oracles::wordBoxes(input, 0, "Ward", 842));
    const QImage shown = oracles::renderWithPoppler(saved, 0, 100);
    EXPECT_EQ(oracles::inkIn(shown, box.adjusted(1, 1, -1, -1), 842, 100), 0) << "the name shows through its cover";
    EXPECT_GT(oracles::inkIn(shown, oracles::wordBoxes(saved, 0, "43,", 842).value(0), 842, 100), 0);
    EXPECT_TRUE(oracles::qpdfCheckPasses(saved));
    EXPECT_EQ(pageContent(saved).count(" Do"), pageContent(input).count(" Do")) << "a form drawn again";
  }
  // The name moved on by a longer word before it takes its cover along; a
  // form drawn between two words cannot go with them, so the edit is refused.
  const QString input = path("moved-cover.pdf"), saved = path("moved-cover-saved.pdf");
  ASSERT_TRUE(writePage(input, line + cover));
  ASSERT_TRUE(editLine(input, "JOHN", QString::fromLatin1(kPatient).replace("name", "full name"), saved));
  const double by = oracles::wordBoxes(saved, 0, "JOHN", 842).value(0).x() - john[0].x();
  ASSERT_GT(by, 20);
  const QList<QRectF> covers = oracles::filledPaths(saved, 0, 842);
  EXPECT_TRUE(covers.size() == 1 && std::abs(covers[0].x() - box.x() - by) < 0.1 && std::abs(covers[0].y() - box.y()) < 0.1)
      << "the cover stays behind";
  ASSERT_TRUE(writePage(input, line + "q 1 0 0 1 " + number(age[0].x() - 4) + " 700 cm /Fx Do Q\n",
                        "/XObject << /Fx 6 0 R >>", {handwritten::stream("0 0 2 2 re f", "/Subtype /Form /BBox [0 0 2 2]")}));
  QString message;
  EXPECT_FALSE(editLine(input, "JOHN", QString::fromLatin1(kPatient).replace("SMITH", "SMITHSON"), saved, &message));
  EXPECT_TRUE(message.contains("между")) << message.toStdString();
}

// A form drawing with the page's fonts, which page 2 lends it a look-alike
// of whose letters read Q: an edit of page 1 keeps the very font page 1 named.
TEST_F(EditInPlace, AnEditKeepsTheFontsThePageNamed) {
  const QString input = path("fonts.pdf"), saved = path("fonts-saved.pdf");
  const QString font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding %1 0 R >>";
  const QString page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents %1 0 R /Resources << /Font "
                       "<< /F1 12 0 R /F2 %2 0 R >> /XObject << /Fx 10 0 R >> >> >>";
  ASSERT_TRUE(handwritten::writePdf(
      input, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
              page.arg(5).arg(7), page.arg(6).arg(8),
              handwritten::stream("BT /F1 14 Tf 72 700 Td (Amount due 4200 euro) Tj ET\n/Fx Do\n"),
              handwritten::stream("/Fx Do\n"), font.arg(9), font.arg(11),
              "<< /Type /Encoding /Differences [65 /A /B /C] >>",
              handwritten::stream("BT /F2 14 Tf 72 600 Td (ABC shared form) Tj ET",
                                  "/Type /XObject /Subtype /Form /BBox [0 0 595 842]"),
              "<< /Type /Encoding /Differences [65 /Q /Q /Q] >>",
              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  ASSERT_TRUE(oracles::pageText(input, 1).contains("QQQ shared form"));
  ASSERT_TRUE(editLine(input, "Amount", "Amount due 9100 euro", saved));
  EXPECT_TRUE(oracles::pageText(saved, 0).contains("ABC shared form")) << oracles::pageText(saved, 0).toStdString();
  EXPECT_TRUE(oracles::pageText(saved, 1).contains("QQQ shared form"));
  EXPECT_TRUE(oracles::qpdfCheckPasses(saved));
}

// A form drawn twice, one drawing losing a show and the other nothing: the
// first draws from a copy, the other keeps the form's name and every word.
// An edit of a line copies every drawing that holds text, to set its shows
// again, so the drops are made by hand here.
TEST_F(EditInPlace, AFormDrawnTwiceKeepsTheDrawingThatLosesNothing) {
  const QString input = path("twice.pdf"), saved = path("twice-saved.pdf");
  ASSERT_TRUE(writePage(input, "/Fx Do\nq 1 0 0 1 0 -300 cm /Fx Do Q\n", "/XObject << /Fx 6 0 R >>",
                        {form("BT /F1 14 Tf 72 700 Td (Form line edited) Tj 0 -30 Td (Other words kept) Tj ET\n")}));
  QFile file(input);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  PageContentEdit edit;
  QByteArray marked, edited;
  QString message;
  ASSERT_TRUE(edit.begin(file.readAll(), 0, false, &marked, &message)) << message.toStdString();
  ContentDrops drops;
  drops.forms[0].ids = {0};  // the first show of the first drawing
  ASSERT_TRUE(edit.finish(drops, {}, &edited, &message)) << message.toStdString();
  QFile out(saved);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(edited) == edited.size());
  out.close();
  const auto lower = [](const QString& file) {
    QStringList found;  // word@x,y
    for (const auto& [word, box] : oracles::pageWords(file, 0, 842))
      if (box.y() < 500) found << word + QStringLiteral("@%1,%2").arg(box.x(), 0, 'f', 1).arg(box.y(), 0, 'f', 1);
    return found.join(QLatin1Char(' '));
  };
  EXPECT_EQ(lower(saved), lower(input));
  EXPECT_EQ(oracles::pageText(saved, 0).count("edited"), 1);
  EXPECT_EQ(oracles::pageText(saved, 0).count("kept"), 2);
  EXPECT_TRUE(oracles::qpdfCheckPasses(saved));
}

// Spacing, scaling and rise that the page set for the edited line stay with
// the glyphs it keeps and reach none of the typed words: those come out as
// the same edit of a plain line writes them, and the line drawn after it
// stays where it was.
TEST_F(EditInPlace, TheTextStateOfTheOldLineStaysWithItsGlyphsOnly) {
  const QByteArray after = "BT /F1 14 Tf 72 600 Td (Kept line stays in place and reaches far to the right) Tj ET\n";
  const auto edited = [&](const QByteArray& content, const QString& name) {
    const QString input = path(name + ".pdf"), saved = path(name + "-saved.pdf");
    QString message;
    EXPECT_TRUE(writePage(input, content + after));
    EXPECT_TRUE(editLine(input, "Amount", "Amount 9100", saved, &message)) << message.toStdString();
    EXPECT_EQ(oracles::wordBoxes(saved, 0, "Kept", 842), oracles::wordBoxes(input, 0, "Kept", 842));
    // The glyphs of "Amount" span what they spanned (poppler may read them as letters now).
    const QRectF typed = oracles::wordBoxes(saved, 0, "9100", 842).value(0);
    QRectF kept;
    for (const auto& [word, box] : oracles::pageWords(saved, 0, 842))
      if (box.right() <= typed.left() && std::abs(box.center().y() - typed.center().y()) < 7) kept |= box;
    const QRectF amount = oracles::wordBoxes(input, 0, "Amount", 842).value(0);
    EXPECT_NEAR(kept.left(), amount.left(), 0.01);
    EXPECT_NEAR(kept.right(), amount.right(), 0.01);
    return typed;
  };
  const QRectF plain = edited("BT /F1 14 Tf 72 700 Td (Amount due 4200 euro) Tj ET\n", "plain");
  ASSERT_FALSE(plain.isEmpty());
  for (const QByteArray& state : {QByteArray("2 Tc 150 Tz 72 700 Td"), QByteArray("6 Ts 72 694 Td")}) {
    SCOPED_TRACE(state.constData());
    const QRectF typed = edited("q BT /F1 14 Tf " + state + " (Amount due 4200 euro) Tj ET Q\n", "state");
    EXPECT_NEAR(typed.width(), plain.width(), 0.5);
    EXPECT_NEAR(typed.top(), plain.top(), 0.5);
    EXPECT_NEAR(typed.bottom(), plain.bottom(), 0.5);
  }
}

// The text layer of a scan lies under its picture, drawn with 3 Tr: an
// edited line is shown, over white where the picture drew its old words,
// and nothing beside it changes; a deleted one only leaves the layer. Where one show draws two columns, the one
// not edited stays searchable and unshown.
TEST_F(EditInPlace, AnEditedLineThePageDoesNotShowIsShownOverItsOldWords) {
  for (const QByteArray& layer : {QByteArray("(Scanned words under picture) Tj"),
                                  QByteArray("[(Scanned words under picture) -15000 (Second column kept)] TJ")}) {
    SCOPED_TRACE(layer.constData());
    const QString input = path("scan.pdf"), saved = path("scan-saved.pdf");
    ASSERT_TRUE(writePage(input, "BT 3 Tr /F1 14 Tf 72 700 Td " + layer + " ET\n"
                                 "q 500 0 0 40 60 690 cm BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID 80C0A0FF> EI Q\n"));
    ASSERT_TRUE(editLine(input, "Scanned", "Scanned terms under picture", saved));
    const QString text = oracles::pageText(saved, 0);
    EXPECT_TRUE(text.count("terms") == 1 && !text.contains("words")) << text.toStdString();
    EXPECT_EQ(text.contains("Second column kept"), layer.contains("Second")) << text.toStdString();
    const QImage was = oracles::renderWithPoppler(input, 0, 72), now = oracles::renderWithPoppler(saved, 0, 72);
    ASSERT_EQ(was.size(), now.size());
    QRect changed;
    int ink = 0;
    for (int y = 0; y < was.height(); ++y)
      for (int x = 0; x < was.width(); ++x) {
        if (was.pixel(x, y) == now.pixel(x, y)) continue;
        changed |= QRect(x, y, 1, 1);
        ink += qGray(now.pixel(x, y)) < 200 ? 1 : 0;  // the words over the white
      }
    EXPECT_GT(ink, 100) << "the typed line is not shown";
    // The old line's band (14 pt from 700 up, descenders below), no further
    // than its words reach, well before the second column at 440 pt.
    const int top = was.height() - 716, bottom = was.height() - 694;
    EXPECT_TRUE(changed.top() >= top && changed.bottom() <= bottom && changed.left() >= 68 && changed.right() < 300)
        << changed.x() << "," << changed.y() << " " << changed.width() << "x" << changed.height();
    // Deleted, the line leaves the layer and the picture keeps its words.
    ASSERT_TRUE(editLine(input, "Scanned", "", saved));
    EXPECT_FALSE(oracles::pageText(saved, 0).contains("Scanned"));
    EXPECT_EQ(oracles::renderWithPoppler(saved, 0, 72), was);
  }
}

// Deleted words leave the file and every drawing the user sees, whatever
// drew them (a line used as a clip, a form an annotation's appearance draws
// too); where the edit cannot take them out it is refused with its reason
// and nothing is written.
TEST_F(EditInPlace, DeletedWordsLeaveTheFileOrTheEditIsRefused) {
  const QByteArray kept = "BT /F1 14 Tf 72 500 Td (Kept line stays) Tj ET\n";
  const QByteArray secret = "BT /F1 14 Tf 72 700 Td (SECRET plan words) Tj ET\n";
  const QString stamp = "<< /Type /Annot /Subtype /Stamp /Rect [0 0 595 842] /F 4 /AP << /N %1 0 R >> >>";
  const struct {
    const char* name;
    QByteArray content;
    QStringList objects;
    bool refusable;
    QByteArray annots = {};
    QByteArray font = {};
  } cases[] = {
      // The clip stays to the end of the page.
      {"a line used as a clip", kept + "BT 7 Tr /F1 24 Tf 72 700 Td (SECRET plan words) Tj ET 0.1 0.2 0.7 rg 60 690 400 40 re f\n",
       {}, true},
      {"a form an appearance draws", kept + "/Fx Do\n",
       {form(secret), stamp.arg(8), handwritten::stream("/Fx Do", "/Type /XObject /Subtype /Form /BBox [0 0 595 842] "
                                                                 "/Resources << /XObject << /Fx 6 0 R >> >>")},
       true, "/Annots [7 0 R]"},
      {"a form that is an appearance", kept + "/Fx Do\n", {form(secret), stamp.arg(6)}, true, "/Annots [7 0 R]"},
      {"a form drawn once", kept + "/Fx Do\n", {form("BT /F1 14 Tf 72 650 Td (Form line stays) Tj ET\n" + secret)}, false},
      {"words run together", "BT /F1 14 Tf 72 700 Td (SECRET plan words) Tj ETBT /F1 14 Tf 72 500 Td (Kept line stays) Tj ET",
       {}, true},
      {"an unknown operator", secret + "1 2 zz\n" + kept, {}, true},
      {"a form drawing itself", kept + "/Fx Do\n",
       {form(secret + "q 1 0 0 1 0 -20 cm /Fs Do Q\n")}, true},
      // A map that reads r to z as control codes: the unread end of the line
      // belongs to no other line and goes with it.
      {"letters a broken map cannot read", "BT /F1 14 Tf 72 700 Td (SECRET plan rust) Tj ET\n" + kept,
       {brokenMap()}, false, {}, "/ToUnicode 6 0 R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString input = path("secret.pdf"), saved = path("secret-saved.pdf");
    QFile::remove(saved);
    ASSERT_TRUE(writePage(input, c.content, "/XObject << /Fx 6 0 R >>", c.objects, c.annots, c.font));
    QString message;
    if (!editLine(input, "SECRET", QString(), saved, &message)) {
      EXPECT_TRUE(c.refusable) << message.toStdString();
      EXPECT_FALSE(message.isEmpty());
      EXPECT_FALSE(QFile::exists(saved));
      continue;
    }
    EXPECT_FALSE(expanded(saved).contains("SECRET"));
    EXPECT_FALSE(oracles::mupdfReading(saved, 0).text.contains("SECRET"));
    EXPECT_EQ(oracles::pageText(saved, 0).contains("Kept line stays"), oracles::pageText(input, 0).contains("Kept line stays"));
  }
}

// Content that leaves a text object open, or holds what is no operator:
// every reader reads the new line and what the page kept, without a
// complaint the input did not cause.
TEST_F(EditInPlace, BrokenTextObjectsDoNotHideTheNewLine) {
  for (const QByteArray& content :
       {QByteArray("BT /F1 14 Tf 72 700 Td (Open line here) Tj 0 -40 Td (Second line kept) Tj"),
        QByteArray("BT /F1 14 Tf 72 700 Td (Open line here) Tj 5 zz ET BT /F1 14 Tf 72 660 Td (Second line kept) Tj ET")}) {
    SCOPED_TRACE(content.constData());
    const QString input = path("open.pdf"), saved = path("open-saved.pdf");
    ASSERT_TRUE(writePage(input, content));
    QString message;
    ASSERT_TRUE(editLine(input, "Open", "Changed line okapi", saved, &message)) << message.toStdString();
    EXPECT_EQ(oracles::editReadBackFault(input, saved, "okapi", QRectF(72, 695, 200, 20), QSizeF(595, 842)), QString());
    // Readers forgive a text object left open; the file closes each all the same.
    const QByteArray written = pageContent(saved);
    static const QRegularExpression begin(QStringLiteral("\\bBT\\b")), end(QStringLiteral("\\bET\\b"));
    EXPECT_EQ(QString::fromLatin1(written).count(begin), QString::fromLatin1(written).count(end)) << written.constData();
    for (const auto& reading : {oracles::popplerReading(saved, 0), oracles::mupdfReading(saved, 0)})
      EXPECT_TRUE(reading.text.contains("Second line kept")) << reading.text.toStdString();
  }
}

// A deleted show no longer moves the pen, but what moved with it does: the
// next line of ' and ", the spacings " sets, and a show kept after it on its
// line, raised, stay where they stood.
TEST_F(EditInPlace, WhatADeletedShowMovedStaysWhereItStood) {
  const struct {
    QByteArray content;
    QStringList kept;
  } cases[] = {
      {"BT /F1 14 Tf 20 TL 72 700 Td (First line kept) Tj (Second line gone) ' (Third line kept) ' ET", {"Third"}},
      {"BT /F1 14 Tf 20 TL 72 700 Td (First line kept) Tj 6 2 (Second line gone) \" 0 -20 Td (Third well spaced) Tj ET",
       {"Third", "well", "spaced"}},
      // Raised onto a line of its own, it is no part of the deleted one.
      {"BT /F1 14 Tf 72 600 Td (Second line gone) Tj 40 Ts [-2000 (Right raised stays)] TJ ET", {"Right", "raised"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.constData());
    const QString input = path("moves.pdf"), saved = path("moves-saved.pdf");
    ASSERT_TRUE(writePage(input, c.content));
    QString message;
    ASSERT_TRUE(editLine(input, "Second", QString(), saved, &message)) << message.toStdString();
    EXPECT_FALSE(oracles::pageText(saved, 0).contains("gone"));
    for (const QString& word : c.kept) {
      const QList<QRectF> before = oracles::wordBoxes(input, 0, word, 842), after = oracles::wordBoxes(saved, 0, word, 842);
      ASSERT_EQ(before.size(), 1);
      ASSERT_EQ(after.size(), 1) << word.toStdString();
      EXPECT_NEAR(after[0].x(), before[0].x(), 0.3) << word.toStdString();
      EXPECT_NEAR(after[0].y(), before[0].y(), 0.3) << word.toStdString();
    }
  }
}

// A line dragged where the page clips or covers it otherwise shows whole at
// its new place: under a box the page paints after it, and half out of the
// clip it was drawn through (no plain rectangle, which readers drop around
// what lies inside it).
TEST_F(EditInPlace, AMovedLineShowsWholeWhereItWasMoved) {
  const QByteArray line = "BT /F1 14 Tf 72 700 Td (Moved line here) Tj ET\n";
  for (const QByteArray& content :
       {line + "q 0.8 g 300 690 200 30 re f Q\n",
        "q 60 690 m 400 690 l 410 705 l 400 720 l 60 720 l h W n " + line + "Q\n"}) {
    SCOPED_TRACE(content.constData());
    const QString input = path("moved.pdf"), saved = path("moved-saved.pdf");
    ASSERT_TRUE(writePage(input, content));
    QString message;
    ASSERT_TRUE(editLine(input, "Moved", "Moved line here", saved, &message, {250, 0})) << message.toStdString();
    EXPECT_EQ(oracles::pageText(saved, 0).simplified(), "Moved line here");
    const QRectF was(70, 694, 130, 20);
    const int ink = oracles::inkIn(oracles::renderWithPoppler(input, 0, 100), was, 842, 100);
    const QImage shown = oracles::renderWithPoppler(saved, 0, 100);
    EXPECT_EQ(oracles::inkIn(shown, was, 842, 100), 0);
    EXPECT_GT(oracles::inkIn(shown, was.translated(250, 0), 842, 100), ink * 9 / 10);
  }
  // A running head drawn by one show with its page number, copied lower
  // down as its own block, on an upright page and a turned one, and on a
  // page that set the head's font before a saved state showed the footer in
  // another: the copy draws the head's glyphs alone, in its font and size,
  // and none of the number's; a font of the page it shows nothing in is not
  // named (poppler says nothing). A second copy with its last word taken out
  // is written as typed: its old glyphs would bring the word back.
  for (const QByteArray& layout : {QByteArray("upright"), QByteArray("turned"), QByteArray("font before a saved state")}) {
    SCOPED_TRACE(layout.constData());
    const bool turned = layout == "turned";
    // On the turned page the text runs up the sheet, to read upright as shown.
    const QByteArray at = turned ? "0 1 -1 0 100 72 Tm" : "72 780 Td", footer = turned ? "0 1 -1 0 500 72 Tm" : "72 60 Td";
    const QByteArray shows = " [(Chapter 3: Objects) -30000 (15)] TJ ";
    // The font and size a Q gives back are the ones the head is shown in.
    const QByteArray content = layout.startsWith("font")
                                   ? "BT /F1 11 Tf ET\nq BT /F2 9 Tf " + footer + " (Footer) Tj ET Q\nBT " + at + shows + "ET\n"
                                   : "BT /F1 11 Tf " + at + shows + "/F2 9 Tf ET\nBT /F2 9 Tf " + footer + " (Footer) Tj ET\n";
    const QString input = path("head.pdf"), saved = path("head-saved.pdf");
    ASSERT_TRUE(handwritten::writePdf(
        input, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
                "/F2 6 0 R >> >> " + QByteArray(turned ? "/Rotate 90" : "") + " >>",
                handwritten::stream(content),
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"}));
    PdfDocument doc;
    ASSERT_TRUE(doc.open(input));
    std::vector<TextBlock> blocks = doc.extractText(0);
    const auto head = std::find_if(blocks.begin(), blocks.end(), [](const TextBlock& b) { return b.text.startsWith("Chapter"); });
    ASSERT_NE(head, blocks.end());
    ASSERT_EQ(head->text, "Chapter 3: Objects");
    TextBlock copy = *head;
    std::vector<QRectF> places;
    for (const TextBlock::Line& line : copy.lines) places.push_back(line.rect);
    copy.carriedLines = doc.carriedLines(0, copy, places);
    ASSERT_NE(copy.carriedLines, nullptr);
    copy.originalRect = QRectF();
    copy.textEdited = true;
    copy.rect.translate(0, -100);
    for (TextBlock::Line& line : copy.lines) line.rect.translate(0, -100);
    blocks.push_back(copy);
    copy.text = "Chapter 3:";
    copy.rect.translate(0, -100);
    for (TextBlock::Line& line : copy.lines) line.rect.translate(0, -100);
    blocks.push_back(copy);
    ASSERT_TRUE(doc.overlayOcrText(0, blocks, false) && doc.save(saved)) << doc.lastError().toStdString();
    // Where MuPDF draws the head's first glyph on the shown page, and what it draws 100 points lower.
    const QList<oracles::TracedGlyph> was = oracles::tracedGlyphs(input, 0), now = oracles::tracedGlyphs(saved, 0);
    const auto first = std::find_if(was.begin(), was.end(), [](const oracles::TracedGlyph& g) { return g.text == "C"; });
    ASSERT_NE(first, was.end());
    QStringList lower, wanted;
    for (const oracles::TracedGlyph& g : now)
      if (std::abs(g.at.y() - first->at.y() - 100) < 5) lower << g.font + ":" + g.text + ":" + QString::number(g.across, 'f', 1);
    for (const QChar c : QStringLiteral("Chapter 3: Objects")) wanted << QStringLiteral("Helvetica:") + c + ":11.0";
    EXPECT_EQ(lower, wanted);
    EXPECT_EQ(oracles::pageText(saved, 0).count("15"), 1);
    EXPECT_EQ(oracles::pageText(saved, 0).count("Chapter 3:"), 3);
    EXPECT_EQ(oracles::pageText(saved, 0).count("Objects"), 2);
    QProcess reader;
    reader.start("pdftotext", {saved, "-"});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.readAllStandardError(), QByteArray());
  }
}

// A longer word typed over the middle word of a right-to-left line: the
// word left of it makes room, and the blanks stay as wide, to the width of
// the line's first letter (the line is narrowed into its box as a whole).
TEST_F(EditInPlace, ALongerWordInARightToLeftLineKeepsTheBlanksAsWide) {
  const QString input = path("hebrew.pdf"), saved = path("hebrew-saved.pdf");
  ASSERT_TRUE(writeDrawnPdf(input, 1, {595, 842}, 14, [](QPainter& painter, int) {
    painter.drawText(QPointF(300, 200), QStringLiteral("ירח שמש כוכב"));
  }));
  // Poppler boxes each letter of the line: the blanks are the gaps between them.
  const auto blanks = [](const QString& file) {
    QList<QRectF> letters;
    for (const auto& [word, box] : oracles::pageWords(file, 0, 842)) letters << box;
    std::sort(letters.begin(), letters.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
    QList<double> widths;
    for (qsizetype i = 1; i < letters.size(); ++i)
      if (const double gap = letters[i].left() - letters[i - 1].right(); gap > 0.2 * letters.last().width())
        widths << gap / letters.last().width();
    return widths;
  };
  QString message;
  ASSERT_TRUE(editLine(input, QStringLiteral("שמש"), QStringLiteral("ירח שמשוןהגיבור כוכב"), saved, &message))
      << message.toStdString();
  EXPECT_EQ(oracles::pageText(saved, 0).simplified().remove(QChar(0x202B)).remove(QChar(0x202C)),
            QStringLiteral("ירח שמשוןהגיבור כוכב"));
  const QList<double> was = blanks(input), now = blanks(saved);
  ASSERT_EQ(was.size(), 2);
  ASSERT_EQ(now.size(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(now[i], was[i], 0.1 * was[i]);
}

// Enter at the start of a line adds an empty line above it, Enter inside a
// line drawn by one show splits it: every glyph stays the page's own
// (MuPDF's fonts), the line or its second half a line lower. A line pushed
// down whole takes its underline (MuPDF's paths) and its link (qpdf's
// reading) down with its words.
TEST_F(EditInPlace, LinesThatEnterPushesDownKeepTheirGlyphs) {
  const QString input = path("enter.pdf"), saved = path("enter-saved.pdf");
  // Helvetica's widths: the first line is 280.1 points wide.
  ASSERT_TRUE(writePage(input,
                        "BT /F1 14 Tf 72 700 Td (The help command opens the online manual.) Tj ET\n"
                        "72 697.2 280.1 0.8 re f\n"
                        "BT /F1 14 Tf 72 600 Td (Another block below it.) Tj ET\n",
                        {}, {},
                        "/Annots [<< /Type /Annot /Subtype /Link /Rect [71 696 353 712] /Border [0 0 0] "
                        "/A << /S /URI /URI (https://help.example/) >> >>]"));
  const QString text = oracles::pageText(input, 0).simplified();
  for (const auto& [word, edited, pushed] : {std::tuple("help", "\nThe help command opens the online manual.", "The"),
                                             std::tuple("Another", "Another block\nbelow it.", "below")}) {
    SCOPED_TRACE(edited);
    QString message;
    ASSERT_TRUE(editLine(input, word, edited, saved, &message)) << message.toStdString();
    EXPECT_EQ(oracles::pageText(saved, 0).simplified(), text);
    QStringList fonts;
    for (const oracles::TracedGlyph& g : oracles::tracedGlyphs(saved, 0)) fonts << g.font;
    fonts.removeDuplicates();
    EXPECT_EQ(fonts.join(' ').toStdString(), "Helvetica");
    const double down = oracles::wordBoxes(saved, 0, pushed, 842).value(0).y() -
                        oracles::wordBoxes(input, 0, pushed, 842).value(0).y();
    EXPECT_LT(down, -10);
    if (QByteArray(pushed) != "The") continue;
    const QList<QRectF> rules = oracles::filledPaths(saved, 0, 842);
    const QList<oracles::Annotation> links = oracles::annotations(saved, 0);
    ASSERT_EQ(rules.size(), 1);
    EXPECT_NEAR(rules[0].y() - oracles::filledPaths(input, 0, 842).value(0).y(), down, 0.5) << "the underline";
    EXPECT_NEAR(rules[0].width(), 280.1, 0.5) << "the underline";
    ASSERT_EQ(links.size(), 1);
    EXPECT_NEAR(links[0].rect.y() - 696, down, 0.5) << "the link";
    EXPECT_NEAR(links[0].rect.height(), 16, 0.5) << "the link";
  }
}

// A show whose spacings set a glyph back: the page shows "4217" from the
// codes 4, 1, 2, 7, and the program reads it "4 12 7". A "1" replaced where
// it is read never takes the "2" with it. Nor does a show read out of order
// lose a glyph it draws in order.
TEST_F(EditInPlace, AShowThatSetsAGlyphBackLosesOnlyTheReplacedOne) {
  const QString input = path("back.pdf"), saved = path("back-saved.pdf");
  ASSERT_TRUE(writePage(input, "BT /F1 14 Tf 72 700 Td (Amount ) Tj [(4) -556 (1) 1112 (2) -556 (7)] TJ ( euro) Tj ET\n"));
  QString message;
  ASSERT_TRUE(editLine(input, "Amount", "Amount 4 92 7 euro", saved, &message)) << message.toStdString();
  // poppler reads by place: the "9" stands where the "1" stood, the show cut around it.
  EXPECT_EQ(oracles::pageText(saved, 0).simplified().toStdString(), "Amount 4297 euro");

  // A show stepping forward that pdfium reads out of order beside a line of
  // the other direction ("A¢%" read "%¢A"): its codes stand where the pen
  // sets them, so a replaced "A" leaves the other two in the page's font.
  if (!hasTool("mutool")) GTEST_SKIP() << "mupdf-tools missing";
  const QString mixed = path("mixed.pdf"), mixedSaved = path("mixed-saved.pdf");
  const QString map = handwritten::stream(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed def 1 begincodespacerange <00> "
      "<FF> endcodespacerange 3 beginbfchar <62> <00A2> <63> <0025> <64> <05D0> endbfchar endcmap CMapName "
      "currentdict /CMap defineresource pop end end");
  ASSERT_TRUE(writePage(mixed, "BT /F1 14 Tf 72 700 Td [(Ab) -20 (c)] TJ ET BT /F1 14 Tf 100 700 Td (dddd) Tj ET\n", {},
                        {map}, {}, "/ToUnicode 6 0 R"));
  ASSERT_TRUE(editLine(mixed, "A", QString::fromUtf8("\u05d0\u05d0\u05d0\u05d0 %\u00a2B"), mixedSaved, &message))
      << message.toStdString();
  const QList<oracles::TracedGlyph> now = oracles::tracedGlyphs(mixedSaved, 0);
  for (const oracles::TracedGlyph& g : oracles::tracedGlyphs(mixed, 0)) {
    if (g.text == "A") continue;
    EXPECT_TRUE(std::any_of(now.begin(), now.end(), [&](const oracles::TracedGlyph& a) {
      return a.font == g.font && a.text == g.text && QLineF(a.at, g.at).length() < 0.01;
    })) << g.text.toStdString() << " left " << g.font.toStdString() << " at " << g.at.x();
  }
}

// Changes apart in one line, in one edit: the words between each two keep
// their glyphs and spacing as drawn (kerning included), moved together by
// as much as the typed words before them grow, leftwards in a line read
// right to left; readers read the line in order.
TEST_F(EditInPlace, TwoChangesApartKeepTheWordsBetween) {
  const QString input = path("two.pdf"), saved = path("two-saved.pdf"), hebrew = path("two-hebrew.pdf");
  ASSERT_TRUE(writePage(input, "BT /F1 14 Tf 72 700 Td [(Amount due 42) -40 (00 eu) 60 (ro, net 30 days)] TJ ET\n"));
  // Right to left, a glyph a show drawn from the line's right end.
  ASSERT_TRUE(writeDrawnPdf(hebrew, 1, {595, 842}, 14, [](QPainter& painter, int) {
    painter.drawText(QPointF(300, 200), QStringLiteral("ירח שמש כוכב לכת"));
  }));
  // The same line drawn letter by letter from its left end, the blanks left as gaps.
  const QString fromLeft = path("two-hebrew-left.pdf");
  ASSERT_TRUE(writeDrawnPdf(fromLeft, 1, {595, 842}, 14, [](QPainter& painter, int) {
    const QFontMetricsF metrics(painter.font());
    double x = 300;
    for (const QChar c : QStringLiteral("תכל בכוכ שמש חרי")) {
      if (!c.isSpace()) painter.drawText(QPointF(x, 200), QString(c));
      x += metrics.horizontalAdvance(c);
    }
  }));
  // Arabic, shaped: a change touching a word sets that word anew whole.
  const QString arabic = path("two-arabic.pdf");
  ASSERT_TRUE(writeDrawnPdf(arabic, 1, {595, 842}, 14, [](QPainter& painter, int) {
    painter.drawText(QPointF(300, 200), QStringLiteral("مرحبا بكم في البيت الكبير"));
  }));
  using Runs = std::vector<std::pair<int, int>>;
  // The new line, and the old glyphs kept between the changes (and after the last).
  for (const auto& [file, word, text, runs] :
       {std::tuple(input, "Amount", QStringLiteral("Amount due 4700 euro"), Runs{{13, 20}}),
        std::tuple(input, "Amount", QStringLiteral("Total due 4200 euro, net 30 weeks"), Runs{{6, 28}}),
        std::tuple(input, "Amount", QStringLiteral("Total due 4700 euro, net 30 weeks"), Runs{{6, 12}, {13, 28}}),
        std::tuple(hebrew, "שמש", QStringLiteral("ירקון שמש כוכב לבת"), Runs{{3, 14}, {15, 16}}),
        std::tuple(fromLeft, "שמש", QStringLiteral("ירקון שמש כוכב לבת"), Runs{{2, 10}, {0, 1}}),
        std::tuple(arabic, "البيت", QStringLiteral("شكرا بكم في البيت الكبيرة"), Runs{{5, 19}})}) {
    const QList<oracles::TracedGlyph> was = oracles::tracedGlyphs(file, 0);
    ASSERT_TRUE(editLine(file, word, text, saved));
    // Poppler reads the page's own Arabic glyphs as their shaped forms.
    EXPECT_EQ(oracles::pageText(saved, 0)
                  .simplified()
                  .remove(QChar(0x202B))
                  .remove(QChar(0x202C))
                  .normalized(QString::NormalizationForm_KC)
                  .toStdString(),
              text.toStdString());
    // In the order the content draws it too, as a screen reader or a copy in content order reads it.
    if (file == input) {
      EXPECT_EQ(oracles::pageText(saved, 0, {"-raw"}).simplified().toStdString(), text.toStdString());
    }
    PdfDocument doc;
    ASSERT_TRUE(doc.open(saved));
    EXPECT_EQ(doc.extractText(0).at(0).text.toStdString(), text.toStdString());
    const QList<oracles::TracedGlyph> now = oracles::tracedGlyphs(saved, 0);
    // Drawn from its left end, the line is drawn so still, left of its first change.
    for (qsizetype g = 1; file == fromLeft && g < now.size(); ++g)
      if (now[g].at.x() < 380) {
        EXPECT_GT(now[g].at.x(), now[g - 1].at.x()) << "drawn out of order";
      }
    for (const auto& [from, to] : runs) {
      std::optional<double> moved;
      for (const oracles::TracedGlyph& g : was.mid(from, to - from)) {
        // A blank (read as a tab, which MuPDF escapes) draws nothing.
        if (g.text.trimmed().isEmpty() || g.text.startsWith(QLatin1String("&#x"))) continue;
        const auto kept = std::find_if(now.begin(), now.end(), [&](const oracles::TracedGlyph& a) {
          const double by = a.at.x() - g.at.x();
          return a.font == g.font && a.text == g.text && std::abs(a.at.y() - g.at.y()) < 0.01 &&
                 std::abs(by - moved.value_or(by)) < 0.01;
        });
        ASSERT_NE(kept, now.end()) << text.toStdString() << ": \"" << g.text.toStdString() << "\" re-set";
        moved = kept->at.x() - g.at.x();
      }
    }
  }
  // Changes apart in a line of both directions, whose own font here draws no blank (read as tabs): refused.
  const QString mixed = path("two-mixed.pdf");
  const auto line = [](QPainter& painter, int) { painter.drawText(QPointF(300, 200), QStringLiteral("ירח שמש כוכב לכת 12")); };
  ASSERT_TRUE(writeDrawnPdf(mixed, 1, {595, 842}, 14, line));
  QString why;
  EXPECT_FALSE(editLine(mixed, "שמש", QStringLiteral("חרי שמש בכוכ לכת 12"), saved, &why) || !why.contains("по одной"))
      << why.toStdString();
}

// The runs kept between changes apart, as the line's characters between its
// kept ends: every run with a blank and two letters, in line order; none
// where the letters met are by chance, and none past the search's bound.
TEST(KeptRuns, EveryRunBetweenChangesApartAndNoneByChance) {
  const auto runs = [](const QString& old, const QString& now, bool wholeWords = false) {
    std::vector<LinePiece> pieces;
    for (const QChar c : old) pieces.push_back({QString(c), c.isSpace()});
    std::vector<std::array<qsizetype, 4>> found;
    for (const KeptBetween& r : keptRuns(pieces, now, 0, now.size(), wholeWords))
      found.push_back({qsizetype(r.from), qsizetype(r.to), r.at, r.end});
    return found;
  };
  using Found = std::vector<std::array<qsizetype, 4>>;
  EXPECT_EQ(runs("Amount due 4200 euro, net 30 days", "Total due 4700 euro, net 30 weeks"),
            (Found{{6, 12, 5, 11}, {13, 29, 12, 28}}));
  EXPECT_EQ(runs("one two three four five", "ONE two THREE four FIVE"), (Found{{3, 8, 3, 8}, {13, 19, 13, 19}}));
  EXPECT_EQ(runs("abc", "xbz"), Found{});
  EXPECT_EQ(runs("xab cd", "ab cdy"), (Found{{1, 6, 0, 5}}));  // a letter deleted before, one added after
  // Letters shaped with their neighbours: whole words only, blank to blank.
  EXPECT_EQ(runs("abc def ghi jkl", "xbc def ghi jky"), (Found{{1, 14, 1, 14}}));
  EXPECT_EQ(runs("abc def ghi jkl", "xbc def ghi jky", true), (Found{{3, 12, 3, 12}}));
  EXPECT_EQ(runs("abc def", "xbc dey", true), Found{});
  const QString many = QStringLiteral("ab ").repeated(1000);
  EXPECT_EQ(runs(many + "x", "y" + many), Found{});
}

// Where a show whose pen moves both ways sets each code, in thousandths:
// after the font's width, its own spacings, and the text state's character
// spacing after every code, word spacing after a one-byte blank alone.
TEST(ShowPen, EachCodeStandsWhereWidthsSpacingsAndTheTextStateSetIt) {
  const auto width = [](unsigned code) { return code == ' ' ? 250.0 : 500.0; };
  const auto show = [](const std::string& first, const std::string& second) {
    return std::vector<ShowOperand>{{ShowOperand::Codes, first}, {ShowOperand::Spacing, "1500"}, {ShowOperand::Codes, second}};
  };
  const std::string wide[] = {std::string("\0a\0b", 4), std::string("\0 \0c", 4)};
  EXPECT_EQ(showSteps(show("ab", " c"), 1, width).pen, (std::vector<int>{0, 500, -500, -250}));
  EXPECT_EQ(showSteps(show("ab", " c"), 1, width, {100, 0}).pen, (std::vector<int>{0, 600, -300, 50}));
  EXPECT_EQ(showSteps(show("ab", " c"), 1, width, {100, 200}).pen, (std::vector<int>{0, 600, -300, 250}));
  EXPECT_EQ(showSteps(show(wide[0], wide[1]), 2, width, {0, 200}).pen, (std::vector<int>{0, 500, -500, -250}));
  // Against a size of 0 nothing can be placed: the show is counted only.
  EXPECT_EQ(showSteps(show("ab", " c"), 1, width, {NAN, NAN}), ShowCodes(4));
  // Without widths only a pen nothing sets back is known to go forward.
  const std::vector<ShowOperand> kerned{{ShowOperand::Codes, "ab"}, {ShowOperand::Spacing, "-20"}, {ShowOperand::Codes, "c"}};
  EXPECT_EQ(showSteps(kerned, 1, {}), ShowCodes(3, 1));
  EXPECT_EQ(showSteps(kerned, 1, {}, {-1, 0}), ShowCodes(3));
  EXPECT_EQ(showSteps(show("ab", " c"), 1, {}), ShowCodes(4));
}

// Glyphs a broken map reads as nothing stay as drawn, in the line's order: a
// retyped last word goes before them, an added word after them.
// A show ending in two blanks, of which pdfium reads one, past the line's
// box: its glyphs cannot be counted where they stand, yet the show draws no
// other line's, so a word appended keeps it whole (a form's page counter at
// the margin: narrowed with the line, on its baseline, in its font).
TEST_F(EditInPlace, AShowWhoseBlanksAreNotAllReadKeepsItsGlyphs) {
  if (!hasTool("mutool")) GTEST_SKIP() << "mupdf-tools missing";
  const QString input = path("counter.pdf"), saved = path("counter-saved.pdf");
  ASSERT_TRUE(writePage(input, "BT /F1 8 Tf 480 800 Td [(page :)-9.6 ( 1/)-9.6 (1  )] TJ ET\n"
                               "BT /F1 12 Tf 72 700 Td (Body text of the form) Tj ET\n"));
  ASSERT_TRUE(editLine(input, "page", "page : 1/1 okapi", saved));
  QList<oracles::TracedGlyph> was = oracles::tracedGlyphs(input, 0), now = oracles::tracedGlyphs(saved, 0);
  for (const oracles::TracedGlyph& g : was) {
    if (g.text.trimmed().isEmpty()) continue;
    EXPECT_TRUE(std::any_of(now.begin(), now.end(), [&](const oracles::TracedGlyph& a) {
      return a.font == g.font && a.text == g.text && std::abs(a.at.y() - g.at.y()) < 0.01;
    })) << g.text.toStdString() << " left " << g.font.toStdString();
  }
  EXPECT_TRUE(oracles::pageText(saved, 0).contains("page : 1/1 okapi")) << oracles::pageText(saved, 0).toStdString();
}

// A line the page draws at 30 degrees: a word appended keeps every glyph of
// it in its font on its slant (narrowed into its box with the typed word, as
// a turned line keeps to its box), the word set on the same slant after them.
TEST_F(EditInPlace, ALineDrawnAtAnAngleKeepsItsGlyphs) {
  if (!hasTool("mutool")) GTEST_SKIP() << "mupdf-tools missing";
  const QString input = path("slant.pdf"), saved = path("slant-saved.pdf");
  ASSERT_TRUE(writePage(input, "BT /F1 14 Tf 0.866 0.5 -0.5 0.866 100 500 Tm (This is a slanted line) Tj ET\n"
                               "BT /F1 12 Tf 72 700 Td (Upright text above it) Tj ET\n"));
  ASSERT_TRUE(editLine(input, "slanted", "This is a slanted line okapi", saved));
  const QList<oracles::TracedGlyph> was = oracles::tracedGlyphs(input, 0), now = oracles::tracedGlyphs(saved, 0);
  // How far a glyph's origin stands off the slanted baseline through the first.
  const QPointF start = was.front().at, along(std::cos(M_PI / 6), -std::sin(M_PI / 6));
  const auto off = [&](const QPointF& p) { return std::abs((p - start).x() * along.y() - (p - start).y() * along.x()); };
  for (const oracles::TracedGlyph& g : was) {
    if (g.text.trimmed().isEmpty()) continue;
    EXPECT_TRUE(std::any_of(now.begin(), now.end(), [&](const oracles::TracedGlyph& a) {
      return a.font == g.font && a.text == g.text &&
             (g.at.y() < 200 ? QLineF(a.at, g.at).length() < 0.01 : off(a.at) < 0.05);  // the upright line stays put
    })) << g.text.toStdString() << " left " << g.font.toStdString();
  }
  EXPECT_LT(QLineF(now.front().at, start).length(), 0.01) << "the line's first glyph stays";
  // The typed word stands on the line's slant, after its last glyph.
  const auto k = std::find_if(now.begin(), now.end(), [](const oracles::TracedGlyph& g) { return g.text == "k"; });
  ASSERT_NE(k, now.end());
  EXPECT_LT(off(k->at), 0.05);
  EXPECT_GT(k->at.x(), 180);
  // Poppler reads a slanted line apart, MuPDF along its slant.
  EXPECT_TRUE(oracles::mupdfReading(saved, 0).text.contains("This is a slanted line okapi"))
      << oracles::mupdfReading(saved, 0).text.toStdString();
}

// A mirrored line, or one turned by quarters (a negative font size turns it
// half round), keeps every glyph, unnarrowed: it grows into the page's free
// room, and the typed word is drawn the way they are (read as shown).
TEST_F(EditInPlace, TypedWordsAreMirroredAndTurnedAsTheirLine) {
  const QString input = path("mirror.pdf"), saved = path("mirror-saved.pdf");
  for (const char* line : {"BT /F1 14 Tf -100 Tz 500 500 Td (Mirrored line here) Tj ET", "BT /F1 14 Tf 1 0 0 -1 100 500 Tm "
                           "(Mirrored line here) Tj ET", "BT /F1 -14 Tf 500 500 Td (Mirrored line here) Tj ET",
                           "BT /F1 -14 Tf -1 0 0 -1 100 500 Tm (Mirrored line here) Tj ET",
                           "q 1 0 0 -1 0 842 cm BT /F1 14 Tf 1 0 0 -1 100 342 Tm (Mirrored line here) Tj ET Q",
                           "BT /F1 14 Tf 0 1 -1 0 40 300 Tm (Mirrored line here) Tj ET"}) {
    ASSERT_TRUE(writePage(input, line) && editLine(input, "Mirrored", "Mirrored line here okapi", saved)) << line;
    const QList<oracles::TracedGlyph> was = oracles::tracedGlyphs(input, 0), now = oracles::tracedGlyphs(saved, 0);
    EXPECT_EQ(now.size(), was.size() + 6) << line;
    EXPECT_TRUE(std::all_of(now.begin(), now.end(), [&](const oracles::TracedGlyph& g) {
      const QTransform& first = was[0].drawn;
      return QLineF(0, 0, g.drawn.m11() - first.m11(), g.drawn.m12() - first.m12()).length() < 0.01 &&
             g.drawn.m21() * first.m21() + g.drawn.m22() * first.m22() > 0;
    })) << line;
    PdfDocument again;  // opened again, the typed word reads with its line, though pdfium sets its show first
    const std::vector<TextBlock> read = again.open(saved) ? again.extractText(0) : std::vector<TextBlock>();
    EXPECT_TRUE(read.size() == 1 && read[0].text == "Mirrored line here okapi") << line;
  }
}

TEST_F(EditInPlace, GlyphsABrokenMapReadsAsNothingStayWithTheirLine) {
  const QString input = path("unread.pdf"), saved = path("unread-saved.pdf");
  // The last, edited again: the glyphs its first edit set apart in a show of their own still end it.
  for (const auto& [line, typed, shown] : {std::tuple{"Line plan, r,u,s,t", "Line plan, ,,, okapi", "Line plan, r,u,s,t okapi"},
                                           {"Line plan rust", "Line plot", "Line plot rust"},
                                           {"", "Line plot okapi", "Line plot rust okapi"}}) {
    if (*line)
      ASSERT_TRUE(writePage(input, "BT /F1 14 Tf 72 700 Td (" + QByteArray(line) + ") Tj ET\n", {}, {brokenMap()}, {},
                            "/ToUnicode 6 0 R"));
    else
      ASSERT_TRUE(QFile::remove(input) && QFile::copy(saved, input));
    ASSERT_TRUE(editLine(input, "Line", typed, saved));
    QString drawn;
    double x = 0;
    for (const oracles::TracedGlyph& g : oracles::tracedGlyphs(saved, 0)) {
      drawn += g.glyph.size() == 1 ? g.glyph : g.glyph == "comma" ? QStringLiteral(",") : QStringLiteral(" ");
      EXPECT_GT(g.at.x(), x + 1) << drawn.toStdString();
      x = g.at.x();
    }
    EXPECT_EQ(drawn, shown);
  }
}

// A show that cannot be cut glyph by glyph (two codes stacked at one place)
// also draws glyphs a broken map reads as nothing, or hidden words, away
// from the line: whatever the edit, they stay where they were, or the edit
// is refused when it is made and when it is saved.
TEST_F(EditInPlace, GlyphsAShowDrawsAwayFromTheEditedLineStayOrTheEditIsRefused) {
  const QString input = path("beside.pdf"), saved = path("beside-saved.pdf");
  QByteArray widths;  // "r" draws nothing forward: "rr" stacks
  for (int c = 32; c <= 122; ++c) widths += c == 'r' ? " 0" : " 556";
  const QByteArray font = "/ToUnicode 6 0 R /FirstChar 32 /LastChar 122 /Widths [" + widths + "]";
  int refused = 0;
  for (const char* content : {"BT /F1 14 Tf 72 700 Td [(Line plan) -9000 (rr)] TJ ET\nBT /F1 14 Tf 72 600 Td (Other line) Tj ET\n",
                              "BT /F1 14 Tf 72 700 Td [(Line plan) -3000 (rust) -3000 (Far away)] TJ ET\n",
                              "BT /F1 14 Tf 72 700 Td (Line plan) Tj 0 -40 Td (rust plan) Tj ET\n",
                              "BT /F1 14 Tf 72 700 Td (Line planrr) Tj 100 0 Td 3 Tr (rr Hidden) Tj ET\n"}) {
    for (const char* typed : {"Line plot", "", "Line planet okapi"}) {
      SCOPED_TRACE(std::string(content) + " -> " + typed);
      ASSERT_TRUE(writePage(input, content, {}, {brokenMap()}, {}, font));
      QFile::remove(saved);
      QString message;
      if (!editLine(input, "Line", typed, saved, &message)) {
        EXPECT_FALSE(message.isEmpty());
        EXPECT_FALSE(QFile::exists(saved));
        refused += message == lostBesideRefusal();
        continue;
      }
      // Past the line's letters (72 to 142) or on another row, every glyph stays put.
      const QList<oracles::TracedGlyph> after = oracles::tracedGlyphs(saved, 0);
      for (const oracles::TracedGlyph& g : oracles::tracedGlyphs(input, 0)) {
        if (g.at.x() < 145 && std::abs(g.at.y() - 142) < 1) continue;  // traced downwards
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const oracles::TracedGlyph& a) {
          return a.glyph == g.glyph && QLineF(a.at, g.at).length() < 0.5;
        })) << g.glyph.toStdString() << " at " << g.at.x() << " " << g.at.y();
      }
    }
  }
  EXPECT_GE(refused, 1);
  // Refused as the user deletes it, not only when the file is saved.
  ASSERT_TRUE(writePage(input, "BT /F1 14 Tf 72 700 Td [(Line plan) -9000 (rr)] TJ ET\n", {}, {brokenMap()}, {}, font));
  PdfDocument doc;
  ASSERT_TRUE(doc.open(input));
  std::vector<TextBlock> blocks = doc.extractText(0);
  const auto line = std::find_if(blocks.begin(), blocks.end(), [](const TextBlock& b) { return b.text.contains("Line"); });
  ASSERT_NE(line, blocks.end());
  line->text.clear();
  line->textEdited = true;
  EXPECT_EQ(doc.writeBackRefusal(0, blocks), lostBesideRefusal());
}
