// Document tabs of the main window: opening, activating an open file, the
// view state each tab keeps, recent files, closing with the save question and
// closing while pages are still rendering.
#include "AppTestSupport.h"
#include "TestSupport.h"
#include "core/HandWrittenPdf.h"
#include "core/PdfDocument.h"
#include "core/RawPdf.h"
#include "view/PdfView.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QTabBar>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

using namespace apptest;
using namespace testsupport;

namespace {

class MainWindowTabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    useCleanSettings();
  }

  QString pdf(const QString& name, int pages = 3) {
    QList<PageSpec> specs;
    for (int i = 0; i < pages; ++i) specs.append({QStringLiteral("%1 page %2").arg(name).arg(i + 1)});
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writePdf(path, specs));
    return path;
  }

  static QStringList tabTexts(const TestWindow& window) {
    QStringList texts;
    for (int i = 0; i < window.documentTabs->count(); ++i) texts << window.documentTabs->tabText(i);
    return texts;
  }

  QTemporaryDir dir;
};

}  // namespace

TEST_F(MainWindowTabsTest, OpeningTwoFilesGivesTwoTabsAndTheLastIsActive) {
  TestWindow window;
  window.resize(1200, 800);
  EXPECT_EQ(window.windowTitle(), "УЛВО PDF Редактор");
  EXPECT_TRUE(window.documentTabs->isHidden());

  window.openFile(pdf("a.pdf"));
  window.openFile(pdf("b.pdf", 2));
  EXPECT_EQ(tabTexts(window), QStringList({"a.pdf", "b.pdf"}));
  EXPECT_FALSE(window.documentTabs->isHidden());
  EXPECT_EQ(window.activeIndex, 1);
  EXPECT_EQ(window.documentTabs->currentIndex(), 1);
  EXPECT_EQ(window.documentTabs->tabToolTip(0), dir.filePath("a.pdf"));
  EXPECT_EQ(window.windowTitle(), "b.pdf — УЛВО PDF Редактор");
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.statusLabel->text() == "Открыт: b.pdf · текстовый слой готов"; }, 60000));

  window.currentDocument->markModified();
  window.updateTitle();
  EXPECT_EQ(window.windowTitle(), "b.pdf * — УЛВО PDF Редактор");
  EXPECT_EQ(tabTexts(window), QStringList({"a.pdf", "b.pdf *"}));
}

