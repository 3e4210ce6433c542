// Stamp templates on disk: saved atomically, read back by a new process and
// used for a stamp, damaged files reported and kept, hostile values bounded.
#include "SignatureDialogDriver.h"
#include "SigningTestSupport.h"
#include "TestSupport.h"
#include "core/PopplerOracles.h"
#include "core/signing/SignatureService.h"

#include "signature/SignatureStampRendering.h"
#include "signature/SignatureStampStorage.h"
#include "signature/StampedPdfCopy.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

using namespace signaturetest;

namespace {

// Exercises stamp templates from disk to finished PDF: templates are saved, or written by hand as
// JSON, loaded back, drawn into a copy of a PDF, and the copy is then read by PDF tools. The tests
// that write templates share a fixture that empties the templates folder first, so the exact
// counts they expect hold. One of them starts this same executable again and hands it a template
// id, a source path and an output path through the three environment variables below; the child
// stamps, and the parent then inspects the output. The placement test needs no files and compares
// rectangles alone.
const char kChildTemplate[] = "ULVO_STAMP_CHILD_TEMPLATE";
const char kChildSource[] = "ULVO_STAMP_CHILD_SOURCE";
const char kChildOutput[] = "ULVO_STAMP_CHILD_OUTPUT";

// The doubled backslash leaves "Test\, Org" in the string, so that comma belongs to the
// organisation's value and does not separate two parts. The stamp is expected to show the CN
// value, "Иван Петров", and the tests look for exactly that text.
SigningCertificate ivan() {
  SigningCertificate certificate;
  certificate.subject = "C=RU,O=Test\\, Org,CN=Иван Петров";
  certificate.issuer = "CN=Ulvo Test CA";
  return certificate;
}

// A file that cannot be opened reads as empty. Callers compare the result with non-empty bytes, so
// a missing file fails their check as well as a changed one.
QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class StampTemplateTest : public ::testing::Test {
protected:
  // The isolated folders are set up before the templates folder is asked for and removed; keep
  // that order, because the removal is recursive. A failed assertion here makes GoogleTest skip
  // the test body, so no test runs without a working folder.
  void SetUp() override {
    useIsolatedFolders();
    QDir(signatureStampTemplatesDir()).removeRecursively();
    ASSERT_TRUE(folder.isValid());
  }
  // Runs after each test of the fixture, including those that never replaced the temporary folder,
  // and before the two QTemporaryDir members are destroyed and delete their directories.
  void TearDown() override { restoreTemporaryFolder(); }
  // Puts raw bytes where the loader looks, without going through saveSignatureStampTemplate, so a
  // test can plant malformed JSON or out-of-range values. The folder is created again here because
  // SetUp removed it. EXPECT is used since ASSERT cannot appear in a function that returns a
  // value. The file is closed when it leaves scope, so the bytes are on disk for the caller.
  QString writeTemplateJson(const QString& name, const QByteArray& json) {
    QDir().mkpath(signatureStampTemplatesDir());
    const QString path = QDir(signatureStampTemplatesDir()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    return path;
  }
  QTemporaryDir folder;
  QTemporaryDir temporary;  // the dialog's temporary folder where a test needs one
};

}  // namespace

TEST_F(StampTemplateTest, SavedTemplateIsReadByANewProcessAndStamps) {
  SignatureStampTemplate stamp;
  // The spaces around the name are deliberate: saving must trim them, and must build the id from
  // the trimmed name in lower case with a hyphen between the words.
  stamp.name = "  Утверждающий штамп ";
  stamp.image = QImage(800, 300, QImage::Format_ARGB32_Premultiplied);
  stamp.image.fill(QColor(250, 240, 200));
  SignatureStampVariable line;
  // Placeholders are matched by case: {{SIGNER}} is to be replaced, while {{signer}} must come out
  // on the page as typed.
  line.text = "Утверждено: {{SIGNER}} {{signer}}";
  line.x = 0.05;
  line.y = 0.1;
  line.w = 0.9;
  line.h = 0.4;
  line.fontSizePx = 40;
  line.bold = true;
  line.color = QColor(200, 0, 0, 128);
  stamp.variables << line;
  QString error;
  ASSERT_TRUE(saveSignatureStampTemplate(stamp, &error)) << error.toStdString();
  EXPECT_EQ(stamp.id, "утверждающий-штамп");
  EXPECT_EQ(stamp.name, "Утверждающий штамп");
  SignatureStampTemplate twin = stamp;
  // With an empty id the same name has to get a fresh id. The first one is taken, so "-2" is
  // appended and the first template is not overwritten.
  twin.id.clear();
  ASSERT_TRUE(saveSignatureStampTemplate(twin, &error));
  EXPECT_EQ(twin.id, "утверждающий-штамп-2");
  // Written whole, nothing half-written beside them.
  EXPECT_EQ(QDir(signatureStampTemplatesDir()).entryList(QDir::Files),
            QStringList({"утверждающий-штамп-2.json", "утверждающий-штамп-2.png", "утверждающий-штамп.json",
                         "утверждающий-штамп.png"}));

  const QString source = folder.filePath("act.pdf");
  ASSERT_TRUE(testsupport::writePdf(source, {{"Акт приёмки", false}}));
  const QString output = folder.filePath("act-stamped.pdf");
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kChildTemplate, stamp.id);
  environment.insert(kChildSource, source);
  environment.insert(kChildOutput, output);
  child.setProcessEnvironment(environment);
  // The filter restricts the child to the one test that does the stamping, so it does not start
  // this test again and spawn further processes.
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StampTemplateChild.*"});
  ASSERT_TRUE(testsupport::waitForProcessWithin(child, 60000));
  const QByteArray report = child.readAllStandardOutput();
  ASSERT_EQ(child.exitCode(), 0) << report.toStdString();
  // Exit code 0 is not enough: GoogleTest also exits with 0 when the test was skipped or when the
  // filter matched nothing. Both cases report 0 passed tests, so the line with one passed test
  // shows that the child really did the work.
  ASSERT_TRUE(report.contains("[  PASSED  ] 1 test")) << report.toStdString();

