// Written fonts go in as subsets: on a real LaTeX manual one edited line adds
// a few kilobytes, later save sessions add small subsets, never the whole
// font again, and poppler reads the text and the subset tags back. Words typed
// into a line go in its own embedded subset only where readers read and draw
// them as typed.
#include "PopplerOracles.h"
#include "RawPdf.h"
#include "TestSupport.h"
#include "core/PdfDocument.h"
#include "core/edit/OwnFontText.h"
#include "core/pdf/PdfiumHandles.h"
#include "core/pdf/PdfiumLock.h"
#include "core/text/GlyphIdentity.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

using namespace testsupport;

namespace {

const char* const kManual = "/usr/share/doc/gnuplot/gnuplot.pdf";

// The first block of the page with a line of at least `minLength` characters.
int longLineBlock(const std::vector<TextBlock>& blocks, int minLength) {
  for (size_t i = 0; i < blocks.size(); ++i)
    if (!blocks[i].isImage && blocks[i].lines.size() == 1 && blocks[i].text.size() >= minLength) return int(i);
  return -1;
}

// One save session: open, replace one body line of `page`, save in place.
bool editOneLine(const QString& path, int page, const QString& text) {
  PdfDocument doc;
  if (!doc.open(path)) return false;
  std::vector<TextBlock> blocks = doc.extractText(page);
  const int target = longLineBlock(blocks, 50);
  if (target < 0) return false;
  blocks[size_t(target)].text = text;
  blocks[size_t(target)].textEdited = true;
  return doc.overlayOcrText(page, blocks, false) && doc.save(path);
}

QStringList fontRows(const QString& path, const QString& kind) {
  QByteArray out;
  EXPECT_EQ(runTool("pdffonts", {path}, &out), 0);
  return QString::fromUtf8(out).split(QLatin1Char('\n')).filter(kind);
}

// Three pages of a long line in Times to edit, and a page in two
// byte-identical Helvetica dictionaries of the file's own; the fonts are hung
// with a chain of `depth` references.
bool writeLinesAndOwnFonts(const QString& path, int depth) {
  QStringList objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"};
  for (int contents = 7; contents <= 10; ++contents)
    objects << QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 11 0 R "
                              "/F2 12 0 R /F3 13 0 R >> >> /Contents %1 0 R >>").arg(contents);
  for (int i = 0; i < 3; ++i)
    objects << handwritten::stream(textLine("F3", 12, 72, 700, "A line of this page that is long enough to be edited"));
  objects << handwritten::stream(textLine("F1", 12, 72, 700, "One") + textLine("F2", 12, 72, 600, "Two"));
  for (const char* name : {"Helvetica", "Helvetica", "Times-Roman"})
    objects << QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /%1 /Encoding /WinAnsiEncoding /Chain 14 0 R >>")
                   .arg(QLatin1String(name));
  for (int i = 1; i < depth; ++i) objects << QStringLiteral("[%1 0 R]").arg(objects.size() + 2);
  return handwritten::writePdf(path, objects << "[]");
}

}  // namespace

TEST(FontSubset, SessionsKeepEachSubsetOnceTheFilesOwnFontsAndADeepChain) {
  if (!hasTool("pdffonts") || !hasTool("pdftotext") || !hasTool("qpdf"))
    GTEST_SKIP() << "poppler-utils or qpdf missing";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const int depth : {1, 20000}) {
    SCOPED_TRACE(depth);
    const QString path = dir.filePath(QStringLiteral("own%1.pdf").arg(depth));
    ASSERT_TRUE(writeLinesAndOwnFonts(path, depth));
    // Latin on two pages embeds one subset twice, Cyrillic another.
    const QString texts[] = {QStringLiteral("A first edited line with ZEBRA words in it, long too"),
                             QStringLiteral("A second edited line with ZEBRA words in it, long too"),
                             QStringLiteral("Третья правка: строка по-русски и ZEBRA, тоже длинная")};
    for (int page = 0; page < 3; ++page) {
      ASSERT_TRUE(editOneLine(path, page, texts[page]));
      EXPECT_EQ(oracles::pageText(path, page).count(texts[page]), 1) << oracles::pageText(path, page).toStdString();
      EXPECT_TRUE(oracles::qpdfCheckPasses(path));
      EXPECT_EQ(oracles::repeatedFontPrograms(path), 0) << "after the edit of page " << page;
    }
    QByteArray out;
    ASSERT_EQ(runTool("pdffonts", {path}, &out), 0);
    const QStringList rows = QString::fromUtf8(out).split(QLatin1Char('\n'));
    // At most one subset a session: the typed words of a kept line in the
    // face closest to Times, the Cyrillic line written anew whole.
    QStringList subsets;
    for (const QString& row : rows.filter(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+"))))
      subsets << row.section(QLatin1Char(' '), 0, 0);
    EXPECT_GE(subsets.size(), 2) << out.toStdString();
    EXPECT_LE(subsets.size(), 3) << out.toStdString();
    EXPECT_EQ(subsets.removeDuplicates(), 0) << out.toStdString();
    EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("^Helvetica "))).size(), 2) << out.toStdString();
  }
}

