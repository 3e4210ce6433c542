// Editing a block in place: where the editor opens and how it follows zoom
// and scrolling, what typing stores in the block (rich text in points), the
// format commands and their report, folding on close, and growth with text.
#include "BlockViewFixture.h"
#include "core/pdf/TurnedRect.h"

#include "view/BlockTextRenderer.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <functional>

using namespace blocktest;

namespace {

// One editor widget is refilled for each block that is opened, so the tests take this pointer once
// and go on using it after switching blocks.
RotatedTextEdit* editorOf(const PdfView& view) { return PdfViewTestAccess::frame(view)->textEditor(); }

// Real key events also for letters QTest::keyClicks cannot spell.
void typeInto(QWidget* widget, const QString& text) {
  // The key code stays unknown and the character travels in the event's text. Each QChar is an
  // event of its own, so six characters mean six separate edits for the block to merge into one
  // undo step.
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Pixel sizes named in stored rich text.
// Font sizes of the stored rich text, in points: whole pixels of a
// 72-dpi layout, or exact points where the text keeps its line's size.
QList<double> htmlPixelSizes(const QString& html) {
  QList<double> sizes;
  // Accepts px and pt alike and drops the unit: "font-size:12px" gives 12 and "font-size:12.5pt"
  // gives 12.5. Sizes come back in document order, so last() is the size of the last styled run.
  static const QRegularExpression re(QStringLiteral("font-size:([\\d.]+)p[xt]"));
  for (auto it = re.globalMatch(html); it.hasNext();) sizes.append(it.next().captured(1).toDouble());
  return sizes;
}

// Reads the live document, so the result is in screen pixels at the current zoom. It is -1 when no
// block holds a fragment, and QFont also reports -1 for a font sized in points.
int firstFragmentPixelSize(QTextEdit* editor) {
  for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().isValid()) return it.fragment().charFormat().font().pixelSize();
  return -1;
}

TEST_F(BlockViewTest, EditorOpensOverTheBlockAndFollowsZoomAndScroll) {
  const struct {
    double zoomBefore;
    double zoomAfter;
    // The first three cases keep one zoom from before the editor opens; the last opens at 1.0 and
    // goes to 2.5, so the open editor has to move and scale along. A scroll of 0 checks the zoom
    // alone.
    int scroll;
  } cases[] = {{1.0, 1.0, 0}, {2.5, 2.5, 0}, {2.5, 2.5, 300}, {1.0, 2.5, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("zoom %1 -> %2, scroll %3").arg(c.zoomBefore).arg(c.zoomAfter).arg(c.scroll).toStdString());
    view->setOcrBlocks(threeBlocks(), 0, false);
    view->setEditMode(true);
    view->setZoom(c.zoomBefore);
    // Each case starts from the top, so the scroll left by the previous one does not decide where
    // the block is when it is activated.
    view->verticalScrollBar()->setValue(0);
    view->activateOcrBlock(1);
    view->setZoom(c.zoomAfter);
    view->verticalScrollBar()->setValue(c.scroll);
    BlockEditorFrame* frame = A::frame(*view);
    ASSERT_TRUE(frame && frame->isVisible());
    // Computed only now, after zoom and scroll, from the block's current rectangle, so it is where
    // the block stands at this moment. One pixel of slack covers rounding to whole pixels.
    const QRectF expected = view->pdfRectToScreenRect(0, A::blocks(*view)[1].rect);
    const QRect content = frame->contentScreenRect();
    EXPECT_NEAR(content.left(), expected.left(), 1.0);
    EXPECT_NEAR(content.top(), expected.top(), 1.0);
    EXPECT_GE(content.width(), expected.width() - 1);
    // The height is held to the block's own only up to 16 pixels: for a block 40 pixels high the
    // check asks for at least 15, for one 10 pixels high at least 9.
    EXPECT_GE(content.height(), std::min(expected.height(), 16.0) - 1);
    view->setEditMode(false);
    EXPECT_FALSE(frame->isVisible());
    view->setZoom(1.0);
  }
}

TEST_F(BlockViewTest, BlockAboveTheViewportIsScrolledTenPixelsBelowItsTop) {
  view->setOcrBlocks(threeBlocks(), 0, false);
  view->setEditMode(true);
  view->setZoom(2.5);
  // From the top of the content, where viewport and content coordinates agree.
  view->verticalScrollBar()->setValue(0);
  const QRectF at = view->pdfRectToScreenRect(0, A::blocks(*view)[1].rect);
  // Puts the block's top about five pixels above the viewport: a top at 300 gives a scroll value
  // of 305 and a new top of -5. The assertion after it catches a scroll range too short to get
  // there, which would leave nothing for the activation to scroll.
  view->verticalScrollBar()->setValue(int(at.top()) + 5);
  ASSERT_LT(view->pdfRectToScreenRect(0, A::blocks(*view)[1].rect).top(), 0);
  view->activateOcrBlock(1);
  EXPECT_NEAR(A::frame(*view)->contentScreenRect().top(), 10, 1);
}

// Text typed past the end of a line drawn turned grows the block (wrapping
// at its width, so downwards in its own frame): where the line starts on the
// page stays put.
TEST_F(BlockViewTest, TurnedBlockGrowsFromWhereItsTextStarts) {
  // Recognised text flows, so it grows; a page's own line stays in its box.
  TextBlock turned = nativeBlock(QStringLiteral("Short turned"), QRectF(200, 400, 90, 16), 12.0f);
  turned.lines.clear();
  // Both angles are set, so the block begins as one drawn turned and not as one that an edit has
  // turned away from its original angle.
  turned.rotation = turned.originalRotation = 90;
  view->setOcrBlocks({turned}, 0, false);
  view->setEditMode(true);
  // Fetches the block anew on each call, because growth changes both its rectangle and the centre
  // it is turned about. Page points run upwards, so QRectF's bottom() is the higher edge.
  const auto startOnPage = [&] {
    const TextBlock& b = A::blocks(*view)[0];
    // The unturned box's upper-left corner, turned with the block.
    return turnAbout(b.rect.center(), b.rotation).map(QPointF(b.rect.left(), b.rect.bottom()));
  };
  const QPointF start = startOnPage();
  view->activateOcrBlock(0);
  QTextEdit* editor = view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, QStringLiteral(" and a good deal longer now"));
  // Lets the event loop run before the block is read, so that growth done after the key events is
  // included.
  QTest::qWait(20);
  const TextBlock& grown = A::blocks(*view)[0];
  EXPECT_GE(grown.rect.width(), turned.rect.width() - 0.5);
  // The box starts 90 by 16 points, so it must end more than 32 high while its width stays at 89.5
  // or more: the added text wraps into new lines and does not narrow the box.
  EXPECT_GT(grown.rect.height(), 2 * turned.rect.height());
  const QPointF after = startOnPage();
  // Keeping the unturned corner fixed would not pass. If the height went from 16 to 48 that way,
  // the centre would drop by 16 and the turned corner would land 16 points off in both x and y;
  // the rectangle has to be shifted to make up for it.
  EXPECT_NEAR(after.x(), start.x(), 1.5);
  EXPECT_NEAR(after.y(), start.y(), 1.5);
}

