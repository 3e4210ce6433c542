// The compressed export driven through its dialog on a scanner-like PDF of
// JPEG pages and on pages of a real text manual: every stage writes a valid
// PDF of the same page count close to the forecast shown; size limits that
// can and cannot be met, and a copy over its limit kept only when the user
// says so; the result opens in a new tab; closing the dialog
// or ending the program during a fit leaves no worker and no copy behind;
// a locked document's fit and size leave nothing readable on disk.
#include "AppTestSupport.h"
#include "CompressedExportDialog.h"
#include "ExportFileNames.h"
#include "ExportTestSupport.h"
#include "TestSupport.h"
#include "core/pictures/CompressionOptionsJson.h"
#include "ui/DialogHelpers.h"
#include "ui/UiLanguage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <thread>
#include <utility>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace apptest;
using exporttest::childProcesses;

namespace {

const char kManual[] = "/usr/share/doc/gnuplot/gnuplot.pdf";

struct Fixture {
  QString pdf;
  QString replay;  // a stand-in fit worker printing the real worker's reply for this file
  QJsonObject reply;
  int pages = 0;
};

QLabel* labelStartingWith(QWidget* dialog, const QString& start) {
  for (QLabel* line : dialog->findChildren<QLabel*>())
    if (line->text().startsWith(start)) return line;
  return nullptr;
}

QPushButton* buttonNamed(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

QSlider* stageSlider(QWidget* dialog) {
  for (QSlider* slider : dialog->findChildren<QSlider*>())
    if (slider->maximum() == 5) return slider;
  return nullptr;
}

// "1,25 МБ" (Russian writes a decimal comma) -> bytes.
qint64 shownBytes(const QString& number, const QString& unit) {
  const double scale = unit == QStringLiteral("МБ") ? 1048576.0 : unit == QStringLiteral("КБ") ? 1024.0 : 1.0;
  return qint64(QString(number).replace(u',', u'.').toDouble() * scale);
}

// "около 1,25 МБ" -> bytes, -1 when the text has no size.
qint64 forecastIn(const QString& text) {
  static const QRegularExpression size(QStringLiteral("около ([\\d,]+) (Б|КБ|МБ)"));
  const QRegularExpressionMatch match = size.match(text);
  return match.hasMatch() ? shownBytes(match.captured(1), match.captured(2)) : -1;
}

// "от 1,2 МБ до 3,4 МБ" -> the two ends in bytes, {-1, -1} when the text shows no range.
std::pair<qint64, qint64> rangeIn(const QString& text) {
  static const QRegularExpression range(QStringLiteral("от ([\\d,]+) (Б|КБ|МБ) до ([\\d,]+) (Б|КБ|МБ)"));
  const QRegularExpressionMatch match = range.match(text);
  if (!match.hasMatch()) return {-1, -1};
  return {shownBytes(match.captured(1), match.captured(2)), shownBytes(match.captured(3), match.captured(4))};
}

bool qpdfChecks(const QString& pdf) {
  return testsupport::runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}) == 0;
}

// Answers the export dialog once its fit has ended.
void whenFitEnds(const std::function<void(CompressedExportDialog*)>& act) {
  whenModalOpens([act](QWidget* widget) {
    auto* dialog = qobject_cast<CompressedExportDialog*>(widget);
    if (!dialog || dialog->fitRunning()) return false;
    QPushButton* save = buttonNamed(dialog, QStringLiteral("Сохранить"));
    if (!save || !save->isEnabled()) return false;
    act(dialog);
    return true;
  });
}

void typeOutputPath(CompressedExportDialog* dialog, const QString& path) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("DialogLineEdit"));
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  // QTest types only ASCII; the localized word of a name is pasted.
  bool ascii = true;
  for (QChar c : path) ascii = ascii && c.unicode() < 128;
  if (ascii)
    QTest::keyClicks(edit, path);
  else
    edit->insert(path);
}

// Opens each file made under `root` (in folders made there too) as it
// appears: what was written to it can be read after it was removed.
struct FilesMadeUnder {
  explicit FilesMadeUnder(const QByteArray& root) {
    take(root);
    reader = std::thread([this] {
      alignas(inotify_event) char buffer[65536];
      for (pollfd ends[2] = {{watch, POLLIN, 0}, {stop, POLLIN, 0}}; ::poll(ends, 2, -1) > 0 && ends[0].revents;)
        for (ssize_t at = 0, got = ::read(watch, buffer, sizeof buffer); at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          if (event->len) take(folders.value(event->wd) + '/' + event->name);
          at += ssize_t(sizeof(inotify_event) + event->len);
        }
    });
  }
  void take(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode))
      held << ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (!S_ISDIR(info.st_mode)) return;
    folders[::inotify_add_watch(watch, path.constData(), IN_CREATE | IN_MOVED_TO)] = path;
    for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
      take(path + '/' + QFile::encodeName(name));
  }
  int watch = ::inotify_init1(IN_CLOEXEC), stop = ::eventfd(0, EFD_CLOEXEC);
  QHash<int, QByteArray> folders;
  QList<int> held;
  std::thread reader;
};