// A first page whose check cannot finish (a stream of 1,500,000 page fills)
// holds neither the opening nor the window after it: the window paints at
// once while the check goes on, and answers until the check runs out its
// bound and the page is refused. So do 99,000 fields, 100 to a parent
// without a name, on a page of text (drawn) and on a page drawing itself
// (refused, and saying so in view), within a gigabyte above the window's
// size at the open. Qt's shared pool is as small as on a machine of two
// cores: the window draws on it too, and jobs waiting there stopped it.
TEST_F(MainWindowTabsTest, AFirstPageThatCannotBeCheckedLeavesTheWindowPainting) {
  using enum handwritten::CostlyPage;
  const int sharedThreads = QThreadPool::globalInstance()->maxThreadCount();
  QThreadPool::globalInstance()->setMaxThreadCount(2);
  const auto restore = qScopeGuard([sharedThreads] { QThreadPool::globalInstance()->setMaxThreadCount(sharedThreads); });
  const struct {
    const char* name;
    QList<handwritten::CostlyPage> pages;
    bool refused;
  } files[] = {{"slow.pdf", {SharedSlowFills, Text}, true},
               {"tree.pdf", {NamelessParentFields}, false},
               {"self.pdf", {NamelessParentFieldsOnSelfDrawingPage, Text}, true},
               {"glyphs.pdf", {CountlessGlyphs}, false}};
  for (const auto& file : files) {
    const QString path = dir.filePath(file.name);
    ASSERT_TRUE(handwritten::writeCostlyPages(path, file.pages));
    ASSERT_EQ(runTool("qpdf", {"--object-streams=generate", "--replace-input", path}), 0);
    TestWindow window;
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PaintCounter painted;
    window.view->viewport()->installEventFilter(&painted);
    QFile peak("/proc/self/clear_refs");  // the peak starts again from what is resident now
    ASSERT_TRUE(peak.open(QIODevice::WriteOnly) && peak.write("5") == 1);
    peak.close();
    const double openMb = peakResidentMb("VmRSS");
    EventLoopStall stall;
    stall.start();
    window.openFile(path);
    const int paintsAtOpen = painted.paints;
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted.paints > paintsAtOpen; }, 60000)) << file.name;
    EXPECT_LT(stall.longestMs(), 1000) << "ms from the open to the first paint of " << file.name;
    PdfDocument* doc = window.currentDocument;
    EXPECT_TRUE(file.pages[0] != SharedSlowFills || doc->isPageBeingChecked(0));
    // The pointer over the page and a click on it wait neither for the page's
    // check nor for its text: the longest wait over `act`, and ticks after it.
    const auto waitedOver = [](const std::function<void()>& act) {
      int ticks = 0;
      EventLoopStall stall([&ticks] { ++ticks; });
      stall.start();
      act();
      return QTest::qWaitFor([&ticks] { return ticks > 2; }, 60000) ? stall.longestMs() : INT_MAX;
    };
    QWidget* surface = window.view->viewport();
    const QPoint middle = window.view->pdfRectToScreenRect(0, QRectF(QPointF(0, 0), doc->pageSize(0))).center().toPoint();
    EXPECT_LT(waitedOver([&] {
      for (int i = 0; i < 12; ++i) QTest::mouseMove(surface, middle + QPoint(6 * i, 3 * i));
      QTest::mouseClick(surface, Qt::LeftButton, {}, middle);
    }), 250) << "ms the pointer waited over " << file.name;
    if (file.pages[0] == SharedSlowFills) {
      // The print dialog opened meanwhile says the page is being checked, and
      // neither its opening nor a page range typed key by key waits for the
      // check; the second page's preview comes once it can be drawn.
      const DrivingDialog driving;  // the dialog, modal to its window, is this test's to answer
      EventLoopStall printing;
      printing.start();
      QTest::keySequence(&window, QKeySequence::Print);
      auto* dialog = window.findChild<QDialog*>(QStringLiteral("PrintDialog"));
      ASSERT_NE(dialog, nullptr);
      auto* preview = dialog->findChild<QLabel*>(QStringLiteral("PrintPreviewPage"));
      EXPECT_EQ(preview->text(), QStringLiteral("Страница проверяется…"));
      auto* range = dialog->findChild<QLineEdit*>();
      range->selectAll();
      QTest::keyClicks(range, "1-2, 1");
      for (int i = 0; i < 6; ++i) QTest::keyClick(range, Qt::Key_Backspace);
      QTest::keyClicks(range, "2");
      EXPECT_TRUE(doc->isPageBeingChecked(0));
      EXPECT_TRUE(QTest::qWaitFor([&] { return !preview->pixmap().isNull(); }, 120000));
      EXPECT_LT(printing.longestMs(), 250) << "ms the window waited while the print dialog showed a page being checked";
      std::printf("print dialog beside a page being checked: the window waited %lld ms at most\n", printing.longestMs());
      dialog->close();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->isPageBeingChecked(0); }, 120000)) << file.name;
    EXPECT_EQ(doc->isPageRefused(0), file.refused) << file.name;
    // A refused first page gives no text layer to announce.
    const QString opened = "Открыт: " + QString(file.name);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.statusLabel->text().startsWith(opened); }, 120000)) << file.name;
    EXPECT_TRUE(!file.refused || window.statusLabel->text() == opened) << window.statusLabel->text().toStdString();
    // The page says why it is blank in grey words, or shows its own black line.
    const QRect page = window.view->pdfRectToScreenRect(0, QRectF(QPointF(0, 0), doc->pageSize(0))).toRect();
    const auto inked = [&](int darkest, int lightest) {
      const QImage shot = window.view->viewport()->grab().toImage();
      int count = 0;
      for (int y = std::max(page.top() + 3, 0); y < std::min(page.bottom() - 3, shot.height()); ++y)
        for (int x = std::max(page.left() + 3, 0); x < std::min(page.right() - 3, shot.width()); ++x)
          count += qGray(shot.pixel(x, y)) >= darkest && qGray(shot.pixel(x, y)) < lightest;
      return count;
    };
    // The page is drawn once its check has ended, however long that took.
    EXPECT_TRUE(QTest::qWaitFor([&] { return file.refused ? inked(60, 160) > 50 : inked(0, 60) > 20; }, 120000))
        << file.name << (doc->isRenderRefused(0, window.view->zoomFactor()) ? ": refused at this zoom" : "");
    EXPECT_TRUE(!file.refused || inked(0, 60) == 0) << file.name;
    EXPECT_LT(stall.longestMs(), 1000) << "ms the window waited while the first page of " << file.name << " was checked";
    if (file.pages[0] == CountlessGlyphs) {
      // A word of 5,000 letters typed into is measured once, not at every paint.
      QTest::keyClick(&window, Qt::Key_F2);
      ASSERT_TRUE(pageBlocksRead(window.view));
      QTest::mouseClick(surface, Qt::LeftButton, {}, window.view->pdfRectToScreenRect(0, QRectF(40, 400, 10, 7)).center().toPoint());
      QTextEdit* editor = window.view->activeTextEditor();
      ASSERT_NE(editor, nullptr);
      EXPECT_LT(waitedOver([&] { QTest::keyClicks(editor, "xyz"); }), 250) << "ms keys typed into a word of 5,000 letters waited";
      EXPECT_EQ(editor->toPlainText().size(), 5003);
    }
    std::printf("%s: peak %.0f MB, open %.0f MB, window waited %lld ms at most\n", file.name, peakResidentMb(), openMb,
                stall.longestMs());
