// What the editor shows is what the saved page shows: a line formatted in
// part, a new text block and edited lines wider than the original face, each
// driven through a shown main window with mouse and keys, saved with Ctrl+S
// and read back with pdftoppm and pdftotext (-bbox).
#include "EditedPageFixture.h"

#include "core/HandWrittenPdf.h"
#include "core/RawPdf.h"
#include "core/edit/TextEditRefusal.h"
#include "view/BlockEditorFrame.h"
#include "view/ViewTestAccess.h"

#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWindow>

using namespace apptest;
using namespace testsupport;

namespace {
// An A4 page drawing `content`, its font F1 object 5, then `objects`.
bool writeA4Page(const QString& path, const QByteArray& content, const QStringList& objects) {
  return handwritten::writePdf(
      path, QStringList{QStringLiteral("<< /Type /Catalog /Pages 2 0 R >>"),
                        QStringLiteral("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                        QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 "
                                       "5 0 R >> >> /Contents 4 0 R >>"),
                        handwritten::stream(content)} +
                objects);
}
}  // namespace

// Restyling part of a line the page draws is refused as the button is
// pressed (its other words would be set anew); the whole line restyled
// saves as the editor lays it out.
TEST_F(EditedPageMatchesPreview, APartlyFormattedLineIsRefusedAndAWholeOneSavesAsTheEditorLaysItOut) {
  const QString path = dir.filePath(QStringLiteral("help.pdf"));
  const QString sentence = QStringLiteral("Gnuplot has an inbuilt help facility similar to the one in VMS systems");
  ASSERT_TRUE(writeSerifPdf(path, {{{72, 200}, QStringLiteral("The help command opens the online manual.")},
                                   {{72, 216}, sentence},
                                   {{72, 232}, QStringLiteral("Topics are listed one per line below it.")}}));
  openWindow(path);
  enterEditMode();
  ASSERT_TRUE(window->view->isEditMode());

  clickAt({90, 212});
  QTextEdit* editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->toPlainText(), sentence);
  // Select "inbuilt help facility similar t" with the keyboard.
  QTest::keyClick(editor, Qt::Key_Home);
  for (int i = 0; i < int(sentence.indexOf("inbuilt")); ++i) QTest::keyClick(editor, Qt::Key_Right);
  for (int i = 0; i < 31; ++i) QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_EQ(editor->textCursor().selectedText(), QStringLiteral("inbuilt help facility similar t"));
  QTest::mouseClick(window->boldButton, Qt::LeftButton);
  EXPECT_TRUE(window->statusLabel->text().contains(QStringLiteral("Часть строки"))) << window->statusLabel->text().toStdString();
  EXPECT_FALSE(editor->textCursor().charFormat().font().bold());

  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::mouseClick(window->boldButton, Qt::LeftButton);
  QTest::mouseClick(window->italicButton, Qt::LeftButton);
  QTest::mouseClick(window->growFontButton, Qt::LeftButton);
  QTest::mouseClick(window->growFontButton, Qt::LeftButton);
  window->view->setActiveTextColor(Qt::red);
  EXPECT_TRUE(editor->textCursor().charFormat().font().bold());
  QTest::qWait(50);  // the block grows to its text a moment later
  QTest::keyClick(editor, Qt::Key_Escape);
  ASSERT_EQ(window->view->activeTextEditor(), nullptr);

  const QRectF region(66, 203, 475, 24);
  const QImage shown = shownRegion(region);
  saveWithKeys();
  expectSavedLikePreview(shown, savedRegion(path, region), 25.0);

  const QString text = pageText(path);
  EXPECT_TRUE(text.contains(sentence)) << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("inbuilt")), 1);
  const QString others =
      QStringLiteral("The help command opens the online manual. Topics are listed one per line below it.");
  for (const Word& word : bboxWords(path)) {
    if (!sentence.contains(word.text) || others.contains(word.text)) continue;
    EXPECT_GT(word.box.top(), 200) << word.text.toStdString();
    EXPECT_LT(word.box.bottom(), 226) << word.text.toStdString();
    EXPECT_LT(word.box.right(), 540) << word.text.toStdString();
  }
}

TEST_F(EditedPageMatchesPreview, ANewTextBlockIsWrittenAtTheRibbonSizeInsideItsBox) {
  const QString path = dir.filePath(QStringLiteral("blank.pdf"));
  ASSERT_TRUE(writeSerifPdf(path, {{{72, 100}, QStringLiteral("Heading of the page")}}));
  openWindow(path);
  const int size = window->fontSizeSpin->value();

  // A click with the text tool opens the editor over a box of the default size.
  QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
  clickAt({300, 600});
  auto* clickEditor = viewport()->findChild<QTextEdit*>(QStringLiteral("InlineTextEditor"));
  ASSERT_NE(clickEditor, nullptr);
  EXPECT_TRUE(clickEditor->isVisible());
  QTest::keyClick(clickEditor, Qt::Key_Escape);
  QTest::qWait(10);

  // Insert tab, Текст, a drag of about 250 x 20 pixels, lower than the text.
  QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
  const QPoint from = screenRect(QRectF(100, 200, 1, 1)).topLeft();
  const QPoint to = from + QPoint(250, 20);
  QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(viewport(), from + QPoint(120, 40));
  QTest::mouseMove(viewport(), to);
  QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
  auto* inlineEditor = viewport()->findChild<QTextEdit*>(QStringLiteral("InlineTextEditor"));
  ASSERT_NE(inlineEditor, nullptr);
  QTest::keyClicks(inlineEditor, QStringLiteral("Inserted note ZEBRA-42 "));
  typeText(inlineEditor, QStringLiteral("Вторая строка"));
  // The lines as typed: the page breaks them in the same places.
  QStringList typedLines;
  for (QTextBlock b = inlineEditor->document()->begin(); b.isValid(); b = b.next())
    for (int i = 0; i < b.layout()->lineCount(); ++i)
      typedLines << b.text().mid(b.layout()->lineAt(i).textStart(), b.layout()->lineAt(i).textLength()).trimmed();
  auto* confirm = viewport()->findChild<QPushButton*>(QStringLiteral("InlineEditorConfirm"));
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm, Qt::LeftButton);
  QTest::qWait(10);
  TextBlock block;
  for (const TextBlock& b : window->view->currentOcrBlocks())
    if (b.text.contains(QStringLiteral("ZEBRA"))) block = b;
  ASSERT_TRUE(block.textEdited);
  if (QTextEdit* editor = window->view->activeTextEditor()) QTest::keyClick(editor, Qt::Key_Escape);
  const QRectF box(block.rect.x(), kPage.height() - block.rect.bottom(), block.rect.width(), block.rect.height());
  const QRectF region = box.adjusted(-4, -4, 4, 40);
  const QImage shown = shownRegion(region);
  saveWithKeys();
  // The region holds the outline edit mode draws around an edited block.
  expectSavedLikePreview(shown, savedRegion(path, region), 10.5);

  const QString text = pageText(path);
  EXPECT_TRUE(text.contains(QStringLiteral("Inserted note ZEBRA-42 Вторая строка"))) << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("ZEBRA")), 1);
  int inBox = 0;
  QMap<int, QString> savedLines;  // by the words' top, whole points
  for (const Word& word : bboxWords(path)) {
    if (word.box.top() < 150) continue;  // the heading
    ++inBox;
    QString& line = savedLines[qRound(word.box.top())];
    line += (line.isEmpty() ? "" : " ") + word.text;
    EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(word.box)) << word.text.toStdString();
    // The ribbon's size, not the box's height.
    EXPECT_NEAR(word.box.height(), size * 1.15, size * 0.35) << word.text.toStdString();
  }
  EXPECT_EQ(inBox, 5);
  EXPECT_EQ(savedLines.values(), typedLines);
}