// Pages of the text manual extracted by qpdf into the suite's folder; empty on failure.
QString manualPages(const QString& name, const QString& range);

// A stand-in fit worker beside `pdf` that prints `reply`; empty on failure.
QString replayScript(const QString& pdf, const QByteArray& reply) {
  const QString saved = pdf + QStringLiteral(".reply.json");
  QFile replyFile(saved);
  if (!replyFile.open(QIODevice::WriteOnly) || replyFile.write(reply) != reply.size()) return {};
  const QString replay = pdf + QStringLiteral(".replay.sh");
  QFile script(replay);
  if (!script.open(QIODevice::WriteOnly)) return {};
  script.write("#!/bin/sh\ncat '" + saved.toUtf8() + "'\n");
  script.close();
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return replay;
}

class ExportWindow : public TestWindow {
 public:
  using MainWindow::compressButton;
  using MainWindow::onDeletePageRequested;
};

class CompressedExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    scanned = new Fixture;
    manual = new Fixture;
    // Five A4 pages scanned at 150 dpi, grainy enough that even the smallest setting stays above 0.1 MB.
    QList<QImage> pages;
    for (int i = 0; i < 5; ++i) pages << exporttest::scannedLookingPage(i, QSize(1240, 1754));
    scanned->pdf = dir->filePath(QStringLiteral("scan.pdf"));
    ASSERT_TRUE(exporttest::writeJpegPagesPdf(scanned->pdf, pages, QSizeF(595, 842)));
    manual->pdf = manualPages(QStringLiteral("manual.pdf"), QStringLiteral("20-23"));
    ASSERT_FALSE(manual->pdf.isEmpty());
    for (Fixture* fixture : {scanned, manual}) {
      fixture->pages = int(testsupport::pdfPageSizes(fixture->pdf).size());
      QByteArray out;
      ASSERT_EQ(
          testsupport::runTool(QStringLiteral(ULVO_BINARY),
                               {QStringLiteral("--ulvo-compression-fit"), fixture->pdf, QStringLiteral("1")}, &out),
          0);
      fixture->reply = QJsonDocument::fromJson(out).object();
      ASSERT_EQ(fixture->reply.value("estimates").toArray().size(), 15);
      fixture->replay = replayScript(fixture->pdf, out);
      ASSERT_FALSE(fixture->replay.isEmpty());
    }
  }
  static void TearDownTestSuite() {
    CompressedExportDialog::setFitProgramForTest(QString());
    delete scanned;
    delete manual;
    delete dir;
  }

  void SetUp() override {
    useCleanSettings();
    window = std::make_unique<ExportWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    CompressedExportDialog::setFitProgramForTest(QString());
  }

  void clickCompress() {
    ASSERT_NE(window->compressButton, nullptr);
    ASSERT_TRUE(window->compressButton->isEnabled());
    // A failed export says so in a message box: it is closed and reported, never waited on.
    std::shared_ptr<DialogSeen> failed = answerNextDialog(QString(), QStringLiteral("Ошибка экспорта"));
    QTest::mouseClick(window->compressButton, Qt::LeftButton);
    failed->stopWaiting = true;
    EXPECT_FALSE(failed->shown) << failed->texts.toStdString();
  }

  static qint64 smallestForecast(const Fixture& fixture) {
    qint64 smallest = -1;
    for (const QJsonValue& row : fixture.reply.value("estimates").toArray()) {
      const qint64 bytes = row.toObject().value("bytes").toString().toLongLong();
      if (smallest < 0 || bytes < smallest) smallest = bytes;
    }
    return smallest;
  }

  // Every stage through the dialog: a valid copy of the same pages, near the forecast shown, opened in a new tab.
  void saveEveryStage(const Fixture& fixture) {
    CompressedExportDialog::setFitProgramForTest(fixture.replay);
    window->openFile(fixture.pdf);
    ASSERT_TRUE(window->currentDocument->isOpen());
    const qint64 original = QFileInfo(fixture.pdf).size();
    for (int stage = 0; stage < 6; ++stage) {
      window->activateDocument(0);
      QString forecastText;
      const QString typed =
          dir->filePath(QStringLiteral("%1-stage%2.pdf").arg(QFileInfo(fixture.pdf).baseName()).arg(stage));
      whenFitEnds([&](CompressedExportDialog* dialog) {
        QSlider* slider = stageSlider(dialog);
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_End);
        QTest::keyClick(slider, Qt::Key_Home);
        for (int i = 0; i < stage; ++i) QTest::keyClick(slider, Qt::Key_Right);
        QLabel* forecast = labelStartingWith(dialog, QStringLiteral("Прогноз выбранного уровня"));
        forecastText = forecast ? forecast->text() : QString();
        typeOutputPath(dialog, typed);
        QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Сохранить")), Qt::LeftButton);
      });
      const size_t tabsBefore = window->documents.size();
      // A copy larger than the original is written only when the user agrees.
      std::shared_ptr<DialogSeen> larger = answerNextDialog(QStringLiteral("Сохранить"), QStringLiteral("Сжатый PDF"));
      clickCompress();
      larger->stopWaiting = true;
      ASSERT_EQ(window->documents.size(), tabsBefore + 1) << "stage " << stage;
      const QString written = window->documents.back().path;
      EXPECT_EQ(window->activeIndex, int(window->documents.size()) - 1);
      EXPECT_TRUE(QFileInfo(written).fileName().startsWith(QFileInfo(typed).baseName() + QLatin1Char('_')));
      EXPECT_TRUE(qpdfChecks(written)) << written.toStdString();
      EXPECT_EQ(testsupport::pdfPageSizes(written).size(), fixture.pages) << "stage " << stage;
      const qint64 size = QFileInfo(written).size();
      const qint64 forecast = forecastIn(forecastText);
      ASSERT_GT(forecast, 0) << forecastText.toStdString();
      EXPECT_LE(std::abs(double(size - forecast)) / double(size), 0.15)
          << "stage " << stage << ": " << size << " written, " << forecast << " forecast";
      // A copy larger than the original is said so before and after saving.
      EXPECT_EQ(forecastText.contains(QStringLiteral("больше исходного файла")), forecast > original) << stage;
      EXPECT_EQ(window->statusLabel->text().contains(QStringLiteral("копия больше исходного файла")), size > original)
          << window->statusLabel->text().toStdString();
      EXPECT_EQ(larger->shown, size > original) << "stage " << stage;
    }
    EXPECT_EQ(QFileInfo(fixture.pdf).size(), original);
  }

  // The fit (the real one unless `fit` names another) under a stored limit;
  // returns the written copy or an empty path. `asked` gets the question a
  // copy over its limit or larger than the original brings, answered `answer`.
  QString saveUnderLimit(const QString& pdf, double megabytes, QString* message, QString* asked = nullptr,
                         const QString& answer = QStringLiteral("Сохранить"),
                         const QString& fit = QStringLiteral(ULVO_BINARY)) {
    CompressedExportDialog::setFitProgramForTest(fit);
    QSettings().setValue(QStringLiteral("export/compressedPdf/targetMb"), megabytes);
    window->openFile(pdf);
    const size_t tabsBefore = window->documents.size();
    whenFitEnds([&](CompressedExportDialog* dialog) {
      // A document with text keeps its objects until the user asks for a fit.
      if (labelStartingWith(dialog, QStringLiteral("В документе есть текст")))
        QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Подобрать")), Qt::LeftButton);
      QLabel* estimate = labelStartingWith(dialog, QStringLiteral("Подобрано под лимит"));
      if (!estimate) estimate = labelStartingWith(dialog, QStringLiteral("Даже самый жёсткий режим"));
      *message = estimate ? estimate->text() : QString();
      QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Сохранить")), Qt::LeftButton);
    });
    std::shared_ptr<DialogSeen> larger = answerNextDialog(answer, QStringLiteral("Сжатый PDF"));
    clickCompress();
    larger->stopWaiting = true;
    if (asked) *asked = larger->shown ? larger->texts : QString();
    if (window->documents.size() != tabsBefore + 1) return {};
    return window->documents.back().path;
  }

  static QTemporaryDir* dir;
  static Fixture* scanned;

 public:
  static QString folder(const QString& name) { return dir->filePath(name); }

 protected:
  static Fixture* manual;
  std::unique_ptr<ExportWindow> window;
};