TEST_F(BlockViewTest, TypingStoresTheTextAndRichTextInPointsAsOneUndoStep) {
  view->setOcrBlocks(threeBlocks(), 0, false);
  view->setEditMode(true);
  view->setZoom(2.0);
  // Connected before the block is opened, so the single signal expected below also means that
  // opening alone does not announce an edit.
  QSignalSpy edited(view.get(), &PdfView::ocrBlocksEdited);
  view->activateOcrBlock(0);
  RotatedTextEdit* editor = editorOf(*view);
  QTest::keyClick(editor, Qt::Key_End);
  typeInto(editor, QStringLiteral(" и ещё"));

  const TextBlock& block = A::blocks(*view)[0];
  EXPECT_EQ(block.text, QStringLiteral("Первая строка и ещё"));
  EXPECT_TRUE(block.textEdited);
  // The editor holds pixels of zoom 2, the block points.
  const QList<double> stored = htmlPixelSizes(block.richTextHtml);
  ASSERT_FALSE(stored.isEmpty());
  // The editor's pixels divided by the zoom of 2 give points: 24 pixels on screen are stored as
  // 12. One point of slack allows for rounding to whole sizes.
  EXPECT_NEAR(stored.last(), firstFragmentPixelSize(editor) / 2.0, 1.0);
  // Six characters were typed, yet there is one signal and one undo label: typing within one
  // activation is merged.
  EXPECT_EQ(edited.count(), 1);
  EXPECT_EQ(A::undoLabels(*view), QStringList{QStringLiteral("Редактирование текста")});

  // Opened at 1.5 and stored again unchanged, the sizes stay in points.
  view->deactivateOcrBlock();
  // The zoom changes while no editor is open, so the next activation has to build its pixel sizes
  // from the stored points alone.
  view->setZoom(1.5);
  view->activateOcrBlock(0);
  view->deactivateOcrBlock();
  const QList<double> again = htmlPixelSizes(A::blocks(*view)[0].richTextHtml);
  ASSERT_FALSE(again.isEmpty());
  // Compared exactly. A small rounding error from points to pixels and back would otherwise add up
  // each time a block is opened and closed at an uneven zoom.
  EXPECT_EQ(again.last(), stored.last());

  // One undo has to be enough to bring back the first text, although the block was opened and
  // closed once more after the typing.
  view->undo();
  EXPECT_EQ(A::blocks(*view)[0].text, QStringLiteral("Первая строка"));
}