  EXPECT_TRUE(oracles::qpdfCheckPasses(output));
  const QString text = oracles::pageText(output, 0).simplified();
  EXPECT_TRUE(text.contains("Утверждено: Иван Петров {{signer}}")) << text.toStdString();
  EXPECT_TRUE(text.contains("Акт приёмки"));
}

// Runs only as the child of the test above, in a process of its own.
TEST(StampTemplateChild, ReadsTheSavedTemplateAndStamps) {
  // In an ordinary run of the whole suite the variable is unset and the test skips. It uses TEST
  // and not the fixture, because the fixture's SetUp would delete the very templates the parent
  // has just saved.
  if (qEnvironmentVariableIsEmpty(kChildTemplate)) GTEST_SKIP() << "runs as a child process only";
  useIsolatedFolders();
  const QString id = qEnvironmentVariable(kChildTemplate);
  const QList<SignatureStampTemplate> all = loadSignatureStampTemplates();
  // The built-in template plus the two the parent saved, the stamp and its twin.
  ASSERT_EQ(all.size(), 3);
  EXPECT_TRUE(all.first().builtIn);
  const SignatureStampTemplate stamp = loadSignatureStampTemplate(id);
  ASSERT_EQ(stamp.id, id);
  EXPECT_EQ(stamp.name, "Утверждающий штамп");
  EXPECT_EQ(stamp.image.size(), QSize(800, 300));
  ASSERT_EQ(stamp.variables.size(), 1);
  EXPECT_TRUE(stamp.variables.first().bold);
  EXPECT_EQ(stamp.variables.first().color, QColor(200, 0, 0, 128));

  SignatureStampOptions options;
  options.templateId = id;
  QString error;
  ASSERT_TRUE(createStampedPdfCopy(qEnvironmentVariable(kChildSource), qEnvironmentVariable(kChildOutput), ivan(),
                                   QByteArray(32, '\x5a'), QDateTime::currentDateTime(), options, &error))
      << error.toStdString();
}