QTemporaryDir* CompressedExport::dir = nullptr;

QString manualPages(const QString& name, const QString& range) {
  const QString out = CompressedExport::folder(name);
  return testsupport::runTool(QStringLiteral("qpdf"),
                              {QStringLiteral("--empty"), QStringLiteral("--pages"), QString::fromLatin1(kManual),
                               range, QStringLiteral("--"), out}) == 0
             ? out
             : QString();
}
Fixture* CompressedExport::scanned = nullptr;
Fixture* CompressedExport::manual = nullptr;

}  // namespace

TEST_F(CompressedExport, EveryStageOfAScannedDocumentSavesCloseToItsForecast) { saveEveryStage(*scanned); }

TEST_F(CompressedExport, EveryStageOfATextManualSavesCloseToItsForecast) { saveEveryStage(*manual); }

// Pages too unlike one another for their samples to say more than a range:
// one figure would be far off the written size, the range shown holds it.
TEST_F(CompressedExport, AForecastOfUnlikePagesIsAShownRangeThatHoldsTheWrittenSize) {
  // 21 pages are forecast from the middle page of each seventh (pages 2, 5, ..., 20). Grain lies on three of
  // those and on two others, plain paper on the rest: the samples see grain on 3 pages in 7, the file has 5 in 21.
  const QList<int> grainy = {0, 4, 10, 16, 20};
  QImage paper(625, 625, QImage::Format_RGB32);
  paper.fill(Qt::white);
  QList<QImage> pages;
  for (int i = 0; i < 21; ++i) pages << (grainy.contains(i) ? exporttest::scannedLookingPage(i, paper.size()) : paper);
  const QString unlike = dir->filePath(QStringLiteral("unlike.pdf"));
  ASSERT_TRUE(exporttest::writeJpegPagesPdf(unlike, pages, QSizeF(300, 300)));
  // Only the forecast of the chosen stage is read: any fit's table will do.
  CompressedExportDialog::setFitProgramForTest(scanned->replay);
  window->openFile(unlike);
  ASSERT_TRUE(window->currentDocument->isOpen());
  const QString typed = dir->filePath(QStringLiteral("unlike-medium.pdf"));
  QString shown;
  whenFitEnds([&](CompressedExportDialog* dialog) {
    QSlider* slider = stageSlider(dialog);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Home);
    for (int i = 0; i < 2; ++i) QTest::keyClick(slider, Qt::Key_Right);  // "Среднее сжатие", 150 dpi
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Оценить размер")), Qt::LeftButton);
    QLabel* estimate = labelStartingWith(dialog, QStringLiteral("Прогноз текущих настроек"));
    shown = estimate ? estimate->text().section(u'\n', 0, 0) : QString();
    typeOutputPath(dialog, typed);
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Сохранить")), Qt::LeftButton);
  });
  std::shared_ptr<DialogSeen> larger = answerNextDialog(QStringLiteral("Сохранить"), QStringLiteral("Сжатый PDF"));
  clickCompress();
  larger->stopWaiting = true;
  ASSERT_EQ(window->documents.size(), size_t(2));
  const QString written = window->documents.back().path;
  EXPECT_TRUE(qpdfChecks(written));
  EXPECT_EQ(testsupport::pdfPageSizes(written).size(), 21);
  const qint64 size = QFileInfo(written).size();
  EXPECT_TRUE(shown.endsWith(QStringLiteral(" (по выборке страниц)."))) << shown.toStdString();
  // One figure is shown only when it is close to what is written, else a range that holds it.
  const qint64 single = forecastIn(shown);
  const auto [low, high] = rangeIn(shown);
  ASSERT_TRUE(single > 0 || low > 0) << shown.toStdString();
  if (single > 0) {
    EXPECT_LE(std::abs(double(single - size)), 0.15 * double(size))
        << "one figure shown, far off the " << size << " bytes written: " << shown.toStdString();
  } else {
    EXPECT_LE(low, size) << shown.toStdString();
    EXPECT_GE(high, size) << shown.toStdString();
  }

  // Fitted under a limit its best rows outgrow: the copy stays within the
  // limit, or the user is asked before it is kept (here it is not).
  QString message, asked;
  const QString fitted = saveUnderLimit(unlike, 0.4, &message, &asked, QStringLiteral("Не сохранять"));
  if (fitted.isEmpty()) {
    EXPECT_TRUE(asked.contains(QStringLiteral("больше заданного лимита"))) << message.toStdString();
    EXPECT_EQ(window->statusLabel->text(), QStringLiteral("Сжатая копия не сохранена: она больше заданного лимита"));
  } else {
    EXPECT_TRUE(message.startsWith(QStringLiteral("Подобрано под лимит 0,4 МБ"))) << message.toStdString();
    EXPECT_LE(QFileInfo(fitted).size(), 419430) << message.toStdString();
    EXPECT_TRUE(qpdfChecks(fitted));
  }
}