TEST_F(BlockViewTest, FormatCommandsChangeTheSelectionAndAreReported) {
  view->setOcrBlocks(threeBlocks(), 0, false);
  view->setEditMode(true);
  view->setZoom(2.0);
  view->activateOcrBlock(0);
  RotatedTextEdit* editor = editorOf(*view);
  editor->selectAll();
  QSignalSpy report(view.get(), &PdfView::activeTextFormatChanged);

  // Each command is checked twice: in the editor's own document, which holds zoomed pixels, and in
  // the arguments of the signal, which carry points.
  struct Case {
    const char* name;
    std::function<void()> apply;
    std::function<bool(const QTextCursor&)> inEditor;
    std::function<bool(const QList<QVariant>&)> reported;
  };
  // Builds a check that argument i of the report is true. The arguments run family, size, bold,
  // italic, underline, strike-out, superscript, subscript, alignment, numbered from 0 to 8.
  const auto at = [](int i) { return [i](const QList<QVariant>& a) { return a.at(i).toBool(); }; };
  // The cases share one editor and one selection, so formats pile up and the order counts:
  // subscript has to replace the superscript set just before it. At zoom 2 a size of 18 is 36
  // pixels; 500 is capped at 300 points, which makes 600 pixels. Entries whose report check just
  // returns true ask only that a report was sent.
  const Case cases[] = {
      {"family", [&] { view->setActiveTextFontFamily(QStringLiteral("DejaVu Sans")); },
       [](const QTextCursor& c) { return c.charFormat().fontFamilies().toStringList().contains("DejaVu Sans"); },
       [](const QList<QVariant>& a) { return a.at(0).toString() == "DejaVu Sans"; }},
      {"size", [&] { view->setActiveTextFontSize(18); },
       [](const QTextCursor& c) { return c.charFormat().font().pixelSize() == 36; },
       [](const QList<QVariant>& a) { return a.at(1).toInt() == 18; }},
      {"size capped", [&] { view->setActiveTextFontSize(500); },
       [](const QTextCursor& c) { return c.charFormat().font().pixelSize() == 600; },
       [](const QList<QVariant>& a) { return a.at(1).toInt() == 300; }},
      {"bold", [&] { view->setActiveTextBold(true); },
       [](const QTextCursor& c) { return c.charFormat().fontWeight() == QFont::Bold; }, at(2)},
      {"italic", [&] { view->setActiveTextItalic(true); },
       [](const QTextCursor& c) { return c.charFormat().fontItalic(); }, at(3)},
      {"underline", [&] { view->setActiveTextUnderline(true); },
       [](const QTextCursor& c) { return c.charFormat().fontUnderline(); }, at(4)},
      {"strike-out", [&] { view->setActiveTextStrikeOut(true); },
       [](const QTextCursor& c) { return c.charFormat().fontStrikeOut(); }, at(5)},
      {"superscript", [&] { view->setActiveTextSuperscript(true); },
       [](const QTextCursor& c) { return c.charFormat().verticalAlignment() == QTextCharFormat::AlignSuperScript; },
       at(6)},
      {"subscript", [&] { view->setActiveTextSubscript(true); },
       [](const QTextCursor& c) { return c.charFormat().verticalAlignment() == QTextCharFormat::AlignSubScript; },
       at(7)},
      {"colour", [&] { view->setActiveTextColor(QColor(200, 0, 0)); },
       [](const QTextCursor& c) { return c.charFormat().foreground().color() == QColor(200, 0, 0); },
       [](const QList<QVariant>&) { return true; }},
      {"alignment", [&] { view->setActiveTextAlignment(Qt::AlignHCenter); },
       [](const QTextCursor& c) { return c.blockFormat().alignment() == Qt::AlignHCenter; },
       [](const QList<QVariant>& a) { return a.at(8).value<Qt::Alignment>() == Qt::AlignHCenter; }},
      {"indent", [&] { view->adjustActiveTextIndent(18); },
       [](const QTextCursor& c) { return c.blockFormat().leftMargin() == 18; },
       [](const QList<QVariant>&) { return true; }},
      {"bullets", [&] { view->setActiveTextBulletedList(); },
       [](const QTextCursor& c) { return c.currentList() && c.currentList()->format().style() == QTextListFormat::ListDisc; },
       [](const QList<QVariant>&) { return true; }},
      {"numbers", [&] { view->setActiveTextNumberedList(); },
       [](const QTextCursor& c) {
         // currentList() is null for a paragraph outside any list, so it is tested before its
         // format is read.
         return c.currentList() && c.currentList()->format().style() == QTextListFormat::ListDecimal;
       },
       [](const QList<QVariant>&) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied before each command, so a report left by the previous case cannot satisfy the count
    // below.
    report.clear();
    c.apply();
    EXPECT_TRUE(c.inEditor(editor->textCursor()));
    ASSERT_GE(report.count(), 1);
    EXPECT_TRUE(c.reported(report.last()));
  }
  const TextBlock& block = A::blocks(*view)[0];
  EXPECT_TRUE(block.textEdited);
  EXPECT_TRUE(A::dirty(*view));
  EXPECT_TRUE(block.richTextHtml.contains(QStringLiteral("DejaVu Sans")));
  // The capped size is stored as 300 points and not as the 600 pixels the editor shows at zoom 2.
  EXPECT_TRUE(htmlPixelSizes(block.richTextHtml).contains(300));
  // Every command is an undo step of its own, named by its kind.
  const QStringList labels = A::undoLabels(*view);
  // The commands are not merged the way typing is. The count would also be off if opening the
  // block or selecting its text left a step.
  EXPECT_EQ(labels.size(), qsizetype(std::size(cases)));
  EXPECT_EQ(labels.value(0), QStringLiteral("Форматирование текста"));
  EXPECT_TRUE(labels.contains(QStringLiteral("Форматирование абзаца")));
  EXPECT_TRUE(labels.contains(QStringLiteral("Маркированный список")));
  EXPECT_TRUE(labels.last() == QStringLiteral("Нумерованный список"));

  // Without an open editor the commands touch nothing.
  view->deactivateOcrBlock();
  const QString html = A::blocks(*view)[0].richTextHtml;
  // Both values are the opposite of what the block holds, bold and centred, so a command that
  // still reached the closed block would change the stored HTML.
  view->setActiveTextBold(false);
  view->setActiveTextAlignment(Qt::AlignRight);
  EXPECT_EQ(A::blocks(*view)[0].richTextHtml, html);
}

TEST_F(BlockViewTest, ZoomRescalesTheOpenEditorOnlyForARealChange) {
  view->setOcrBlocks(threeBlocks(), 0, false);
  view->setEditMode(true);
  view->activateOcrBlock(0);
  RotatedTextEdit* editor = editorOf(*view);
  const int atOne = firstFragmentPixelSize(editor);
  // The helper gives -1 when it finds no sized text, and the doubling check below would mean
  // nothing with that.
  ASSERT_GT(atOne, 0);
  QSignalSpy report(view.get(), &PdfView::activeTextFormatChanged);
  view->setZoom(2.0);
  EXPECT_EQ(firstFragmentPixelSize(editor), 2 * atOne);
  ASSERT_GE(report.count(), 1);
  // On screen the text is now twice as large, but the report stays in points, which at zoom 1 are
  // the same number as the pixels measured before.
  EXPECT_NEAR(report.last().at(1).toInt(), atOne, 1);
  // A change of 0.0009 must leave the sizes in the editor as they are.
  view->setZoom(2.0009);
  EXPECT_EQ(firstFragmentPixelSize(editor), 2 * atOne);
}

TEST_F(BlockViewTest, ClosingOrSwitchingFoldsTheEditorIntoItsBlock) {
  view->setOcrBlocks(threeBlocks(), 0, false);
  view->setEditMode(true);
  // Connected before the first activation, because the signal that an editor has become available
  // is sent while the block opens.
  QSignalSpy available(view.get(), &PdfView::activeTextEditorAvailable);
  view->activateOcrBlock(0);
  ASSERT_GE(available.count(), 1);
  EXPECT_TRUE(available.last().at(0).toBool());
  RotatedTextEdit* editor = editorOf(*view);
  QTest::keyClick(editor, Qt::Key_End);
  typeInto(editor, QStringLiteral("!"));
  // The first block is not closed beforehand: activating another one has to store the typed text
  // first and only then refill the shared editor.
  view->activateOcrBlock(2);
  EXPECT_EQ(A::blocks(*view)[0].text, QStringLiteral("Первая строка!"));
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("Третья"));
  QTest::keyClick(editor, Qt::Key_Home);
  typeInto(editor, QStringLiteral("*"));
  // Leaving edit mode is the second way out. It must store the open text as well, leave no block
  // active (-1) and report that the editor is gone.
  view->setEditMode(false);
  EXPECT_EQ(A::blocks(*view)[2].text, QStringLiteral("*Третья"));
  EXPECT_EQ(A::active(*view), -1);
  EXPECT_FALSE(available.last().at(0).toBool());
  // Each activation gave its own undo step.
  EXPECT_EQ(A::undoLabels(*view).size(), 2);
}

