/*
 * Starts the built program in its two command-line worker modes, a forecast for one set of
 * compression options and a fit to a size limit, and checks exit codes, JSON replies and process
 * behaviour. Most tests go through run(), which polls /proc while the program lives and returns a
 * Reply; the test that kills the fit worker drives its own QProcess. The fixture writes a two-page
 * PDF and a text file once for the suite, and tests add more files to the same temporary
 * directory. Exact forecasts are compared with the size of a copy that writtenSize() produces
 * inside the test process.
 */
#include "ExportTestSupport.h"
#include "TestSupport.h"
#include "core/PdfDocument.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace testsupport;

namespace {

// Also the mark by which estimateChildrenOf() tells estimate workers from other children of a
// process.
const QString kEstimate = QStringLiteral("--ulvo-compression-estimate");
const QString kFit = QStringLiteral("--ulvo-compression-fit");

// The defaults are what a caller gets if the program did not start: exit code -1 and an empty JSON
// object, so a check for a real exit code fails.
struct Reply {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  QJsonObject json;
  int mostChildren = 0;  // estimate children seen running at once
  qint64 peakKib = 0;    // the program's own peak resident memory (VmHWM), read from /proc while it ran
};

qint64 peakResidentKib(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  // From a line such as "VmHWM:   5120 kB", mid(6) drops the label, trimmed() the blanks, and the
  // first word left is 5120.
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  // A process that has just ended may have no status file or no such line left. Zero is then
  // harmless, because run() keeps the maximum of its readings.
  return 0;
}

// QT_QPA_PLATFORM goes too, so a platform chosen for the test run is not handed on to the program.
QProcessEnvironment withoutDisplay() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  return env;
}

// Running estimate workers whose parent is `parent`, read from /proc.
QList<qint64> estimateChildrenOf(qint64 parent) {
  QList<qint64> children;
  for (const exporttest::ChildProcess& child : exporttest::childProcesses(parent))
    if (child.arguments.contains(kEstimate)) children.append(child.pid);
  return children;
}

// Runs the program without a display, watching how many estimate children
// it has at once, and checks that standard output is one JSON line.
Reply run(const QStringList& args) {
  Reply reply;
  QProcess process;
  process.setProcessEnvironment(withoutDisplay());
  process.start(QStringLiteral(ULVO_BINARY), args);
  // Returns before the checks on the output; the caller sees the failure as exit code -1.
  if (!process.waitForStarted()) return reply;
  // waitForFinished(5) is both the wait and the polling pause: it gives false after 5 ms while the
  // program still runs. What happens between two polls can be missed, so mostChildren and peakKib
  // are lower bounds.
  while (!process.waitForFinished(5)) {
    reply.mostChildren = std::max(reply.mostChildren, int(estimateChildrenOf(process.processId()).size()));
    reply.peakKib = std::max(reply.peakKib, peakResidentKib(process.processId()));
  }
  // exitCode() means something only after a normal exit; a crash or a signal is reported as -1.
  reply.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  reply.out = process.readAllStandardOutput();
  reply.err = process.readAllStandardError();
  // These are EXPECT checks because gtest's ASSERT macros cannot be used in a function that
  // returns a value. A newline at the end and only one in total together mean a single line.
  EXPECT_TRUE(reply.out.endsWith('\n')) << reply.out.toStdString();
  EXPECT_EQ(reply.out.count('\n'), 1) << reply.out.toStdString();
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(reply.out, &error);
  EXPECT_TRUE(document.isObject()) << error.errorString().toStdString() << ": " << reply.out.toStdString();
  // For output that is not a JSON object this is an empty object, so later lookups fall back to
  // their defaults.
  reply.json = document.object();
  return reply;
}

// QJsonObject returns its keys sorted, so the expected lists in the tests must be in alphabetical
// order.
QStringList keysOf(const QJsonObject& json) { return json.keys(); }

// One thread is left free and the result is held between 1 and 4: 8 threads give 4, 3 give 2, and
// both 2 and 1 give 1.
int expectedParallelism() { return std::max(1, std::min(4, std::max(1, QThread::idealThreadCount()) - 1)); }