TEST_F(EditedPageMatchesPreview, EditedLinesKeepTheirBoxAndAlignment) {
  const QString path = dir.filePath(QStringLiteral("report.pdf"));
  const QString body = QStringLiteral("The quarterly figures were reviewed by the board in detail");
  ASSERT_TRUE(writeSerifPdf(path, {{{523, 120}, QStringLiteral("Annual report 2026"), true},
                                   {{297.5, 160}, QStringLiteral("Minutes of the meeting of the board"), false, true},
                                   {{72, 300}, body},
                                   {{72, 284}, QStringLiteral("A line above the edited one, set in the body column.")},
                                   {{72, 316}, QStringLiteral("and approved without further changes.")}}));
  PdfDocument probe;
  ASSERT_TRUE(probe.open(path));
  const std::vector<TextBlock> original = probe.extractText(0);
  ASSERT_GE(original.size(), 2u);
  double bodyRight = 0;
  for (const TextBlock& b : original)
    if (b.text.contains(QStringLiteral("quarterly"))) bodyRight = b.rect.right();
  ASSERT_GT(bodyRight, 200);
  openWindow(path);
  enterEditMode();

  const struct {
    QPointF click;
    QString text;
    QRectF region;  // top-origin points around the line
  } edits[] = {{{500, 116}, QStringLiteral("Annual report 2026, final edition"), QRectF(300, 104, 230, 22)},
               {{100, 296}, QStringLiteral("The quarterly figures were reviewed by the whole board in great detail"),
                QRectF(66, 289, 400, 16)},
               {{297, 156}, QStringLiteral("Board minutes"), QRectF(150, 146, 295, 20)}};
  for (const auto& edit : edits) {
    clickAt(edit.click);
    EXPECT_TRUE(openedBlockInView(window->view));
    QTextEdit* editor = window->view->activeTextEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, edit.text);
    QTest::qWait(50);
    QTest::keyClick(editor, Qt::Key_Escape);
  }
  QImage shown[3];
  for (int i = 0; i < 3; ++i) shown[i] = shownRegion(edits[i].region);
  saveWithKeys();
  // The preview shows the lines in the page's face (Liberation Serif), the
  // page gets DejaVu Serif: both at the line's own 11 pt.
  for (int i = 0; i < 3; ++i) expectSavedLikePreview(shown[i], savedRegion(path, edits[i].region), 30.0);

  const QString text = pageText(path);
  for (const auto& edit : edits) EXPECT_EQ(text.count(edit.text), 1) << text.toStdString();
  // A longer line grows into its row's free room, inside the page's text
  // column (the heading's right edge); the heading stays centred.
  const QList<Word> words = bboxWords(path);
  double boardLeft = -1, minutesRight = -1;
  for (const Word& word : words) {
    if (word.text == QStringLiteral("edition")) {
      EXPECT_NEAR(word.box.right(), 523, 2.5);
    } else if (word.text == QStringLiteral("detail")) {
      EXPECT_GT(word.box.right(), bodyRight + 2.5);
      EXPECT_LT(word.box.right(), 523 + 2.5);
    } else if (word.text == QStringLiteral("Board")) {
      boardLeft = word.box.left();
    } else if (word.text == QStringLiteral("minutes")) {
      minutesRight = word.box.right();
    }
  }
  EXPECT_NEAR((boardLeft + minutesRight) / 2, 297.5, 3.0);
}

// A double click on a word of a line with a 16 pt bold-italic run selects
// that word, and the highlight lies on it as poppler boxes it: the run's own
// width is where the page draws it, not where one face would put it.
TEST_F(EditedPageMatchesPreview, ADoubleClickInALineWithALargeRunHighlightsTheWordItSelects) {
  const QString path = dir.filePath(QStringLiteral("run.pdf"));
  const QStringList pieces = {QStringLiteral("Each plot command takes "), QStringLiteral("Several Large Words"),
                              QStringLiteral(" as its argument and then draws the curve")};
  ASSERT_TRUE(testsupport::writeDrawnPdf(path, 1, kPage, 11, [&pieces](QPainter& painter, int) {
    double x = 72;
    for (int i = 0; i < pieces.size(); ++i) {
      QFont font(QStringLiteral("Liberation Serif"));
      font.setPointSizeF(i == 1 ? 16 : 11);
      font.setBold(i == 1);
      font.setItalic(i == 1);
      painter.setFont(font);
      painter.drawText(QPointF(x, 200), pieces[i]);
      x += painter.fontMetrics().horizontalAdvance(pieces[i]);
    }
    painter.setFont(QFont(QStringLiteral("Liberation Serif"), 11));
    painter.drawText(QPointF(72, 216), QStringLiteral("a next line close below"));
  }));
  openWindow(path);
  enterEditMode();
  ASSERT_TRUE(window->view->isEditMode());
  QWindow* handle = window->windowHandle();
  double nextLineTop = 0;
  for (const Word& w : bboxWords(path))
    if (w.text == QStringLiteral("next")) nextLineTop = screenRect(w.box).top();
  ASSERT_GT(nextLineTop, 0);
  // Once unchanged, shown by the page's glyphs; then typed into, drawn by the editor.
  bool typed = false;
  for (const QString& word : {QStringLiteral("argument"), QStringLiteral("Large"), QStringLiteral("plot"),
                              QStringLiteral("argument"), QStringLiteral("Large")}) {
    SCOPED_TRACE(word.toStdString() + (typed ? " typed" : ""));
    QRectF box;
    for (const Word& w : bboxWords(path))
      if (w.text == word) box = w.box;
    ASSERT_FALSE(box.isEmpty());
    const QRect onScreen = screenRect(box);
    const QPoint at = onScreen.center();
    QTest::mouseDClick(handle, Qt::LeftButton, {}, handle->mapFromGlobal(viewport()->mapToGlobal(at)));
    QTextEdit* editor = window->view->activeTextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->textCursor().selectedText(), word);
    const QImage shot = viewport()->grab().toImage();
    int left = -1, right = -1;
    for (int x = onScreen.left() - 15; x <= onScreen.right() + 15; ++x) {
      const QRgb p = shot.pixel(x, at.y());
      if (qBlue(p) <= qRed(p) + 40) continue;
      if (left < 0) left = x;
      right = x;
    }
    // Typed into, the line is drawn anew, narrowed into its box.
    EXPECT_NEAR(left, onScreen.left(), typed ? 20 : 4) << "highlight " << left << ".." << right;
    EXPECT_NEAR(right, onScreen.right(), typed ? 30 : 4) << "highlight " << left << ".." << right;
    int bottom = at.y();  // down from the word's middle to bare paper: the tint's bottom
    while (bottom < at.y() + 60 && qGray(shot.pixel(at.x(), bottom + 1)) < 245) ++bottom;
    EXPECT_LE(bottom, nextLineTop + 1) << "the highlight reaches into the next line";
    if (word == QStringLiteral("plot")) {
      // Typed at the end of the line: the frame stays on it.
      QTest::keyClick(editor, Qt::Key_End);
      typeText(editor, QStringLiteral(" now"));
      typed = true;
      QTest::qWait(50);
      EXPECT_LE(window->view->findChild<BlockEditorFrame*>()->contentScreenRect().bottom(), nextLineTop + 2);
    }
    QTest::keyClick(editor, Qt::Key_Escape);
  }

  // A line of a real manual at the view's top edge, at 150 %: the first press
  // of a double click opens its block where it stands, the second finds the word.
  const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf"), page = dir.filePath("r.pdf");
  if (!QFile::exists(manual)) GTEST_SKIP() << "r-doc-pdf missing";
  ASSERT_EQ(runTool("qpdf", {manual, "--pages", manual, "21", "--", page}), 0);
  window.reset();
  openWindow(page);
  enterEditMode();
  QRectF box;
  for (const Word& w : bboxWords(page)) box = w.text == "coercion" ? w.box : box;
  window->view->verticalScrollBar()->setValue(window->view->verticalScrollBar()->value() + screenRect(box).top() - 1);
  handle = window->windowHandle();
  QTest::mouseDClick(handle, Qt::LeftButton, {}, handle->mapFromGlobal(viewport()->mapToGlobal(screenRect(box).center())));
  ASSERT_NE(window->view->activeTextEditor(), nullptr);
  EXPECT_EQ(window->view->activeTextEditor()->textCursor().selectedText(), QStringLiteral("coercion"));
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);

  // At the lower edge, the word's line half below it and the rest of its
  // paragraph out of sight: the second press finds the word the first one
  // pressed, and the block comes into view once no second press can come.
  window->view->setZoom(2.0);  // the paragraph low enough on the page to stand at the lower edge
  for (const Word& w : bboxWords(page)) box = w.text == "returns" ? w.box : box;
  ASSERT_FALSE(box.isEmpty());
  window->view->verticalScrollBar()->setValue(window->view->verticalScrollBar()->value() + screenRect(box).center().y() -
                                              (viewport()->height() - 2));
  const QPoint edge = screenRect(box).center();
  ASSERT_EQ(edge.y(), viewport()->height() - 2);
  QTest::mouseDClick(handle, Qt::LeftButton, {}, handle->mapFromGlobal(viewport()->mapToGlobal(edge)));
  ASSERT_NE(window->view->activeTextEditor(), nullptr);
  EXPECT_EQ(window->view->activeTextEditor()->textCursor().selectedText(), QStringLiteral("returns"));
  EXPECT_TRUE(openedBlockInView(window->view));
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);

  // Retyped, a longer word is set whole in the line's TeX font (which draws
  // no blank: the blank is the line's word gap), and a word that begins as its
  // line of three faces does is taken as any other.
  QString refused;
  QObject::connect(window->view, &PdfView::textEditRefused, window.get(), [&](const QString& why) { refused = why; });
  for (const auto& [before, word, typed] : {std::tuple("may", "not", "necessarily not"), std::tuple("either", "coercion", "adjustment")}) {
    ASSERT_TRUE(pageBlocksRead(window->view));
    const QList<Word> words = bboxWords(page);
    for (qsizetype i = 1; i < words.size(); ++i) box = words[i - 1].text == before && words[i].text == word ? words[i].box : box;
    window->view->verticalScrollBar()->setValue(window->view->verticalScrollBar()->value() + screenRect(box).top() - 60);
    QTest::mouseDClick(handle, Qt::LeftButton, {}, handle->mapFromGlobal(viewport()->mapToGlobal(screenRect(box).center())));
    ASSERT_NE(window->view->activeTextEditor(), nullptr);
    QTest::keyClicks(window->view->activeTextEditor(), QString::fromLatin1(typed));
    QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
    saveWithKeys();
    EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
    EXPECT_TRUE(pageText(page).contains(QStringLiteral("%1 %2").arg(before, typed))) << pageText(page).toStdString();
    QSet<QString> fonts;
    for (const TracedRun& run : tracedRuns(page))
      if (std::abs(run.baseline - (792 - box.bottom())) < 4) fonts << run.font;
    if (QString::fromLatin1(word) == "not") {
      EXPECT_EQ(fonts.size(), 1) << fonts.values().join(' ').toStdString();
    }
  }
}