TEST_F(BlockViewTest, EditorIsFilledByTheKindOfBlock) {
  TextBlock recognised = blockOfLines({plainLine(QStringLiteral("первая строка абзаца"), 14, 12.0f),
                                      plainLine(QStringLiteral("вторая строка"), 14, 12.0f)});
  recognised.lines[1].rect.translate(0, -20);
  TextBlock form = nativeBlock(QStringLiteral("Подпись ____ дата"), QRectF(60, 300, 250, 20));
  view->setOcrBlocks({recognised, form}, 0, false);
  view->setEditMode(true);

  // Recognised lines: one fixed-height paragraph per line, no wrapping.
  view->activateOcrBlock(0);
  RotatedTextEdit* editor = editorOf(*view);
  EXPECT_TRUE(view->activeBlockUsesFixedLineLayout());
  EXPECT_EQ(editor->lineWrapMode(), QTextEdit::NoWrap);
  EXPECT_EQ(editor->document()->blockCount(), 2);
  for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
    EXPECT_EQ(b.blockFormat().lineHeightType(), int(QTextBlockFormat::FixedHeight));
  EXPECT_GT(editor->document()->lastBlock().blockFormat().topMargin(), 0);

  // A form line: its blanks become underlined no-break spaces and keep rich text.
  view->activateOcrBlock(1);
  EXPECT_FALSE(view->activeBlockUsesFixedLineLayout());
  // Raw text is needed here, since toPlainText() turns no-break spaces into ordinary ones. The
  // four underscores must give four of them.
  EXPECT_EQ(editor->document()->toRawText().count(QChar(0x00A0)), 4);
  QTextCursor cursor(editor->document());
  // charFormat() describes the character before the cursor. The word takes positions 0 to 6 and
  // the space 7, so position 9 reports on the first blank, at 8.
  cursor.setPosition(9);
  EXPECT_TRUE(cursor.charFormat().fontUnderline());
  view->deactivateOcrBlock();
  // Nothing was typed: opening and closing a form line is enough to mark it edited and give it
  // rich text, because its blanks were converted on the way in.
  EXPECT_TRUE(A::blocks(*view)[1].textEdited);
  EXPECT_FALSE(A::blocks(*view)[1].richTextHtml.isEmpty());
}