#ifndef __SANITIZE_ADDRESS__  // memory is measured without the sanitizer's shadow
    EXPECT_LT(peakResidentMb() - openMb, 1024) << file.name;
#endif
  }
}

TEST_F(MainWindowTabsTest, SwitchingTabsRestoresEachTabsPageAndZoom) {
  TestWindow window;
  window.resize(1200, 800);
  window.openFile(pdf("a.pdf", 4));
  window.view->setZoom(1.5);
  window.view->setCurrentPage(2);
  window.openFile(pdf("b.pdf", 3));
  window.view->setZoom(0.5);
  window.view->setCurrentPage(1);

  window.documentTabs->setCurrentIndex(0);  // as a click on the tab does
  EXPECT_EQ(window.activeIndex, 0);
  EXPECT_EQ(window.currentDocument->filePath(), dir.filePath("a.pdf"));
  EXPECT_EQ(window.view->currentPageIndex(), 2);
  EXPECT_DOUBLE_EQ(window.view->zoomFactor(), 1.5);
  EXPECT_EQ(window.floatingZoomCombo->currentText(), "150%");

  window.documentTabs->setCurrentIndex(1);
  EXPECT_EQ(window.view->currentPageIndex(), 1);
  EXPECT_DOUBLE_EQ(window.view->zoomFactor(), 0.5);
  EXPECT_EQ(window.floatingZoomCombo->currentText(), "50%");
}

TEST_F(MainWindowTabsTest, OpeningAnOpenFileActivatesItsTab) {
  TestWindow window;
  const QString a = pdf("a.pdf");
  window.openFile(a);
  window.openFile(pdf("b.pdf"));
  QSettings().remove("recentFiles");

  QDir(dir.path()).mkdir("sub");
  for (const QString& form : {a, dir.path() + "/sub/../a.pdf"}) {
    window.documentTabs->setCurrentIndex(1);
    window.openFile(form);
    EXPECT_EQ(window.documents.size(), 2u) << form.toStdString();
    EXPECT_EQ(window.activeIndex, 0) << form.toStdString();
  }
  EXPECT_TRUE(QSettings().value("recentFiles").toStringList().isEmpty());
}