TEST(FontSubset, EditsOfARealManualAddKilobytesPerSession) {
  if (!QFile::exists(QString::fromLatin1(kManual))) GTEST_SKIP() << "gnuplot-doc missing";
  if (!hasTool("pdffonts") || !hasTool("pdftotext") || !hasTool("qpdf"))
    GTEST_SKIP() << "poppler-utils or qpdf missing";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("manual.pdf"));
  ASSERT_TRUE(QFile::copy(QString::fromLatin1(kManual), path));
  // Measured against the manual as installed: saving must not unpack its
  // object streams, and each edit adds only its page and a font subset.
  const qint64 original = QFileInfo(path).size();

  const struct {
    int page;
    QString text;
  } sessions[] = {{4, QStringLiteral("An edited line of the manual with ZEBRA words")},
                  {5, QStringLiteral("Вторая правка: строка по-русски и QUAGGA")},
                  {6, QStringLiteral("A third session adds bold-free text OKAPI")}};
  qint64 previous = original;
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.text.toStdString());
    ASSERT_TRUE(editOneLine(path, session.page, session.text));
    const qint64 size = QFileInfo(path).size();
    EXPECT_LT(size - previous, 60 * 1024) << "one edited line grew the file by " << (size - previous) << " bytes";
    std::printf("session grew the file by %lld bytes\n", (long long)(size - previous));
    previous = size;
    EXPECT_TRUE(oracles::qpdfCheckPasses(path));
    EXPECT_EQ(oracles::pageText(path, session.page).count(session.text.section(QLatin1Char(' '), -1)), 1);
  }
  EXPECT_LT(previous - original, 180 * 1024) << "three sessions grew the file by " << (previous - original);

  // Each session's font is a tagged, embedded subset; none is the whole file.
  // The manual's own fonts are Type 1; the sessions' are Type 0 of two-byte codes.
  const QStringList rows = fontRows(path, QStringLiteral("Identity-H"));
  ASSERT_FALSE(rows.isEmpty());
  for (const QString& row : rows) {
    const QStringList cells = row.simplified().split(QLatin1Char(' '));
    ASSERT_GE(cells.size(), 6) << row.toStdString();
    EXPECT_TRUE(cells[0].contains(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+")))) << row.toStdString();
    EXPECT_EQ(cells.mid(cells.size() - 5, 2), QStringList({QStringLiteral("yes"), QStringLiteral("yes")}))
        << row.toStdString();
  }
}

TEST(FontSubset, ASubsetGrowsWhenLaterTextNeedsNewGlyphs) {
  if (!hasTool("pdftotext") || !hasTool("pdffonts")) GTEST_SKIP() << "poppler-utils missing";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString source = dir.filePath(QStringLiteral("blank.pdf"));
  ASSERT_TRUE(writePdf(source, {PageSpec{QStringLiteral("Page"), false, {595, 842}}}));
  PdfDocument doc;
  ASSERT_TRUE(doc.open(source));
  // Latin first, then Greek and Cyrillic: the later notes need glyphs the
  // first subset lacks and must still extract as typed.
  const QStringList notes = {QStringLiteral("Plain note"), QStringLiteral("Ελληνικά γράμματα"),
                             QStringLiteral("Ещё заметка"), QStringLiteral("Plain again")};
  for (int i = 0; i < notes.size(); ++i)
    ASSERT_TRUE(doc.addFreeText(0, QRectF(60, 700 - 40 * i, 400, 20), notes[i], QString(), 14, Qt::black));
  const QString saved = dir.filePath(QStringLiteral("notes.pdf"));
  ASSERT_TRUE(doc.saveCopy(saved));
  const QString text = oracles::pageText(saved, 0);
  for (const QString& note : notes) EXPECT_EQ(text.count(note), 1) << text.toStdString();
  EXPECT_LT(QFileInfo(saved).size(), 120 * 1024);
  const QStringList dejaVu = fontRows(saved, QStringLiteral("DejaVuSerif"));
  EXPECT_LE(dejaVu.size(), 3) << dejaVu.join('\n').toStdString();
}

namespace {

const QString kMono = QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf");

// One code of a line's embedded font: it draws the glyph of `glyph` (0: the
// program's glyph 0) at the stated width, and its map reads it as `reads`.
struct Code {
  char32_t glyph;
  QString reads;
  int width = 600;
};

// A word of a line retyped: the line drawn in Liberation Mono as a Type 0
// font of `codes`, or, without codes, in the font `font` names with its
// descriptor's flags, not embedded.
struct TypedWord {
  const char* name;
  QString line;  // as drawn: each character the glyph of its code, a blank of no code a gap
  QString from, to;
  QList<Code> codes;
  QByteArray unseen = {};  // what MuPDF must draw no more often than the page did
  QByteArray map = {};     // more of the map after its codes
  QString font = {};       // "name flags"
  QByteArray face = {};    // a font pdffonts must list after the edit
  bool own = false;        // the word takes the line's own font, no other
  double spacing = 0;      // Tc the line is drawn with, its glyphs still standing where they did
  bool inForm = false;     // drawn by a form the page draws
  QString program = {};    // another TrueType program than Liberation Mono's
  bool flipped = false;    // drawn upright by two flips: a negative size under a half turn
  char32_t flat = 0;       // the program's glyph of this character made a contour that encloses nothing
  bool unnamed = false;    // the program's glyphs without names (a post table of version 3)
  bool swapped = false;    // the program's names of the glyphs of 1 and 7 swapped
  QByteArray after = {};   // more content after the line
};

// The program with the glyph of `c` a contour out along a diagonal and back: points, no area.
QByteArray flattened(QByteArray ttf, const QRawFont& font, char32_t c) {
  const auto at = [&](qsizetype i, int bytes) {
    return qsizetype(bytes == 4 ? qFromBigEndian<quint32>(ttf.constData() + i) : qFromBigEndian<quint16>(ttf.constData() + i));
  };
  QMap<QByteArray, qsizetype> table;
  for (qsizetype i = 0; i < at(4, 2); ++i) table[ttf.mid(12 + 16 * i, 4)] = at(20 + 16 * i, 4);
  const qsizetype g = font.glyphIndexesForString(QString::fromUcs4(&c, 1)).value(0), wide = at(table["head"] + 50, 2);
  const QByteArray flat = QByteArray::fromHex("0001 0000 0000 01F4 01F4 0002 0000 010101 0000 01F4 FE0C 0000 01F4 FE0C");
  return ttf.replace(table["glyf"] + (wide ? at(table["loca"] + 4 * g, 4) : 2 * at(table["loca"] + 2 * g, 2)), flat.size(), flat);
}

bool writeTypedLine(const QString& path, const TypedWord& c) {
  QByteArray content = QByteArray(c.flipped ? "BT /F1 -20 Tf -1 0 0 -1 " : "BT /F1 20 Tf ") +
                       (c.spacing ? QByteArray::number(c.spacing) + " Tc " : "") + (c.flipped ? "72 700 Tm [<" : "72 700 Td [<");
  QStringList fonts;
  if (c.codes.isEmpty()) {
    const QString name = c.font.section(' ', 0, 0), flags = c.font.section(' ', 1);
    content += QByteArray(c.line.toLatin1().toHex()) + ">] TJ ET";
    fonts << "<< /Type /Font /Subtype /TrueType /BaseFont /" + name + " /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>"
          << "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + flags +
                 " /FontBBox [0 -300 1000 900] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>";
  } else {
    QFile file(c.program.isEmpty() ? kMono : c.program);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray ttf = file.readAll();
    const QRawFont program(ttf, 20);
    if (c.flat) ttf = flattened(ttf, program, c.flat);
    for (qsizetype i = 0; i < qFromBigEndian<quint16>(ttf.constData() + 4); ++i) {
      const qsizetype post = qFromBigEndian<quint32>(ttf.constData() + 20 + 16 * i);
      if (ttf.mid(12 + 16 * i, 4) != "post") continue;
      if (c.unnamed) ttf.replace(post, 4, QByteArray::fromHex("00030000"));
      // Version 2 lists each glyph's name by number after 34 bytes.
      const auto name = [&](char32_t g) { return post + 34 + 2 * program.glyphIndexesForString(QString::fromUcs4(&g, 1)).value(0); };
      if (c.swapped) {
        const QByteArray one = ttf.mid(name(U'1'), 2), seven = ttf.mid(name(U'7'), 2);
        ttf.replace(name(U'1'), 2, seven).replace(name(U'7'), 2, one);
      }
    }
    QByteArray gids(2, '\0'), map, widths;
    for (qsizetype i = 0; i < c.codes.size(); ++i) {
      const QString glyph = QString::fromUcs4(&c.codes[i].glyph, 1);
      const quint32 gid = c.codes[i].glyph ? program.glyphIndexesForString(glyph).value(0) : 0;
      gids += char(gid >> 8);
      gids += char(gid & 0xFF);
      map += "<" + QByteArray::number(i + 1, 16).rightJustified(4, '0') + "> <";
      for (const QChar unit : c.codes[i].reads) map += QByteArray::number(unit.unicode(), 16).rightJustified(4, '0');
      map += ">\n";
      widths += QByteArray::number(c.codes[i].width) + ' ';
    }
    // Right to left in reading order from the line's right end, each glyph
    // set back over two advances; figures among its letters left to right.
    const bool back = c.line.isRightToLeft();
    const QList<uint> chars = c.line.toUcs4();
    std::vector<qsizetype> slot(size_t(chars.size()));  // from the right end
    for (qsizetype i = 0; i < chars.size(); ++i) {
      qsizetype j = i;
      while (back && j < chars.size() && QChar::isDigit(chars[j])) ++j;
      for (qsizetype k = i; k < std::max(j, i + 1); ++k) slot[size_t(k)] = j > i ? i + j - 1 - k : k;
      i = std::max(j, i + 1) - 1;
    }
    const auto at = [&](qsizetype i) { return 12 * (chars.size() - 1 - slot[size_t(i)]); };
    if (back) content.replace("72 700", QByteArray::number(72 + at(0)) + " 700");
    double pen = at(0);
    for (qsizetype i = 0; i < chars.size(); ++i) {
      const auto code = std::find_if(c.codes.begin(), c.codes.end(), [&](const Code& k) { return k.glyph == chars[i]; });
      if (code == c.codes.end()) {
        content += "> -600 <";
        continue;
      }
      if (back && pen != at(i)) content += "> " + QByteArray::number((pen - at(i)) * 50) + " <";
      pen = at(i) + 12 + c.spacing;
      content += QByteArray::number(code - c.codes.begin() + 1, 16).rightJustified(4, '0');
    }
    content += ">] TJ ET " + c.after;
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def /CMapType 2 def 1 "
                            "begincodespacerange <0000> <FFFF> endcodespacerange " + QByteArray::number(c.codes.size()) +
                            " beginbfchar\n" + map + "endbfchar " + c.map +
                            " endcmap CMapName currentdict /CMap defineresource pop end end";
    fonts << "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+LiberationMono /Encoding /Identity-H /DescendantFonts [6 0 R] "
             "/ToUnicode 7 0 R >>"
          << "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+LiberationMono /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /CIDToGIDMap 10 0 R /W [1 [" + widths + "]] >>"
          << handwritten::stream(cmap)
          << "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationMono /Flags 33 /FontBBox [-20 -300 620 900] "
             "/ItalicAngle 0 /Ascent 833 /Descent -300 /CapHeight 660 /StemV 80 /FontFile2 9 0 R >>"
          << handwritten::stream(ttf, "/Length1 " + QByteArray::number(ttf.size())) << handwritten::stream(gids);
  }
  QString resources = "/Font << /F1 5 0 R >>";
  if (c.inForm) {
    resources = "/XObject << /X1 " + QString::number(5 + fonts.size()) + " 0 R >>";
    fonts << handwritten::stream(content, "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >>");
    content = "q /X1 Do Q";
  }
  return handwritten::writePdf(path, QStringList{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << " + resources + " >> >>",
      handwritten::stream(content)} + fonts);
}

// The line written to `path` and opened in `doc`: its blocks with the page's own glyphs; none when either fails.
std::vector<TextBlock> typedLineBlocks(PdfDocument& doc, const QString& path, const TypedWord& c) {
  if (!writeTypedLine(path, c) || !doc.open(path)) return {};
  return doc.extractText(0, true);
}

QByteArray mupdfTrace(const QString& path) {
  QByteArray out;
  runTool(QStringLiteral("mutool"), {QStringLiteral("trace"), path}, &out);
  return out;
}

}  // namespace

// A word typed into a line is set in the line's own font only where every
// reader reads it back as typed and draws each letter as the line does:
// with the plain glyph of a letter the font also has an alternate of, never
// a ligature, glyph 0 or a code a map misreads; right to left in drawing
// order. Elsewhere it takes the installed face closest to the line's: a sans
// face for Arial, a monospaced one for Courier New, which also says serif.
TEST(FontSubset, ATypedWordReadsAndLooksAsTypedInTheLinesFontOrTheClosestFace) {
  if (!hasTool("pdftotext") || !hasTool("pdffonts") || !hasTool("mutool") || !QFile::exists(kMono))
    GTEST_SKIP() << "poppler-utils, mupdf-tools or Liberation Mono missing";
  const QString armenian = QStringLiteral("\u0532\u0561\u0580\u0565\u0582");
  const QString hebrew[] = {QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), QStringLiteral("\u05E2\u05D5\u05DC\u05DD"),
                            QStringLiteral("\u05E9\u05D5\u05DD")};
  const QList<TypedWord> cases = {
      {"an alternate of a letter at a higher code", QStringLiteral("dab bad b\u03B1nd"), "dab", "and",
       {{U'a', "a"}, {U'b', "b"}, {U'd', "d"}, {U'n', "n"}, {U'\u03B1', "a"}}, "unicode=\"a\" glyph=\"alpha\""},
      {"a ligature at a lower code", QStringLiteral("\uFB01ne of"), "of", "off",
       {{U'\uFB01', "fi"}, {U'n', "n"}, {U'e', "e"}, {U'o', "o"}, {U'f', "f"}}, "glyph=\"fi\"", {}, {}, {}, true},
      {"a letter the page draws only after a gap in its show", "ab cd", "ab", "ca",
       {{U'a', "a"}, {U'b', "b"}, {U'c', "c"}, {U'd', "d"}}, {}, {}, {}, {}, true},
      {"a line a form draws", "dab cab", "dab", "bad", {{U'a', "a"}, {U'b', "b"}, {U'c', "c"}, {U'd', "d"}},
       {}, {}, {}, {}, true, 0, true},
      {"a line drawn upright by two flips", "dab cab", "dab", "bad", {{U'a', "a"}, {U'b', "b"}, {U'c', "c"}, {U'd', "d"}},
       {}, {}, {}, {}, true, 0, false, {}, true},
      {"a blank the map names and the page never draws", "rows of words", "of", "or so",
       {{0, " ", 400}, {U'r', "r"}, {U'o', "o"}, {U'w', "w"}, {U's', "s"}, {U'f', "f"}, {U'd', "d"}}, "glyph=\".notdef\""},
      {"a right-to-left line", hebrew[0] + ' ' + hebrew[1], hebrew[1], hebrew[2],
       {{U' ', " "}, {U'\u05E9', "\u05E9"}, {U'\u05DC', "\u05DC"}, {U'\u05D5', "\u05D5"}, {U'\u05DD', "\u05DD"},
        {U'\u05E2', "\u05E2"}}, {}, {}, {}, {}, true},
      {"a right-to-left line with figures drawn left to right in its show", hebrew[0] + " 12 " + hebrew[1], hebrew[1],
       hebrew[2], {{U' ', " "}, {U'\u05E9', "\u05E9"}, {U'\u05DC', "\u05DC"}, {U'\u05D5', "\u05D5"},
       {U'\u05DD', "\u05DD"}, {U'\u05E2', "\u05E2"}, {U'1', "1"}, {U'2', "2"}}, {}, {}, {}, {}, true},
      {"a letter-spaced right-to-left line with figures", hebrew[0] + " 12 " + hebrew[1], hebrew[1], hebrew[2],
       {{U' ', " "}, {U'\u05E9', "\u05E9"}, {U'\u05DC', "\u05DC"}, {U'\u05D5', "\u05D5"}, {U'\u05DD', "\u05DD"},
        {U'\u05E2', "\u05E2"}, {U'1', "1"}, {U'2', "2"}}, {}, {}, {}, {}, true, 4},
      // Readers differ on the range's extra code; its width tells it from the letter.
      {"a range of the map one entry too long", "x bad dab", "x", "dab",
       {{U'x', "x"}, {U'b', "b", 700}, {U'a', "a"}, {U'd', "d"}}, {}, "1 beginbfrange <0001> <0001> [<0078> <0061>] endbfrange"},
      // A map may read a code as a figure its glyph is not.
      {"a one the page draws by two codes, one a nine", "4200 19", "4200", "4100",
       {{U'4', "4"}, {U'9', "1"}, {U'2', "2"}, {U'0', "0"}, {U'1', "1"}}, "glyph=\"nine\""},
      // Measured by the lower code, the word would be laid out narrower than it draws.
      {"a letter whose lower, undrawn code states another width", "wow row", "wow", "woooow",
       {{U'i', "o", 300}, {U'o', "o"}, {U'w', "w"}, {U'r', "r"}}},
      // A code read as a letter whose glyph draws nothing: the typed letter takes a face that draws it.
      {"a letter the map names whose glyph is empty", QStringLiteral("wa\u00A0 wa"), "wax wa", "wax xa",
       {{U'w', "w"}, {U'a', "a"}, {U'\u00A0', "x"}}, "glyph=\"uni00A0\""},
      {"a letter the map names whose glyph's contour encloses nothing", "waz wa", "wax wa", "wax xa",
       {{U'w', "w"}, {U'a', "a"}, {U'z', "x"}}, "glyph=\"z\"", {}, {}, {}, false, 0, false, {}, false, U'z'},
      // Unnamed, a glyph is known by its outline and where it stands in the em: a comma is
      // no apostrophe. MuPDF names an unnamed glyph by its number; 15 is the comma.
      {.name = "an apostrophe the map names whose unnamed glyph is a comma", .line = "dog,s cat", .from = "cat",
       .to = QStringLiteral("cat\u2019s"), .codes = {{U'd', "d"}, {U'o', "o"}, {U'g', "g"}, {U',', QStringLiteral("\u2019")},
       {U's', "s"}, {U'c', "c"}, {U'a', "a"}, {U't', "t"}}, .unseen = "unicode=\"\u2019\" glyph=\"15\"", .unnamed = true},
      {"an Arial line", "Barev means hello", "Barev", armenian, {}, {}, {}, "Arial 32", "DejaVuSans"},
      {"a Courier New line", "Barev means hello", "Barev", armenian, {}, {}, {}, "CourierNewPSMT 35", "DejaVuSansMono"},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const TypedWord& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QStringLiteral("line.pdf")), saved = dir.filePath(QStringLiteral("saved.pdf"));
    PdfDocument doc;
    std::vector<TextBlock> blocks = typedLineBlocks(doc, path, c);
    ASSERT_EQ(blocks.size(), 1u);
    blocks[0].text.replace(c.from, c.to);
    // Before the save the editor knows whether the typed characters go in
    // the line's own font, and where the page draws each of their glyphs.
    const auto& own = blocks[0].lines[0].ownGlyphs;
    QList<uint> typed = blocks[0].text.toUcs4(), stored = blocks[0].lines[0].text.toUcs4();
    while (!typed.isEmpty() && !stored.isEmpty() && typed.front() == stored.front()) typed.removeFirst(), stored.removeFirst();
    while (!typed.isEmpty() && !stored.isEmpty() && typed.back() == stored.back()) typed.removeLast(), stored.removeLast();
    const bool promised = own && !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [&](uint t) {
      return std::any_of(own->begin(), own->end(), [&](const auto& g) {
        return g.character == t && g.box.intersects(blocks[0].lines[0].rect) && std::abs(g.size - 20) < 0.01;
      });
    });
    blocks[0].textEdited = true;
    ASSERT_TRUE(doc.overlayOcrText(0, blocks, false)) << doc.lastError().toStdString();
    ASSERT_TRUE(doc.saveCopy(saved));
    // Opened again, the line reads as typed, whole.
    PdfDocument again;
    ASSERT_TRUE(again.open(saved));
    const std::vector<TextBlock> read = again.extractText(0);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].text.simplified().toStdString(), blocks[0].text.simplified().toStdString());
    // Right-to-left text is read between embedding marks.
    const auto reading = [](const QString& file) {
      return oracles::pageText(file, 0).remove(QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}]"))).simplified();
    };
    EXPECT_EQ(reading(saved), reading(path).replace(c.from, c.to));
    if (!c.unseen.isEmpty()) {
      EXPECT_LE(mupdfTrace(saved).count(c.unseen), mupdfTrace(path).count(c.unseen));
    }
    // Every glyph keeps the width the page gave its character in its font;
    // one typed in a face of its own, with room to spare, is drawn as that face draws it.
    // What was not retyped stays in the page's font.
    const QList<oracles::TracedGlyph> was = oracles::tracedGlyphs(path, 0);
    qsizetype kept = 0;
    for (const oracles::TracedGlyph& g : oracles::tracedGlyphs(saved, 0)) {
      const auto same = std::find_if(was.begin(), was.end(), [&](const auto& w) { return w.font == g.font && w.text == g.text; });
      const double drawn = g.across / g.up, page = same == was.end() ? 1.0 : same->across / same->up;
      EXPECT_NEAR(drawn, page, 0.01) << g.text.toStdString();
      kept += std::any_of(was.begin(), was.end(), [&](const auto& w) { return w.font == g.font; });
    }
    EXPECT_GE(kept, was.size() - c.from.size());
    QByteArray fonts;
    ASSERT_EQ(runTool("pdffonts", {saved}, &fonts), 0);
    EXPECT_FALSE(fonts.contains("Serif")) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(c.face)) << fonts.toStdString();
    if (c.own) {
      EXPECT_EQ(QString::fromUtf8(fonts).count(QStringLiteral("LiberationMono")), 1) << fonts.toStdString();
    }
    EXPECT_EQ(promised, !c.codes.isEmpty() && QString::fromUtf8(fonts).count(QStringLiteral("LiberationMono")) == 1);
  }
}