// A grey box drawn after a line over "JOHN SMITH": the edited line stays
// under it while typed, after the editor closes and in the saved file.
TEST_F(EditedPageMatchesPreview, WhatCoversALineStillCoversItOnceEdited) {
  const QString path = dir.filePath(QStringLiteral("covered.pdf"));
  const QString line = QStringLiteral("Patient name: JOHN SMITH, age 42, room 7.");
  QRectF cover;
  double full = 0;  // how wide "full " is set
  ASSERT_TRUE(writeDrawnPdf(path, 1, kPage, 11, [&](QPainter& painter, int) {
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPointSizeF(14);
    painter.setFont(font);
    painter.drawText(QPointF(72, 200), line);
    const QFontMetricsF metrics = painter.fontMetrics();
    cover = QRectF(72 + metrics.horizontalAdvance(QStringLiteral("Patient name: ")) - 2, 184,
                   metrics.horizontalAdvance(QStringLiteral("JOHN SMITH")) + 4, 22);
    full = metrics.horizontalAdvance(QStringLiteral("full "));
    painter.fillRect(cover, QColor(170, 170, 170));
  }));
  const auto darkIn = [](const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 120;
    return dark;
  };
  // The capitals' bodies above the baseline at 200, clear of the editor's frame.
  const QRectF inside(cover.x() + 4, 192, cover.width() - 8, 7);
  openWindow(path);
  enterEditMode();
  clickAt({300, 195});
  QTextEdit* editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->toPlainText(), line);
  QTest::keyClick(editor, Qt::Key_End);
  for (int i = 0; i < 9; ++i) QTest::keyClick(editor, Qt::Key_Left);
  QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClicks(editor, QStringLiteral("3"));
  EXPECT_EQ(darkIn(shownRegion(inside)), 0) << "the name shows through while typed";
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(darkIn(shownRegion(inside)), 0) << "the name shows through the edited page";
  saveWithKeys();
  EXPECT_TRUE(pageText(path).contains(QStringLiteral("age 43"))) << pageText(path).toStdString();
  EXPECT_EQ(darkIn(savedRegion(path, inside)), 0) << "the name shows through in the file";
  // A word typed before the name moves the name on, and its cover with it
  // (the saved page's lines are read again first).
  ASSERT_TRUE(pageBlocksRead(window->view));
  clickAt({300, 195});
  editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Home);
  for (int i = 0; i < 8; ++i) QTest::keyClick(editor, Qt::Key_Right);
  QTest::keyClicks(editor, QStringLiteral("full "));
  const QRectF moved = inside.translated(full, 0);
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(darkIn(shownRegion(moved)), 0) << "the moved name shows through the edited page";
  saveWithKeys();
  EXPECT_TRUE(pageText(path).contains(QStringLiteral("Patient full name"))) << pageText(path).toStdString();
  EXPECT_EQ(darkIn(savedRegion(path, moved)), 0) << "the moved name shows through in the file";
}

// On a tinted page an edited and a deleted line show as the saved file has
// them; a deleted line's underline goes with it. A deleted line of Qt's Devanagari, whose first syllable its map reads
// as nothing, leaves no glyph behind, in the view as in the file. Words typed
// after a line every word of which reaches below the baseline stand on that
// baseline in the view, as in the file, not on the descenders' lower edge.
// Words typed after a line drawn upside down hang from its baseline in both.
TEST_F(EditedPageMatchesPreview, OnATintedPageEditedAndDeletedLinesShowAsSaved) {
  const QString path = dir.filePath(QStringLiteral("tinted.pdf"));
  ASSERT_TRUE(testsupport::writeDrawnPdf(path, 1, kPage, 11, [](QPainter& painter, int) {
    painter.fillRect(QRectF(QPointF(0, 0), kPage), QColor(250, 235, 200));
    painter.drawText(QPointF(72, 200), QStringLiteral("WORD and TERM stand here on the first line"));
    QFont underlined = painter.font();
    underlined.setUnderline(true);
    painter.save(), painter.setFont(underlined);
    painter.drawText(QPointF(72, 230), QStringLiteral("TERM and WORD on the line that goes away"));
    painter.drawText(QPointF(72, 450), QStringLiteral("Underlined words grow"));
    underlined.setUnderline(false);
    underlined.setStrikeOut(true);
    painter.setFont(underlined);
    painter.drawText(QPointF(72, 480), QStringLiteral("Struck words shrink here"));
    painter.restore();
    painter.drawText(QPointF(72, 310), QStringLiteral("Quarterly report heading"));
    for (const auto& [y, text] : {std::pair(350, "Mirrored heading"), {400, "Mirrored footer"}})
      painter.save(), painter.translate(72, y), painter.scale(1, -1), painter.drawText(0, 0, text), painter.restore();
    QFont devanagari(QStringLiteral("Noto Sans Devanagari"));
    devanagari.setPixelSize(14);
    painter.setFont(devanagari);
    painter.drawText(QPointF(72, 270), QStringLiteral("दूसरी पंक्ति नीचे जाती है"));
  }));
  openWindow(path);
  enterEditMode();
  clickAt({100, 196});
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("New text"));
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  clickAt({100, 226});
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  QTest::keyClick(window->view, Qt::Key_Delete);
  clickAt({150, 264});
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  QTest::keyClick(window->view, Qt::Key_Delete);
  clickAt({100, 306});
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_End);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral(" for the whole"));
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  clickAt({100, 355});
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_End);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral(" okapi"));
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  clickAt({100, 405});
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("Last page"));
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  clickAt({100, 446});
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_End);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral(" and more"));
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  clickAt({100, 476});
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_End);
  for (int i = 0; i < 5; ++i) QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Backspace);
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  const QRectF edited(66, 188, 300, 16), deleted(66, 218, 300, 16), devanagari(66, 252, 300, 24),
      typed(240, 298, 160, 16), hanging(168, 338, 120, 30),  // past the mirrored line's frame
      footer(76, 404, 80, 5),                                // inside it, where its glyphs hung
      footerLine(66, 390, 110, 30),                          // all of it
      grown(66, 438, 260, 18), shrunk(66, 468, 260, 18);
  const QImage shown[] = {shownRegion(edited), shownRegion(deleted),    shownRegion(devanagari),
                          shownRegion(typed),  shownRegion(hanging),    shownRegion(footer),
                          shownRegion(footerLine), shownRegion(grown), shownRegion(shrunk)};
  saveWithKeys();
  expectSavedLikePreview(shown[0], savedRegion(path, edited), 25.0);
  // Dark pixels, and the lowest row holding one.
  const auto ink = [](const QImage& image) {
    int dark = 0, lowest = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 160) ++dark, lowest = y;
    return std::pair(dark, lowest);
  };
  // The deleted line takes its underline along, in the view as in the file.
  EXPECT_LT(meanDifference(shown[1], savedRegion(path, deleted)), 4.0) << "the deleted line";
  EXPECT_EQ(ink(savedRegion(path, deleted)).first, 0) << "the deleted line's underline";
  EXPECT_EQ(ink(shown[2]).first, 0) << "the deleted Devanagari line in the view";
  EXPECT_EQ(ink(savedRegion(path, devanagari)).first, 0) << "the deleted Devanagari line in the file";
  const int baseline = ink(savedRegion(path, typed)).second;
  ASSERT_GT(baseline, 0);
  EXPECT_NEAR(ink(shown[3]).second, baseline, 1.5) << "the typed words' baseline";
  const auto [hung, hungLowest] = ink(savedRegion(path, hanging));
  EXPECT_TRUE(hung > 20 && std::abs(ink(shown[4]).second - hungLowest) <= 1.5) << "hanging, lowest " << hungLowest;
  EXPECT_TRUE(ink(shown[5]).first > 20 && ink(savedRegion(path, footer)).first > 20) << "retyped whole, upright in place";
  // Upright in the file as in the view: its capitals' tops and descenders'
  // feet within a few rows (the view's face is not the file's subset); hung
  // mirrored they stood 6 and 11 rows off.
  const auto rows = [](const QImage& image) {
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 160) bottom = y, top = top < 0 ? y : top;
    return std::pair(top, bottom);
  };
  const auto [shownTop, shownBottom] = rows(shown[6]);
  const auto [savedTop, savedBottom] = rows(savedRegion(path, footerLine));
  EXPECT_NEAR(savedTop, shownTop, 4) << "the retyped footer's top";
  EXPECT_NEAR(savedBottom, shownBottom, 4) << "the retyped footer's foot";
  // The grown line's underline reaches under the typed words, the shrunk
  // line's strike-through ends with it, in the view as in the file: the
  // row darkest across ends where the letters' ink ends (black, not the
  // view's blue frame).
  const auto ruleAndLetters = [](const QImage& image) {
    std::vector<int> dark(size_t(image.height()), 0), last(size_t(image.height()), -1);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (const QRgb p = image.pixel(x, y); qGray(p) < 160 && std::abs(qRed(p) - qBlue(p)) < 60)
          ++dark[size_t(y)], last[size_t(y)] = x;
    const int rule = int(std::max_element(dark.begin(), dark.end()) - dark.begin());
    int letters = -1;
    for (int y = 0; y < image.height(); ++y)
      if (std::abs(y - rule) > 1) letters = std::max(letters, last[size_t(y)]);
    return std::pair(last[size_t(rule)], letters);
  };
  for (const auto& [index, region, what] : {std::tuple(7, grown, "underline"), std::tuple(8, shrunk, "strike-through")}) {
    const auto [shownRule, shownLetters] = ruleAndLetters(shown[index]);
    const auto [savedRule, savedLetters] = ruleAndLetters(savedRegion(path, region));
    EXPECT_NEAR(savedRule, savedLetters, 4) << "the file's " << what;
    EXPECT_NEAR(shownRule, shownLetters, 4) << "the view's " << what;
    EXPECT_NEAR(shownRule, savedRule, 4) << what;
  }
}

