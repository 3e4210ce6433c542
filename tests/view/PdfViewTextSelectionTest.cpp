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

// The pointer crosses five short pages in turn and comes back to the one
// just left: its text was read a moment ago, so the I-beam shows and a drag
// selects its line at once.
TEST_F(TextSelectionTest, MovingBackToThePageJustLeftSelectsItsTextAtOnce) {
  if (!hasTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const QStringList texts = {QStringLiteral("First page line"), QStringLiteral("Second page line"),
                             QStringLiteral("Third page line"), QStringLiteral("Fourth page line"),
                             QStringLiteral("Fifth page line")};
  QList<PageSpec> specs;
  for (const QString& text : texts) specs.append(PageSpec{text, false, {595, 130}});
  const QString fivePath = dir.filePath(QStringLiteral("five.pdf"));
  ASSERT_TRUE(writePdf(fivePath, specs));
  PdfDocument five;
  ASSERT_TRUE(five.open(fivePath));
  view->setDocument(&five);
  view->setZoom(1.0);
  auto onLine = [this](int page, double x) { return view->viewportPointForPageTopPoint(page, {x, 74}); };
  ASSERT_TRUE(view->viewport()->rect().contains(onLine(4, 62))) << "all five pages in sight";

  // In from the margin: a pointer already resting where the walk starts would not move.
  QTest::mouseMove(view->viewport(), onLine(0, 20));
  for (int page = 0; page < 5; ++page) {
    QTest::mouseMove(view->viewport(), onLine(page, 62));
    ASSERT_TRUE(viewtest::waitUntil([&] { return view->pageTextRead(page) && showsIBeam(view->viewport()); }))
        << page;
  }
  const QPoint back = onLine(3, 62);
  movePointerAt(view->viewport(), back);
  EXPECT_TRUE(showsIBeam(view->viewport()));
  QSignalSpy areas(view.get(), &PdfView::areaMarked);
  EXPECT_EQ(drag(back, onLine(3, 560)).simplified(), popplerText(fivePath, 3));
  EXPECT_EQ(areas.count(), 0);
  view->setDocument(&lines);
}

// A page turned while its text is being read: the read describes the page as
// it was, so the page is read again as it now shows, with the pointer at rest.
TEST_F(TextSelectionTest, APageTurnedWhileItsTextIsReadIsReadAgainWithoutAMove) {
  if (!hasTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // One line across the middle of the page: turned half round, it shows where it did.
  const QString turnedPath = dir.filePath(QStringLiteral("turned.pdf"));
  ASSERT_TRUE(writeDrawnPdf(turnedPath, 1, {400, 300}, 16, [](QPainter& p, int) {
    p.drawText(QRectF(0, 0, 400, 300), Qt::AlignCenter, QStringLiteral("Turned about its middle"));
  }));
  PdfDocument turned;
  ASSERT_TRUE(turned.open(turnedPath));
  view->setDocument(&turned);
  view->setZoom(1.0);
  const QPoint middle = view->viewportPointForPageTopPoint(0, {200, 150});
  QTest::mouseMove(view->viewport(), middle + QPoint(0, 60));
  QTest::mouseMove(view->viewport(), middle);
  ASSERT_TRUE(viewtest::waitUntil([&] { return showsIBeam(view->viewport()); }));

  // An edit written elsewhere drops what was read; the pointer's next nudge
  // asks for the page again, and until it is read there is nothing to point at.
  view->invalidatePageCache();
  movePointerAt(view->viewport(), middle);
  EXPECT_FALSE(showsIBeam(view->viewport()));

  // Turned as the window turns a page, the read still under way.
  view->waitForRenderJobs();
  ASSERT_TRUE(turned.rotatePage(0, 180));
  view->setDocument(&turned);
  view->setZoom(1.0);
  ASSERT_EQ(view->viewportPointForPageTopPoint(0, {200, 150}), middle);

  // No move: the page is read again, and the line under the pointer shows it.
  EXPECT_TRUE(viewtest::waitUntil([&] { return showsIBeam(view->viewport()); }));
  const QString saved = dir.filePath(QStringLiteral("turned-saved.pdf"));
  ASSERT_TRUE(turned.saveCopy(saved));
  const QString poppler = popplerText(saved, 0);
  ASSERT_FALSE(poppler.isEmpty());
  // Upside down, the line runs to the left: from the middle to its end.
  const QString selected = drag(middle, middle - QPoint(190, 0)).simplified();
  EXPECT_FALSE(selected.isEmpty());
  EXPECT_TRUE(poppler.endsWith(selected)) << selected.toStdString() << " / " << poppler.toStdString();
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