// The first load moves the unreadable file to "broken.json.damaged" with its bytes unchanged and
// reports one problem. The second load no longer finds it under a .json name, so the problem is
// reported once and not at each start.
TEST_F(StampTemplateTest, DamagedTemplateIsReportedAndKeptAside) {
  const QByteArray broken = "{\"id\": \"broken\", \"variables\": [";
  const QString path = writeTemplateJson("broken.json", broken);
  QStringList problems;
  const QList<SignatureStampTemplate> listed = loadSignatureStampTemplates(&problems);
  ASSERT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems.first().contains("повреждён")) << problems.first().toStdString();
  // Just the built-in template is left; the damaged one gives no half-filled entry.
  EXPECT_EQ(listed.size(), 1);
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(bytesOf(path + ".damaged"), broken);
  problems.clear();
  loadSignatureStampTemplates(&problems);
  EXPECT_TRUE(problems.isEmpty());

  // A stamp that asks for a damaged template is refused, not drawn with the built-in one.
  writeTemplateJson("chosen.json", "not json at all");
  const QString source = folder.filePath("a.pdf");
  ASSERT_TRUE(testsupport::writePdf(source, {{"x", false}}));
  SignatureStampOptions options;
  // No list was loaded since chosen.json was written, so stamping itself has to notice the damage,
  // return the reason in error, leave no output file and set the template aside.
  options.templateId = "chosen";
  QString error;
  EXPECT_FALSE(createStampedPdfCopy(source, folder.filePath("out.pdf"), ivan(), {}, QDateTime::currentDateTime(),
                                    options, &error));
  EXPECT_TRUE(error.contains("повреждён")) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder.filePath("out.pdf")));
  EXPECT_EQ(bytesOf(QDir(signatureStampTemplatesDir()).filePath("chosen.json.damaged")), "not json at all");
}

TEST_F(StampTemplateTest, DamagedTemplateIsReportedByTheDialog) {
  writeTemplateJson("broken.json", "[1, 2");
  useFreshTemporaryFolder(temporary);
  const QString source = folder.filePath("doc.pdf");
  ASSERT_TRUE(testsupport::writePdf(source, {{"x", false}}));
  apptest::TestWindow window;
  window.openFile(source);
  // Registered before the signature dialog runs, so that the notice about damaged templates is
  // answered with OK when it appears.
  std::shared_ptr<apptest::DialogSeen> seen = apptest::answerNextDialog("OK", "Шаблоны штампа");
  runSignatureDialog(window, [&](QDialog* dialog) {
    // The wait ends as soon as the notice has been seen, or after 10 seconds. It is an EXPECT so
    // that a timeout still goes on to press "Отмена"; an ASSERT would leave the callback with the
    // dialog still open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen->shown; }, 10000));
    seen->stopWaiting = true;
    clickButton(dialog, "Отмена");
  });
  EXPECT_TRUE(seen->shown);
  EXPECT_TRUE(seen->texts.contains("broken.json.damaged")) << seen->texts.toStdString();
}