// Yellow boxes under every line and under a form field are paper in edit
// mode: the lines show, are framed rather than recognised and open for
// typing; a blue square with no text on it is a picture to lift.
TEST_F(EditedPageMatchesPreview, BoxesUnderTextStayPaperAndALogoIsLifted) {
  const QString path = dir.filePath(QStringLiteral("boxes.pdf"));
  ASSERT_TRUE(writeRawPdf(path, {RawPage("1 1 0.6 rg 60 660 260 60 re f 60 560 200 30 re f 0 0 0.8 rg 420 640 60 60 re f 0 g " +
                                             textLine("F1", 12, 72, 700, "Delivery address follows") +
                                             textLine("F1", 12, 72, 680, "Invoice total due today"),
                                         kPage, 0, "/Annots [<</Subtype/Widget/FT/Tx/V(Lucia)/Rect[62 562 258 588]>>]")}));
  openWindow(path);
  const QImage reading = shownRegion({60, 130, 420, 80});
  enterEditMode();
  EXPECT_GT(darkChange(reading, shownRegion({60, 130, 420, 80})).first, 0.97) << "text covered in edit mode";
  const std::vector<TextBlock>& blocks = window->view->currentOcrBlocks();
  ASSERT_EQ(blocks.size(), 3u) << "two lines and the logo";
  EXPECT_TRUE(blocks[2].isImage && blocks[2].inkLayer && blocks[2].rect.contains(QPointF(450, 670)));
  const QPoint onBox = screenRect(QRectF(120, 158, 1, 1)).topLeft();
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, onBox);
  QWidget* under = viewport()->childAt(onBox);
  ASSERT_NE(under, nullptr);
  QTest::mouseDClick(under, Qt::LeftButton, {}, under->mapFrom(viewport(), onBox));
  ASSERT_NE(window->view->activeTextEditor(), nullptr);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("sum"));
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  saveWithKeys();
  EXPECT_TRUE(pageText(path).contains(QStringLiteral("Invoice sum due today"))) << pageText(path).toStdString();
}

// A line in a table cell's clip dragged 200 points out of the cell shows
// where it was dropped, in the editor and the saved page, and not in the cell.
TEST_F(EditedPageMatchesPreview, ALineDraggedOutOfItsCellShowsWhereItWasDropped) {
  const QString path = dir.filePath(QStringLiteral("cell.pdf"));
  ASSERT_TRUE(writeDrawnPdf(path, 1, kPage, 11, [&](QPainter& painter, int) {
    painter.setFont(QFont(QStringLiteral("Liberation Serif"), 11));
    painter.drawText(QPointF(80, 300), QStringLiteral("Free line"));
    painter.setClipRect(QRectF(72, 184, 130, 24));
    painter.drawText(QPointF(80, 200), QStringLiteral("Cell value 42"));
  }));
  openWindow(path);
  enterEditMode();
  const auto drag = [&](const QPointF& topPoint) {
    clickAt(topPoint);
    const QPoint from = screenRect(QRectF(topPoint, QSizeF(1, 1))).topLeft();
    QWidget* frame = viewport()->childAt(from);
    ASSERT_NE(frame, nullptr);
    QTest::mousePress(frame, Qt::LeftButton, {}, frame->mapFrom(viewport(), from));
    for (int x : {100, 200, 300}) QTest::mouseMove(frame, frame->mapFrom(viewport(), from + QPoint(x, 0)));
    QTest::mouseRelease(frame, Qt::LeftButton, {}, frame->mapFrom(viewport(), from + QPoint(300, 0)));
    QTest::keyClick(window->view, Qt::Key_Escape);
  };
  drag({90, 196});
  drag({90, 296});
  // The free line's glyphs go along as the page draws them, the clipped
  // one's are written anew: the preview shows each as it is saved.
  const QRectF dropped(274, 188, 90, 16), cell(74, 188, 90, 16), freeDropped(274, 288, 90, 16);
  const QImage shownCell = shownRegion(dropped), shownFree = shownRegion(freeDropped);
  saveWithKeys();
  EXPECT_LT(inkColumns(shownCell).first, 20);
  expectSavedLikePreview(shownCell, savedRegion(path, dropped), 16.0);
  expectSavedLikePreview(shownFree, savedRegion(path, freeDropped), 4.0);
  EXPECT_EQ(inkColumns(savedRegion(path, cell)).second, -1) << "ink left in the cell";
  EXPECT_EQ(pageText(path), QStringLiteral("Cell value 42 Free line"));
  const QList<TracedRun> runs = tracedRuns(path);
  const auto free = std::find_if(runs.begin(), runs.end(), [](const TracedRun& r) { return r.text.startsWith("Free"); });
  ASSERT_NE(free, runs.end()) << runs.size() << " " << (runs.isEmpty() ? "" : runs.front().text.toStdString());
  EXPECT_TRUE(free->font.contains(QStringLiteral("LiberationSerif"))) << free->font.toStdString();
}

// Enter at the end of a paragraph's first line (one without descenders, so
// that its box ends higher above the next line than the pitch): the words
// typed there are laid out below it at the page's pitch and the lines under it make room as
// far as the gap below them does not; Enter inside a line splits it. Every glyph the user did not type stays in the page's own font
// (mutool), the lines pushed down with it.
TEST_F(EditedPageMatchesPreview, ALineAddedByEnterPushesTheLinesBelowDown) {
  if (!hasTool("mutool")) GTEST_SKIP() << "mupdf-tools missing";
  const QString path = dir.filePath(QStringLiteral("enter.pdf"));
  ASSERT_TRUE(writeSerifPdf(path, {{{72, 200}, QStringLiteral("The file holds three short notes to Ann.")},
                                   {{72, 216}, QStringLiteral("Second line of the same paragraph.")},
                                   {{72, 248}, QStringLiteral("Another block below it.")}}));
  // Each word's font (mutool) and top (poppler).
  const auto fontsOf = [](const QString& file) {
    QMap<QString, QString> fonts;
    for (const TracedRun& run : tracedRuns(file))
      for (const QString& word : QString(run.text).replace("&#x9;", " ").split(' ', Qt::SkipEmptyParts))
        fonts[word] = run.font;
    return fonts;
  };
  const auto topOf = [](const QString& file, const QString& word) {
    for (const Word& w : bboxWords(file))
      if (w.text == word) return w.box.top();
    return -1.0;
  };
  const QMap<QString, QString> fontsBefore = fontsOf(path);
  ASSERT_FALSE(fontsBefore.isEmpty());
  const double secondTop = topOf(path, "Second"), anotherTop = topOf(path, "Another");
  openWindow(path);
  const QRectF second(66, 204, 250, 16);
  const QImage secondBefore = shownRegion(second);
  enterEditMode();
  clickAt({90, 196});
  ASSERT_NE(window->view->activeTextEditor(), nullptr);
  for (int key : {int(Qt::Key_End), int(Qt::Key_Return)}) QTest::keyClick(window->view->activeTextEditor(), Qt::Key(key));
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("New words typed"));
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  // The gap above the next block takes the new line: it stays.
  clickAt({80, 244});
  ASSERT_NE(window->view->activeTextEditor(), nullptr);
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Home);
  for (int i = 0; i < 14; ++i) QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Right);
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Return);
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  const QRectF paragraph(66, 188, 300, 80);
  const QImage shown = shownRegion(paragraph);
  // The line pushed down shows the page's own pixels of it, a leading lower.
  const QImage pushedDown = shownRegion(second.adjusted(0, 0, 0, 20));
  double pushed = 255;
  for (int dy = 20; dy <= 28; ++dy)
    pushed = std::min(pushed, meanDifference(pushedDown.copy(0, dy, secondBefore.width(), secondBefore.height()),
                                             secondBefore));
  EXPECT_LT(pushed, 1.0);
  saveWithKeys();
  EXPECT_LT(meanDifference(shown, savedRegion(path, paragraph)), 4.0);
  EXPECT_EQ(pageText(path), QStringLiteral("The file holds three short notes to Ann. New words typed Second line of "
                                           "the same paragraph. Another block below it."));
  const QMap<QString, QString> fontsAfter = fontsOf(path);
  for (auto it = fontsBefore.begin(); it != fontsBefore.end(); ++it)
    EXPECT_EQ(fontsAfter.value(it.key()), it.value()) << it.key().toStdString();
  EXPECT_NE(fontsAfter.value("typed"), fontsBefore.value("The"));
  // Pushed down by a line, the second half of the split line below its first.
  // The added line keeps the paragraph's leading above and below it.
  const double leading = secondTop - topOf(path, "The");
  EXPECT_NEAR(topOf(path, "New") - topOf(path, "The"), leading, 1.0);
  EXPECT_NEAR(topOf(path, "Second") - topOf(path, "New"), leading, 1.0);
  EXPECT_GT(topOf(path, "Second"), secondTop + 8);
  EXPECT_NEAR(topOf(path, "Another"), anotherTop, 1.0);
  EXPECT_GT(topOf(path, "below"), topOf(path, "Another") + 8);
}