TEST_F(BlockViewTest, FittingGrowsTheBlockWithItsTextButNeverShrinksIt) {
  TextBlock block = nativeBlock(QStringLiteral("Коротко"), QRectF(60, 600, 120, 20));
  block.lines.clear();  // recognised text, which flows
  view->setOcrBlocks({block}, 0, false);
  view->setEditMode(true);
  view->activateOcrBlock(0);
  RotatedTextEdit* editor = editorOf(*view);
  view->setActiveTextBold(true);
  QTest::keyClick(editor, Qt::Key_End);
  typeInto(editor, QStringLiteral(" и намного более длинное продолжение строки"));
  // Several rounds, so that work posted while events are handled gets its turn before the
  // rectangle is read.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // A copy, not a reference, because it is compared with the block's later rectangle after the
  // text is deleted.
  const QRectF grown = A::blocks(*view)[0].rect;
  // Measured by area, since the box may grow sideways, downwards or both: from 2400 square points
  // to more than 3600. The next two checks bound the growth: the right edge stays within 595.5 and
  // the lower edge, which is y() in page points, does not fall below 0.
  EXPECT_GT(grown.width() * grown.height(), 120 * 20 * 1.5);
  EXPECT_LE(grown.right(), 595.5);
  EXPECT_GE(grown.y(), 0);
  editor->selectAll();
  QTest::keyClick(editor, Qt::Key_Delete);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // Exact equality, even with all the text gone: the box keeps the size it had grown to.
  EXPECT_EQ(A::blocks(*view)[0].rect, grown);
}

}  // namespace