TEST_F(CompressedExport, AMeetableLimitGivesAFileWithinIt) {
  // Between the forecasts of the table, so that some rows fit and some do not.
  const QJsonArray rows = manual->reply.value("estimates").toArray();
  const qint64 middle = rows.at(7).toObject().value("bytes").toString().toLongLong();
  const double megabytes = std::ceil(double(middle) / 104857.6) / 10.0;
  QString message;
  QString asked;
  const QString written = saveUnderLimit(manual->pdf, megabytes, &message, &asked);
  ASSERT_FALSE(written.isEmpty());
  EXPECT_TRUE(message.startsWith(QStringLiteral("Подобрано под лимит %1 МБ").arg(QString::number(megabytes, 'f', 1).replace(u'.', u','))))
      << message.toStdString();
  EXPECT_TRUE(qpdfChecks(written));
  EXPECT_LE(QFileInfo(written).size(), qint64(megabytes * 1048576));
  EXPECT_FALSE(asked.contains(QStringLiteral("лимит"))) << asked.toStdString();
  EXPECT_DOUBLE_EQ(QSettings().value(QStringLiteral("export/compressedPdf/targetMb")).toDouble(), megabytes);
}

TEST_F(CompressedExport, AnUnmeetableLimitGivesTheSmallestRowAndSaysSo) {
  const qint64 smallest = smallestForecast(*scanned);
  ASSERT_GT(smallest, 104858);
  QString message, asked;
  const QString written = saveUnderLimit(scanned->pdf, 0.1, &message, &asked);
  ASSERT_FALSE(written.isEmpty());
  EXPECT_TRUE(message.startsWith(QStringLiteral("Даже самый жёсткий режим не укладывается в 0,1 МБ.")))
      << message.toStdString();
  // Kept over the limit only because the user said so, and named so once kept.
  EXPECT_TRUE(asked.contains(QStringLiteral("больше заданного лимита: %1 при лимите %2")
                                 .arg(formatFileSize(QFileInfo(written).size()), formatFileSize(104858))))
      << asked.toStdString();
  EXPECT_TRUE(window->statusLabel->text().contains(QStringLiteral("больше заданного лимита")));
  EXPECT_TRUE(qpdfChecks(written));
  EXPECT_EQ(testsupport::pdfPageSizes(written).size(), scanned->pages);
  EXPECT_LE(std::abs(double(QFileInfo(written).size() - smallest)) / double(smallest), 0.15);
}