// An acute the page stacks high over its letter, above the line's box, goes
// with the word retyped: in the preview as in the saved page.
TEST_F(EditedPageMatchesPreview, AMarkOverARetypedWordGoesWithIt) {
  const QString path = dir.filePath(QStringLiteral("mark.pdf"));
  ASSERT_TRUE(writeA4Page(
      path, "BT /F1 24 Tf 72 600 Td [(The Cafe) 500] TJ 9 Ts (\\264) Tj 0 Ts [-167 ( menu today)] TJ ET\n",
      {QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>"),
       handwritten::stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /M def 1 "
                           "begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <20> <7E> <0020> endbfrange "
                           "1 beginbfchar <B4> <0301> endbfchar endcmap CMapName currentdict /CMap defineresource pop "
                           "end end")}));
  const QRectF above(150, 213, 25, 9);  // where the acute stands
  const auto inked = [](const QImage& image) { return inkColumns(image).second >= 0; };
  openWindow(path);
  ASSERT_TRUE(inked(shownRegion(above)));
  enterEditMode();
  clickAt({90, 232});
  QTextEdit* editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, QStringLiteral("The Bistro"));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(inked(shownRegion(above)));
  saveWithKeys();
  EXPECT_FALSE(inked(savedRegion(path, above)));
  EXPECT_TRUE(pageText(path).contains(QStringLiteral("The Bistro menu today"))) << pageText(path).toStdString();

  // Qt draws a Bengali vowel sign's hook over the blank before its word:
  // the word deleted, the hook goes with it, past the blank's column.
  const QString bengali = dir.filePath(QStringLiteral("bengali.pdf"));
  ASSERT_TRUE(writeDrawnPdf(bengali, 1, QSizeF(595, 842), 24, [](QPainter& painter, int) {
    painter.setFont(QFont(QStringLiteral("Noto Sans Bengali"), 24));
    painter.drawText(QPointF(100, 180), QStringLiteral("আমি বাংলা শিখি"));
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 20));
    painter.drawText(QPointF(100, 260), QStringLiteral("שלום עולם יפה מאוד"));
  }));
  openWindow(bengali);
  enterEditMode();
  clickAt({150, 172});
  editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClick(editor, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClick(editor, Qt::Key_Home);  // the caret out of the way
  const QRectF gone(212, 150, 60, 40);    // right of the kept words
  EXPECT_FALSE(inked(shownRegion(gone)));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(inked(shownRegion(gone)));
  // A Hebrew word retyped amid its line: the words kept on either side show.
  clickAt({150, 252});
  ASSERT_NE(editor = window->view->activeTextEditor(), nullptr);
  QTextCursor cursor = editor->textCursor();
  cursor.setPosition(10);
  cursor.setPosition(13, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
  typeText(editor, QStringLiteral("טוב"));
  QTest::keyClick(editor, Qt::Key_Escape);
  const QRectF hebrew(60, 235, 300, 35);
  const QImage shownHebrew = shownRegion(hebrew);
  saveWithKeys();
  EXPECT_FALSE(inked(savedRegion(bengali, gone)));
  expectSavedLikePreview(shownRegion({60, 150, 200, 40}), savedRegion(bengali, {60, 150, 200, 40}), 8.0);
  expectSavedLikePreview(shownHebrew, savedRegion(bengali, hebrew), 16.0);
}

// A line whose show also draws glyphs a broken map reads as nothing far
// along its row, stacked where no cut can part them: deleted with the key,
// it comes back with the reason, and the file keeps every glyph.
TEST_F(EditedPageMatchesPreview, ADeletionThatWouldTakeGlyphsBesideTheLineIsTakenBack) {
  const QString path = dir.filePath(QStringLiteral("stacked.pdf"));
  QByteArray widths;  // "r" draws nothing forward: "rr" stacks
  for (int c = 32; c <= 122; ++c) widths += c == 'r' ? " 0" : " 556";
  ASSERT_TRUE(writeA4Page(
      path, "BT /F1 14 Tf 72 700 Td [(Line plan) -9000 (rr)] TJ ET\nBT /F1 14 Tf 72 600 Td (Other line) Tj ET\n",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R /FirstChar 32 /LastChar 122 /Widths [" +
           widths + "] >>",
       handwritten::stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Broken def 1 "
                           "begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <72> <7A> <0092> endbfrange "
                           "endcmap CMapName currentdict /CMap defineresource pop end end")}));
  const QList<oracles::TracedGlyph> before = oracles::tracedGlyphs(path, 0);
  openWindow(path);
  enterEditMode();
  const size_t blocks = window->view->currentOcrBlocks().size();
  clickAt({90, 137});
  ASSERT_NE(window->view->activeTextEditor(), nullptr);
  QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Escape);
  QTest::keyClick(viewport(), Qt::Key_Delete);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusLabel->text() == lostBesideRefusal(); }, 60000))
      << window->statusLabel->text().toStdString();
  EXPECT_EQ(window->view->currentOcrBlocks().size(), blocks);
  EXPECT_FALSE(window->view->hasOcrEdits());
  saveWithKeys();
  EXPECT_EQ(oracles::tracedGlyphs(path, 0).size(), before.size());
}