// A glyph's name read by Adobe's rules: by its code point, its Latin name,
// a suffix after a period dropped; a ligature's, a surrogate's or an
// invented name reads as no character.
TEST(FontSubset, AGlyphNameReadsAsAdobesRulesReadIt) {
  const std::pair<const char*, char32_t> names[] = {
      {"uni0037", U'7'}, {"uni00A0", U'\u00A0'}, {"u1F600", U'\U0001F600'}, {"seven.oldstyle", U'7'},
      {"a", U'a'},       {"quotesingle", U'\''}, {"uniD800", 0},              {"f_i", 0},
      {"uni00410042", 0}, {"glyph15", 0}};
  for (const auto& [name, c] : names) EXPECT_EQ(characterOfGlyphName(name), c) << name;
}

// A map or a glyph's name may read a code as a figure its glyph is not.
// However the page draws that code, in plain sight or where nobody sees it,
// a typed figure takes it only where the glyph it draws is the figure: the
// saved page shows what was typed.
TEST(FontSubset, ATypedFigureTakesNoCodeWhoseGlyphIsAnother) {
  if (!hasTool("pdftoppm") || !hasTool("pdffonts") || !hasTool("tesseract") || !hasTool("mutool") ||
      !QFile::exists(kMono))
    GTEST_SKIP() << "poppler-utils, tesseract, mupdf-tools or Liberation Mono missing";
  // The glyph of 1, read as 7, is code 4.
  const QList<Code> lying = {{U'4', "4"}, {U'2', "2"}, {U'0', "0"}, {U'1', "7"}};
  const QList<TypedWord> cases = {
      {.name = "in plain sight", .line = "4200 1", .from = "4200", .to = "4700", .codes = lying},
      {.name = "in plain sight, the glyphs unnamed", .line = "4200 1", .from = "4200", .to = "4700", .codes = lying,
       .unnamed = true},
      {.name = "at a twentieth of a point", .line = "4200", .from = "4200", .to = "4700", .codes = lying,
       .unnamed = true, .after = "BT /F1 0.05 Tf 300 300 Td <0004> Tj ET"},
      {.name = "in the colour behind it", .line = "4200", .from = "4200", .to = "4700", .codes = lying,
       .after = "q 0.8 g 290 290 60 40 re f BT /F1 20 Tf 300 300 Td <0004> Tj ET Q"},
      {.name = "under white text", .line = "4200", .from = "4200", .to = "4700", .codes = lying, .unnamed = true,
       .after = "BT /F1 20 Tf 300 300 Td <0004> Tj ET 1 g BT /F1 20 Tf 300 300 Td <0004> Tj ET"},
      // Its name says seven: only the glyph it draws tells.
      {.name = "in plain sight, named seven", .line = "4200 1", .from = "4200", .to = "4700", .codes = lying,
       .swapped = true},
      // Of two codes read as 7, the one drawn draws a 1; the true seven is never drawn.
      {.name = "beside a seven the page never draws, unnamed", .line = "4200 1", .from = "4200", .to = "4700",
       .codes = {{U'4', "4"}, {U'2', "2"}, {U'0', "0"}, {U'7', "7"}, {U'1', "7"}}, .unnamed = true},
      // A seven drawn as one, unnamed or named so, lends its code; named one, it does not.
      {.name = "an honest seven", .line = "4200 7", .from = "4200", .to = "4700",
       .codes = {{U'4', "4"}, {U'2', "2"}, {U'0', "0"}, {U'7', "7"}}, .own = true},
      {.name = "an honest seven, unnamed", .line = "4200 7", .from = "4200", .to = "4700",
       .codes = {{U'4', "4"}, {U'2', "2"}, {U'0', "0"}, {U'7', "7"}}, .own = true, .unnamed = true},
      {.name = "an honest seven named one", .line = "4200 7", .from = "4200", .to = "4700",
       .codes = {{U'4', "4"}, {U'2', "2"}, {U'0', "0"}, {U'7', "7"}}, .swapped = true},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const TypedWord& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath("line.pdf"), saved = dir.filePath("saved.pdf");
    PdfDocument doc;
    std::vector<TextBlock> blocks = typedLineBlocks(doc, path, c);
    ASSERT_FALSE(blocks.empty());
    const auto line = std::find_if(blocks.begin(), blocks.end(), [](const TextBlock& b) { return b.text.contains("4200"); });
    ASSERT_NE(line, blocks.end());
    line->text.replace(c.from, c.to);
    line->textEdited = true;
    ASSERT_TRUE(doc.overlayOcrText(0, blocks, false)) << doc.lastError().toStdString();
    ASSERT_TRUE(doc.saveCopy(saved));
    // The figure drawn is the one typed: tesseract reads the rendered line.
    const QString image = dir.filePath("page");
    ASSERT_EQ(runTool("pdftoppm", {"-r", "150", "-gray", "-png", "-singlefile", "-x", "100", "-y", "220", "-W", "500",
                                   "-H", "100", saved, image}),
              0);
    QByteArray seen;
    ASSERT_EQ(runTool("tesseract", {image + ".png", "stdout", "--psm", "7"}, &seen), 0);
    EXPECT_TRUE(seen.contains("4700")) << seen.toStdString();
    // And no glyph of a one is drawn more often than the page drew it.
    if (!c.unnamed && !c.swapped) {
      EXPECT_EQ(mupdfTrace(saved).count("glyph=\"one\""), mupdfTrace(path).count("glyph=\"one\""));
    }
    // A code whose glyph is the figure is taken: no face is added.
    QByteArray fonts;
    ASSERT_EQ(runTool("pdffonts", {saved}, &fonts), 0);
    EXPECT_EQ(QString::fromUtf8(fonts).count(QStringLiteral("LiberationMono")) == 1, c.own) << fonts.toStdString();
  }
}