// A fit whose forecast was wrong (a stand-in worker promises 1000 bytes give
// or take 900 at "Среднее сжатие"): the forecast is shown as the range it is,
// the copy over the limit names both sizes and is kept only when the user
// says so, and then not as a plain success.
TEST_F(CompressedExport, ACopyOverItsFittedLimitIsKeptOnlyWhenTheUserSaysSo) {
  const QJsonObject row{{"label", QStringLiteral("Среднее сжатие")}, {"bytes", "1000"}, {"margin", "900"},
                        {"options", compressionOptionsToJson(PdfDocument::CompressionOptions())}};
  // A better row before it keeps to 0.1 MB by its forecast alone, the far end of its range over it.
  QJsonObject better = row;
  better["bytes"] = "100000";
  better["margin"] = "20000";
  QJsonObject reply = row;
  reply.insert("ok", true);
  reply.insert("matchedTarget", true);
  reply.insert("estimates", QJsonArray{better, row});
  // A copy of its own: the copy it proposes to write is no other test's.
  const QString scan = dir->filePath(QStringLiteral("over-limit.pdf"));
  ASSERT_TRUE(QFile::copy(scanned->pdf, scan));
  const QString lying = replayScript(scan, QJsonDocument(reply).toJson(QJsonDocument::Compact));
  for (const QString answer : {"Не сохранять", "Сохранить"}) {
    QString message, asked;
    const QString written = saveUnderLimit(scan, 0.1, &message, &asked, answer, lying);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Подобрано под лимит 0,1 МБ"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Прогноз итогового размера: от %1 до %2")
                                     .arg(formatFileSize(100), formatFileSize(1900))))
        << message.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("больше заданного лимита"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(formatFileSize(104858))) << asked.toStdString();
    EXPECT_EQ(written.isEmpty(), answer == QStringLiteral("Не сохранять"));
    if (written.isEmpty()) {
      EXPECT_EQ(window->statusLabel->text(), QStringLiteral("Сжатая копия не сохранена: она больше заданного лимита"));
      continue;
    }
    EXPECT_TRUE(asked.contains(formatFileSize(QFileInfo(written).size()))) << asked.toStdString();
    EXPECT_TRUE(window->statusLabel->text().contains(QStringLiteral("больше заданного лимита (%1)").arg(formatFileSize(104858))));
  }
}