// A line the page draws faint, then again dark inside optional content: a
// word typed at its end through the window keeps both copies' glyphs as they
// were and is drawn dark, as the preview shows it while typing and after. A
// figure retyped in an amount drawn out of order ("4217" read "4 12 7") shows
// where it is saved; so do the words kept between two changes apart.
TEST_F(EditedPageMatchesPreview, AWordTypedIntoALineDrawnTwiceKeepsBothCopies) {
  if (!hasTool("mutool")) GTEST_SKIP() << "mupdf-tools missing";
  const QString path = dir.filePath(QStringLiteral("twice.pdf"));
  const QByteArray line = "BT /F1 12 Tf 72 700 Td (A and \\(not C\\)) Tj ET\n";
  ASSERT_TRUE(handwritten::writePdf(
      path, {QStringLiteral("<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R] /D << /ON [6 0 R] >> >> >>"),
             QStringLiteral("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
             QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> "
                            "/Properties << /L1 6 0 R >> >> /Contents 4 0 R >>"),
             handwritten::stream("0.8 g " + line + "/OC /L1 BDC 0.2 g " + line + "EMC\n0 g BT /F1 14 Tf 72 650 Td "
                                 "(Amount ) Tj [(4) -556 (1) 1112 (2) -556 (7)] TJ ( euro) Tj ET\n"
                                 "BT /F1 14 Tf 72 600 Td (Amount ) Tj 0.9 0 0 rg (due) Tj 0 g [( 42) -40 (00 )] TJ 0.9 0 0 rg "
                                 "[(eu) -60 (ro)] TJ 0 g (, net 30 days) Tj ET\n"),
             QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"),
             QStringLiteral("<< /Type /OCG /Name (Visible) >>")}));
  openWindow(path);
  enterEditMode();
  clickAt({100, 138});
  QTextEdit* editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClicks(editor, QStringLiteral(" okapi"));
  const QImage typing = shownRegion(QRectF(66, 126, 200, 22));
  QTest::keyClick(editor, Qt::Key_Escape);
  clickAt({90, 188});
  QTest::keyClick(editor = window->view->activeTextEditor(), Qt::Key_Home);
  for (int i = 0; i < 10; ++i) QTest::keyClick(editor, Qt::Key_Right, i < 9 ? Qt::NoModifier : Qt::ShiftModifier);
  QTest::keyClicks(editor, QStringLiteral("9"));  // over the "1"
  QTest::keyClick(editor, Qt::Key_Escape);
  // Three changes apart, the first word, the figure and the line's end: the
  // words between keep their glyphs (red words) in the preview as in the file.
  clickAt({100, 238});
  QTest::keyClick(editor = window->view->activeTextEditor(), Qt::Key_Home);
  for (int i = 0; i < 6; ++i) QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClicks(editor, QStringLiteral("Total"));
  for (int i = 0; i < 7; ++i) QTest::keyClick(editor, Qt::Key_Right, i < 6 ? Qt::NoModifier : Qt::ShiftModifier);
  QTest::keyClicks(editor, QStringLiteral("7"));
  QTest::keyClick(editor, Qt::Key_End);
  for (int i = 0; i < 13; ++i) QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClick(editor, Qt::Key_Escape);
  const QRectF region(66, 126, 200, 22), figures(140, 181, 7, 11), apart(66, 226, 240, 22);  // inside the lines' frames
  const QImage shown = shownRegion(region), shownFigures = shownRegion(figures), shownApart = shownRegion(apart);
  saveWithKeys();
  expectSavedLikePreview(shownApart, savedRegion(path, apart), 30.0);
  const auto redColumns = [](const QImage& image) {
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (const QColor c = image.pixelColor(x, y); c.red() > 150 && c.green() < 100) {
          ++count;
          break;
        }
    return count;
  };
  EXPECT_NEAR(redColumns(shownApart), redColumns(savedRegion(path, apart)), 3) << "the red words kept in both";
  // The last kept word, kerned inside ("eu ro"), keeps its last glyph whole, not cut short at the kerning.
  const auto lastGlyphWidth = [](const QImage& image) {
    const int right = inkColumns(image).second;
    int left = right;
    while (left > 0 && inkColumns(image.copy(left - 1, 0, 1, image.height())).second >= 0) --left;
    return right - left;
  };
  EXPECT_NEAR(lastGlyphWidth(shownApart), lastGlyphWidth(savedRegion(path, apart)), 1);
  EXPECT_TRUE(pageText(path).contains(QStringLiteral("Total due 4700 euro")) && !pageText(path).contains(QStringLiteral("net")))
      << pageText(path).toStdString();
  // While typing and after, the line's old words are drawn once over the page's own drawing of them.
  for (const QImage& image : {typing, shown}) {
    expectSavedLikePreview(image, savedRegion(path, region), 30.0);
    EXPECT_NEAR(inkWeight(image) / inkWeight(savedRegion(path, region)), 1.0, 0.1);
  }
  const auto inkWidth = [](const QImage& image) { return inkColumns(image).second - inkColumns(image).first; };
  EXPECT_NEAR(inkWidth(shownFigures), inkWidth(savedRegion(path, figures)), 3) << "a 9 where the 1 was drawn";
  EXPECT_TRUE(pageText(path).contains(QStringLiteral("Amount 4297 euro"))) << pageText(path).toStdString();
  QMap<QString, QString> painted;  // the letters drawn in each paint
  for (const oracles::TracedGlyph& g : oracles::tracedGlyphs(path, 0)) painted[g.paint.section(' ', 1)] += g.text;
  EXPECT_EQ(painted.value(QStringLiteral(".8")).remove(' '), QStringLiteral("Aand(notC)"));
  EXPECT_EQ(painted.value(QStringLiteral(".2")).remove(' '), QStringLiteral("Aand(notC)okapi"));
}

// Lines in a font no installed face resembles (drawn boxes), each ending in
// a glyph read as nothing: a word typed at one's end, the other's last word
// retyped (that line slanted, at 70 Tz), show the lines' own glyphs as the page draws them while the editor is open
// and after, and the saved page looks as the preview did (the typed word's
// face is the one guess left).
TEST_F(EditedPageMatchesPreview, ALineTypedIntoShowsItsUntouchedGlyphsAsThePageDrawsThem) {
  const QString path = dir.filePath(QStringLiteral("boxes.pdf"));
  ASSERT_TRUE(writeA4Page(
      path, "BT /F1 24 Tf 72 600 Td (abcab abcab d) Tj 1 0 0.3 1 72 560 Tm 70 Tz (abcab abcab d) Tj ET\n",
      {QStringLiteral("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
                      "/CharProcs << /a 6 0 R /b 7 0 R /c 6 0 R /d 7 0 R /space 8 0 R >> /Encoding << /Differences [32 /space "
                      "97 /a /b /c /d] >> /FirstChar 32 /LastChar 100 /Widths [") +
           QByteArray("600 ").repeated(69) + "] /ToUnicode 9 0 R >>",
       handwritten::stream("600 0 0 0 500 700 d1 0 0 500 700 re f"),
       handwritten::stream("600 0 0 0 500 700 d1 0 0 500 350 re f"), handwritten::stream("600 0 d0"),
       // A map that reads "d" as nothing: the line ends with a glyph no text holds.
       handwritten::stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Broken def "
                           "1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfrange <20> <20> <0020> "
                           "<61> <63> <0061> endbfrange 1 beginbfchar <64> <0000> endbfchar endcmap CMapName "
                           "currentdict /CMap defineresource pop end end")}));
  const QRectF region(66, 212, 250, 80);
  openWindow(path);
  const QImage page = shownRegion(region);
  enterEditMode();
  clickAt({100, 230});
  QTextEdit* editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClicks(editor, QStringLiteral(" ok"));
  // The boxes stay the page's own while typing, then once the editor closes.
  const QRectF boxes(66, 212, 150, 40);
  const QImage typing = shownRegion(boxes);
  // The typed word and the glyph after it reach past the line's box: a click
  // at their end puts the caret there, the block open or not yet.
  const QRect row = screenRect(QRectF(66, 228, 250, 10));
  const QImage rowShown = viewport()->grab().toImage().copy(row);
  int inkEnd = -1;
  for (int x = 0; x < rowShown.width(); ++x)
    for (int y = 0; y < rowShown.height(); ++y)
      if (qGray(rowShown.pixel(x, y)) < 60) inkEnd = x;
  ASSERT_GT(inkEnd, 0);
  const QPoint end = row.topLeft() + QPoint(inkEnd, row.height() / 2);
  ASSERT_FALSE(window->view->ocrBlockScreenRect(0).contains(end));
  // The frame goes round them, its handle clear of their ink.
  const auto* frame = viewport()->findChild<BlockEditorFrame*>();
  EXPECT_GT(frame->handleRect(BlockEditorFrame::Hit::Right).translated(frame->pos()).left(), end.x());
  QTest::keyClick(editor, Qt::Key_Home);
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, end);
  QTest::keyClicks(editor, QStringLiteral("x"));
  clickAt({400, 500});
  EXPECT_EQ(window->view->activeTextEditor(), nullptr);
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, end);
  editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, end);
  QTest::keyClicks(editor, QStringLiteral("y"));  // where "x" has begun since
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("abcab abcab okyx"));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_LT(meanDifference(typing, page.copy(0, 0, typing.width(), typing.height())), 4.0);
  // The second line's last word retyped shorter: the glyph after it follows it.
  clickAt({100, 270});
  editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);
  for (int i = 0; i < 3; ++i) QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClicks(editor, QStringLiteral("xyzzy"));
  QTest::keyClick(editor, Qt::Key_Escape);
  const QImage shown = shownRegion(region);
  EXPECT_LT(meanDifference(shown.copy(0, 0, typing.width(), typing.height()), typing), 4.0);
  saveWithKeys();
  const QImage saved = savedRegion(path, region);
  for (const int row : {0, 1})  // line by line, each where its ink ends
    expectSavedLikePreview(shown.copy(0, row * shown.height() / 2, shown.width(), shown.height() / 2),
                           saved.copy(0, row * saved.height() / 2, saved.width(), saved.height() / 2), 16.0);
  // Poppler reads the word after the wide gap the unread glyph leaves as a column of its own.
  QStringList words = pageText(path).split(QLatin1Char(' '));
  words.sort();
  EXPECT_EQ(words.join(QLatin1Char(' ')), QStringLiteral("abcab abcab abcab abxyzzy okyx"));
  // The typed words are in the face the line's family names (fontconfig's
  // choice), as the editor drew them, not in one the font's missing name picks.
  PdfDocument read;
  ASSERT_TRUE(read.open(path));
  QByteArray face;
  ASSERT_EQ(runTool("fc-match", {"-f", "%{family[0]}", read.extractText(0).front().lines.front().fontFamily}, &face), 0);
  for (const oracles::TracedGlyph& g : oracles::tracedGlyphs(path, 0))
    if (g.text == QLatin1String("x")) {
      EXPECT_TRUE(g.font.contains(QString::fromUtf8(face).remove(' '))) << g.font.toStdString();
    }
  // Enter splits the saved first line: its second half, pushed down, is
  // still the page's glyphs, as the save keeps them.
  ASSERT_TRUE(pageBlocksRead(window->view));
  clickAt({100, 230});
  editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Home);
  for (int i = 0; i < 6; ++i) QTest::keyClick(editor, Qt::Key_Right);
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClick(editor, Qt::Key_Escape);
  const QRectF split(66, 212, 250, 60);
  const QImage shownSplit = shownRegion(split);
  saveWithKeys();
  expectSavedLikePreview(shownSplit, savedRegion(path, split), 16.0);
}

