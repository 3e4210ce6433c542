// Replays the robustness corpus through text and picture extraction: every
// file that opens yields its first page's blocks without a crash or a hang,
// and what comes back is well formed; its first line, replaced and saved,
// reads back in poppler, MuPDF and Ghostscript, the rest of the page kept.
#include "CorpusReplay.h"
#include "PopplerOracles.h"
#include "TestSupport.h"
#include "core/PdfDocument.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace testsupport;
using namespace corpus;

namespace {

bool finite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

}  // namespace

// A real file's first line, whatever its script and font (a right-to-left
// row in a Type 3 font too), is retyped over its start, saved or refused with
// a message; the sanitizers' pass sees what no oracle does.
TEST(CorpusText, FirstPageExtractsWithoutCrashOrHang) {
  const QStringList files = corpusFiles({QStringLiteral("real-world-pdfs")});
  ASSERT_GT(files.size(), 100) << "corpus missing at " << corpusDir().toStdString();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Watchdog watchdog(std::chrono::seconds(60));
  int withText = 0, retyped = 0;
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    watchdog.start(file);
    PdfDocument doc;
    if (!doc.open(file) || doc.pageCount() < 1) continue;
    std::vector<TextBlock> blocks = doc.extractText(0);
    withText += blocks.empty() ? 0 : 1;
    for (const TextBlock& b : blocks) {
      ASSERT_EQ(b.lines.size(), 1u);
      EXPECT_FALSE(b.text.trimmed().isEmpty());
      EXPECT_TRUE(finite(b.rect));
      EXPECT_EQ(b.page, 0);
    }
    for (const TextBlock& b : doc.extractImages(0)) {
      EXPECT_TRUE(b.isImage);
      EXPECT_FALSE(b.image.isNull());
    }
    if (blocks.empty() || !file.contains(QStringLiteral("real-world-pdfs"))) continue;
    blocks[0].text = QStringLiteral("Zebraword ") + blocks[0].text.mid(blocks[0].text.size() / 2);
    blocks[0].textEdited = true;
    const QString saved = dir.filePath(QFileInfo(file).fileName());
    if (doc.overlayOcrText(0, blocks, false) && doc.save(saved)) ++retyped;
    else EXPECT_FALSE(doc.lastError().isEmpty() || QFile::exists(saved));
  }
  watchdog.start(QString());
  EXPECT_GT(withText, 50);
  EXPECT_GT(retyped, 10);
}

namespace {

const QString kNewLine = QStringLiteral("Quagga okapi zebra");
const QRegularExpression kWord(QStringLiteral("[A-Za-z]{4,}"));

// The page's first line that poppler reads in the input as well: one of its
// words of four letters or more is in pdftotext's text.
int firstReadableLine(const std::vector<TextBlock>& blocks, const QString& popplerText, const QSizeF&) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    const QRegularExpressionMatch m = kWord.match(blocks[i].text);
    if (!blocks[i].isImage && m.hasMatch() && popplerText.contains(m.captured())) return int(i);
  }
  return -1;
}