TEST_F(CompressedExport, ClosingTheDialogMidFitLeavesNoWorkerAndNoCopy) {
  // A long manual keeps every estimate worker rendering for seconds.
  const QString longManual = manualPages(QStringLiteral("long.pdf"), QStringLiteral("1-120"));
  ASSERT_FALSE(longManual.isEmpty());
  CompressedExportDialog::setFitProgramForTest(QStringLiteral(ULVO_BINARY));
  window->openFile(longManual);
  QList<qint64> workers;
  QString copy;
  mode_t folderMode = 0;
  whenModalOpens([&](QWidget* widget) {
    auto* dialog = qobject_cast<CompressedExportDialog*>(widget);
    if (!dialog) return false;
    QList<qint64> seen;
    for (const exporttest::ChildProcess& fit : childProcesses(::getpid())) {
      if (!fit.arguments.contains(QStringLiteral("--ulvo-compression-fit"))) continue;
      seen << fit.pid;
      copy = fit.arguments.value(2);
      for (const exporttest::ChildProcess& estimate : childProcesses(fit.pid)) seen << estimate.pid;
    }
    if (seen.size() < 2) return false;  // the fit and at least one estimate worker
    workers = seen;
    struct stat info {};
    if (::stat(QFile::encodeName(QFileInfo(copy).absolutePath()).constData(), &info) == 0)
      folderMode = info.st_mode & 0777;
    dialog->close();
    return true;
  });
  clickCompress();
  ASSERT_GE(workers.size(), 2);
  EXPECT_TRUE(exporttest::waitAllGone(workers, 3000));
  EXPECT_EQ(folderMode, mode_t(0700));
  EXPECT_NE(QFileInfo(copy).absolutePath(), QDir::tempPath());
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath()));
  EXPECT_EQ(window->documents.size(), size_t(1));
}

TEST_F(CompressedExport, EndingTheProgramMidFitEndsTheFitAndItsWorkers) {
  const QString longManual = manualPages(QStringLiteral("long-shell.pdf"), QStringLiteral("1-120"));
  ASSERT_FALSE(longManual.isEmpty());
  QTemporaryDir home;
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(ULVO_BINARY), {QStringLiteral("--ulvo-shell-compress"), longManual});
  ASSERT_TRUE(program.waitForStarted());
  QList<qint64> workers;
  QString copy;
  QElapsedTimer timer;
  timer.start();
  while (workers.size() < 2 && timer.elapsed() < 30000 && !program.waitForFinished(20)) {
    workers.clear();
    for (const exporttest::ChildProcess& fit : childProcesses(program.processId())) {
      if (!fit.arguments.contains(QStringLiteral("--ulvo-compression-fit"))) continue;
      workers << fit.pid;
      copy = fit.arguments.value(2);
      for (const exporttest::ChildProcess& estimate : childProcesses(fit.pid)) workers << estimate.pid;
    }
  }
  ASSERT_GE(workers.size(), 2) << "the shell action started no fit";
  ::kill(pid_t(program.processId()), SIGKILL);
  program.waitForFinished();
  const bool gone = exporttest::waitAllGone(workers, 3000);
  EXPECT_TRUE(gone);
  for (qint64 pid : workers)
    if (!exporttest::goneOrZombie(pid)) ::kill(pid_t(pid), SIGKILL);
  // A killed program cannot clean up; the folder is private and its name unpredictable.
  if (!copy.isEmpty()) QDir(QFileInfo(copy).absolutePath()).removeRecursively();
}

TEST_F(CompressedExport, AFitThatFailsSaysWhyAndGivesTheControlsBack) {
  window->openFile(manual->pdf);
  const struct {
    QString program;
    QString text;
  } cases[] = {
      {QStringLiteral("/bin/false"), QStringLiteral("Не удалось подобрать настройки: процесс подбора завершился с ошибкой")},
      {dir->filePath(QStringLiteral("no-such-program")), QStringLiteral("Не удалось запустить процесс подбора.")},
  };
  for (const auto& c : cases) {
    CompressedExportDialog::setFitProgramForTest(c.program);
    QString shown;
    whenFitEnds([&](CompressedExportDialog* dialog) {
      QLabel* estimate = labelStartingWith(dialog, QStringLiteral("Не удалось"));
      shown = estimate ? estimate->text() : QString();
      EXPECT_TRUE(dialog->cachedEstimates().isEmpty());
      QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Отмена")), Qt::LeftButton);
    });
    clickCompress();
    EXPECT_EQ(shown, c.text);
  }
  EXPECT_EQ(window->documents.size(), size_t(1));
}