// The files are static because they are made once and shared by the tests, which must leave
// twoPages and notPdf unchanged.
class CompressionWorkerModes : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    ASSERT_TRUE(dir->isValid());
    twoPages = dir->filePath("two.pdf");
    ASSERT_TRUE(writePdf(twoPages, {{"Compression worker", true, {200, 150}}, {"second", false, {150, 200}}}));
    // Named like a PDF on purpose: the refusal has to come from the content, not from the file
    // name.
    notPdf = dir->filePath("text.pdf");
    QFile file(notPdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text, not a PDF\n");
  }
  // Deleting the QTemporaryDir also removes the directory with all files the tests put there.
  static void TearDownTestSuite() { delete dir; }

  // Returns the true size of the compressed copy, or -1 on failure, which matches no valid
  // forecast. The output name is the same on each call, so the size is read before returning.
  static qint64 writtenSize(const QString& pdf, const PdfDocument::CompressionOptions& options) {
    PdfDocument doc;
    if (!doc.open(pdf)) return -1;
    const QString out = dir->filePath("written.pdf");
    if (!doc.compressTo(out, options)) return -1;
    return QFileInfo(out).size();
  }

  static QTemporaryDir* dir;
  static QString twoPages;
  static QString notPdf;
};

QTemporaryDir* CompressionWorkerModes::dir = nullptr;
QString CompressionWorkerModes::twoPages;
QString CompressionWorkerModes::notPdf;

}  // namespace

TEST_F(CompressionWorkerModes, UsageErrorsExitTwoWithTheUsageReply) {
  // Compared byte for byte with the output, so the key order, the spacing and the final newline
  // are part of what is checked.
  const QByteArray estimateUsage =
      "{\"error\":\"Usage: --ulvo-compression-estimate <pdf> <index> <dpi> <quality> <mono> <gray>\",\"ok\":false}\n";
  const QByteArray fitUsage = "{\"error\":\"Usage: --ulvo-compression-fit <pdf> <target-bytes>\",\"ok\":false}\n";
  // Each mode is tried bare and with too few arguments; the longest estimate case lacks only the
  // last one, gray.
  const struct {
    QStringList args;
    QByteArray reply;
  } cases[] = {
      {{kEstimate}, estimateUsage},
      {{kEstimate, twoPages}, estimateUsage},
      {{kEstimate, twoPages, "0", "150", "55", "0"}, estimateUsage},
      {{kFit}, fitUsage},
      {{kFit, twoPages}, fitUsage},
  };
  for (const auto& c : cases) {
    const Reply reply = run(c.args);
    EXPECT_EQ(reply.exitCode, 2) << c.args.join(' ').toStdString();
    EXPECT_EQ(reply.out, c.reply);
  }
}

TEST_F(CompressionWorkerModes, EstimateReportsUnreadableFilesWithExitThree) {
  const struct {
    QString file;
    QString error;  // empty: any non-empty message
  } cases[] = {{dir->filePath("missing.pdf"), QString()},
               {notPdf, QStringLiteral("файл не является документом PDF или повреждён")}};
  for (const auto& c : cases) {
    // Index 7 is neither zero nor the -1 default used below, so finding it in the reply shows that
    // it was passed through even though the file could not be read.
    const Reply reply = run({kEstimate, c.file, "7", "150", "55", "0", "0"});
    EXPECT_EQ(reply.exitCode, 3);
    EXPECT_EQ(keysOf(reply.json), QStringList({"error", "index", "ok"}));
    EXPECT_EQ(reply.json.value("index").toInt(-1), 7);
    // The default is the opposite of the expected value, so a reply without "ok" fails as well.
    EXPECT_FALSE(reply.json.value("ok").toBool(true));
    if (c.error.isEmpty())
      EXPECT_FALSE(reply.json.value("error").toString().isEmpty());
    else
      EXPECT_EQ(reply.json.value("error").toString(), c.error);
  }
}