TEST_F(MainWindowTabsTest, AFileThatCannotBeOpenedLeavesTheTabsAndSaysSo) {
  TestWindow window;
  window.openFile(pdf("a.pdf"));
  QFile broken(dir.filePath("broken.pdf"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("%PDF-1.7\nthis is not a PDF body\n");
  broken.close();
  const QStringList recentBefore = QSettings().value("recentFiles").toStringList();

  for (const QString& path : {broken.fileName(), dir.filePath("missing.pdf")}) {
    std::shared_ptr<DialogSeen> seen = answerNextDialog("OK");
    window.openFile(path);
    EXPECT_TRUE(seen->shown) << path.toStdString();
    EXPECT_EQ(seen->title, "Ошибка");
    EXPECT_TRUE(seen->texts.startsWith("Не удалось открыть файл:\n" + path)) << seen->texts.toStdString();
    EXPECT_EQ(tabTexts(window), QStringList({"a.pdf"}));
    EXPECT_EQ(window.activeIndex, 0);
    EXPECT_EQ(window.currentDocument->filePath(), dir.filePath("a.pdf"));
  }
  EXPECT_EQ(QSettings().value("recentFiles").toStringList(), recentBefore);
}

TEST_F(MainWindowTabsTest, RecentFilesKeepEightNewestFirst) {
  TestWindow window;
  QStringList opened;
  for (int i = 0; i < 9; ++i) {
    opened.prepend(pdf(QStringLiteral("f%1.pdf").arg(i), 1));
    window.openFile(opened.first());
  }
  EXPECT_EQ(QSettings().value("recentFiles").toStringList(), opened.mid(0, 8));

  // Reopening a listed file after closing it moves it to the front, once.
  const QString again = opened.at(5);
  ASSERT_TRUE(window.closeDocumentAt(window.openDocumentIndexForPath(again)));
  window.openFile(again);
  const QStringList recent = QSettings().value("recentFiles").toStringList();
  EXPECT_EQ(recent.first(), again);
  EXPECT_EQ(recent.count(again), 1);
  EXPECT_EQ(recent.size(), 8);

  QSettings().setValue("doc/rememberRecent", false);
  window.openFile(pdf("quiet.pdf", 1));
  EXPECT_EQ(QSettings().value("recentFiles").toStringList(), recent);
}

TEST_F(MainWindowTabsTest, ClosingAModifiedTabAsksAndCancelKeepsIt) {
  TestWindow window;
  window.openFile(pdf("a.pdf"));
  window.openFile(pdf("b.pdf"));
  window.currentDocument->markModified();

  std::shared_ptr<DialogSeen> seen = answerNextDialog("Отмена");
  EXPECT_FALSE(window.closeDocumentAt(1));
  EXPECT_TRUE(seen->shown);
  EXPECT_EQ(seen->title, "Несохранённые изменения");
  EXPECT_EQ(window.documents.size(), 2u);
  EXPECT_EQ(window.activeIndex, 1);

  // A modified background tab asks too.
  window.documentTabs->setCurrentIndex(0);
  seen = answerNextDialog("Отмена");
  EXPECT_FALSE(window.closeDocumentAt(1));
  EXPECT_TRUE(seen->shown);
  EXPECT_EQ(window.documents.size(), 2u);

  seen = answerNextDialog("Не сохранять");
  EXPECT_TRUE(window.closeDocumentAt(1));
  EXPECT_TRUE(seen->shown);
  EXPECT_EQ(tabTexts(window), QStringList({"a.pdf"}));
  EXPECT_EQ(window.activeIndex, 0);

  // An unmodified tab closes without a question.
  seen = answerNextDialog("Отмена");
  EXPECT_TRUE(window.closeDocumentAt(0));
  EXPECT_FALSE(seen->shown);
  seen->stopWaiting = true;
  EXPECT_EQ(window.activeIndex, -1);
  EXPECT_FALSE(window.currentDocument->isOpen());
  EXPECT_TRUE(window.documentTabs->isHidden());
  EXPECT_EQ(window.windowTitle(), "УЛВО PDF Редактор");
}

TEST_F(MainWindowTabsTest, SavingABackgroundTabOnCloseWritesItsFileOrKeepsTheTab) {
  TestWindow window;
  const QString a = pdf("a.pdf", 3);
  window.openFile(a);
  window.openFile(pdf("b.pdf"));
  PdfDocument* background = window.documents.front().document.get();
  ASSERT_TRUE(background->deletePage(0));

  std::shared_ptr<DialogSeen> seen = answerNextDialog("Сохранить");
  EXPECT_TRUE(window.closeDocumentAt(0));
  EXPECT_TRUE(seen->shown);
  EXPECT_EQ(tabTexts(window), QStringList({"b.pdf"}));
  PdfDocument reopened;
  ASSERT_TRUE(reopened.open(a));
  EXPECT_EQ(reopened.pageCount(), 2);

  // A save that fails says so and keeps the tab.
  QDir(dir.path()).mkdir("gone");
  const QString doomed = dir.filePath("gone/c.pdf");
  ASSERT_TRUE(writePdf(doomed, {{"c"}}));
  window.openFile(doomed);
  window.documentTabs->setCurrentIndex(0);
  window.documents.back().document->markModified();
  ASSERT_TRUE(QDir(dir.filePath("gone")).removeRecursively());
  seen = answerNextDialog("Сохранить", "Несохранённые изменения");
  std::shared_ptr<DialogSeen> error = answerNextDialog("", "Ошибка");
  EXPECT_FALSE(window.closeDocumentAt(1));
  EXPECT_TRUE(seen->shown);
  EXPECT_TRUE(error->shown);
  EXPECT_TRUE(error->texts.contains("Не удалось сохранить файл:")) << error->texts.toStdString();
  EXPECT_EQ(window.documents.size(), 2u);
}

TEST_F(MainWindowTabsTest, ClosingTheWindowAsksForEachModifiedTabAndStoresItsState) {
  TestWindow window;
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.openFile(pdf("a.pdf"));
  window.openFile(pdf("b.pdf"));
  window.currentDocument->markModified();
  window.openFile(pdf("c.pdf"));
  // In front, a tab whose only change is a block edit still in the view is
  // asked about first; a Cancel there closes no tab, the unchanged one neither.
  window.documentTabs->setCurrentIndex(0);
  QTest::mouseClick(window.editModeButton, Qt::LeftButton);
  ASSERT_TRUE(typeOverBlock(window.view, "a.pdf page 1", "a page edited"));
  window.currentDocument->clearModifiedMark();

  std::shared_ptr<DialogSeen> seen = answerNextDialog("Отмена", "Несохранённые изменения");
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(seen->shown);
  EXPECT_TRUE(seen->texts.contains("a.pdf") && !seen->texts.contains("b.pdf")) << seen->texts.toStdString();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.documents.size(), 3u);
  EXPECT_TRUE(window.view->hasOcrEdits());
  EXPECT_FALSE(QSettings().contains("window/maximized"));

  seen = answerNextDialog("Не сохранять");
  std::shared_ptr<DialogSeen> behind = answerNextDialog("Не сохранять");
  EXPECT_TRUE(window.close());
  EXPECT_TRUE(seen->shown && behind->shown);
  EXPECT_TRUE(window.documents.empty());
  EXPECT_FALSE(QSettings().value("window/maximized").toBool());
  EXPECT_FALSE(QSettings().value("window/normalGeometry").toByteArray().isEmpty());
}

TEST_F(MainWindowTabsTest, ClosingATabActivatesItsNeighbour) {
  struct Case {
    int active;
    int closed;
    int expectedActive;
    QString expectedFile;
  };
  const QList<Case> cases = {
      {2, 2, 1, "b.pdf"},  // the last tab, active: the new last one
      {0, 0, 0, "b.pdf"},  // the first tab, active: the one that moved into its place
      {2, 0, 1, "c.pdf"},  // left of the active one: same document, index one lower
      {0, 2, 0, "a.pdf"},  // right of the active one: nothing moves
  };
  const QStringList files = {pdf("a.pdf"), pdf("b.pdf"), pdf("c.pdf")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closed);
    TestWindow window;
    for (const QString& file : files) window.openFile(file);
    window.activateDocument(c.active);
    ASSERT_TRUE(window.closeDocumentAt(c.closed));
    EXPECT_EQ(window.activeIndex, c.expectedActive);
    EXPECT_EQ(window.documentTabs->currentIndex(), c.expectedActive);
    EXPECT_EQ(window.currentDocument->filePath(), dir.filePath(c.expectedFile));
    EXPECT_EQ(window.documents.size(), 2u);
  }
}