// The last look at a written page: a show of typed characters passes where
// it is found and each of its codes, drawn again in the font that draws the
// show, is its character; a code whose glyph is a 1 never passes for a 7.
TEST(FontSubset, AWrittenShowPassesOnlyWhereEachCodeDrawsItsCharacter) {
  if (!QFile::exists(kMono)) GTEST_SKIP() << "Liberation Mono missing";
  QTemporaryDir dir;
  const QString path = dir.filePath("written.pdf");
  // "42" in plain codes; code 4 draws the glyph of 1, read as 7.
  ASSERT_TRUE(writeTypedLine(path, {.name = "", .line = "0", .from = {}, .to = {}, .codes = {{U'4', "4"}, {U'2', "2"}, {U'0', "0"}, {U'1', "7"}},
                                    .after = "BT /F1 20 Tf 72 600 Td <00010002> Tj ET BT /F1 20 Tf 72 500 Td <0004> Tj ET"}));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  PdfiumLock::ensureInitialised();
  PdfiumLock lock;
  pdfium::Document doc(FPDF_LoadMemDocument64(bytes.constData(), size_t(bytes.size()), nullptr));
  pdfium::Page page(doc ? FPDF_LoadPage(doc.get(), 0) : nullptr);
  ASSERT_TRUE(page);
  const std::string font = "ABCDEF+LiberationMono";
  EXPECT_TRUE(ownShowsDrawnAsTyped(page.get(), {{font, {U'4', U'2'}, {1, 2}}, {font, {U'0'}, {3}}}));
  EXPECT_FALSE(ownShowsDrawnAsTyped(page.get(), {{font, {U'4', U'2'}, {2, 1}}}));  // each code judged as its own character
  EXPECT_FALSE(ownShowsDrawnAsTyped(page.get(), {{font, {U'7'}, {4}}}));
  EXPECT_FALSE(ownShowsDrawnAsTyped(page.get(), {{font, {U'4', U'2'}, {1, 2}}, {font, {U'9'}, {3}}}));  // not on the page
  EXPECT_FALSE(ownShowsDrawnAsTyped(page.get(), {{"ABCDEF+LiberationSans", {U'4', U'2'}, {1, 2}}}));
}