// The worker's forecast is the exact size of the file the writer produces
// for the same options, with the arguments read as documented.
TEST_F(CompressionWorkerModes, EstimateForecastsTheWrittenFileExactly) {
  // The rows also fix how arguments are read. An index "x" becomes 0, "true" does not switch mono
  // on while "-1" does, an extra argument is ignored, and words in place of dpi and quality give
  // 36 and 1.
  const struct {
    QStringList args;  // index, dpi, quality, mono, gray and anything after
    PdfDocument::CompressionOptions options;
    int index;
  } cases[] = {
      {{"3", "150", "55", "0", "0"}, {.imageDpi = 150, .jpegQuality = 55}, 3},
      {{"x", "120", "40", "true", "1", "ignored"}, {.imageDpi = 120, .jpegQuality = 40, .grayscale = true}, 0},
      {{"14", "72", "35", "-1", "0"}, {.imageDpi = 72, .jpegQuality = 35, .monochrome = true}, 14},
      {{"2", "dpi", "q", "0", "0"}, {.imageDpi = 36, .jpegQuality = 1}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Reply reply = run(QStringList{kEstimate, twoPages} + c.args);
    ASSERT_EQ(reply.exitCode, 0) << reply.err.toStdString();
    EXPECT_EQ(keysOf(reply.json), QStringList({"bytes", "index", "margin", "ok", "sampled"}));
    // JSON numbers are commonly read as doubles, exact only up to 2^53; a string carries any
    // 64-bit size unchanged.
    EXPECT_TRUE(reply.out.startsWith("{\"bytes\":\"")) << "bytes is a string";
    EXPECT_TRUE(reply.json.value("ok").toBool());
    EXPECT_FALSE(reply.json.value("sampled").toBool(true));
    // Without sampling there is no uncertainty, which is why the size below can be compared for
    // equality.
    EXPECT_EQ(reply.json.value("margin").toString(), QStringLiteral("0"));
    EXPECT_EQ(reply.json.value("index").toInt(-1), c.index);
    EXPECT_EQ(reply.json.value("bytes").toString().toLongLong(), writtenSize(twoPages, c.options));
  }
}

TEST_F(CompressionWorkerModes, EstimateSamplesAboveTwentyPages) {
  // The two sides of the boundary: 20 pages are still forecast in full, 21 are sampled.
  for (int pages : {20, 21}) {
    QList<PageSpec> specs;
    for (int i = 0; i < pages; ++i) specs.append({QString::number(i + 1), false, {100, 100}});
    const QString pdf = dir->filePath(QStringLiteral("pages%1.pdf").arg(pages));
    ASSERT_TRUE(writePdf(pdf, specs));
    const Reply reply = run({kEstimate, pdf, "1", "72", "50", "0", "0"});
    ASSERT_EQ(reply.exitCode, 0);
    EXPECT_EQ(reply.json.value("sampled").toBool(), pages > 20) << pages;
  }
}

TEST_F(CompressionWorkerModes, FitChoosesTheFirstRowUnderTheLimitOrTheSmallest) {
  // A limit that every row meets yields the whole table; its sizes and labels then serve to work
  // out the expected choice for tighter limits.
  const Reply all = run({kFit, twoPages, "999999999999"});
  ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
  EXPECT_EQ(keysOf(all.json),
            QStringList({"bytes", "estimates", "label", "margin", "matchedTarget", "ok", "options", "sampled"}));
  EXPECT_EQ(all.json.value("label").toString(), QStringLiteral("Почти без потери качества"));
  EXPECT_TRUE(all.json.value("matchedTarget").toBool());
  EXPECT_EQ(all.json.value("options").toObject().value("imageDpi").toInt(), 300);
  const QJsonArray estimates = all.json.value("estimates").toArray();
  ASSERT_EQ(estimates.size(), 15);
  QList<qint64> bytes;
  QStringList labels;
  for (int row = 0; row < estimates.size(); ++row) {
    const QJsonObject estimate = estimates.at(row).toObject();
    // Estimates come from children running side by side, yet the table must be in row order
    // whichever finishes first.
    EXPECT_EQ(estimate.value("index").toInt(-1), row);
    ASSERT_TRUE(estimate.value("bytes").isString());
    bytes.append(estimate.value("bytes").toString().toLongLong());
    EXPECT_GT(bytes.last(), 0);
    labels.append(estimate.value("label").toString());
    // Rows 0 to 10 are not monochrome, rows 11 to 14 are.
    EXPECT_EQ(estimate.value("options").toObject().value("monochrome").toBool(), row >= 11);
    EXPECT_EQ(estimate.value("options").toObject().keys().size(), 6);
  }
  // All rows fit here, and the first is chosen rather than the smallest.
  EXPECT_EQ(all.json.value("bytes").toString().toLongLong(), bytes.first());
  EXPECT_EQ(labels.at(14), QStringLiteral("Монохром 72 dpi"));
  // A forecast of the table is the exact size of the written copy.
  EXPECT_EQ(bytes.at(4), writtenSize(twoPages, PdfDocument::CompressionOptions{.imageDpi = 150, .jpegQuality = 55}));

  const qint64 smallest = *std::min_element(bytes.begin(), bytes.end());
  // indexOf() finds the first row of that size, so among equal sizes the lowest row is expected.
  const int smallestRow = int(bytes.indexOf(smallest));
  const qint64 middle = bytes.at(6);
  // The limit is row 6's own size, so the search stops at row 6 at the latest. If row 5 is no
  // larger than row 6 and rows 0 to 4 are, row 5 is expected.
  int firstFitting = 0;
  while (bytes.at(firstFitting) > middle) ++firstFitting;
  // Neither 0 nor unreadable text can be met by a row, so the smallest is returned with
  // matchedTarget false.
  const struct {
    QString limit;
    int row;
    bool matched;
  } cases[] = {
      {QString::number(middle), firstFitting, true},
      {"0", smallestRow, false},
      {"not a number", smallestRow, false},
  };
  for (const auto& c : cases) {
    const Reply reply = run({kFit, twoPages, c.limit});
    ASSERT_EQ(reply.exitCode, 0) << c.limit.toStdString();
    EXPECT_EQ(reply.json.value("label").toString(), labels.at(c.row)) << c.limit.toStdString();
    EXPECT_EQ(reply.json.value("bytes").toString().toLongLong(), bytes.at(c.row));
    // The default is the opposite of what is expected, so a missing key cannot pass.
    EXPECT_EQ(reply.json.value("matchedTarget").toBool(!c.matched), c.matched);
    EXPECT_LE(reply.mostChildren, expectedParallelism());
  }
  // Shows that polling did catch children; with none seen, the upper bound would hold without
  // proving anything.
  EXPECT_GE(all.mostChildren, 1);
  EXPECT_LE(all.mostChildren, expectedParallelism());

  // Pages too unlike for a sampled forecast to be sure of: a row fits only
  // when the far end of its margin does.
  QImage paper(300, 300, QImage::Format_RGB32);
  paper.fill(Qt::white);
  QList<QImage> pages;
  // 21 pages are just enough for sampling. Pages 0, 5, 10, 15 and 20 look scanned and the other 16
  // are blank, so page sizes differ widely and the margin is not zero.
  for (int i = 0; i < 21; ++i) pages << (i % 5 == 0 ? exporttest::scannedLookingPage(i, paper.size()) : paper);
  const QString unlike = dir->filePath("unlike.pdf");
  ASSERT_TRUE(exporttest::writeJpegPagesPdf(unlike, pages, QSizeF(150, 150)));
  const QJsonObject first = run({kFit, unlike, "999999999999"}).json.value("estimates").toArray().at(0).toObject();
  // With a forecast of 1000 and a margin of 200, a limit of 1200 must accept the first row and
  // 1199 must not. This relies on separate runs giving the same forecast for the same file.
  const qint64 far = first.value("bytes").toString().toLongLong() + first.value("margin").toString().toLongLong();
  ASSERT_GT(first.value("margin").toString().toLongLong(), 0);
  EXPECT_EQ(run({kFit, unlike, QString::number(far)}).json.value("label").toString(), labels.first());
  EXPECT_NE(run({kFit, unlike, QString::number(far - 1)}).json.value("label").toString(), labels.first());
}

TEST_F(CompressionWorkerModes, FitFailsWithTheFirstRowsErrorWhenNoForecastWorks) {
  const struct {
    QString file;
    QString error;
  } cases[] = {
      {dir->filePath("missing.pdf"), QStringLiteral("файл не найден")},
      {notPdf, QStringLiteral("файл не является документом PDF или повреждён")},
  };
  for (const auto& c : cases) {
    const Reply reply = run({kFit, c.file, "100000"});
    // The fit mode exits with 4 for a file it cannot read, where the estimate mode exits with 3,
    // and its reply carries no index.
    EXPECT_EQ(reply.exitCode, 4);
    EXPECT_EQ(keysOf(reply.json), QStringList({"error", "ok"}));
    EXPECT_EQ(reply.json.value("error").toString(), c.error);
  }
}

// Estimate children run in parallel, at most min(4, threads - 1) at once,
// and die with a killed fit worker instead of rendering on for nobody.
TEST_F(CompressionWorkerModes, EstimateChildrenAreBoundedAndDieWithTheFitWorker) {
  QList<PageSpec> specs;
  // Twenty pages is the most that is forecast without sampling, so each child has all of them to
  // render and lives long enough to be seen.
  for (int i = 0; i < 20; ++i) specs.append({QStringLiteral("Heavy page %1").arg(i + 1), true});
  const QString heavy = dir->filePath("heavy.pdf");
  ASSERT_TRUE(writePdf(heavy, specs));

  // run() waits for the program to end, but here it has to be killed midway.
  QProcess fit;
  fit.setProcessEnvironment(withoutDisplay());
  fit.start(QStringLiteral(ULVO_BINARY), {kFit, heavy, "1000"});
  ASSERT_TRUE(fit.waitForStarted());
  QList<qint64> children;
  QElapsedTimer timer;
  timer.start();
  // Ends when the full number of children is seen at once, after 30 seconds, or when the worker
  // has finished. The list is replaced on each pass, so it holds the pids of the last poll.
  while (children.size() < expectedParallelism() && timer.elapsed() < 30000 && !fit.waitForFinished(5))
    children = estimateChildrenOf(fit.processId());
  // An empty list would make the all_of() below true at once and the test would pass without
  // having watched a child.
  ASSERT_FALSE(children.isEmpty());
  EXPECT_LE(children.size(), expectedParallelism());

  ::kill(pid_t(fit.processId()), SIGKILL);
  // SIGKILL cannot be caught, so the worker has no chance to stop its children itself; their end
  // must not depend on its cleanup code.
  fit.waitForFinished();
  // Each child would need seconds to render its twenty pages; killed with
  // its parent it is gone at once.
  timer.restart();
  bool allGone = false;
  while (!allGone && timer.elapsed() < 3000) {
    // A zombie counts as gone: it has stopped running and only waits for its new parent to collect
    // it.
    allGone = std::all_of(children.begin(), children.end(), exporttest::goneOrZombie);
    if (!allGone) QThread::msleep(20);
  }
  EXPECT_TRUE(allGone);
  // Survivors are stopped once the failure is recorded, so that they do not load the machine
  // during later tests.
  for (qint64 pid : children)
    if (!exporttest::goneOrZombie(pid)) ::kill(pid_t(pid), SIGKILL);
}

// A 444-byte PDF whose one page is 200 by 200 inches: at 300 dpi that is
// 3.6 gigapixels. The forecast is refused with a message instead of
// rendering a clamped 4 GB bitmap.
TEST_F(CompressionWorkerModes, AHugePageIsRefusedWithinAMemoryBound) {
  const QString huge = dir->filePath("huge.pdf");
  {
    // The file is put together by hand because the cross-reference table needs the byte offset of
    // each object.
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (const QByteArray& body : {QByteArray("<< /Type /Catalog /Pages 2 0 R >>"),
                                   QByteArray("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                                   QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] >>")}) {
      // The offset is appended first, so the size of the list is the object's number: the first
      // body becomes "1 0 obj" at offset 9, right after the header line.
      offsets.append(int(pdf.size()));
      pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    // Taken before the table is added, since startxref must give the position where it begins.
    const int xref = int(pdf.size());
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    // An entry has to be exactly 20 bytes long, so offset 9 is padded to 0000000009 and the space
    // before the newline must stay.
    for (int offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
  }
  // Shows that the cost lies in the page dimensions: a limit on file size would not stop this
  // document.
  ASSERT_LT(QFileInfo(huge).size(), 512);

  const Reply estimate = run({kEstimate, huge, "0", "300", "85", "0", "0"});
  // The file itself opens, so the code is 4 and not the 3 given for unreadable files.
  EXPECT_EQ(estimate.exitCode, 4) << estimate.out.toStdString();
  EXPECT_FALSE(estimate.json.value("ok").toBool(true));
  const QString message = estimate.json.value("error").toString();
  EXPECT_TRUE(message.startsWith("Страница 1 слишком велика для отрисовки при 300 dpi")) << message.toStdString();
  // At least one reading must have succeeded, or the upper bound below would pass on a zero.
  EXPECT_GT(estimate.peakKib, 0);
  EXPECT_LT(estimate.peakKib, 400 * 1024) << "peak resident memory in KiB";
  // The kernel's own account of the largest child ever waited for bounds
  // what polling /proc may have missed at the very end.
  rusage children{};
  // On Linux ru_maxrss is in KiB and is the largest single child, not a sum. It also covers
  // children of earlier tests in this process, hence a wider bound than the 400 MiB above.
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 1024 * 1024) << "KiB";

  // The fit worker's children refuse the page the same way and it gives up
  // with a message instead of rendering.
  const Reply fit = run({kFit, huge, "100000"});
  EXPECT_EQ(fit.exitCode, 4) << fit.out.toStdString();
  EXPECT_FALSE(fit.json.value("error").toString().isEmpty());
  // Read again because the fit worker has now been waited for, and the figure includes those of
  // its own children that it waited for.
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 1024 * 1024) << "KiB";
}

// Where a PDF belongs, a pipe or device is refused at once instead of being
// read for ever.
TEST_F(CompressionWorkerModes, EstimateRefusesPipesAndDevices) {
  const QString fifo = dir->filePath("document.fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here; /dev/zero
  // has no end. A worker that tried to read either would not return from run().
  for (const QString& source : {fifo, QStringLiteral("/dev/zero")}) {
    const Reply reply = run({kEstimate, source, "0", "150", "55", "0", "0"});
    EXPECT_EQ(reply.exitCode, 3) << reply.out.toStdString();
    EXPECT_EQ(reply.json.value("error").toString(),
              "Не удалось открыть PDF: это не обычный файл (канал, устройство или папка).");
  }
}
