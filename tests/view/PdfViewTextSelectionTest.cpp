// Text selection by dragging over the page: what lands on the clipboard
// (checked against poppler's text of the same region), which lines count as
// selectable, and that the page's lines are extracted once, not per move.
#include "BlockViewFixture.h"
#include "ViewTestHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

using namespace blocktest;
using namespace testsupport;

namespace {

const QString kLines = QStringLiteral("Alpha beta gamma\nDelta epsilon\nZeta eta theta");

// A move handed to the view at once, as a real one reaches it: no event runs
// meanwhile, so no read of page text it starts can end before the view answers.
void movePointerAt(QWidget* viewport, const QPoint& to) {
  QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(viewport->mapToGlobal(to)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
}

bool showsIBeam(const QWidget* viewport) { return viewport->cursor().shape() == Qt::IBeamCursor; }

QString popplerText(const QString& path, int page) {
  QByteArray out;
  const QString n = QString::number(page + 1);
  if (runTool("pdftotext", {"-f", n, "-l", n, "-raw", path, "-"}, &out) != 0) return {};
  return QString::fromUtf8(out).simplified();
}

}  // namespace

class TextSelectionTest : public BlockViewTest {
protected:
  void SetUp() override {
    BlockViewTest::SetUp();
    path = dir.filePath(QStringLiteral("lines.pdf"));
    ASSERT_TRUE(writePdf(path, {PageSpec{kLines}}));
    ASSERT_TRUE(lines.open(path));
    view->setDocument(&lines);
    view->setZoom(1.0);
    // The pointer finds text once the page's text is read, off the window's thread.
    view->readPageText(0);
    ASSERT_TRUE(viewtest::waitUntil([this] { return view->pageTextRead(0); }));
  }
  void TearDown() override {
    view->setDocument(nullptr);
    BlockViewTest::TearDown();
  }
  QPoint at(double x, double y) const { return view->viewportPointForPageTopPoint(0, {x, y}); }
  QString drag(const QPoint& from, const QPoint& to) {
    QSignalSpy spy(view.get(), &PdfView::textSelected);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), (from + to) / 2);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    return spy.isEmpty() ? QString() : spy.last()[0].toString();
  }

  QString path;
  PdfDocument lines;
};

TEST_F(TextSelectionTest, DragCopiesTheTextPopplerFindsInTheSameRegion) {
  if (!hasTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  const QString selected = drag(at(62, 74), at(420, 104));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);

  // The drag spans the whole of the first two lines.
  QByteArray expected;
  ASSERT_EQ(runTool("pdftotext", {"-f", "1", "-l", "1", "-r", "72", "-x", "55", "-y", "55", "-W", "400", "-H", "55",
                                  path, "-"},
                    &expected),
            0);
  EXPECT_EQ(selected.simplified(), QString::fromUtf8(expected).simplified());
  EXPECT_TRUE(selected.contains(QLatin1Char('\n')));
  EXPECT_EQ(view->selectedPageText().trimmed(), selected);

  // Ctrl+C copies the same text again.
  QGuiApplication::clipboard()->setText(QStringLiteral("other"));
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
}

TEST_F(TextSelectionTest, ReverseDragSelectsTheSameText) {
  struct Case {
    QPointF a, b;
  };
  for (const Case& c : {Case{{62, 74}, {150, 98}}, Case{{70, 74}, {140, 74}}, Case{{64, 104}, {120, 128}}}) {
    const QString forward = drag(at(c.a.x(), c.a.y()), at(c.b.x(), c.b.y()));
    const QString backward = drag(at(c.b.x(), c.b.y()), at(c.a.x(), c.a.y()));
    EXPECT_FALSE(forward.isEmpty());
    EXPECT_EQ(forward, backward);
  }
}