TEST_F(CompressedExport, AResultPathOfAnOpenTabIsRefused) {
  CompressedExportDialog::setFitProgramForTest(manual->replay);
  // A copy whose name already carries the kind's word: the result path is then exactly it.
  const QString open = withLocalizedPdfSuffix(dir->filePath(QStringLiteral("opened.pdf")), QStringLiteral("compressed"));
  ASSERT_TRUE(QFile::copy(manual->pdf, open));
  window->openFile(manual->pdf);
  window->openFile(open);
  window->activateDocument(0);
  const QByteArray before = [&] {
    QFile file(open);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  whenFitEnds([&](CompressedExportDialog* dialog) {
    typeOutputPath(dialog, open);
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Сохранить")), Qt::LeftButton);
  });
  auto seen = answerNextDialog(QStringLiteral("OK"), QStringLiteral("Сжатый PDF"));
  clickCompress();
  EXPECT_TRUE(seen->shown);
  EXPECT_TRUE(seen->texts.contains(QStringLiteral("открыт во вкладке"))) << seen->texts.toStdString();
  QFile file(open);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  EXPECT_EQ(window->documents.size(), size_t(2));
}

TEST_F(CompressedExport, ATextManualStartsOnKeepingItsObjectsWhichKeepsItsTextAndIsNotLarger) {
  if (!QFileInfo::exists(QString::fromLatin1(kManual))) GTEST_SKIP() << "gnuplot manual not installed";
  CompressedExportDialog::setFitProgramForTest(manual->replay);
  window->openFile(QString::fromLatin1(kManual));
  ASSERT_TRUE(window->currentDocument->isOpen());
  const QString typed = dir->filePath(QStringLiteral("manual-default.pdf"));
  QString header;
  QString estimate;
  whenFitEnds([&](CompressedExportDialog* dialog) {
    QLabel* title = labelStartingWith(dialog, QStringLiteral("Сохранение текста"));
    header = title ? title->text() : QString();
    QLabel* line = labelStartingWith(dialog, QStringLiteral("В документе есть текст"));
    estimate = line ? line->text() : QString();
    typeOutputPath(dialog, typed);
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Сохранить")), Qt::LeftButton);
  });
  std::shared_ptr<DialogSeen> larger = answerNextDialog(QStringLiteral("Не сохранять"), QStringLiteral("Сжатый PDF"));
  clickCompress();
  larger->stopWaiting = true;
  EXPECT_EQ(header, QStringLiteral("Сохранение текста и структуры"));
  EXPECT_FALSE(estimate.isEmpty());
  EXPECT_FALSE(larger->shown) << larger->texts.toStdString();
  ASSERT_EQ(window->documents.size(), 2u);
  const QString written = window->documents.back().path;
  EXPECT_TRUE(qpdfChecks(written));
  const qint64 original = QFileInfo(QString::fromLatin1(kManual)).size();
  const qint64 size = QFileInfo(written).size();
  EXPECT_LE(size, original);
  std::printf("gnuplot manual: %lld bytes, default compressed copy %lld bytes\n", static_cast<long long>(original),
              static_cast<long long>(size));
  QByteArray before;
  QByteArray after;
  ASSERT_EQ(testsupport::runTool(QStringLiteral("pdftotext"), {QString::fromLatin1(kManual), QStringLiteral("-")}, &before), 0);
  ASSERT_EQ(testsupport::runTool(QStringLiteral("pdftotext"), {written, QStringLiteral("-")}, &after), 0);
  EXPECT_GT(before.size(), 100000);
  EXPECT_TRUE(before == after) << "the text layer changed";
}

// In English and German the fit names its level in that language; with its fine
// settings open the dialog, in Russian too, lies wholly on its screen and
// names the size of what is exported, which the forecast of keeping the
// objects measures as well.
TEST_F(CompressedExport, FitSpeaksTheLanguageFitsTheScreenAndMeasuresWhatIsExported) {
  CompressedExportDialog::setFitProgramForTest(scanned->replay);
  window->openFile(scanned->pdf);
  for (int i = 0; i < 3; ++i) window->onDeletePageRequested(0);
  const QString asShown = dir->filePath(QStringLiteral("as-shown.pdf"));
  ASSERT_TRUE(window->currentDocument->saveCopy(asShown));
  const qint64 asShownSize = QFileInfo(asShown).size();
  for (const QString code : {"ru", "en", "de"}) {
    applyUiLanguage(code);
    qint64 forecast = -1;
    PdfDocument::CompressionOptions keptObjects;
    whenModalOpens([&](QWidget* widget) {
      auto* dialog = qobject_cast<CompressedExportDialog*>(widget);
      if (!dialog || dialog->fitRunning() || dialog->cachedEstimates().isEmpty()) return false;
      QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("ScanRefreshButton")), Qt::LeftButton);
      QTest::qWait(50);
      QStringList shown;
      for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible()) shown << label->text();
      if (code != QLatin1String("ru")) {
        EXPECT_FALSE(shown.join(u'\n').contains(QRegularExpression(QStringLiteral("[А-я]")))) << shown.join(u'\n').toStdString();
      }
      EXPECT_TRUE(shown.join(u'\n').contains(uiTranslate(QStringLiteral("Исходный размер: %1")).arg(formatFileSize(asShownSize))));
      const QRect screen = dialog->screen()->availableGeometry();
      EXPECT_TRUE(screen.contains(dialog->frameGeometry()))
          << code.toStdString() << ": " << dialog->frameGeometry().y() << " + " << dialog->frameGeometry().height()
          << " on " << screen.height();
      if (code == QLatin1String("ru")) {
        // Rasterised pages are forecast by drawing them, never by the document's own size.
        const PdfDocument::CompressionOptions raster = dialog->currentOptions();
        EXPECT_TRUE(raster.rasterizePages);
        QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Оценить размер")), Qt::LeftButton);
        QLabel* rasterised = labelStartingWith(dialog, QStringLiteral("Прогноз текущих настроек"));
        const qint64 drawn = window->currentDocument->estimateCompressedSize(raster, nullptr);
        EXPECT_NEAR(double(rasterised ? forecastIn(rasterised->text()) : -1), double(drawn), drawn * 0.05);
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
          if (box->text().startsWith(QStringLiteral("Сжимать как изображение")) && box->isChecked())
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        keptObjects = dialog->currentOptions();
        QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Оценить размер")), Qt::LeftButton);
        QLabel* estimate = labelStartingWith(dialog, QStringLiteral("Прогноз текущих настроек"));
        forecast = estimate ? forecastIn(estimate->text()) : -1;
      }
      dialog->reject();
      return true;
    });
    clickCompress();
    // Keeping the objects is forecast as the document as it stands writes them.
    if (code == QLatin1String("ru")) {
      const QString kept = dir->filePath(QStringLiteral("kept.pdf"));
      ASSERT_TRUE(window->currentDocument->compressTo(kept, keptObjects));
      EXPECT_NEAR(double(forecast), double(QFileInfo(kept).size()), QFileInfo(kept).size() * 0.05);
    }
  }
  applyUiLanguage(QStringLiteral("ru"));
}