TEST_F(MainWindowTabsTest, ZoomBoxAppliesATypedValueOnlyWhenComplete) {
  TestWindow window;
  window.resize(1200, 800);
  window.show();
  window.openFile(pdf("a.pdf"));
  window.view->setZoom(1.0);
  QComboBox* box = window.floatingZoomCombo;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->count(), 10);
  EXPECT_EQ(box->itemText(0), "10%");
  EXPECT_EQ(box->itemText(9), "400%");

  box->lineEdit()->selectAll();
  QTest::keyClicks(box->lineEdit(), "135");
  EXPECT_DOUBLE_EQ(window.view->zoomFactor(), 1.0);  // nothing happens while typing
  QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  EXPECT_NEAR(window.view->zoomFactor(), 1.35, 1e-9);
  EXPECT_EQ(box->currentText(), "135%");
  EXPECT_EQ(window.statusLabel->text(), "Масштаб: 135%");

  box->setCurrentIndex(1);  // a preset chosen from the list
  emit box->textActivated(box->itemText(1));
  EXPECT_NEAR(window.view->zoomFactor(), 0.25, 1e-9);

  struct Case {
    const char* text;
    double expected;  // the zoom afterwards; ignored texts keep the zoom
  };
  const QList<Case> cases = {{"150", 1.5}, {"150%", 1.5}, {" 75 %", 0.75}, {"%", 0.75}, {"-50", 0.75},
                             {"0", 0.75},  {"abc", 0.75}, {"12.5", 0.125}};
  for (const Case& c : cases) {
    window.onZoomComboChanged(QString::fromUtf8(c.text));
    EXPECT_NEAR(window.view->zoomFactor(), c.expected, 1e-9) << c.text;
  }
  EXPECT_EQ(window.statusLabel->text(), "Масштаб: 13%");  // 12.5 rounds away from zero
}