// Words typed at the end of two lines show as they are saved: after an
// extra-light line's, in that family's extra-light face; after a Hebrew line
// Qt draws in visual order, beside the page's own glyphs, not the line laid
// out anew from its reading (15 then).
TEST_F(EditedPageMatchesPreview, TypedWordsShowInTheFaceAndAmongTheGlyphsTheyAreSavedWith) {
  const QString path = dir.filePath(QStringLiteral("typed.pdf"));
  ASSERT_TRUE(writeDrawnPdf(path, 1, QSizeF(595, 842), 24, [](QPainter& painter, int) {
    painter.drawText(QPointF(100, 300), QStringLiteral("סעיף קטן (15ב)(4) לחוק"));
    QFont font = painter.font();
    font.setWeight(QFont::ExtraLight);
    painter.setFont(font);
    painter.drawText(QPointF(100, 240), QStringLiteral("Barev means hello"));
  }));
  openWindow(path);
  enterEditMode();
  for (const auto& [at, typed] : {std::pair(QPointF(200, 232), QStringLiteral(" привет")),
                                   std::pair(QPointF(200, 292), QStringLiteral(" ד"))}) {
    clickAt(at);
    QTextEdit* editor = window->view->activeTextEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    for (const QChar c : typed) QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), {});
    QTest::keyClick(editor, Qt::Key_Escape);
  }
  const QRectF light(300, 212, 135, 40), visual(60, 272, 325, 40);
  const QImage shownLight = shownRegion(light), shownVisual = shownRegion(visual);
  saveWithKeys();
  EXPECT_NEAR(inkWeight(shownLight) / inkWeight(savedRegion(path, light)), 1.0, 0.15);
  expectSavedLikePreview(shownVisual, savedRegion(path, visual), 10.0);
  QByteArray fonts;  // the typed Cyrillic in a subset of that face of its own
  ASSERT_EQ(runTool("pdffonts", {path}, &fonts), 0);
  EXPECT_EQ(fonts.count("DejaVuSans-ExtraLight"), 2) << fonts.constData();

  // A white heading on a dark bar whose subset names no weight but in its
  // style bits: the typed word is as bold and as white in the preview as in the file.
  const QString heading = dir.filePath(QStringLiteral("canvas.pdf"));
  ASSERT_TRUE(QFile::copy(corpusDir() + QStringLiteral("/../real-world-pdfs/canvas.pdf"), heading));
  openWindow(heading);
  enterEditMode();
  clickAt({60, 92});
  QTextEdit* editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);
  typeText(editor, QStringLiteral(" Холст"));
  QTest::keyClick(editor, Qt::Key_Escape);
  const QRectF typed(137, 83, 60, 17);  // the typed word, white: its light is weighed
  window->view->verticalScrollBar()->setValue(0);  // the heading on screen again
  QImage shownTyped = shownRegion(typed);
  saveWithKeys();
  QImage savedTyped = savedRegion(heading, typed);
  shownTyped.invertPixels();
  savedTyped.invertPixels();
  EXPECT_NEAR(inkWeight(shownTyped) / inkWeight(savedTyped), 1.0, 0.15);
  ASSERT_EQ(runTool("pdffonts", {heading}, &fonts), 0);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\\+\\w*Sans-Bold ")).match(QString::fromUtf8(fonts)).hasMatch())
      << fonts.constData();
}

// A Hebrew page: a letter typed at the end of one line (its left) and over
// the middle letter of the next. The letters the user did not type stay the
// page's own pixels where the page drew them, and the saved page shows what
// the preview did.
TEST_F(EditedPageMatchesPreview, AHebrewLineTypedIntoShowsItsUntouchedLettersWhereThePageDrawsThem) {
  const QString path = dir.filePath(QStringLiteral("hebrew.pdf"));
  ASSERT_TRUE(QFile::copy(corpusDir() + QStringLiteral("/../script-pdfs/issue10301.pdf"), path));
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
  // "אבג" spans x 520 to 544 above the baseline at 65.2, "דהו" 527 to 544
  // under it; the kept letters are looked at clear of the editor's handles.
  const QRectF lines(500, 52, 50, 30), kept(528, 59, 13.5, 4.5);
  openWindow(path);
  window->view->verticalScrollBar()->setValue(0);  // the lines stand at the top of the page
  const QImage keptBefore = shownRegion(kept);
  enterEditMode();
  const auto typeHebrew = [&](const QString& letters) {
    for (const QChar c : letters)
      QTest::sendKeyEvent(QTest::Click, window->view->activeTextEditor(), Qt::Key_unknown, QString(c), {});
  };
  clickAt({535, 60});
  QTextEdit* editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);
  typeHebrew(QStringLiteral("ז"));
  // The letters are the page's pixels as the view drew them (the installed
  // face here differs by 50 and more); the editor's frame above is left out.
  EXPECT_LT(meanDifference(keptBefore, shownRegion(kept)), 1.0) << "the letters kept, while typing";
  QTest::keyClick(editor, Qt::Key_Escape);
  clickAt({535, 75});
  editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTextCursor cursor = editor->textCursor();
  cursor.setPosition(1);
  cursor.setPosition(2, QTextCursor::KeepAnchor);  // "ה", the middle letter
  editor->setTextCursor(cursor);
  typeHebrew(QStringLiteral("חט"));
  QTest::keyClick(editor, Qt::Key_Escape);
  const QImage shown = shownRegion(lines);
  saveWithKeys();
  const QImage saved = savedRegion(path, lines);
  // The view's drawing of these lines differs from poppler's by 13.5 before
  // any edit.
  for (const int row : {0, 1})
    expectSavedLikePreview(shown.copy(0, row * shown.height() / 2, shown.width(), shown.height() / 2),
                           saved.copy(0, row * saved.height() / 2, saved.width(), saved.height() / 2), 18.0);
  EXPECT_TRUE(pageText(path).contains(QStringLiteral("דחטו"))) << pageText(path).toStdString();
  // Read back, each line is one block reading as typed, where the page
  // draws the kept letters in its order and the typed ones in reading order.
  PdfDocument reopened;
  ASSERT_TRUE(reopened.open(path));
  QStringList texts;
  for (const TextBlock& block : reopened.extractText(0)) texts << block.text;
  EXPECT_EQ(texts.join(QLatin1Char('|')), QStringLiteral("אבגז|דחטו|abc|def"));
  // Typed into again once the view has read the saved page, the line keeps
  // the page's letters in the page's font.
  const auto reads = [&](const QString& text) {
    return QTest::qWaitFor([&] {
      const std::vector<TextBlock>& blocks = window->view->currentOcrBlocks();
      return std::any_of(blocks.begin(), blocks.end(), [&](const TextBlock& b) { return b.text == text; });
    }, 60000);
  };
  const auto typeAtEndAndSave = [&](const QString& letters) {
    clickAt({535, 75});
    ASSERT_NE(editor = window->view->activeTextEditor(), nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    typeHebrew(letters);
    QTest::keyClick(editor, Qt::Key_Escape);
    saveWithKeys();
  };
  ASSERT_TRUE(reads(QStringLiteral("דחטו")));
  typeAtEndAndSave(QStringLiteral("י"));
  QString pageFont;
  for (const TracedRun& run : tracedRuns(path))
    if (run.font == QLatin1String("ArialMT")) pageFont += run.text;
  for (const QChar letter : QStringLiteral("אבגדו")) EXPECT_TRUE(pageFont.contains(letter)) << pageFont.toStdString();
  EXPECT_TRUE(pageText(path).contains(QStringLiteral("דחטוי"))) << pageText(path).toStdString();
  // Figures typed at its end make it a line of both directions; a letter
  // retyped amid its words then leaves the page's letters and the figures
  // where the page draws them, and the saved page shows what the preview did.
  ASSERT_TRUE(reads(QStringLiteral("דחטוי")));
  typeAtEndAndSave(QStringLiteral(" 12"));
  ASSERT_TRUE(reads(QStringLiteral("דחטוי 12")));
  // The first letter's stroke, clear of where the cut ends the page's pixels.
  const QRectF both(490, 68, 60, 12), first(538, 71, 6, 6);
  const QImage firstBefore = shownRegion(first);
  clickAt({535, 75});
  ASSERT_NE(editor = window->view->activeTextEditor(), nullptr);
  cursor = editor->textCursor();
  cursor.setPosition(1);
  cursor.setPosition(2, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
  typeHebrew(QStringLiteral("ש"));
  QTest::keyClick(editor, Qt::Key_Escape);
  clickAt({300, 400});  // the selected block's handles would stand over its first letter
  EXPECT_LT(meanDifference(firstBefore, shownRegion(first)), 1.0) << "the first letter kept";
  const QImage shownBoth = shownRegion(both);
  saveWithKeys();
  // The view's drawing of this line differs from poppler's by 25 before the
  // edit, its kept letters a pixel or two aside: the retyped letter, in the
  // face it is saved in, adds up to 16.
  expectSavedLikePreview(shownBoth, savedRegion(path, both), 42.0);
  EXPECT_TRUE(pageText(path).contains(QStringLiteral("דשטוי"))) << pageText(path).toStdString();
  // A letter typed between the figures splits them as readers read them,
  // "1" right of it and "2" left: the preview draws the page's letters and
  // figures where the saved page stands them, as the view then draws that page.
  ASSERT_TRUE(reads(QStringLiteral("דשטוי 12")));
  const QRectF split(476, 68, 74, 12);
  clickAt({535, 75});
  ASSERT_NE(editor = window->view->activeTextEditor(), nullptr);
  cursor = editor->textCursor();
  cursor.setPosition(7);  // after the "1"
  editor->setTextCursor(cursor);
  typeHebrew(QStringLiteral("ק"));
  QTest::keyClick(editor, Qt::Key_Escape);
  clickAt({300, 400});
  const QImage preview = shownRegion(split);
  saveWithKeys();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const std::vector<TextBlock>& blocks = window->view->currentOcrBlocks();
    return std::any_of(blocks.begin(), blocks.end(), [](const TextBlock& b) { return b.text.contains(QChar(0x05E7)); });
  }, 60000));
  // The editor's caret and frames differ by 12.
  expectSavedLikePreview(preview, shownRegion(split), 16.0);
}

