// Replays the robustness corpus through the embedded signature: every file is
// either prepared for signing, keeping its bytes in front and passing
// `qpdf --check` wherever the input did, or refused with a message. A sample
// is signed for real and judged by pdfsig.
#include "core/CorpusReplay.h"
#include "SigningTestSupport.h"
#include "TestSupport.h"

#include "core/signing/PdfSignatureShell.h"
#include "core/signing/SignatureService.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace corpus;

namespace {

// Every so many prepared files one is signed for real and given to pdfsig.
constexpr int kSignedSampleEvery = 25;

// The default code of -1 stands for a run that timed out or crashed, so such a run can't be
// mistaken for qpdf's success code 0.
struct QpdfCheck {
  int code = -1;
  int diagnostics = 0;  // lines of warnings and errors
};

QpdfCheck qpdfCheck(const QString& path) {
  QProcess process;
  // qpdf may write its findings to either channel; merged, a single readAll() sees them all.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
  QpdfCheck check;
  if (!testsupport::waitForProcessWithin(process, 60000)) {
    // The second wait lets the killed process end before QProcess is destroyed. The caller then
    // gets the defaults, code -1 and no diagnostics.
    process.kill();
    process.waitForFinished();
    return check;
  }
  check.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // Each line adds 0 or 1, and only when it begins with the word in capitals; a line that mentions
  // a warning further on is not counted.
  for (const QByteArray& line : process.readAll().split('\n'))
    check.diagnostics += line.startsWith("WARNING") || line.startsWith("ERROR");
  return check;
}

// The signature covers everything except the /Contents string and its two delimiters. With
// contentsOffset 1001 and contentsLength 200, the first part is bytes 0 to 999 (b = 1000) and the
// second starts at c = 1202, which leaves a gap of 202 bytes. The second part has to run to the
// last byte of the file, and signedBytes must be the two parts joined.
void expectByteRangeCoversAllButContents(const PdfSignatureShell& shell, qsizetype inputSize) {
  // The search starts behind the input's bytes, so the /ByteRange of an earlier signature in the
  // input is not matched instead of the new one.
  const QRegularExpressionMatch range = QRegularExpression("/ByteRange \\[(\\d{20}) (\\d{20}) (\\d{20}) (\\d{20})\\]")
                                            .match(QString::fromLatin1(shell.pdf.mid(inputSize)));
  ASSERT_TRUE(range.hasMatch());
  const qint64 b = range.captured(2).toLongLong(), c = range.captured(3).toLongLong();
  EXPECT_EQ(range.captured(1).toLongLong(), 0);
  EXPECT_EQ(b, shell.contentsOffset - 1);
  EXPECT_EQ(c, shell.contentsOffset + shell.contentsLength + 1);
  EXPECT_EQ(c + range.captured(4).toLongLong(), shell.pdf.size());
  EXPECT_EQ(shell.signedBytes, shell.pdf.left(b) + shell.pdf.mid(c));
}

// Signs a copy, so that the corpus file itself is not the path handed to the service. A failed
// ASSERT ends only this helper; the loop over the corpus goes on.
void expectSignedForReal(const QString& input, const QString& folder) {
  const QString copy = folder + QStringLiteral("/sample.pdf");
  // QFile::copy() refuses to overwrite, so the copy left by the previous sample has to go first.
  QFile::remove(copy);
  ASSERT_TRUE(QFile::copy(input, copy));
  SignatureRequest request;
  request.inputPath = copy;
  request.outputPath = folder + QStringLiteral("/sample.signed.pdf");
  request.mode = SignatureMode::EmbeddedPdf;
  request.pkcs12Path = signingtest::pki().pkcs12;
  const SignatureResult result = SignatureService::signFile(request);
  ASSERT_TRUE(result.ok) << result.error.toStdString();
  QByteArray report;
  testsupport::runTool("pdfsig", {request.outputPath}, &report, 60000);
  // pdfsig heads each signature with "Signature #n", so the first piece is the text before any
  // signature and the last one is the newest signature. Fewer than two pieces means that none was
  // found.
  const QList<QByteArray> signatures = report.split('#');
  ASSERT_GE(signatures.size(), 2) << report.toStdString();
  EXPECT_TRUE(signatures.last().contains("Signature is Valid.")) << report.toStdString();
  EXPECT_TRUE(signatures.last().contains("Total document signed")) << report.toStdString();
}

}  // namespace

TEST(EmbeddedSignatureCorpus, EveryFileIsPreparedSoundlyOrRefusedWithAMessage) {
  ASSERT_TRUE(testsupport::hasTool("qpdf") && testsupport::hasTool("pdfsig"));
  signingtest::resetSigningSettings(QStringLiteral("never"));
  const QStringList files = corpusFiles();
  // Without this an empty corpus folder would leave the loop with next to nothing to check.
  ASSERT_GT(files.size(), 100) << "corpus missing at " << testsupport::corpusDir().toStdString();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString output = folder.filePath(QStringLiteral("prepared.pdf"));
  Watchdog watchdog(std::chrono::seconds(60));
  QElapsedTimer clock;
  clock.start();
  int prepared = 0, refused = 0, failingBefore = 0, sampled = 0;
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    watchdog.start(file);
    QFile input(file);
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    const QByteArray bytes = input.readAll();
    PdfSignatureShell shell;
    QString error;
    // A refusal has to be complete: a message for the user and no half-built PDF that a caller
    // could write out.
    if (!preparePdfSignatureShell(bytes, QString(), &shell, &error)) {
      EXPECT_FALSE(error.isEmpty());
      EXPECT_TRUE(shell.pdf.isEmpty());
      ++refused;
      continue;
    }
    ++prepared;
    EXPECT_TRUE(shell.pdf.startsWith(bytes));
    expectByteRangeCoversAllButContents(shell, bytes.size());
    signingtest::writeBytes(output, shell.pdf);
    const QpdfCheck check = qpdfCheck(output);
    if (check.code != 0) {
      // A file qpdf already faulted (a broken image or content stream, a
      // tangled page tree) keeps its faults; the update must add none.
      const QpdfCheck before = qpdfCheck(file);
      EXPECT_NE(before.code, 0) << "the update broke a sound file";
      // Equal codes alone would miss an added fault: a file with one warning and the same file
      // with two both end with qpdf's code 3, but the line counts differ.
      EXPECT_EQ(check.code, before.code);
      EXPECT_EQ(check.diagnostics, before.diagnostics);
      ++failingBefore;
    }
    // The counter has already been raised, so the 1st, 26th, 51st and so on are signed, and one
    // prepared file is enough to get a sample.
    if (prepared % kSignedSampleEvery == 1) {
      expectSignedForReal(file, folder.path());
      ++sampled;
    }
  }
  watchdog.start(QString());
  std::printf("embedded signature corpus: %d prepared (%d already faulted by qpdf), %d refused, %d signed for "
              "pdfsig, %lld ms\n",
              prepared, failingBefore, refused, sampled, clock.elapsed());
  // Refusing every file with a message would satisfy all the checks in the loop; this bound rules
  // that out. Of 200 files, at least 101 must be prepared.
  EXPECT_GT(prepared, files.size() / 2);
}