TEST_F(MainWindowTabsTest, ClosingWhileRenderingDoesNotCrash) {
  const QString big = pdf("big.pdf", 12);
  for (int round = 0; round < 3; ++round) {
    auto window = std::make_unique<TestWindow>();
    window->resize(1200, 900);
    window->show();
    window->openFile(big);
    window->openFile(pdf(QStringLiteral("other%1.pdf").arg(round), 6));
    window->view->setZoom(3.0);
    QCoreApplication::processEvents();
    window->documentTabs->setCurrentIndex(0);
    window->view->setZoom(2.0);
    ASSERT_TRUE(window->closeDocumentAt(0));
    QCoreApplication::processEvents();
    window->view->setZoom(4.0);
    window.reset();  // the window goes while renders are in flight
    QCoreApplication::processEvents();
  }
  SUCCEED();
}

// Run by the test below in a child of its own: the window opens a page of
// twenty million "q" never closed, drawn before a plain page.
TEST(HostilePageChild, DISABLED_OpensWithinMemory) {
  const QString input = qEnvironmentVariable("ULVO_HOSTILE_PAGE");
  if (input.isEmpty()) GTEST_SKIP();
  const rlimit limit{rlim_t(4) << 30, rlim_t(4) << 30};  // a runaway stops here, not the machine
  setrlimit(RLIMIT_AS, &limit);
  useCleanSettings();
  TestWindow window;
  window.resize(1000, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.openFile(input);
  PdfDocument* doc = window.currentDocument;
  // The view and the thumbnails ask for the page: it stays blank and says why.
  const QRect page = window.view->pdfRectToScreenRect(0, QRectF(QPointF(0, 0), doc->pageSize(0))).toRect();
  const auto greyPixels = [&] {
    const QImage shot = window.view->viewport()->grab().toImage();
    int count = 0;
    for (int y = page.top() + 3; y < std::min(page.bottom() - 3, shot.height()); ++y)
      for (int x = page.left() + 3; x < std::min(page.right() - 3, shot.width()); ++x) {
        const QRgb pixel = shot.pixel(x, y);
        count += qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel) && qRed(pixel) < 160;
      }
    return count;
  };
  QTRY_VERIFY_WITH_TIMEOUT(greyPixels() > 50, 30000);
  EXPECT_TRUE(doc->extractText(0).empty());  // nor does the text layer load it
  EXPECT_TRUE(doc->extractAllText(1).contains(QStringLiteral("The page after")));
  EXPECT_FALSE(doc->renderPage(1, 1.0, 0).isNull());
  std::printf("peak memory %.0f MB\n", peakResidentMb());
  EXPECT_LT(peakResidentMb(), 300);
}