// Page 1 of every corpus file with `choose`'s line replaced (or deleted) and
// saved: every viewer reads the page as it read the input, the new line where
// it was (the old one nowhere when deleted); the other words, the ink around
// the line and page 2 stay. Files in `known` may fail. Only every `parts`th
// file from `part` on, so that parts of a long replay run side by side.
void replayLineEdits(int (*choose)(const std::vector<TextBlock>&, const QString&, const QSizeF&), bool deleteLine,
                     const QStringList& known, int atLeast, bool appendWord = false, int part = 0, int parts = 1) {
  if (!hasTool("pdftotext") || !hasTool("pdftoppm") || !hasTool("mutool") || !hasTool("gs"))
    GTEST_SKIP() << "poppler-utils, mupdf-tools or ghostscript missing";
  const QStringList files = corpusFiles({QStringLiteral("real-world-pdfs")});
  ASSERT_GT(files.size(), 100) << "corpus missing at " << corpusDir().toStdString();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
  Watchdog watchdog(std::chrono::seconds(120));
  int edited = 0, unread = 0;
  QStringList faults, refused;
  QMap<QString, std::pair<int, int>> folders;  // edited, kept everything
  const QString only = qEnvironmentVariable("ULVO_CORPUS_ONLY");
  for (qsizetype index = part; index < files.size(); index += parts) {
    const QString& file = files[index];
    if (!only.isEmpty() && !file.contains(only)) continue;
    watchdog.start(file);
    PdfDocument doc;
    if (!doc.open(file) || doc.pageCount() < 1) continue;
    std::vector<TextBlock> blocks = doc.extractText(0);
    const oracles::ViewerReading input = oracles::popplerReading(file, 0);
    const int line = choose(blocks, input.text, doc.pageSize(0));
    if (line < 0) continue;
    TextBlock& chosen = blocks[size_t(line)];
    const QRectF place = oracles::turnedPlace(chosen.rect, chosen.rotation);
    const QStringList oldWords = chosen.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (deleteLine) {
      TextBlock removal;
      removal.page = chosen.page;
      removal.originalRect = removal.rect = chosen.originalRect;
      removal.originalRotation = removal.rotation = chosen.originalRotation;
      removal.textEdited = true;
      chosen = removal;
    } else {
      chosen.text = appendWord ? chosen.text + QStringLiteral(" okapi") : kNewLine;
      chosen.textEdited = true;
    }
    QFile::remove(saved);
    ++edited;
    auto& [folderEdited, folderKept] = folders[QFileInfo(file).dir().dirName()];
    ++folderEdited;
    // A page the edit cannot process (broken content, a lock it cannot put
    // back) is refused with a message, and so is a file that cannot be locked
    // again as it was.
    if (!doc.overlayOcrText(0, blocks, false) || !doc.save(saved)) {
      EXPECT_FALSE(doc.lastError().isEmpty()) << file.toStdString();
      EXPECT_FALSE(QFile::exists(saved));
      refused << QFileInfo(file).fileName() + QStringLiteral(": ") + doc.lastError();
      --edited;
      --folderEdited;
      continue;
    }
    const QString name = QFileInfo(file).fileName() + QStringLiteral(": ");
    QString fault;
    QList<QRectF> changed{place};  // and where the new line overflows it
    if (deleteLine) {
      // Some word of the line poppler read is read no more.
      const QStringList gone = oracles::missingWords(input.text.split(QRegularExpression(QStringLiteral("\\s+"))),
                                                     oracles::popplerReading(saved, 0).text.split(QRegularExpression(QStringLiteral("\\s+"))));
      // Where the two read a font's codes apart, the word poppler read that chose the line goes.
      const QString chooser = kWord.match(oldWords.join(QLatin1Char(' '))).captured();
      if (oracles::popplerReading(saved, 0).text.count(chooser) >= input.text.count(chooser) && std::none_of(oldWords.begin(), oldWords.end(), [&](const QString& w) { return gone.contains(w); }))
        fault = QStringLiteral("poppler still reads the deleted line");
    } else {
      fault = oracles::editReadBackFault(file, saved, QStringLiteral("okapi"), place, doc.pageSize(0), chosen.rotation);
      for (const QString& word : kNewLine.split(' ')) changed << oracles::wordBoxes(saved, 0, word, doc.pageSize(0).height());
    }
    if (!fault.isEmpty()) faults << name + fault;
    unread += !fault.isEmpty();
    const QString lost = oracles::keptFault(file, saved, changed, doc.pageSize(0).height());
    if (!lost.isEmpty()) faults << name + lost;
    folderKept += lost.isEmpty();
    // For looking into a failure: the saved files stay in this folder.
    if (qEnvironmentVariableIsSet("ULVO_KEEP_EDITED"))
      QFile::copy(saved, qEnvironmentVariable("ULVO_KEEP_EDITED") + "/" + QFileInfo(file).fileName() + ".pdf");
  }
  watchdog.start(QString());
  std::printf("edited %d corpus files, %d read back; refused %d:\n%s\n", edited, edited - unread,
              int(refused.size()), qPrintable(refused.join(QLatin1Char('\n'))));
  for (auto it = folders.begin(); it != folders.end(); ++it)
    std::printf("%s: edited %d, kept everything %d\n", qPrintable(it.key()), it.value().first, it.value().second);
  // A refused edit changed nothing, which is better than a line set anew.
  EXPECT_GE(edited + int(refused.size()), atLeast);
  EXPECT_GE(edited, atLeast / 2);
  QStringList unexpected;
  for (const QString& fault : faults)
    if (!known.contains(fault.section(QStringLiteral(": "), 0, 0))) unexpected << fault;
  std::printf("known faults: %d\n", int(faults.size() - unexpected.size()));
  EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

// The first line of another script (or of symbols) that poppler reads too.
int firstReadableOtherScriptLine(const std::vector<TextBlock>& blocks, const QString& popplerText, const QSizeF&) {
  const int line = firstOtherScriptLine(blocks);
  if (line < 0) return -1;
  for (const QString& word : blocks[size_t(line)].text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    if (word.size() >= 2 && popplerText.contains(word)) return line;
  return -1;
}

// Left for later (see the README): content poppler stops reading midway,
// text painted with a shading pattern, a line that lies outside the crop
// box, and anti-aliasing of a form's rewritten field just over the bound.
// A word appended to a row of dingbats draws no box where poppler finds it;
// one appended to a Hebrew line whose figures are drawn in visual order is
// written away from its line: both wait on the mends of untouched words.
const QStringList kKnownFaults{"content-stream-errors.pdf", "ShowText-ShadingPattern.pdf", "issue7454.pdf",
                               "prefilled_f1040.pdf", "ZapfDingbats.pdf", "issue11656.pdf"};

}  // namespace

// The first line of page 1 replaced. Real files from viewers' bug reports too.
// In two halves, each within the run's time bound on a slow machine.
TEST(CorpusText, AnEditedFirstLineReadsBackInEveryViewer) {
  replayLineEdits(firstReadableLine, false, kKnownFaults, 50, false, 0, 2);
}

TEST(CorpusText, AnEditedFirstLineReadsBackInEveryViewerOtherHalf) {
  replayLineEdits(firstReadableLine, false, kKnownFaults, 50, false, 1, 2);
}

// A line chosen otherwise, replaced, and deleted: fewer files have one. The sanitizers' pass has
// the first replay for what they look for; these two would outlast it.
TEST(CorpusText, ALongLineIsReplacedInEveryViewer) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "replayed without the sanitizers";
#endif
  replayLineEdits(corpus::firstLongLineOnPage, false, kKnownFaults, 80);
}