TEST_F(StampTemplateTest, HostileValuesAreBounded) {
  // A picture far wider than any stamp, and a pipe where a picture belongs.
  QImage wide(9000, 60, QImage::Format_RGB32);
  // A QImage made from a size has undefined pixels until it is filled.
  wide.fill(Qt::white);
  ASSERT_TRUE(wide.save(QDir(folder.path()).filePath("wide.png")));
  const QString pipe = folder.filePath("pipe.png");
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // here does. A loader that opened the picture without checking the file type would hang the
  // test.
  ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
  // Each number is finite, so the JSON is well formed and the file counts as readable; the values
  // have to be limited one by one. The eight hex digits of the colour are read as alpha first, so
  // "#5033aa44" has alpha 0x50.
  const QJsonObject variable{{"text", "{{SIGNER}}"}, {"x", -5},        {"y", 0.5},
                             {"w", 50},              {"h", 1e300},    {"fontSizePx", 1e9},
                             {"alignment", 0xFFFF},  {"color", "#5033aa44"}};
  writeTemplateJson("wide.json", QJsonDocument(QJsonObject{{"name", "Широкий"},
                                                           {"image", QDir(folder.path()).filePath("wide.png")},
                                                           {"variables", QJsonArray{variable}}})
                                     .toJson());
  writeTemplateJson("pipe.json", QJsonDocument(QJsonObject{{"name", "Канал"}, {"image", pipe},
                                                           {"variables", QJsonArray{variable}}})
                                     .toJson());
  QStringList problems;
  const QList<SignatureStampTemplate> listed = loadSignatureStampTemplates(&problems);  // must not block on the pipe
  EXPECT_TRUE(problems.isEmpty());
  ASSERT_EQ(listed.size(), 3);
  // The two templates are told apart by name, so the test does not depend on the order in which
  // they are listed after the built-in one.
  const SignatureStampTemplate& wideStamp = listed.at(2).name == "Широкий" ? listed.at(2) : listed.at(1);
  const SignatureStampTemplate& pipeStamp = listed.at(2).name == "Широкий" ? listed.at(1) : listed.at(2);
  EXPECT_LE(wideStamp.image.width(), kStampPictureMaxSide);
  EXPECT_EQ(pipeStamp.image.size(), kStandardStampSize);  // the built-in picture stands in
  const SignatureStampVariable& v = wideStamp.variables.first();
  EXPECT_EQ(v.x, 0.0);
  EXPECT_EQ(v.w, 1.0);
  // The height is limited to what remains below the line's top: with y at 0.5, 1e300 becomes 1 -
  // 0.5 = 0.5, so the line cannot leave the stamp.
  EXPECT_EQ(v.h, 0.5);
  EXPECT_EQ(v.fontSizePx, kStampFontSizeMaxPx);
  EXPECT_EQ(v.alignment, 0x1FF);
  EXPECT_EQ(v.color.alpha(), 0x50);
  // The requested output size is hostile here too: the limit on the side applies to the drawn
  // picture, not just to the one that was loaded.
  const QImage rendered = renderSignatureStampTemplate(wideStamp, {{"SIGNER", "Иван"}}, QSize(100000, 100000));
  EXPECT_LE(rendered.width(), kStampPictureMaxSide);
  EXPECT_LE(rendered.height(), kStampPictureMaxSide);
}