TEST_F(TextSelectionTest, DragFromEmptyPageMarksARegionInsteadOfText) {
  QSignalSpy regions(view.get(), &PdfView::selectionRectReady);
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  EXPECT_TRUE(drag(at(300, 400), at(400, 500)).isEmpty());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
  ASSERT_EQ(regions.count(), 1);
  EXPECT_EQ(regions[0][1].toRectF(), QRectF(300, 400, 100, 100));
  EXPECT_TRUE(view->lastSelectionContainsViewportPoint(at(350, 450)));
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_FALSE(view->lastSelectionContainsViewportPoint(at(350, 450)));

  // Pressed on a page just shown, its text still being read: the read finds
  // no text where the drag began, so the drag goes on marking a region.
  QSignalSpy marked(view.get(), &PdfView::areaMarked);
  view->invalidatePageCache();
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(300, 400));
  ASSERT_FALSE(view->pageTextRead(0));
  ASSERT_TRUE(viewtest::waitUntil([this] { return view->pageTextRead(0); }));
  QTest::mouseMove(view->viewport(), at(350, 450));
  QTest::mouseMove(view->viewport(), at(400, 500));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(400, 500));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
  ASSERT_EQ(marked.count(), 1);
  EXPECT_EQ(marked[0][1].toRectF(), QRectF(300, 400, 100, 100));
}

TEST_F(TextSelectionTest, PageLinesAreExtractedOnceAndDroppedWhenThePageChanges) {
  using S = PdfViewSelectionAccess;
  const QPoint blank = at(300, 600);
  view->invalidatePageCache();
  QTest::mouseMove(view->viewport(), at(62, 74));
  EXPECT_TRUE(viewtest::waitUntil([this] { return S::cachedPage(*view) == 0; }));
  // Hover tests now read the cache: a line put into it is found.
  const double height = lines.pageSize(0).height();
  S::addCachedLine(*view, QStringLiteral("cached"), QRectF(290, height - 610, 20, 20));
  EXPECT_TRUE(view->selectableTextAtViewportPoint(blank));
  view->invalidatePageCache();
  EXPECT_EQ(S::cachedPage(*view), -1);
  EXPECT_FALSE(view->selectableTextAtViewportPoint(blank));
}