// A changed locked document is measured and fitted from memory: no file made
// under the temporary folder, even for a moment, holds its text.
TEST_F(CompressedExport, ALockedDocumentsFitLeavesNothingReadableOnDisk) {
  const QString locked = dir->filePath(QStringLiteral("locked.pdf"));
  ASSERT_EQ(testsupport::runTool("qpdf", {"--encrypt", "user-pw", "owner-pw", "256", "--", manual->pdf, locked}), 0);
  whenModalOpens<QDialog>([](QDialog* form) {
    QTest::keyClicks(form->findChild<QLineEdit*>(), QStringLiteral("user-pw"));
    buttonNamed(form, QStringLiteral("Открыть"))->click();
  });
  window->openFile(locked);
  window->currentDocument->markModified();
  QByteArray text;
  testsupport::runTool(QStringLiteral("pdftotext"), {"-upw", "user-pw", locked, "-"}, &text);
  ASSERT_EQ((text = text.simplified().left(40)).size(), 40);
  QTemporaryDir temp;
  const QByteArray before = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(temp.path()));
  FilesMadeUnder made(QFile::encodeName(temp.path()));
  CompressedExportDialog::setFitProgramForTest(QStringLiteral(ULVO_BINARY));
  qsizetype estimates = 0;  // the workers could read the copy
  whenModalOpens([&estimates](QWidget* widget) {
    auto* dialog = qobject_cast<CompressedExportDialog*>(widget);
    if (!dialog || dialog->fitRunning() || !(dialog->cachedEstimates().size() || labelStartingWith(dialog, "Не удалось")))
      return false;
    estimates = dialog->cachedEstimates().size();
    dialog->reject();
    return true;
  });
  clickCompress();
  qputenv("TMPDIR", before);
  EXPECT_EQ(estimates, 15);
  ::eventfd_write(made.stop, 1);
  made.reader.join();
  for (int fd : made.held) {
    QFile file(dir->filePath(QStringLiteral("seen.pdf"))), seen;
    if (fd < 0 || !seen.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) continue;  // gone before seen
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(seen.readAll());
    file.close();
    QByteArray read;
    testsupport::runTool(QStringLiteral("pdftotext"), {file.fileName(), QStringLiteral("-")}, &read);
    EXPECT_FALSE(read.simplified().contains(text));
  }
}