TEST(HostilePage, EndlessSavedStatesAreRefusedWithinMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "memory is measured without the sanitizer's shadow";
#endif
  QTemporaryDir dir;
  const QString raw = dir.filePath(QStringLiteral("states.raw")), input = dir.filePath(QStringLiteral("states.pdf"));
  ASSERT_TRUE(writeRawPdf(raw, {{textLine("F1", 12, 72, 250, "Two lines of text") + textLine("F1", 12, 72, 230, "and then") +
                                     QByteArray("q\n").repeated(20000000), {595, 300}},
                                {textLine("F1", 12, 72, 700, "The page after")}}));
  ASSERT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--compress-streams=y"), raw, input}), 0);
  qputenv("ULVO_HOSTILE_PAGE", input.toLocal8Bit());
  QByteArray out;
  const int exit = runTool(QCoreApplication::applicationFilePath(),
                           {"--gtest_also_run_disabled_tests", "--gtest_filter=HostilePageChild.*"}, &out, 300000);
  qunsetenv("ULVO_HOSTILE_PAGE");
  EXPECT_EQ(exit, 0) << out.right(3000).constData();
  std::printf("child's %s\n", out.mid(out.indexOf("peak memory")).split('\n').first().constData());
  EXPECT_LT(QFileInfo(input).size(), 100000);
}

// Run by the test below in a child of its own: four copies of a manual, each
// page read and drawn, then all but one closed; resident sizes as it goes.
TEST(ClosedTabsChild, DISABLED_GiveTheirMemoryBack) {
  const QString folder = qEnvironmentVariable("ULVO_CLOSED_TABS_DIR");
  if (folder.isEmpty()) GTEST_SKIP();
  useCleanSettings();
  TestWindow window;
  window.show();
  const double before = peakResidentMb("VmRSS");
  for (int copy = 0; copy < 4; ++copy) {
    const QString path = QStringLiteral("%1/manual%2.pdf").arg(folder).arg(copy);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/doc/gnuplot/gnuplot.pdf"), path));
    window.openFile(path);
    for (int page = 0; page < window.currentDocument->pageCount(); ++page)
      window.currentDocument->extractAllText(page), window.currentDocument->renderPage(page, 0.5, 0);
  }
  const double open = peakResidentMb("VmRSS");
  while (window.documents.size() > 1) ASSERT_TRUE(window.closeDocumentAt(0));
  window.heapTrim.waitForFinished();
  std::printf("resident MB %.0f %.0f %.0f\n", before, open, peakResidentMb("VmRSS"));
}

TEST(ClosedTabs, GiveTheirMemoryBack) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "memory is measured without the sanitizer's allocator";
#endif
  QTemporaryDir dir;
  qputenv("ULVO_CLOSED_TABS_DIR", dir.path().toLocal8Bit());
  QByteArray out;
  ASSERT_EQ(runTool(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=ClosedTabsChild.*"}, &out, 600000), 0);
  const QList<QByteArray> mb = out.mid(out.indexOf("resident MB ") + 12).split('\n').first().split(' ');
  ASSERT_EQ(mb.size(), 3) << out.right(3000).constData();
  std::printf("resident %s MB, %s with four manuals, %s with one\n", mb[0].data(), mb[1].data(), mb[2].data());
  EXPECT_GT(mb[1].toDouble() - mb[0].toDouble(), 40.0);
  // The three closed give back most of what they took.
  EXPECT_LT(mb[2].toDouble() - mb[0].toDouble(), 0.5 * (mb[1].toDouble() - mb[0].toDouble()));
}