// Pages whose text was read lately, or changed while it was read. Five short
// pages, one line across the middle of each (turned half round, it shows
// where it did): the pointer crosses them in turn and comes back to the one
// just left, whose text is selectable at once; that page's text then dropped
// and the page turned while it is read again, the page is read once more as
// it now shows, the pointer at rest.
TEST_F(TextSelectionTest, PagesReadLatelyOrChangedWhileReadAreSelectableWithoutAMove) {
  if (!hasTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const QString fivePath = dir.filePath(QStringLiteral("five.pdf"));
  ASSERT_TRUE(writeDrawnPdf(fivePath, 5, {400, 130}, 16, [](QPainter& p, int page) {
    p.drawText(QRectF(0, 0, 400, 130), Qt::AlignCenter, QStringLiteral("Page %1 turned about its middle").arg(page + 1));
  }));
  PdfDocument five;
  ASSERT_TRUE(five.open(fivePath));
  view->setDocument(&five);
  view->setZoom(1.0);
  auto onLine = [this](int page, double x) { return view->viewportPointForPageTopPoint(page, {x, 65}); };
  ASSERT_TRUE(view->viewport()->rect().contains(onLine(4, 200))) << "all five pages in sight";
  // In from the margin: a pointer already resting where the walk starts would not move.
  QTest::mouseMove(view->viewport(), onLine(0, 2));
  for (int page = 0; page < 5; ++page) {
    QTest::mouseMove(view->viewport(), onLine(page, 200));
    ASSERT_TRUE(viewtest::waitUntil([&] { return view->pageTextRead(page) && showsIBeam(view->viewport()); })) << page;
  }
  const QPoint middle = onLine(3, 200);
  movePointerAt(view->viewport(), middle);
  EXPECT_TRUE(showsIBeam(view->viewport()));
  EXPECT_EQ(drag(onLine(3, 2), onLine(3, 398)).simplified(), popplerText(fivePath, 3));
  QTest::mouseMove(view->viewport(), middle);  // where the pointer rests from now on

  // An edit written elsewhere drops what was read; the pointer's next nudge
  // asks for the page again, and until it is read there is nothing to point at.
  view->invalidatePageCache();
  movePointerAt(view->viewport(), middle);
  EXPECT_FALSE(showsIBeam(view->viewport()));
  // Turned as the window turns a page, the read still under way.
  view->waitForRenderJobs();
  ASSERT_TRUE(five.rotatePage(3, 180));
  view->setDocument(&five);
  view->setZoom(1.0);
  ASSERT_EQ(onLine(3, 200), middle);
  EXPECT_TRUE(viewtest::waitUntil([&] { return showsIBeam(view->viewport()); }));
  const QString saved = dir.filePath(QStringLiteral("turned.pdf"));
  ASSERT_TRUE(five.saveCopy(saved));
  // Upside down, the line runs to the left: all of it, dragged from its start.
  EXPECT_EQ(drag(onLine(3, 398), onLine(3, 2)).simplified(), popplerText(saved, 3));
  view->setDocument(&lines);
}

TEST_F(TextSelectionTest, LoadedBlocksAreWhatGetsSelectedInEditMode) {
  view->setEditMode(true);
  const double h = lines.pageSize(0).height();
  std::vector<TextBlock> blocks = {
      nativeBlock(QStringLiteral("-----"), QRectF(60, h - 300, 100, 14)),
      nativeBlock(QStringLiteral("ab"), QRectF(60, h - 350, 30, 14)),
      nativeBlock(QStringLiteral("---- word ----"), QRectF(60, h - 400, 140, 14)),
      nativeBlock(QStringLiteral("edited text"), QRectF(60, h - 450, 110, 14)),
  };
  blocks[3].isImage = false;
  TextBlock picture = nativeBlock(QStringLiteral("[image]"), QRectF(60, h - 500, 100, 14));
  picture.isImage = true;
  blocks.push_back(picture);
  view->setOcrBlocks(blocks, 0, false);

  struct Case {
    double topY;
    bool selectable;
  };
  for (const Case& c : {Case{293, false}, Case{343, true}, Case{393, true}, Case{443, true}, Case{493, false}})
    EXPECT_EQ(view->selectableTextAtViewportPoint(at(75, c.topY)), c.selectable) << c.topY;

  QString text;
  view->collectTextSelectionHighlights(0, {0, h - 390}, {600, h - 455}, &text);
  EXPECT_EQ(text, QStringLiteral("word\nedited text"));
}

// Selected across a TeX line end that broke "Marquardt-Levenberg", the copied
// text joins the word as pdftotext does and holds no control character.
TEST_F(TextSelectionTest, AWordBrokenAtALineEndIsCopiedWhole) {
  const QString manual = QStringLiteral("/usr/share/doc/gnuplot/gnuplot.pdf");
  if (!QFile::exists(manual) || !hasTool("qpdf")) GTEST_SKIP() << "gnuplot-doc or qpdf missing";
  const QString page = dir.filePath(QStringLiteral("fit.pdf"));
  ASSERT_EQ(runTool("qpdf", {manual, "--pages", manual, "93", "--", page}), 0);
  PdfDocument fit;
  ASSERT_TRUE(fit.open(page));
  view->setDocument(&fit);
  view->readPageText(0);
  ASSERT_TRUE(viewtest::waitUntil([this] { return view->pageTextRead(0); }));
  QRectF first, second;
  for (const TextBlock& b : fit.extractText(0)) {
    if (b.text.trimmed().endsWith(QStringLiteral("Marquardt-"))) first = b.rect;
    if (b.text.startsWith(QStringLiteral("Levenberg"))) second = b.rect;
  }
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());
  QString text;
  view->collectTextSelectionHighlights(0, first.center(), QPointF(second.left() + 80, second.center().y()), &text);
  EXPECT_TRUE(text.contains(QStringLiteral("MarquardtLevenberg"))) << text.toStdString();
  EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 && c != '\n'; }));
  view->setDocument(&lines);
}