// Millimetres become points by 72 / 25.4, so 82 x 34 mm is 232.44 x 96.38 and a 12 mm margin is
// 34.02. On a 595 wide page the right-hand x is 595 - 34.02 - 232.44 = 328.54. Positions are
// matched by case, so "Bottom-Left" falls back to bottom right. The largest stamp is 510.24 x
// 255.12, that is 180 x 90 mm. A 500 mm margin would push the stamp off the page, so it stops at
// the far edges: x = 595 - 232.44 = 362.56 and y = 0.
TEST(StampPlacementTest, StampStaysOnItsPageAndWithinItsSize) {
  struct Case {
    const char* position;
    double widthMm, heightMm, marginMm;
    QRectF expected;
  };
  const Case cases[] = {
      {"bottom-right", 82, 34, 12, {328.54, 34.02, 232.44, 96.38}},
      {"center", 82, 34, 12, {181.28, 372.81, 232.44, 96.38}},
      {"top-left", 82, 34, 12, {34.02, 711.61, 232.44, 96.38}},
      {"Bottom-Left", 82, 34, 12, {328.54, 34.02, 232.44, 96.38}},
      // Sizes beyond the largest stamp are cut to it.
      {"bottom-left", 300, 500, 12, {34.02, 34.02, 510.24, 255.12}},
      {"top-left", 82, 34, 500, {362.56, 0, 232.44, 96.38}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    SignatureStampOptions options;
    options.position = c.position;
    options.widthMm = c.widthMm;
    options.heightMm = c.heightMm;
    options.marginMm = c.marginMm;
    const QRectF box = stampRectOnPage(QSizeF(595, 842), options);
    EXPECT_NEAR(box.x(), c.expected.x(), 0.01);
    EXPECT_NEAR(box.y(), c.expected.y(), 0.01);
    EXPECT_NEAR(box.width(), c.expected.width(), 0.01);
    EXPECT_NEAR(box.height(), c.expected.height(), 0.01);
  }
}

// The signer's name a search finds sits on the signer's line of the stamp,
// which the template places from the stamp's top edge; so it does, the stamp's
// picture with it, where the stamp is laid over a signed page whose content
// leaves a scaling saved state open.
TEST_F(StampTemplateTest, SignerTextSitsOnItsLineOfTheStamp) {
  const QString plain = folder.filePath("letter.pdf"), scaled = folder.filePath("scaled.pdf");
  ASSERT_TRUE(testsupport::writePdf(plain, {{"Letter", false}}));
  // By hand, its table rebuilt by qpdf: no writer leaves a state open.
  const QByteArray content = "q 2 0 0 2 0 0 cm BT /F1 12 Tf 36 300 Td (Letter) Tj ET\n";
  // The file has no cross-reference table, which qpdf reconstructs in the next step. The unclosed
  // "q" followed by a scale of 2 puts the text at (72, 600) instead of (36, 300); content appended
  // without closing that state would be doubled in the same way.
  signingtest::writeBytes(folder.filePath("raw.pdf"), "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
      "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n3 0 obj <</Type /Page /Parent 2 0 R /MediaBox "
      "[0 0 595 842] /Contents 4 0 R /Resources <</Font <</F1 <</Type /Font /Subtype /Type1 /BaseFont /Helvetica>> "
      ">> >> >> endobj\n4 0 obj <</Length " + QByteArray::number(content.size()) + ">> stream\n" + content +
      "endstream endobj\ntrailer <</Size 5 /Root 1 0 R>>\n%%EOF\n");
  testsupport::runTool("qpdf", {folder.filePath("raw.pdf"), scaled});
  SignatureRequest request;
  request.inputPath = scaled;
  request.outputPath = folder.filePath("scaled.signed.pdf");
  request.mode = SignatureMode::EmbeddedPdf;
  request.pkcs12Path = signingtest::pki().pkcs12;
  const SignatureResult signedScaled = SignatureService::signFile(request);
  ASSERT_TRUE(signedScaled.ok) << signedScaled.error.toStdString();
  for (const QString& source : {plain, request.outputPath}) {
    SCOPED_TRACE(source.toStdString());
    const QString output = source + ".stamped.pdf";
    SignatureStampOptions options;  // the built-in template, bottom right
    QString error;
    ASSERT_TRUE(createStampedPdfCopy(source, output, ivan(), QByteArray(32, '\x5a'), QDateTime::currentDateTime(),
                                     options, &error))
        << error.toStdString();
    if (source != plain) {
      // The signature made before stamping must still verify, so the stamp may not alter the bytes
      // it covers. The exact list also shows that there is still one signature.
      EXPECT_EQ(signingtest::pdfsigValidations(output), QStringList{"Signature is Valid."});
    }
    const QList<oracles::PageInfo> pages = oracles::pdfinfoPages(output);
    ASSERT_EQ(pages.size(), 1);
    const QRectF stamp = stampRectOnPage(pages.first().size, options);  // y upwards
    const SignatureStampVariable signerLine = defaultSignatureStampVariables().first();
    ASSERT_TRUE(signerLine.text.contains("{{SIGNER}}"));
    // Page coordinates grow upwards, so QRectF::bottom(), which is y plus height, is the stamp's
    // visual top edge. The template measures y downwards from there as a share of the height. With
    // a stamp at y 34.02 and 96.38 high, the top is 130.40, and a line with y 0.1 would start at
    // 120.76.
    const double lineTop = stamp.bottom() - signerLine.y * stamp.height();
    const double lineBottom = lineTop - signerLine.h * stamp.height();
    // One word is searched for, as boxes are returned per word; the surname occurs nowhere else on
    // these pages.
    const QList<QRectF> boxes = oracles::wordBoxes(output, 0, "Петров", pages.first().size.height());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_GT(boxes.first().center().y(), lineBottom - 2) << lineBottom << ".." << lineTop;
    EXPECT_LT(boxes.first().center().y(), lineTop + 2) << lineBottom << ".." << lineTop;
    // At 72 dpi one pixel is one point, so the stamp's rectangle covers the same numbers in the
    // image.
    const QImage render = oracles::renderWithPoppler(output, 0, 72);
    EXPECT_GT(oracles::inkIn(render, stamp, pages.first().size.height(), 72), 400);
  }
}