// Two subsets of one font on a page, one drawn by a form over the other (as
// qpdf overlays a page): each line's typed characters are promised in the
// subset that draws that line, whose map and codes the writer takes.
TEST(FontSubset, OfTwoSubsetsOfOneFontEachLineTakesItsOwn) {
  const QString bold = QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf");
  if (!hasTool("qpdf") || !hasTool("pdffonts") || !QFile::exists(kMono) || !QFile::exists(bold))
    GTEST_SKIP() << "qpdf, poppler-utils or Liberation Mono missing";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString under = dir.filePath("under.pdf"), over = dir.filePath("over.pdf"), both = dir.filePath("both.pdf");
  ASSERT_TRUE(writeTypedLine(under, {"", "dab", "", "", {{U'd', "d"}, {U'a', "a"}, {U'b', "b"}}}));
  // The same codes read as other letters, in the bold program, one line lower.
  ASSERT_TRUE(writeTypedLine(over, {"", "xyz", "", "", {{U'x', "x"}, {U'y', "y"}, {U'z', "z"}}, {}, {}, {}, {}, false,
                                    0, false, bold}));
  QFile file(over);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll().replace("72 700 Td", "72 600 Td").replace("ABCDEF+", "GHIJKL+");
  ASSERT_TRUE(file.seek(0) && file.write(bytes) == bytes.size());
  file.close();
  ASSERT_EQ(runTool("qpdf", {under, "--overlay", over, "--", both}), 0);
  PdfDocument doc;
  ASSERT_TRUE(doc.open(both));
  std::vector<TextBlock> blocks = doc.extractText(0, true);
  ASSERT_EQ(blocks.size(), 2u);
  for (const TextBlock& b : blocks) {
    SCOPED_TRACE(b.text.toStdString());
    ASSERT_TRUE(b.lines[0].ownGlyphs);
    QString promised;
    for (const auto& g : *b.lines[0].ownGlyphs) promised += QString::fromUcs4(&g.character, 1);
    std::sort(promised.begin(), promised.end());
    QString drawn = b.text;
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(promised.toStdString(), drawn.toStdString());
  }
  // And the writer sets the retyped line in its own subset: no face is added.
  const auto lower = std::find_if(blocks.begin(), blocks.end(), [](const TextBlock& b) { return b.text == "xyz"; });
  ASSERT_NE(lower, blocks.end());
  lower->text = QStringLiteral("zyx");
  lower->textEdited = true;
  const QString saved = dir.filePath("saved.pdf");
  ASSERT_TRUE(doc.overlayOcrText(0, blocks, false)) << doc.lastError().toStdString();
  ASSERT_TRUE(doc.saveCopy(saved));
  QByteArray fonts;
  ASSERT_EQ(runTool("pdffonts", {saved}, &fonts), 0);
  EXPECT_EQ(QString::fromUtf8(fonts).count(QStringLiteral("LiberationMono")), 2) << fonts.toStdString();
  EXPECT_TRUE(oracles::pageText(saved, 0).contains(QStringLiteral("zyx")));
  // Read again once edited, the page gives what the saved file opened anew
  // gives: nothing read of it before the edit is kept.
  const auto promisedIn = [](const std::vector<TextBlock>& read) {
    std::vector<std::string> lines;
    for (const TextBlock& b : read) {
      QString promised;
      if (b.lines[0].ownGlyphs)
        for (const auto& g : *b.lines[0].ownGlyphs) promised += QString::fromUcs4(&g.character, 1);
      std::sort(promised.begin(), promised.end());
      lines.push_back((b.text + QLatin1Char('|') + promised).toStdString());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  PdfDocument reopened;
  ASSERT_TRUE(reopened.open(saved));
  const std::vector<std::string> fresh = promisedIn(reopened.extractText(0, true));
  EXPECT_EQ(promisedIn(doc.extractText(0, true)), fresh);
  EXPECT_NE(std::find(fresh.begin(), fresh.end(), "zyx|xyz"), fresh.end());
}

// Hebrew letters typed into a left-to-right line whose font draws them stand
// right to left, whichever font takes them: the first letter typed is drawn
// rightmost of the word, as MuPDF traces the saved page.
TEST(FontSubset, RightToLeftLettersTypedIntoALeftToRightLineStandRightToLeft) {
  if (!hasTool("mutool") || !QFile::exists(kMono)) GTEST_SKIP() << "mupdf-tools or Liberation Mono missing";
  // Drawn in visual order: the Hebrew word amid the Latin ones reads shin,
  // lamed, vav, final mem from the right; the typed one follows the last Latin word.
  const TypedWord c{"", QStringLiteral("dab \u05DD\u05D5\u05DC\u05E9 cab bad"), {}, {},
                    {{U' ', " "}, {U'a', "a"}, {U'b', "b"}, {U'c', "c"}, {U'd', "d"}, {U'\u05E9', "\u05E9"}, {U'\u05DC', "\u05DC"},
                     {U'\u05D5', "\u05D5"}, {U'\u05DD', "\u05DD"}}};
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("ltr.pdf")), saved = dir.filePath(QStringLiteral("ltr-saved.pdf"));
  PdfDocument doc;
  std::vector<TextBlock> blocks = typedLineBlocks(doc, path, c);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_FALSE(blocks[0].lines[0].text.isRightToLeft()) << blocks[0].lines[0].text.toStdString();
  blocks[0].text += QStringLiteral(" \u05E9\u05D5\u05DD");
  blocks[0].textEdited = true;
  ASSERT_TRUE(doc.overlayOcrText(0, blocks, false)) << doc.lastError().toStdString();
  ASSERT_TRUE(doc.saveCopy(saved));
  // The typed blank and word, past the line's own glyphs: the blank first,
  // then the word from its last letter to its first.
  const QList<oracles::TracedGlyph> before = oracles::tracedGlyphs(path, 0);
  double lineEnd = 0;
  for (const oracles::TracedGlyph& g : before) lineEnd = std::max(lineEnd, g.at.x());
  double blank = -1, shin = -1, mem = -1;
  for (const oracles::TracedGlyph& g : oracles::tracedGlyphs(saved, 0)) {
    if (g.at.x() <= lineEnd + 1) continue;
    if (g.text == QStringLiteral(" ")) blank = g.at.x();
    if (g.text == QStringLiteral("\u05E9")) shin = g.at.x();
    if (g.text == QStringLiteral("\u05DD")) mem = g.at.x();
  }
  ASSERT_GT(shin, 0);
  ASSERT_GT(mem, 0);
  EXPECT_LT(blank, mem) << "the blank typed before the word drawn after it";
  EXPECT_GT(shin, mem) << "the typed word drawn left to right in reading order";
}
