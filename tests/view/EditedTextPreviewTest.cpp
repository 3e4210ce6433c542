// The view's own drawing of edited text: which line carries each display
// line (added lines follow the paragraph's pitch), where the preview puts the
// text, where the caret stands, and the chrome of a turned active block.
#include "BlockTestData.h"
#include "view/EditedTextPreview.h"
#include "core/edit/EditedLineFit.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include <QPainter>
#include <QTest>
#include <QTextEdit>

using namespace blocktest;

namespace {

TextBlock::Line lineWithTop(double top, double height = 10) {
  TextBlock::Line line;
  line.text = QStringLiteral("строка");
  line.rect = QRectF(50, top - height, 200, height);
  line.fontSize = 10;
  return line;
}

// A one-line block of the page at (10, 600), 120 by 14 points, whose line
// `stored` with its words now reads `now`.
TextBlock typedInto(const QString& stored, const std::vector<TextBlock::Line::Word>& words, const QString& now) {
  TextBlock block;
  block.rect = block.originalRect = QRectF(10, 600, 120, 14);
  TextBlock::Line line;
  line.text = stored;
  line.rect = block.rect;
  line.fontSize = 12;
  line.words = words;
  block.lines = {line};
  block.text = now;
  block.textEdited = true;
  return block;
}

// The page's pixels the preview takes for the block, drawn at zoom 1 from
// its corner: where the page shows them (in page x) and where they go.
std::vector<std::pair<QRectF, QRectF>> pagePixelsTaken(const TextBlock& block, double zoom = 1.0,
                                                       const QRectF& textColumn = QRectF()) {
  QImage image(200, 40, QImage::Format_ARGB32);
  QPainter painter(&image);
  std::vector<std::pair<QRectF, QRectF>> taken;
  drawEditedTextPreview(painter, block, QRectF(0, 0, 120 * zoom, 14 * zoom), zoom, nullptr, -1, textColumn,
                        [&](QPainter&, const QRectF& source, const QRectF& target) {
                          taken.emplace_back(source.translated(10, 0), target.translated(10, 0));
                        });
  return taken;
}

TEST(EditedTextPreview, AddedLinesFollowTheStoredPitch) {
  const struct {
    const char* name;
    std::vector<double> tops;
    int index;
    double expectedTop;
  } cases[] = {
      {"upper median of 20 and 14", {700, 680, 666}, 3, 666 - 20},
      {"second added line", {700, 680, 666}, 4, 666 - 40},
      {"1 and 90 point gaps ignored", {700, 699, 609, 595}, 4, 595 - 14},
      {"no usable gap: 1.25 x height", {700}, 1, 700 - 12.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextBlock block;
    block.rect = QRectF(40, 500, 300, 220);
    for (double top : c.tops) block.lines.push_back(lineWithTop(top));
    const TextBlock::Line line = visualLineForIndex(block, c.index);
    EXPECT_DOUBLE_EQ(line.rect.y() + line.rect.height(), c.expectedTop);
    EXPECT_DOUBLE_EQ(line.rect.x(), block.rect.x());
    EXPECT_DOUBLE_EQ(line.rect.width(), block.rect.width());
    EXPECT_TRUE(line.text.isEmpty());
  }
  TextBlock empty;
  empty.rect = QRectF(1, 2, 3, 4);
  EXPECT_EQ(visualLineForIndex(empty, 0).rect, empty.rect);
}

TEST(EditedTextPreview, DisplayLinesComeFromTheTextOrTheLines) {
  const struct {
    QString text;
    int lines;
    QStringList expected;
  } cases[] = {
      {QStringLiteral("a\nb"), 2, {"a", "b"}},
      {QStringLiteral("a\nb\nc"), 2, {"a", "b", "c"}},
      {QStringLiteral("a b"), 2, {"строка", "строка"}},
      {QStringLiteral("a b"), 0, {"a b"}},
      {QStringLiteral("a\n"), 1, {"a", ""}},
  };
  for (const auto& c : cases) {
    TextBlock block;
    block.text = c.text;
    for (int i = 0; i < c.lines; ++i) block.lines.push_back(lineWithTop(700 - 20 * i));
    EXPECT_EQ(displayLines(block), c.expected) << c.text.toStdString();
  }
}

// Rows of the image with dark pixels, as [first, last].
std::pair<int, int> inkRows(const QImage& image, int fromRow = 0) {
  int first = -1, last = -1;
  for (int y = fromRow; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

TEST(EditedTextPreview, ThirdDisplayLineIsDrawnBelowTheSecondAtThePitch) {
  TextBlock block;
  block.rect = QRectF(0, 600, 300, 100);
  block.lines = {lineWithTop(700, 14), lineWithTop(680, 14)};
  block.text = QStringLiteral("первая\nвторая\nтретья");
  block.textEdited = true;  // with blank HTML it is still drawn line by line
  QImage image(300, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  drawEditedTextPreview(painter, block, QRectF(0, 0, 300, 100), 1.0);
  painter.end();
  // The third line's box: top 40 px below the block's top, 14 high.
  const auto [first, last] = inkRows(image, 36);
  EXPECT_GE(first, 38);
  EXPECT_LE(last, 56);
  EXPECT_LE(inkRows(image).first, 7);  // the first line's ink stands on its written baseline
}

// A line of the page with a larger bold-italic run in it.
TextBlock lineWithALargeRun() {
  TextBlock runs = nativeBlock(QStringLiteral("Call it with one argument only"), QRectF(10, 700, 260, 18), 11.0f,
                               QStringLiteral("LiberationSerif"));
  TextBlock::Line& line = runs.lines.front();
  line.spans.front().text = QStringLiteral("Call it with one ");
  TextBlock::Line::Span large;
  large.text = QStringLiteral("argument");
  large.fontSize = 16.0f;
  large.fontFamily = QStringLiteral("LiberationSerif-BoldItalic");
  large.bold = large.italic = true;
  TextBlock::Line::Span rest = line.spans.front();
  rest.text = QStringLiteral(" only");
  line.spans.push_back(large);
  line.spans.push_back(rest);
  return runs;
}

// Columns of the image with dark pixels, as [first, last].
std::pair<int, int> inkColumns(const QImage& image) {
  int first = -1, last = -1;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (qGray(image.pixel(x, y)) < 128) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

// The line and the same line as rich text after a format command, drawn at
// zoom 1 and 2: each is drawn twice as tall (and as wide) at 2.
TEST(EditedTextPreview, AMixedFormatLineAtZoomTwoIsDrawnTwiceAsLarge) {
  TextBlock runs = lineWithALargeRun();
  runs.textEdited = true;  // moved or reformatted elsewhere: the view draws it
  TextBlock rich = runs;
  rich.richTextHtml = QStringLiteral(
      "<p style=\"margin:0\"><span style=\"font-family:'Liberation Serif'; font-size:11pt\">Call it with one "
      "</span><span style=\"font-family:'Liberation Serif'; font-size:16pt; font-weight:700; "
      "font-style:italic\">argument</span><span style=\"font-family:'Liberation Serif'; font-size:11pt\"> "
      "only</span></p>");

  const auto inkBox = [](const TextBlock& block, double zoom) {
    QImage image(int(300 * zoom) + 20, int(40 * zoom) + 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawEditedTextPreview(painter, block, QRectF(10, 10, 260 * zoom, 18 * zoom), zoom);
    painter.end();
    QRect box;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
    return box;
  };
  for (const TextBlock* block : {&runs, &rich}) {
    SCOPED_TRACE(block == &runs ? "runs of the page" : "rich text");
    const QRect one = inkBox(*block, 1.0);
    const QRect two = inkBox(*block, 2.0);
    ASSERT_GT(one.height(), 8);
    EXPECT_NEAR(double(two.height()) / one.height(), 2.0, 0.15) << one.height() << " " << two.height();
    EXPECT_NEAR(double(two.width()) / one.width(), 2.0, 0.1) << one.width() << " " << two.width();
  }
}

// Moved as it is, the line is drawn run by run; the caret stands where the
// runs are drawn: at the start and at the end of the line's ink.
TEST(EditedTextPreview, TheCaretInALineOfRunsStandsWhereTheRunsAreDrawn) {
  TextBlock block = lineWithALargeRun();
  block.rect.translate(40, -100);
  for (TextBlock::Line& line : block.lines) line.rect.translate(40, -100);
  const QRectF rect(10, 10, 260, 18);
  QImage image(320, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  drawEditedTextPreview(painter, block, rect, 1.0);
  painter.end();
  const auto [first, last] = inkColumns(image);
  ASSERT_GT(last, 100);
  EXPECT_NEAR(previewCaretRect(block.text, block, 0, rect, 1.0).x(), first, 2.0);
  EXPECT_NEAR(previewCaretRect(block.text, block, int(block.text.size()), rect, 1.0).x(), last, 3.0);
}

// A line of runs whose words were replaced (in its block's text, or in its
// line's too) is drawn with the new words, not from runs holding the old.
TEST(EditedTextPreview, AReplacedLineOfRunsIsDrawnWithItsNewText) {
  for (const bool lineTextToo : {false, true}) {
    TextBlock block = lineWithALargeRun();
    block.text = QStringLiteral("Call it");
    if (lineTextToo) block.lines.front().text = block.text;
    block.textEdited = true;
    QImage image(320, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawEditedTextPreview(painter, block, QRectF(10, 10, 260, 18), 1.0);
    painter.end();
    EXPECT_LT(inkColumns(image).second - inkColumns(image).first, 80) << lineTextToo;
  }
}

TEST(EditedTextPreview, CaretStandsAtTheCursorInTheDrawnText) {
  TextBlock block;
  block.rect = QRectF(0, 600, 300, 100);
  block.lines = {lineWithTop(700, 14), lineWithTop(680, 14)};
  block.text = QStringLiteral("абв\nгде\n");
  QTextEdit editor;
  editor.setPlainText(block.text);
  editor.show();
  editor.activateWindow();
  editor.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));

  const auto caretColumns = [&](int position, bool select) {
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(position);
    if (select) cursor.setPosition(0, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawPreviewEditorCaret(painter, &editor, block, QRectF(0, 0, 300, 100), 1.0);
    painter.end();
    QList<QPoint> found;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 300; ++x)
        if (image.pixel(x, y) != qRgb(255, 255, 255)) found.append(QPoint(x, y));
    return found;
  };
  const QList<QPoint> start = caretColumns(0, false);
  ASSERT_FALSE(start.isEmpty());
  EXPECT_LE(start.first().y(), 0);
  const QList<QPoint> end = caretColumns(3, false);
  ASSERT_FALSE(end.isEmpty());
  EXPECT_GT(end.first().x(), start.first().x() + 10);  // after the last letter
  // After the trailing line feed: the start of the synthesized third line.
  const QList<QPoint> next = caretColumns(8, false);
  ASSERT_FALSE(next.isEmpty());
  EXPECT_GE(next.first().y(), 38);
  EXPECT_TRUE(caretColumns(3, true).isEmpty());
}

// A Hebrew line the page drew from x 20 to 80, with points and without: its
// caret starts at the right and walks left, on the page's letters and on a
// letter typed at the line's end (its left), which leaves the kept letters
// where they were.
TEST(EditedTextPreview, TheCaretOfAHebrewLineWalksLeftFromItsRightEdge) {
  for (const QString& letters : {QStringLiteral("אבג"), QStringLiteral("אָבֹג")}) {
    TextBlock block;
    block.rect = block.originalRect = QRectF(10, 600, 80, 14);
    TextBlock::Line line;
    line.text = letters;
    line.rect = QRectF(20, 600, 60, 14);
    line.fontSize = 12;
    line.freeLeft = 15;
    line.words = {{line.text, QRectF(20, 602, 60, 11)}};
    block.lines = {line};
    block.text = line.text;
    const QRectF rect(0, 0, 80, 14);  // the block at zoom 1, 10 points left of the page's
    const auto caretX = [&](int position) { return previewCaretRect(block.text, block, position, rect, 1.0).x(); };
    const int end = int(letters.size());
    EXPECT_NEAR(caretX(0), 70, 0.5);
    EXPECT_NEAR(caretX(end), 10, 0.5);
    EXPECT_GT(caretX(1), caretX(end - 1));
    block.text = letters + QStringLiteral("ז");
    block.textEdited = true;
    EXPECT_NEAR(caretX(0), 70, 0.5) << letters.toStdString();
    EXPECT_NEAR(caretX(end), 10, 0.5) << letters.toStdString();
    EXPECT_LT(caretX(end + 1), caretX(end) - 2);
  }
}

// A letter typed into the second word of a line of joined letters (Arabic
// right to left, Devanagari left to right): the writer sets that word anew
// whole, so the preview takes the page's pixels of the other word only,
// never a piece of the touched one; unless that word holds glyphs read as
// nothing (Bengali), which cannot be set anew: its other letters stay the page's.
TEST(EditedTextPreview, AWordOfJoinedLettersTypedIntoIsDrawnAnewWhole) {
  struct Case {
    QString first, second;
    bool rightToLeft, unread;
  };
  for (const Case& c : {Case{QStringLiteral("مرحبا"), QStringLiteral("بالعالم"), true, false},
                        Case{QStringLiteral("नमस्ते"), QStringLiteral("दुनिया"), false, false},
                        Case{QStringLiteral("নমস্কার"), QStringLiteral("দুনিয়া"), false, true}}) {
    // Right to left the first word stands on the right.
    const QRectF firstBox(c.rightToLeft ? 80 : 10, 602, 50, 11), secondBox(c.rightToLeft ? 10 : 70, 602, 60, 11);
    const QString line = c.first + QLatin1Char(' ') + c.second;
    const auto taken = pagePixelsTaken(typedInto(line, {{c.first, firstBox}, {c.second, secondBox, 100.0f, c.unread}},
                                                 c.first + QLatin1Char(' ') + c.second.left(2) + QStringLiteral("ز") +
                                                     c.second.mid(2)));
    ASSERT_EQ(taken.size(), c.unread ? 2u : 1u) << line.toStdString();
    // Kept into the touched word from both sides, or not at all.
    const QRectF& first = taken.front().first;
    const bool intoWord = first.right() > secondBox.left() + 1 && taken.back().first.left() < secondBox.right() - 1;
    const bool otherWordOnly = first.left() >= (c.rightToLeft ? secondBox.right() - 0.5 : firstBox.left() - 5) &&
                               first.right() <= (c.rightToLeft ? firstBox.right() + 5 : secondBox.left() + 0.5);
    EXPECT_TRUE(c.unread ? intoWord : otherWordOnly) << line.toStdString();
  }
}

// A line the page draws turned, typed into at its end: its glyphs are the
// page's pixels, taken where the turned painter shows them, as the writer
// keeps them; once the user turns or moves the block it is written anew, and
// the preview draws it so.
TEST(EditedTextPreview, ATurnedLineTypedIntoKeepsThePagesPixelsWhereThePageTurnsThem) {
  TextBlock block = typedInto(QStringLiteral("Slanted words"),
                              {{QStringLiteral("Slanted"), QRectF(10, 602, 60, 11)}, {QStringLiteral("words"), QRectF(75, 602, 45, 11)}},
                              QStringLiteral("Slanted words okapi"));
  block.rotation = block.originalRotation = -30;
  const auto kept = pagePixelsTaken(block);
  ASSERT_EQ(kept.size(), 1u);
  // Where the line starts on the page it starts in the preview, both in the
  // block's unturned frame, narrowed into its box about that start.
  EXPECT_NEAR(kept.front().first.left(), 7.2, 0.5);
  EXPECT_NEAR(kept.front().second.left(), kept.front().first.left(), 1.0);
  // With room on both sides, in a page whose upright lines would end flush
  // with it, the turned line still grows from the edge it starts from.
  TextBlock roomy = block;
  roomy.lines[0].freeLeft = roomy.lines[0].freeRight = 60;
  const auto grown = pagePixelsTaken(roomy, 1.0, QRectF(-300, 0, 430, 900));
  ASSERT_EQ(grown.size(), 1u);
  EXPECT_NEAR(grown.front().second.left(), grown.front().first.left(), 1.0);
  TextBlock turnedByUser = block;
  turnedByUser.rotation = 0;
  EXPECT_TRUE(pagePixelsTaken(turnedByUser).empty());
  TextBlock moved = block;
  moved.rect.translate(20, 0);
  EXPECT_TRUE(pagePixelsTaken(moved).empty());
}

// A Hebrew line with a year in it: a word typed at its end stands left of
// all of it, so the whole line stays the page's pixels, where the page draws
// it. A figure or a Latin word typed into the year
// stands inside that run, left to right: what the run keeps before it stands
// left of it, with the line's end; what follows, right, with its start.
// Figures deleted from it close it up the same way.
TEST(EditedTextPreview, ARightToLeftLineWithDigitsKeepsItsPixelsWhereAWordIsAddedAtItsEnd) {
  const QString shalom = QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), olam = QStringLiteral("\u05E2\u05D5\u05DC\u05DD");
  // Right to left: shalom at the right, the year, olam at the left.
  const QString line = shalom + QStringLiteral(" 2024 ") + olam;
  const std::vector<TextBlock::Line::Word> words{
      {shalom, QRectF(95, 602, 25, 11)}, {QStringLiteral("2024"), QRectF(60, 602, 25, 11)}, {olam, QRectF(20, 602, 30, 11)}};
  for (const QString& added : {QStringLiteral(" \u05D7\u05D3\u05E9"), QStringLiteral(" okapi")}) {
    const auto kept = pagePixelsTaken(typedInto(line, words, line + added));
    ASSERT_EQ(kept.size(), 1u) << added.toStdString();
    EXPECT_LE(kept.front().first.left(), 20.5);
    EXPECT_GE(kept.front().first.right(), 119.5);
  }
  const auto caretX = [](TextBlock block, qsizetype at) {
    block.lines[0].freeLeft = block.lines[0].freeRight = 60;
    return previewCaretRect(block.text, block, int(at), QRectF(0, 0, 120, 14), 1.0).x() + 10;
  };
  // Pieces of the page's pixels from the left as the preview sets them, the
  // line with room to grow on either side; none stands over another.
  const auto piecesOf = [](TextBlock block) {
    block.lines[0].freeLeft = block.lines[0].freeRight = 60;
    auto taken = pagePixelsTaken(block);
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.second.left() < b.second.left(); });
    for (size_t i = 1; i < taken.size(); ++i) EXPECT_LE(taken[i - 1].second.right(), taken[i].second.left() + 0.01);
    return taken;
  };
  // "2024" retyped "2025": shalom stays, the blank keeps its 10 points, the
  // typed "5" ends the year on its right, the page's "202" and olam left of
  // it; the caret after "202" and after the "5" at its sides.
  const TextBlock year = typedInto(line, words, shalom + QStringLiteral(" 2025 ") + olam);
  const auto cut = piecesOf(year);
  ASSERT_EQ(cut.size(), 2u);
  const auto& [leftPiece, rightPiece] = std::pair(cut.front(), cut.back());
  EXPECT_LE(leftPiece.first.left(), 20.5);
  EXPECT_NEAR(leftPiece.first.right(), 78.75, 1.5);  // the "4" begins a quarter of the year from its right
  EXPECT_NEAR(rightPiece.first.left(), 95, 1.5);
  EXPECT_NEAR(rightPiece.second.left(), rightPiece.first.left(), 0.5);
  EXPECT_NEAR(caretX(year, shalom.size() + 4), leftPiece.second.right(), 1.5);
  EXPECT_NEAR(caretX(year, shalom.size() + 5), 85, 1.0);
  // A Hebrew letter typed into the year splits it as readers read it: "20"
  // on the right by the blank before shalom, the letter, "24" on its left,
  // then the blank and olam, each number's figures as the page draws them.
  const auto split = piecesOf(typedInto(line, words, shalom + QStringLiteral(" 20\u05D724 ") + olam));
  ASSERT_EQ(split.size(), 4u);
  const auto& [olamPiece, twentyFour, twenty, shalomPiece] = std::tuple(split[0], split[1], split[2], split[3]);
  EXPECT_NEAR(twentyFour.first.left(), 73.5, 1.5);
  EXPECT_NEAR(twenty.first.left(), 61, 1.5);
  EXPECT_NEAR(twenty.first.right(), 71.5, 1.5);
  EXPECT_NEAR(twenty.second.right(), 84, 1.5);  // moved right, to the year's end
  EXPECT_GT(twenty.second.left() - twentyFour.second.right(), 3);  // the letter between
  // "24" and olam keep their gap, the blank's 10 points.
  EXPECT_NEAR(twentyFour.second.left() - olamPiece.second.right(), 10 + 1, 1.5);
  EXPECT_NEAR(shalomPiece.second.left(), shalomPiece.first.left(), 0.5);
  // Its "0" deleted, the year closes up: "2" and "24" the page's pixels side by side.
  const auto closed = piecesOf(typedInto(line, words, shalom + QStringLiteral(" 224 ") + olam));
  ASSERT_EQ(closed.size(), 2u);
  const auto& [olamPart, shalomPart] = std::pair(closed.front(), closed.back());
  EXPECT_NEAR(olamPart.first.right(), 66.25, 1.5);
  EXPECT_NEAR(shalomPart.first.left(), 72.5, 1.5);
  EXPECT_NEAR(shalomPart.second.left() - olamPart.second.right(), 0, 2.5);
  EXPECT_NEAR(shalomPart.second.right(), shalomPart.first.right(), 0.5);
  // In a Latin line a letter typed into its Hebrew word stands where readers
  // order it: at the word's right end, its first letter; the word stays where
  // the page draws it, "world" moves right by the letter, the caret before
  // it right of the letter, after it left. Typed after the last word the
  // line stays the page's pixels, as the page draws it.
  const QString latin = QStringLiteral("Hello ") + shalom + QStringLiteral(" world");
  const std::vector<TextBlock::Line::Word> latinWords{
      {QStringLiteral("Hello"), QRectF(10, 602, 30, 11)}, {shalom, QRectF(45, 602, 25, 11)}, {QStringLiteral("world"), QRectF(75, 602, 35, 11)}};
  const TextBlock aleph = typedInto(latin, latinWords, QStringLiteral("Hello \u05D0") + shalom + QStringLiteral(" world"));
  const auto hebrew = piecesOf(aleph);
  ASSERT_EQ(hebrew.size(), 2u);
  EXPECT_NEAR(hebrew[0].first.right(), 69, 1.5);
  EXPECT_NEAR(hebrew[0].second.left(), hebrew[0].first.left(), 0.5);
  const double letter = hebrew[1].second.left() - hebrew[1].first.left();
  EXPECT_GT(letter, 3);
  EXPECT_NEAR(caretX(aleph, 7), 70, 1.0);
  EXPECT_NEAR(caretX(aleph, 6), 70 + letter, 1.0);
  const TextBlock okapi = typedInto(latin, latinWords, latin + QStringLiteral(" okapi"));
  const auto appended = piecesOf(okapi);
  ASSERT_EQ(appended.size(), 1u);
  EXPECT_NEAR(appended.front().second.left(), appended.front().first.left(), 0.5);
  // The caret walks the Hebrew word from its right end, as the page draws it.
  EXPECT_NEAR(caretX(okapi, 6), 70, 1.0);
  EXPECT_GT(caretX(okapi, 7), 57.5);
  EXPECT_NEAR(caretX(okapi, 10), 45, 1.0);
  // Two letters retyped apart in a line of Hebrew words alone, the last of
  // shalom as two and the first of the last word: shalom's start stays, the
  // page's " olam " between them and the last word's end move left of the
  // typed letters, in reading order.
  const QString nun = QStringLiteral("\u05E0\u05D5\u05DF");
  const std::vector<TextBlock::Line::Word> hebrewWords{
      {shalom, QRectF(95, 602, 25, 11)}, {olam, QRectF(60, 602, 30, 11)}, {nun, QRectF(35, 602, 20, 11)}};
  const QString hebrewLine = shalom + QLatin1Char(' ') + olam + QLatin1Char(' ') + nun;
  const TextBlock apartBlock = typedInto(hebrewLine, hebrewWords,
                                        shalom.left(3) + QStringLiteral("\u05DB\u05DA ") + olam +
                                            QStringLiteral(" \u05D6") + nun.mid(1));
  const auto apart = piecesOf(apartBlock);
  ASSERT_EQ(apart.size(), 3u);
  const auto& [nunEnd, between, shalomStart] = std::tuple(apart[0], apart[1], apart[2]);
  EXPECT_NEAR(shalomStart.second.left(), shalomStart.first.left(), 0.5);
  EXPECT_LE(between.first.left(), 60.5);
  EXPECT_GE(between.first.right(), 89.5);
  EXPECT_GT(shalomStart.second.left() - between.second.right(), 10);  // the two letters typed
  EXPECT_LT(between.second.left(), between.first.left() - 1);  // moved by the letter they grew
  EXPECT_GT(between.second.left() - nunEnd.second.right(), 3);  // the typed letter
  EXPECT_LT(nunEnd.first.right(), 55);
  // The caret walks the typed letters between the kept start and the run.
  EXPECT_NEAR(caretX(apartBlock, 3), shalomStart.second.left(), 1.5);
  EXPECT_GT(caretX(apartBlock, 4), caretX(apartBlock, 5) + 3);
  EXPECT_LT(caretX(apartBlock, 4), caretX(apartBlock, 3) - 3);
  EXPECT_NEAR(caretX(apartBlock, 5), between.second.right(), 1.5);
  // Arabic letters are shaped with their neighbours: retyped at the end of
  // the first and of the last word, the line keeps the whole word between
  // them with its blanks, and nothing of either word.
  const QString salam = QStringLiteral("سلام"), kitab = QStringLiteral("كتاب"),
                qalam = QStringLiteral("قلم");
  const std::vector<TextBlock::Line::Word> arabicWords{
      {salam, QRectF(95, 602, 25, 11)}, {kitab, QRectF(60, 602, 30, 11)}, {qalam, QRectF(35, 602, 20, 11)}};
  const auto shaped = piecesOf(typedInto(salam + QLatin1Char(' ') + kitab + QLatin1Char(' ') + qalam, arabicWords,
                                         salam.left(3) + QStringLiteral("ن ") + kitab + QLatin1Char(' ') +
                                             qalam.left(2) + QStringLiteral("ب")));
  ASSERT_EQ(shaped.size(), 1u);
  EXPECT_LE(shaped.front().first.left(), 60.5);
  EXPECT_GT(shaped.front().first.left(), 54.5);
  EXPECT_GE(shaped.front().first.right(), 89.5);
  EXPECT_LT(shaped.front().first.right(), 95.5);
}

// Typed characters the file sets in the line's own font are shown as the
// page draws them: each the page's pixels of a glyph of that font, brought
// to the line's size, the caret after them, a line retyped whole too;
// where the font lacks one of them, the word is drawn in an installed face.
TEST(EditedTextPreview, TypedCharactersOfTheLinesOwnFontAreThePagesGlyphs) {
  TextBlock block = typedInto(QStringLiteral("dab"), {{QStringLiteral("dab"), QRectF(10, 602, 30, 11)}},
                              QStringLiteral("dab bad"));
  block.lines[0].freeRight = 100;
  // Drawn elsewhere on the page at twice the line's size.
  auto own = std::make_shared<std::vector<TextBlock::Line::OwnGlyph>>(std::vector<TextBlock::Line::OwnGlyph>{
      {U'a', QRectF(100, 500, 14, 24), 506, 24}, {U'b', QRectF(120, 500, 14, 24), 506, 24},
      {U'd', QRectF(140, 500, 14, 24), 506, 24}, {U' ', QRectF(160, 500, 6, 24), 506, 24}});
  block.lines[0].ownGlyphs = own;
  const auto taken = pagePixelsTaken(block);
  ASSERT_EQ(taken.size(), 4u);  // the kept "dab", then "b", "a", "d"
  const double keptEnd = taken[0].second.right();
  const std::array<double, 3> sources{127, 107, 147};  // the middles of "b", "a", "d"
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const auto& [source, target] = taken[size_t(k)];
    EXPECT_NEAR(source.center().x(), sources[size_t(k - 1)], 1e-9);
    EXPECT_NEAR(source.height(), 24, 1e-9);
    // Half its size, after the blank's 3 points and the glyphs before it.
    EXPECT_NEAR(target.width() / source.width(), 0.5, 1e-6);
    EXPECT_NEAR(target.height(), 12, 1e-6);
    EXPECT_NEAR(target.center().x(), taken[0].first.right() + 3 + 7 * (k - 1) + 3.5, 1.5);
    EXPECT_NEAR(target.top(), taken[1].second.top(), 1e-9);
  }
  EXPECT_LT(keptEnd, taken[1].second.left());
  EXPECT_NEAR(previewCaretRect(block.text, block, int(block.text.size()), QRectF(0, 0, 120, 14), 1.0).x() + 10,
              taken[3].second.right(), 1.0);
  // Zoomed out until a glyph is narrower than the pixels trimmed off its
  // sides, it still comes, whole.
  const auto small = pagePixelsTaken(block, 0.25);
  ASSERT_EQ(small.size(), 4u);
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(small[size_t(k)].first.width(), 14 * 0.25, 1e-6);
  // Retyped whole, the line is the page's glyphs alone, from where it started.
  TextBlock retyped = block;
  retyped.text = QStringLiteral("bad");
  const auto whole = pagePixelsTaken(retyped);
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_NEAR(whole[0].first.center().x(), 127, 1e-9);
  EXPECT_NEAR(whole[0].second.left(), 10.5, 1.0);
  // At the size the glyph before them is drawn at, where the line mixes sizes.
  TextBlock larger = block;
  larger.lines[0].spans.resize(2);
  larger.lines[0].spans[0].text = QStringLiteral("da");
  larger.lines[0].spans[1].text = QStringLiteral("b");
  larger.lines[0].spans[1].fontSize = 24;
  ASSERT_EQ(pagePixelsTaken(larger).size(), 4u);
  EXPECT_NEAR(pagePixelsTaken(larger)[1].second.height(), 24, 1e-6);
  // Moved with its block, a line retyped whole is written in a face.
  TextBlock moved = retyped;
  moved.rect.translate(0, -30);
  EXPECT_TRUE(pagePixelsTaken(moved).empty());
  own->erase(own->begin() + 2);  // no "d"
  EXPECT_EQ(pagePixelsTaken(block).size(), 1u);
  EXPECT_TRUE(pagePixelsTaken(retyped).empty());

  // Right to left the first typed letter stands rightmost, between the kept
  // words: "שלום עולם" retyped "שלום שום" keeps "שלום " and the last "ם".
  const QString shalom = QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), olam = QStringLiteral("\u05E2\u05D5\u05DC\u05DD");
  TextBlock hebrew = typedInto(shalom + ' ' + olam, {{shalom, QRectF(80, 602, 40, 11)}, {olam, QRectF(20, 602, 40, 11)}},
                               shalom + QStringLiteral(" \u05E9\u05D5\u05DD"));
  hebrew.lines[0].freeLeft = 100;
  hebrew.lines[0].ownGlyphs = std::make_shared<std::vector<TextBlock::Line::OwnGlyph>>(std::vector<TextBlock::Line::OwnGlyph>{
      {U'\u05E9', QRectF(200, 500, 10, 12), 503, 12}, {U'\u05D5', QRectF(220, 500, 10, 12), 503, 12}});
  const auto rtl = pagePixelsTaken(hebrew);
  ASSERT_EQ(rtl.size(), 4u);  // the kept start and end, then the typed letters in typed order
  const QRectF &start = rtl[0].second, &end = rtl[1].second, &shin = rtl[2].second, &vav = rtl[3].second;
  EXPECT_NEAR(rtl[2].first.center().x(), 205, 1e-9);
  EXPECT_GT(shin.left(), vav.left());
  EXPECT_LE(shin.right(), start.left() + 1);
  EXPECT_GE(vav.left(), end.right() - 1);
}

TEST(EditedTextPreview, TurnedBlockChromeOnlyForARealRectangle) {
  const struct {
    QRectF rect;
    bool drawn;
  } cases[] = {{QRectF(60, 60, 100, 40), true}, {QRectF(60, 60, 1, 40), false}, {QRectF(60, 60, 100, 1), false}};
  for (const auto& c : cases) {
    QImage image(240, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawActiveTextBlockChrome(painter, c.rect, 30.0);
    painter.end();
    bool any = false;
    for (int y = 0; y < image.height() && !any; ++y)
      for (int x = 0; x < image.width() && !any; ++x) any = image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_EQ(any, c.drawn);
  }
}

}  // namespace