namespace {

// The caret the view draws over the active block: columns holding a run of
// its colour at least `length` pixels long.
QList<int> caretColumnsIn(const QImage& shot, int length) {
  // Scans column by column, so only vertical runs count. A caret one pixel wide gives one entry; a
  // wider one would give an entry for each column it covers.
  QList<int> columns;
  for (int x = 0; x < shot.width(); ++x) {
    int run = 0, best = 0;
    for (int y = 0; y < shot.height(); ++y) {
      // The mask drops the alpha byte, so only red, green and blue are compared. Any other colour
      // sets the run back to 0, and short dark pieces of letters do not add up to a caret.
      run = (shot.pixel(x, y) & 0xFFFFFF) == (qRgb(15, 23, 42) & 0xFFFFFF) ? run + 1 : 0;
      best = std::max(best, run);
    }
    if (best >= length) columns << x;
  }
  return columns;
}

TEST_F(BlockViewTest, AClickIntoAFormattedLinePutsTheCaretUnderThePointer) {
  view->setOcrBlocks({nativeBlock(QStringLiteral("Alpha beta gamma delta epsilon"), QRectF(60, 700, 320, 22), 14.0f)},
                     0, false);
  view->setEditMode(true);
  view->activateOcrBlock(0);
  view->setActiveTextBold(true);  // rich text from here on
  ASSERT_FALSE(A::blocks(*view)[0].richTextHtml.isEmpty());
  // Activation from code and a format command leave the block open but not in typing mode, and no
  // caret is drawn then. This also shows that no letter stem of 8 pixels passes for a caret in the
  // picture before the click.
  ASSERT_FALSE(view->activeBlockOpenedForTyping());
  EXPECT_TRUE(caretColumnsIn(view->viewport()->grab().toImage(), 8).isEmpty());

  const QRect block = view->ocrBlockScreenRect(0);
  // Shares of the block's width: in a block 320 pixels wide, 0.2 is 64 pixels in. Only the first
  // click finds the block not yet open for typing; the later ones must move the caret in an editor
  // already in use.
  for (const double share : {0.2, 0.35, 0.5}) {  // all within the text
    const QPoint at(block.left() + int(share * block.width()), block.center().y());
    // The click goes to whichever child lies under the point, as a real pointer's would, so the
    // test does not depend on which widget takes it.
    QWidget* under = view->viewport()->childAt(at);
    ASSERT_NE(under, nullptr);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(view->viewport(), at));
    ASSERT_TRUE(view->activeBlockOpenedForTyping());
    const QList<int> caret = caretColumnsIn(view->viewport()->grab().toImage(), 8);
    // Exactly one column: none would mean the caret is not drawn, two that an old caret is still
    // shown or a second one is painted.
    ASSERT_EQ(caret.size(), 1) << share;
    // Within half a character of the pointer.
    EXPECT_LE(std::abs(caret.first() - at.x()), 5) << share << ": " << caret.first() << " " << at.x();
  }
}

}  // namespace