TEST(CorpusText, ALongLineIsDeletedInEveryViewer) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "replayed without the sanitizers";
#endif
  replayLineEdits(corpus::firstLongLineOnPage, true, kKnownFaults, 80);
}

// A word appended to the first line of another script, where a page has one:
// the line's characters stay and the word reads back in every viewer.
TEST(CorpusText, AWordAppendedToALineOfAnotherScriptReadsBackInEveryViewer) {
  replayLineEdits(firstReadableOtherScriptLine, false, kKnownFaults, 5, true);
}

// A word appended to page 1's first line of four words, the line retyped
// shorter, and the line deleted, each handed over as plain text (as
// recognition and the other writers hand lines over; the window's road
// hands the editor's rich text over the same corpus): in
// MuPDF's drawing every other glyph of the page stays as it was, hidden ones
// too; the line's old glyphs keep their font; no typed glyph is widened.
// Every `parts`th file from `part` on, at least `atLeast` edits.
static void replayGlyphEdits(int part, int parts, int atLeast) {
  if (!hasTool("mutool") || !hasTool("pdftotext")) GTEST_SKIP() << "mupdf-tools or poppler-utils missing";
  const QStringList files =
      corpusFiles({QStringLiteral("real-world-pdfs"), QStringLiteral("script-pdfs"), QStringLiteral("form-pdfs")});
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
  Watchdog watchdog(std::chrono::seconds(120));
  int edits = 0, refused = 0, elsewhere = 0;
  QStringList faults;
  const QString only = qEnvironmentVariable("ULVO_CORPUS_ONLY");
  for (qsizetype index = part; index < files.size(); index += parts) {
    const QString& file = files[index];
    if (!only.isEmpty() && !file.contains(only)) continue;
    watchdog.start(file);
    const std::optional<GlyphRoadLine> road = glyphRoadLine(file);
    if (!road) continue;
    elsewhere += road->comparable ? 0 : 1;
    const std::vector<TextBlock>& blocks = road->blocks;
    const int line = road->index;
    const QStringList words = blocks[size_t(line)].text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString between = words.size() == 4 ? words[1] + words[2] : QString();
    for (const oracles::LineEdit edit : {oracles::LineEdit::Append, oracles::LineEdit::Shorter, oracles::LineEdit::Delete,
                                         oracles::LineEdit::Apart}) {
      // Retyped at both ends, read left to right as the page draws it.
      if (edit == oracles::LineEdit::Apart && (words.size() != 4 || blocks[size_t(line)].text.isRightToLeft()))
        continue;
      PdfDocument doc;
      ASSERT_TRUE(doc.open(file));
      std::vector<TextBlock> edited = blocks;
      TextBlock& b = edited[size_t(line)];
      b.text = edit == oracles::LineEdit::Append    ? b.text + QStringLiteral(" okapi")
               : edit == oracles::LineEdit::Shorter ? QStringLiteral("Zebraword quokka")
               : edit == oracles::LineEdit::Apart   ? QStringList{"Zebra", words[1], words[2], "okapi"}.join(' ')
                                                    : QString();
      b.textEdited = true;
      QFile::remove(saved);
      ++edits;
      if (!doc.overlayOcrText(0, edited, false) || !doc.save(saved)) {
        EXPECT_FALSE(doc.lastError().isEmpty()) << file.toStdString();
        ++refused;
        continue;
      }
      if (qEnvironmentVariableIsSet("ULVO_KEEP_EDITED"))
        QFile::copy(saved, qEnvironmentVariable("ULVO_KEEP_EDITED") + "/" + QFileInfo(file).fileName() +
                               QString::number(int(edit)) + ".pdf");
      // Where MuPDF draws the line elsewhere, no glyph of it can be told from its neighbours: only a refusal is safe.
      QString fault = road->comparable ? oracles::glyphEditFault(road->before, oracles::tracedGlyphs(saved, 0), road->place, road->height, edit, between)
                                       : QStringLiteral("a line drawn elsewhere than read was written");
      // A deleted line leaves the file: no reader finds it, nothing covers it.
      if (edit == oracles::LineEdit::Delete)
        if (const QString left = oracles::deletionFault(file, saved, 0, kWord.match(words.join(' ')).captured()); !left.isEmpty())
          fault += (fault.isEmpty() ? QString() : QStringLiteral("; ")) + left;
      if (!fault.isEmpty())
        faults << QFileInfo(file).fileName() + QStringLiteral(" (") +
                      QStringList{"append", "shorter", "delete", "apart"}[int(edit)] + QStringLiteral("): ") + fault;
    }
  }
  watchdog.start(QString());
  std::printf("%d edits, %d refused, %d changed other glyphs; %d lines drawn elsewhere by MuPDF, whose edits must be refused\n",
              edits, refused, int(faults.size()), elsewhere);
  EXPECT_GE(edits, atLeast);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST(CorpusText, AnEditChangesOnlyTheGlyphsTyped) { replayGlyphEdits(0, 2, 140); }
TEST(CorpusText, AnEditChangesOnlyTheGlyphsTypedOtherHalf) { replayGlyphEdits(1, 2, 100); }