// One long Hebrew word (more than 64 letters, measured a letter at a time and
// kept for the paints after) stands in two lines, small and large. A letter
// typed at the end of each, the preview of each line lays the page's letters
// where the saved page draws them: the large line's are not spread as the
// small one's were.
TEST_F(EditedPageMatchesPreview, OneLongWordAtTwoSizesIsPreviewedAsEachIsSaved) {
  const QString path = dir.filePath(QStringLiteral("long-word.pdf"));
  const QString word = QStringLiteral("אבגדהוזחטיכלמנסעפצקרשת").repeated(3);
  ASSERT_GT(word.size(), 64);
  Line small{{540, 200}, word, true}, large{{540, 260}, word, true};
  small.size = 8;
  large.size = 12;
  ASSERT_TRUE(writeSerifPdf(path, {small, large}));
  openWindow(path);
  const QRectF regions[] = {QRectF(60, 190, 486, 14), QRectF(60, 247, 486, 19)};
  // How far the view's drawing of the untouched lines is from poppler's.
  double unedited[2];
  for (int i = 0; i < 2; ++i) unedited[i] = meanDifference(shownRegion(regions[i]), savedRegion(path, regions[i]));
  enterEditMode();
  QImage shown[2];
  for (int i = 0; i < 2; ++i) {
    clickAt({500, i == 0 ? 197.0 : 256.0});
    QTextEdit* editor = window->view->activeTextEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->toPlainText(), word);
    QTest::keyClick(editor, Qt::Key_End);
    typeText(editor, QStringLiteral("ז"));
    QTest::keyClick(editor, Qt::Key_Escape);
    shown[i] = shownRegion(regions[i]);
  }
  saveWithKeys();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "8 pt" : "12 pt");
    expectSavedLikePreview(shown[i], savedRegion(path, regions[i]), unedited[i] + 5.0);
  }
  EXPECT_EQ(pageText(path).count(word + QStringLiteral("ז")), 2) << pageText(path).toStdString();
}

// A line whose codes the writer cannot count (a Japanese font not embedded,
// its codes in Shift-JIS) cannot keep its letters around a typed one: the
// edit is taken back as the editor closes, with the reason, before any save,
// and the page saved after is the page as it was. The file is one of 3 MB,
// pictures on the pages after it, and is judged so too while it holds a
// change not yet saved.
TEST_F(EditedPageMatchesPreview, AnEditTheWriterCannotCutIsTakenBackAsTheEditorCloses) {
  const QString path = dir.filePath(QStringLiteral("sjis.pdf"));
  ASSERT_EQ(runTool("qpdf", {"--empty", "--pages", corpusDir() + "/../script-pdfs/noembed-sjis.pdf",
                             corpusDir() + "/qpdf-tests/image-streams.pdf",
                             corpusDir() + "/qpdf-tests/large-inline-image-ii-all.pdf", "--", path}), 0);
  const QString line = QStringLiteral("あいうえお");
  openWindow(path);
  window->view->verticalScrollBar()->setValue(0);
  enterEditMode();
  clickAt({130, 63});
  QTextEdit* editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTextCursor cursor = editor->textCursor();
  cursor.setPosition(2);
  editor->setTextCursor(cursor);
  QTest::keyClicks(editor, QStringLiteral("x"));
  ASSERT_EQ(editor->toPlainText(), QStringLiteral("あいxうえお"));
  QTest::keyClick(editor, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusLabel->text().contains(QStringLiteral("набрать заново")); }, 60000))
      << window->statusLabel->text().toStdString();
  const std::vector<TextBlock>& blocks = window->view->currentOcrBlocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, line);
  // It was the only edit: nothing is left unsaved, the title says so.
  EXPECT_FALSE(window->view->hasOcrEdits());
  EXPECT_FALSE(window->currentDocument->isModified());
  EXPECT_FALSE(window->windowTitle().contains(QStringLiteral(" *"))) << window->windowTitle().toStdString();
  saveWithKeys();
  EXPECT_EQ(pageText(path).simplified(), line);
  // Once the document holds a change its bytes do not (the second page
  // turned), the same edit is still taken back as the editor closes.
  ASSERT_TRUE(window->currentDocument->rotatePage(1, 90));
  clickAt({130, 63});
  ASSERT_NE(editor = window->view->activeTextEditor(), nullptr);
  cursor = editor->textCursor();
  cursor.setPosition(2);
  editor->setTextCursor(cursor);
  QTest::keyClicks(editor, QStringLiteral("x"));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->view->currentOcrBlocks().at(0).text == line; }, 60000));
  EXPECT_TRUE(window->statusLabel->text().contains(QStringLiteral("набрать заново")));
  saveWithKeys();
  EXPECT_EQ(pageText(path).simplified(), line);
}

// A page its save would refuse for one change (a note holding a character
// no installed face draws) does not take back a good edit of another line as
// that line's editor closes: the fault is the note's. With the note deleted
// the page saves with the edit.
TEST_F(EditedPageMatchesPreview, AGoodEditStaysWhileAnotherChangeKeepsThePageRefused) {
  QByteArray faces;
  if (runTool("fc-list", {":charset=e000"}, &faces) == 0 && !faces.trimmed().isEmpty())
    GTEST_SKIP() << "an installed face draws U+E000";
  const QString path = dir.filePath(QStringLiteral("refused.pdf"));
  const QString line = QStringLiteral("Payment is due within thirty days");
  ASSERT_TRUE(writeSerifPdf(path, {{{72, 200}, QStringLiteral("Invoice 2041 was issued in March")}, {{72, 230}, line}}));
  openWindow(path);
  enterEditMode();

  // The note: Ctrl+T, an area dragged, its words typed and confirmed.
  QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
  const QPoint from = screenRect(QRectF(100, 400, 1, 1)).topLeft();
  QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(viewport(), from + QPoint(120, 10));
  QTest::mouseMove(viewport(), from + QPoint(250, 20));
  QTest::mouseRelease(viewport(), Qt::LeftButton, {}, from + QPoint(250, 20));
  auto* note = viewport()->findChild<QTextEdit*>(QStringLiteral("InlineTextEditor"));
  ASSERT_NE(note, nullptr);
  QTest::keyClicks(note, QStringLiteral("Private mark "));
  typeText(note, QString(QChar(0xE000)));
  auto* confirm = viewport()->findChild<QPushButton*>(QStringLiteral("InlineEditorConfirm"));
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm, Qt::LeftButton);
  if (QTextEdit* editor = window->view->activeTextEditor()) QTest::keyClick(editor, Qt::Key_Escape);
  ASSERT_TRUE(window->view->isEditMode());
  ASSERT_TRUE(window->view->hasOcrEdits());

  // "thirty days" retyped "sixty days", the editor closed, its check ended.
  clickAt({90, 226});
  QTextEdit* editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->toPlainText(), line);
  QTest::keyClick(editor, Qt::Key_End);
  for (int i = 0; i < 11; ++i) QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClicks(editor, QStringLiteral("sixty days"));
  QTest::keyClick(editor, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return PdfViewTestAccess::editChecksPending(*window->view) == 0; }, 60000));
  const QString edited = QStringLiteral("Payment is due within sixty days");
  const auto shows = [&](const QString& text) {
    const std::vector<TextBlock>& blocks = window->view->currentOcrBlocks();
    return std::any_of(blocks.begin(), blocks.end(), [&](const TextBlock& b) { return b.text.contains(text); });
  };
  EXPECT_TRUE(shows(edited)) << "the good edit was taken back";
  EXPECT_FALSE(window->statusLabel->text().contains(QStringLiteral("U+E000"))) << window->statusLabel->text().toStdString();

  // The note deleted, the page saves with the edit.
  QRectF noteBox;
  for (const TextBlock& b : window->view->currentOcrBlocks())
    if (b.text.contains(QStringLiteral("Private"))) noteBox = window->view->pdfRectToScreenRect(0, b.rect);
  ASSERT_FALSE(noteBox.isEmpty());
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, noteBox.center().toPoint());
  ASSERT_NE(editor = window->view->activeTextEditor(), nullptr);
  QTest::keyClick(editor, Qt::Key_Delete);
  saveWithKeys();
  const QString text = pageText(path);
  EXPECT_TRUE(text.contains(edited)) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("thirty"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Private"))) << text.toStdString();
}
