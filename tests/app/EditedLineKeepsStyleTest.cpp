// An edited line keeps what the page gave it: its size and colour as the
// content stream writes them, its runs when it is opened again (also from
// the saved file), its line box when it grows, and the face of every run when
// one word of it is replaced. Driven through a shown
// main window with mouse and keys on a page of the gnuplot manual (TeX's
// Computer Modern, justified) and on a page with a red heading, saved with
// Ctrl+S and read back with qpdf, pdftotext -bbox and mutool trace.
#include "EditedPageFixture.h"
#include "core/HandWrittenPdf.h"

#include <QByteArray>
#include <QColorDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QToolButton>
#include <QTransform>

#include <optional>

using namespace apptest;
using namespace testsupport;

namespace {

const QString kManual = QStringLiteral("/usr/share/doc/gnuplot/gnuplot.pdf");
// Page 31 of the manual, "Batch/Interactive Operation"; this line is set
// justified across the body column.
constexpr int kManualPage = 31;
const QString kJustified = QStringLiteral("Any command-line arguments are assumed to be either program");

// One text-showing operator of a content stream, as it lands on the page.
struct ShownText {
  double size = 0;  // Tf size times the vertical scale of text matrix and CTM
  QPointF origin;   // of the text matrix, in user space
  QList<double> fill;  // the operands of the last fill colour operator
};

// A small reader of content streams: enough of the graphics state (q/Q, cm,
// fill colour) and text state (Tf, Tm, Td, TD, T*, TL) to say where each
// show operator writes, at which size and in which colour.
QList<ShownText> readShownText(const QByteArray& content) {
  struct State {
    QTransform ctm;
    QList<double> fill{0};
    double fontSize = 0, leading = 0;  // the text state is the graphics state's
  };
  QList<State> stack{State{}};
  QList<double> operands;
  QTransform tm, tlm;
  QList<ShownText> shown;
  const auto newLine = [&](double tx, double ty) {
    tlm = QTransform::fromTranslate(tx, ty) * tlm;
    tm = tlm;
  };
  qsizetype i = 0;
  const qsizetype n = content.size();
  while (i < n) {
    const char c = content.at(i);
    if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
    if (c == '%') { while (i < n && content.at(i) != '\n') ++i; continue; }
    if (c == '(') {
      int depth = 0;
      for (; i < n; ++i) {
        if (content.at(i) == '\\') { ++i; continue; }
        if (content.at(i) == '(') ++depth;
        if (content.at(i) == ')' && --depth == 0) break;
      }
      ++i;
      continue;
    }
    if (c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}') {
      if (c == '<' && i + 1 < n && content.at(i + 1) != '<') while (i < n && content.at(i) != '>') ++i;
      ++i;
      continue;
    }
    qsizetype end = i + 1;
    while (end < n && !std::isspace(static_cast<unsigned char>(content.at(end))) && !QByteArray("()<>[]{}/%").contains(content.at(end)))
      ++end;
    const QByteArray token = content.mid(i, end - i);
    i = end;
    bool number = false;
    const double value = token.toDouble(&number);
    if (number) { operands << value; continue; }
    if (token.startsWith('/')) continue;
    State& state = stack.last();
    const auto take = [&](int count) { return operands.size() >= count ? operands.mid(operands.size() - count) : QList<double>(); };
    if (token == "q") stack << state;
    else if (token == "Q" && stack.size() > 1) stack.removeLast();
    else if (token == "cm" && take(6).size() == 6) {
      const QList<double> m = take(6);
      state.ctm = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) * state.ctm;
    } else if (token == "rg" || token == "g" || token == "k" || token == "sc" || token == "scn") {
      state.fill = take(token == "rg" ? 3 : token == "k" ? 4 : token == "g" ? 1 : int(operands.size()));
    } else if (token == "BT") { tm = tlm = QTransform(); }
    else if (token == "Tf" && !operands.isEmpty()) state.fontSize = operands.last();
    else if (token == "TL" && !operands.isEmpty()) state.leading = operands.last();
    else if (token == "Tm" && take(6).size() == 6) {
      const QList<double> m = take(6);
      tm = tlm = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    } else if ((token == "Td" || token == "TD") && take(2).size() == 2) {
      if (token == "TD") state.leading = -take(2)[1];
      newLine(take(2)[0], take(2)[1]);
    } else if (token == "T*" || token == "'" || token == "\"") newLine(0, -state.leading);
    if (token == "Tj" || token == "TJ" || token == "'" || token == "\"") {
      const QTransform full = tm * state.ctm;
      shown << ShownText{state.fontSize * std::hypot(full.m21(), full.m22()), QPointF(full.dx(), full.dy()), state.fill};
    }
    operands.clear();
  }
  return shown;
}

// The content of one page (1-based), all its streams decoded and joined.
QByteArray pageContent(const QString& path, int page) {
  QByteArray json;
  if (runTool("qpdf", {"--json=2", "--json-stream-data=inline", "--decode-level=generalized", path, "-"}, &json) != 0)
    return {};
  const QJsonObject root = QJsonDocument::fromJson(json).object();
  const QJsonArray pages = root.value("pages").toArray();
  if (page < 1 || page > pages.size()) return {};
  const QJsonObject objects = root.value("qpdf").toArray().at(1).toObject();
  QByteArray content;
  for (const QJsonValue ref : pages.at(page - 1).toObject().value("contents").toArray()) {
    const QJsonObject stream = objects.value("obj:" + ref.toString()).toObject().value("stream").toObject();
    content += QByteArray::fromBase64(stream.value("data").toString().toLatin1()) + '\n';
  }
  return content;
}

// The text shown with its baseline inside [bottom, top] (user space).
QList<ShownText> shownBetween(const QString& path, int page, double bottom, double top) {
  QList<ShownText> hits;
  for (const ShownText& t : readShownText(pageContent(path, page)))
    if (t.origin.y() >= bottom && t.origin.y() <= top && t.size > 0) hits << t;
  return hits;
}

// The extent of the words of one line (pdftotext -bbox, top-left origin):
// every word whose vertical middle lies between top and bottom.
QRectF lineExtent(const QString& path, double top, double bottom, int page = 1) {
  QRectF extent;
  for (const Word& word : bboxWords(path, page))
    if (word.box.center().y() > top && word.box.center().y() < bottom) extent = extent.united(word.box);
  return extent;
}

class EditedLineKeepsStyle : public EditedPageMatchesPreview {
 protected:
  void SetUp() override {
    EditedPageMatchesPreview::SetUp();
    if (IsSkipped()) return;
    if (!hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  }

  // One page of the gnuplot manual as a document of its own.
  QString manualPage(int number = kManualPage) {
    if (!QFile::exists(kManual)) return {};
    const QString path = dir.filePath(QStringLiteral("manual.pdf"));
    const QString page = QString::number(number);
    if (runTool("qpdf", {kManual, "--pages", kManual, page, "--", path}) != 0) return {};
    return path;
  }

  // The top-origin box pdftotext gives the line holding `word` (unique on the page).
  QRectF lineOf(const QString& path, const QString& word) {
    for (const Word& w : bboxWords(path))
      if (w.text == word) return lineExtent(path, w.box.top() + 1, w.box.bottom() - 1);
    return {};
  }

  // Clicks into the line at `top`, puts the caret after `after` and selects `count` characters.
  QTextEdit* openLineAt(const QPointF& top, const QString& after, int count) {
    if (!pageBlocksRead(window->view)) return nullptr;
    clickAt(top);
    QTextEdit* editor = window->view->activeTextEditor();
    if (!editor) return nullptr;
    QTest::keyClick(editor, Qt::Key_Home);
    const int start = int(editor->toPlainText().indexOf(after)) + int(after.size());
    for (int i = 0; i < start; ++i) QTest::keyClick(editor, Qt::Key_Right);
    for (int i = 0; i < count; ++i) QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
    return editor;
  }

  void closeEditor() {
    QTest::qWait(50);
    if (QTextEdit* editor = window->view->activeTextEditor()) QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_EQ(window->view->activeTextEditor(), nullptr);
  }

  void shoot(const QString& name) {
    if (!qEnvironmentVariableIsSet("ULVO_SHOTS")) return;
    for (int i = 0; i < 10; ++i) QTest::qWait(50);
    window->grab().save(qEnvironmentVariable("ULVO_SHOTS") + "/" + name + ".png");
  }
};

}  // namespace

TEST_F(EditedLineKeepsStyle, AnEditedLineKeepsItsSizeAndColour) {
  const QString manual = manualPage();
  if (manual.isEmpty()) GTEST_SKIP() << "the gnuplot manual (gnuplot-doc) is not installed";
  const QRectF line = lineOf(manual, QStringLiteral("arguments"));
  ASSERT_FALSE(line.isEmpty());
  const double baseBottom = 792 - line.bottom(), baseTop = 792 - line.top();
  const QList<ShownText> before = shownBetween(manual, 1, baseBottom, baseTop);
  ASSERT_FALSE(before.isEmpty());

  openWindow(manual);
  QTest::keyClick(window.get(), Qt::Key_F2);
  shoot("item1-manual-before");
  // A word whose letters the line's embedded subset draws is set in that
  // subset; so are words with a blank it has no glyph for ("a script"): the
  // blank is the gap the line's words stand apart by.
  const auto runsOf = [&](const QString& text, bool whole = false) {
    QStringList fonts;
    for (const TracedRun& run : tracedRuns(manual))
      if (whole ? run.text == text : run.text.contains(text)) fonts << run.font;
    return fonts;
  };
  const QStringList font = runsOf(QStringLiteral("arguments"));
  ASSERT_EQ(font.size(), 1);
  QRectF typedRegion;
  for (const Word& w : bboxWords(manual))
    if (w.text == QStringLiteral("arguments")) typedRegion = w.box.adjusted(-3, -1, 3, 1);
  ASSERT_FALSE(typedRegion.isEmpty());
  ASSERT_NE(openLineAt(line.center() - QPointF(100, 0), QStringLiteral("command-line "), 9), nullptr);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("scripts"));
  closeEditor();
  const QImage shownTyped = shownRegion(typedRegion);
  saveWithKeys();
  EXPECT_EQ(runsOf(QStringLiteral("scrip"), true), font);  // the last "s" is the one "arguments" ended with
  // The preview showed the typed word in the glyphs it is written with.
  const double typedDifference = alignedDifference(shownTyped, savedRegion(manual, typedRegion));
  std::printf("aligned grey difference of the typed word: %.2f\n", typedDifference);
  EXPECT_LT(typedDifference, 32);  // 47 where it was shown in the closest installed face
  // So in the paragraph's next line, whose "gnuplot" is in another face.
  const QStringList typewriter = runsOf(QStringLiteral("gnuplot"), true);
  ASSERT_NE(openLineAt(lineOf(manual, QStringLiteral("containing")).center(), QStringLiteral("names of "), 5), nullptr);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("scripts"));
  closeEditor();
  saveWithKeys();
  EXPECT_TRUE(pageText(manual).contains(QStringLiteral("names of scripts containing gnuplot commands.")));
  EXPECT_EQ(runsOf(QStringLiteral("script"), true), font);
  EXPECT_EQ(runsOf(QStringLiteral("gnuplot"), true), typewriter);
  ASSERT_NE(openLineAt(line.center() - QPointF(100, 0), QStringLiteral("either "), 7), nullptr);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("a script"));
  closeEditor();
  shoot("item1-manual-after");
  const QRectF row = line.adjusted(-3, -2, 60, 2);  // the line and the room it grows into
  const QImage shownRow = shownRegion(row);
  saveWithKeys();
  EXPECT_TRUE(pageText(manual).contains(QStringLiteral("command-line scripts are assumed to be either a script")))
      << pageText(manual).toStdString();
  EXPECT_EQ(runsOf(QStringLiteral("ascript")), font);
  QRectF typed;  // "a script" as saved, drawn in the preview as in the file
  for (const Word& w : bboxWords(manual))
    if ((w.text == QStringLiteral("a") || w.text == QStringLiteral("script")) && row.contains(w.box.center())) typed |= w.box;
  EXPECT_LT(alignedDifference(shownRow.copy(screenRect(typed).translated(-screenRect(row).topLeft())), savedRegion(manual, typed)), 32);

  const QList<ShownText> after = shownBetween(manual, 1, baseBottom - 1, baseTop);
  ASSERT_FALSE(after.isEmpty());
  for (const ShownText& t : after) {
    EXPECT_NEAR(t.size, before.first().size, 0.2);
    // Black as the page set it: kept glyphs and typed words share the page's own fill.
    EXPECT_TRUE(t.fill == QList<double>({0}) || t.fill == QList<double>({0, 0, 0})) << t.fill.size();
    EXPECT_NEAR(t.origin.y(), before.first().origin.y(), 0.5);  // on the line's own baseline
  }


  // A red heading stays the same red.
  const QString red = dir.filePath(QStringLiteral("red.pdf"));
  ASSERT_TRUE(writeSerifPdf(red, {{{72, 100}, QStringLiteral("Warning: read this first"), false, false, QColor(255, 0, 0), 16},
                                  {{72, 140}, QStringLiteral("Body text follows the heading in black.")}}));
  const QList<ShownText> redBefore = shownBetween(red, 1, 842 - 104, 842 - 96);
  ASSERT_FALSE(redBefore.isEmpty());
  EXPECT_EQ(redBefore.first().fill, QList<double>({1, 0, 0}));
  openWindow(red);
  QTest::keyClick(window.get(), Qt::Key_F2);
  ASSERT_NE(openLineAt({120, 95}, QStringLiteral("read "), 4), nullptr);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("study"));
  closeEditor();
  saveWithKeys();
  const QList<ShownText> redAfter = shownBetween(red, 1, 842 - 104, 842 - 96);
  ASSERT_FALSE(redAfter.isEmpty());
  for (const ShownText& t : redAfter) {
    EXPECT_NEAR(t.size, redBefore.first().size, 0.2);
    EXPECT_EQ(t.fill, redBefore.first().fill);
  }
}

TEST_F(EditedLineKeepsStyle, ALineWithMixedFormattingOpensAgainAsTextWithItsRuns) {
  const QString manual = manualPage();
  if (manual.isEmpty()) GTEST_SKIP() << "the gnuplot manual (gnuplot-doc) is not installed";
  const QRectF line = lineOf(manual, QStringLiteral("arguments"));
  ASSERT_FALSE(line.isEmpty());
  const QPointF inLine = line.center() - QPointF(150, 0);
  openWindow(manual);
  QTest::keyClick(window.get(), Qt::Key_F2);
  shoot("item2-manual-before");
  // Words of the page's line restyled alone would set the rest anew: refused.
  ASSERT_NE(openLineAt(inLine, QStringLiteral("Any "), 21), nullptr);  // "command-line arguments"
  QTest::mouseClick(window->boldButton, Qt::LeftButton);
  EXPECT_TRUE(window->statusLabel->text().contains(QStringLiteral("Часть строки"))) << window->statusLabel->text().toStdString();
  EXPECT_FALSE(window->boldButton->isChecked());
  closeEditor();
  EXPECT_FALSE(window->view->hasOcrEdits());
  // Words typed in a style of their own make the line's runs.
  ASSERT_NE(openLineAt(inLine, QStringLiteral("Any "), 0), nullptr);
  QTest::mouseClick(window->boldButton, Qt::LeftButton);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("new "));
  closeEditor();
  // A word typed over another, then made italic, two points larger and red:
  // its letters are all drawn by the line's own font, which has none of that.
  const QRectF modes = lineOf(manual, QStringLiteral("mixed"));
  ASSERT_FALSE(modes.isEmpty());
  ASSERT_NE(openLineAt(modes.center() - QPointF(150, 0), QStringLiteral("either "), 5), nullptr);  // "batch"
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("tidy"));
  for (int i = 0; i < 4; ++i) QTest::keyClick(window->view->activeTextEditor(), Qt::Key_Left, Qt::ShiftModifier);
  QTest::mouseClick(window->italicButton, Qt::LeftButton);
  QTest::mouseClick(window->growFontButton, Qt::LeftButton);
  QTest::mouseClick(window->growFontButton, Qt::LeftButton);
  whenModalOpens<QColorDialog>([](QColorDialog* dialog) {
    dialog->setCurrentColor(Qt::red);
    dialog->accept();
  });
  QTest::mouseClick(window->textColorButton, Qt::LeftButton);
  closeEditor();
  saveWithKeys();
  shoot("item2-manual-saved");
  // The file draws what the editor showed: the typed words in a face of
  // their style, the red word larger than its line.
  bool boldNew = false, italicTidy = false;
  for (const TracedRun& run : tracedRuns(manual)) {
    const bool bold = run.font.contains(QStringLiteral("Bold")) || run.font.contains(QStringLiteral("CMBX"));
    const bool italic = run.font.contains(QStringLiteral("Italic")) || run.font.contains(QStringLiteral("CMTI"));
    if (run.text.startsWith(QStringLiteral("new"))) boldNew = bold;
    if (run.text.startsWith(QStringLiteral("tidy"))) italicTidy = italic;
  }
  EXPECT_TRUE(boldNew);
  EXPECT_TRUE(italicTidy);
  bool largerRed = false;
  for (const ShownText& shown : shownBetween(manual, 1, 792 - modes.bottom(), 792 - modes.top()))
    largerRed = largerRed || (shown.fill == QList<double>{1, 0, 0} && shown.size > 11.4 && shown.size < 12.6);
  EXPECT_TRUE(largerRed);
  EXPECT_TRUE(pageText(manual).contains(QStringLiteral("in either tidy or interactive modes")));

  // Opened again in the same window, then after reopening the file: text
  // with a bold run, edited again and saved.
  const auto expectEditableWithRuns = [&](const char* when) {
    ASSERT_TRUE(pageBlocksRead(window->view)) << when;
    clickAt(inLine);
    QTextEdit* editor = window->view->activeTextEditor();
    ASSERT_NE(editor, nullptr) << when;
    EXPECT_TRUE(editor->toPlainText().contains(QStringLiteral("Any new ") + kJustified.mid(4)))
        << when << editor->toPlainText().toStdString();
    QTextCursor cursor(editor->document());
    cursor.setPosition(int(editor->toPlainText().indexOf(QStringLiteral("new command"))) + 2);
    EXPECT_GE(cursor.charFormat().fontWeight(), QFont::DemiBold) << when;
    cursor.setPosition(int(editor->toPlainText().indexOf(QStringLiteral("assumed"))) + 2);
    EXPECT_LT(cursor.charFormat().fontWeight(), QFont::DemiBold) << when;
    for (const TextBlock& b : window->view->currentOcrBlocks()) {
      const QRectF top(b.rect.x(), 792 - b.rect.bottom(), b.rect.width(), b.rect.height());
      EXPECT_FALSE(b.isImage && top.contains(inLine)) << when;
    }
  };
  expectEditableWithRuns("after saving");
  closeEditor();
  openWindow(manual);
  QTest::keyClick(window.get(), Qt::Key_F2);
  expectEditableWithRuns("after reopening");
  shoot("item2-manual-reopened");
  QTextEdit* editor = window->view->activeTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClicks(editor, QStringLiteral(" code"));
  closeEditor();
  saveWithKeys();
  const QString text = pageText(manual);
  EXPECT_EQ(text.count(QStringLiteral("command-line-options) or code")), 1) << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("command-line arguments are assumed")), 1) << text.toStdString();
  // Saved twice, the line keeps its size, the typed word in it.
  const QList<ShownText> runs = shownBetween(manual, 1, 792 - line.bottom(), 792 - line.top());
  ASSERT_FALSE(runs.isEmpty());
  for (const ShownText& run : runs) EXPECT_NEAR(run.size, 9.9626, 0.2);
  // Saved twice, the line still stands in its box.
  const QRectF saved = lineExtent(manual, line.top() + 1, line.bottom() - 1);
  EXPECT_GE(saved.left(), line.left() - 0.5);
  EXPECT_LE(saved.right(), line.right() + 0.5);
}

TEST_F(EditedLineKeepsStyle, ALengthenedJustifiedLineStaysInsideItsLineBox) {
  const QString manual = manualPage();
  if (manual.isEmpty()) GTEST_SKIP() << "the gnuplot manual (gnuplot-doc) is not installed";
  const QRectF line = lineOf(manual, QStringLiteral("arguments"));
  ASSERT_GT(line.width(), 400);
  openWindow(manual);
  QTest::keyClick(window.get(), Qt::Key_F2);
  ASSERT_NE(openLineAt(line.center(), QStringLiteral("assumed "), 0), nullptr);
  QTextEdit* editor = window->view->activeTextEditor();
  QTest::keyClicks(editor, QStringLiteral("always and everywhere "));
  // End goes to the end of the line as it is written, narrowed, not to
  // where a wider layout would break it.
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClicks(editor, QStringLiteral(" fin"));
  EXPECT_TRUE(editor->toPlainText().endsWith(QStringLiteral(" fin"))) << editor->toPlainText().toStdString();
  closeEditor();
  saveWithKeys();
  EXPECT_TRUE(pageText(manual).contains(QStringLiteral("assumed always and everywhere to be")));
  const QRectF saved = lineExtent(manual, line.top() + 1, line.bottom() - 1);
  std::printf("line %.2f..%.2f, saved %.2f..%.2f\n", line.left(), line.right(), saved.left(), saved.right());
  EXPECT_GE(saved.left(), line.left() - 0.5);
  EXPECT_LE(saved.right(), line.right() + 0.5);
}

TEST_F(EditedLineKeepsStyle, UntouchedRunsOfAnEditedLineKeepTheirItalicInTheFileAndThePreview) {
  // Page 22: "backslash must be the *last* character on each line. The effect is ..."
  const QString manual = manualPage(22);
  if (manual.isEmpty()) GTEST_SKIP() << "the gnuplot manual (gnuplot-doc) is not installed";
  if (!hasTool("mutool") || !hasTool("pdffonts")) GTEST_SKIP() << "mutool or pdffonts missing";
  const QRectF line = lineOf(manual, QStringLiteral("character"));
  ASSERT_FALSE(line.isEmpty());
  const double top = 792 - line.bottom() - 1, bottom = 792 - line.top() + 1;  // user space
  const auto runsOnLine = [&](const QString& path) {
    QList<TracedRun> runs;
    for (const TracedRun& run : tracedRuns(path))
      if (run.baseline > top && run.baseline < bottom && !run.text.trimmed().isEmpty()) runs << run;
    return runs;
  };
  const QList<TracedRun> before = runsOnLine(manual);
  const auto italicRun = [](const QList<TracedRun>& runs, const QString& word) {
    for (const TracedRun& run : runs)
      if (run.text.contains(word)) return run;
    return TracedRun{};
  };
  ASSERT_TRUE(italicRun(before, "last").font.contains("CMTI")) << italicRun(before, "last").font.toStdString();

  openWindow(manual);
  QTest::keyClick(window.get(), Qt::Key_F2);
  ASSERT_NE(openLineAt(line.center() - QPointF(150, 0), QStringLiteral("The "), 6), nullptr);  // "effect"
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("result"));
  closeEditor();
  // The line, and its italic word alone, as the editor shows them.
  const QRectF region = line.adjusted(-4, -3, 4, 3);
  QRectF lastWord;
  for (const Word& w : bboxWords(manual))
    if (w.text == "last" && std::abs(w.box.center().y() - line.center().y()) < 3) lastWord = w.box;
  ASSERT_FALSE(lastWord.isEmpty());
  const QRectF wordRegion = lastWord.adjusted(-3, -3, 3, 3);
  const QImage shown = shownRegion(region);
  const QImage shownWord = shownRegion(wordRegion);
  saveWithKeys();
  EXPECT_TRUE(pageText(manual).contains(QStringLiteral("last character on each line. The result is as if")))
      << pageText(manual).toStdString();

  // The italic word keeps its italic glyphs, the retyped one ("resul", its
  // "t" kept) is upright.
  const QList<TracedRun> after = runsOnLine(manual);
  const TracedRun italic = italicRun(after, "last");
  const TracedRun retyped = italicRun(after, "resul");
  ASSERT_FALSE(italic.font.isEmpty());
  ASSERT_FALSE(retyped.font.isEmpty());
  EXPECT_EQ(italic.font, italicRun(before, "last").font);
  EXPECT_FALSE(retyped.font.contains("Italic") || retyped.font.contains("CMTI")) << retyped.font.toStdString();
  EXPECT_FALSE(italic.text.contains("resul")) << italic.text.toStdString();
  // The preview showed the line as the page now shows it, and the italic word in its face.
  const QImage saved = savedRegion(manual, region);
  const QImage savedWord = savedRegion(manual, wordRegion);
  const double lineDifference = alignedDifference(shown, saved);
  const double wordDifference = alignedDifference(shownWord, savedWord);
  std::printf("aligned grey difference: line %.2f, italic word %.2f\n", lineDifference, wordDifference);
  // The untouched glyphs are the page's own pixels, narrowed with the line
  // as the save narrows them: they stand where the page now draws them,
  // though a narrowed full stop at the end is a shade too light to count as ink.
  for (const auto& [was, now] : {std::pair(shown, saved), std::pair(shownWord, savedWord)}) {
    EXPECT_NEAR(inkColumns(was).first, inkColumns(now).first, 2);
    EXPECT_NEAR(inkColumns(was).second, inkColumns(now).second, 7);
  }
}

TEST_F(EditedLineKeepsStyle, ATypewriterRunKeepsItsGlyphsWhenItsLineIsEdited) {
  // Page 22: "The canonical gnuplot home page can be found at http://www.gnuplot.info",
  // the address set in TeX's typewriter face.
  const QString manual = manualPage(22);
  if (manual.isEmpty()) GTEST_SKIP() << "the gnuplot manual (gnuplot-doc) is not installed";
  if (!hasTool("mutool")) GTEST_SKIP() << "mutool missing";
  const QRectF line = lineOf(manual, QStringLiteral("canonical"));
  ASSERT_FALSE(line.isEmpty());
  const auto addressRun = [&](const QString& path) {
    for (const TracedRun& run : tracedRuns(path))
      if (run.text.contains("gnuplot.info") && run.baseline > 792 - line.bottom() - 1 && run.baseline < 792 - line.top() + 1)
        return run.font;
    return QString();
  };
  const QString typewriter = addressRun(manual);
  ASSERT_TRUE(typewriter.contains("CMTT")) << typewriter.toStdString();
  openWindow(manual);
  QTest::keyClick(window.get(), Qt::Key_F2);
  ASSERT_NE(openLineAt(line.center() - QPointF(100, 0), QStringLiteral("The "), 9), nullptr);  // "canonical"
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("official"));
  closeEditor();
  QRectF address;
  for (const Word& w : bboxWords(manual))
    if (w.text.startsWith("http://www.gnuplot.info") && std::abs(w.box.center().y() - line.center().y()) < 3)
      address = w.box;
  ASSERT_FALSE(address.isEmpty());
  saveWithKeys();
  EXPECT_TRUE(pageText(manual).contains(QStringLiteral("The official gnuplot home page can be found at")));

  // The address keeps its typewriter glyphs and its width, moved left by
  // what the shorter word gave back.
  EXPECT_EQ(addressRun(manual), typewriter);
  QRectF moved;
  for (const Word& w : bboxWords(manual))
    if (w.text.startsWith("http://www.gnuplot.info") && std::abs(w.box.center().y() - line.center().y()) < 3)
      moved = w.box;
  EXPECT_NEAR(moved.width(), address.width(), 0.5);
  EXPECT_LT(moved.left(), address.left() - 1);
}

// Stems as wide as a bold face's (/StemV 140, 500) keep a regular line
// regular; a stated /FontWeight 700 makes one bold, and so does an embedded
// program whose weight class is 700 though its names say Regular.
TEST_F(EditedLineKeepsStyle, AnEditedLineKeepsTheWeightItsFontStatesNotTheOneItsStemSuggests) {
  if (!hasTool("pdffonts")) GTEST_SKIP() << "pdffonts missing";
  const auto font = [](const char* type, const char* name, const char* more) {
    return QStringLiteral("<< /Type /Font /Subtype /%1 /BaseFont /%2 /Encoding /WinAnsiEncoding /FontDescriptor << "
                          "/Type /FontDescriptor /FontName /%2 /ItalicAngle 0 %3 >> >>").arg(type, name, more);
  };
  // Liberation Serif's program with its weight class (OS/2) set to 700.
  QFile serif(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"));
  if (!serif.open(QIODevice::ReadOnly)) GTEST_SKIP() << "Liberation Serif missing";
  QByteArray program = serif.readAll();
  const auto word = [&](qsizetype at) { return (uchar(program[at]) << 8) | uchar(program[at + 1]); };
  for (int table = 0; table < word(4); ++table) {
    const qsizetype record = 12 + 16 * table;
    if (program.mid(record, 4) != "OS/2") continue;
    const qsizetype os2 = (qsizetype(word(record + 8)) << 16) | word(record + 10);
    program[os2 + 4] = char(700 >> 8);
    program[os2 + 5] = char(700 & 0xff);
  }
  const QString path = dir.filePath(QStringLiteral("stems.pdf"));
  ASSERT_TRUE(handwritten::writePdf(path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 8 0 R >> >> >>",
      handwritten::stream("BT /F1 14 Tf 72 742 Td (Plain words of a letter) Tj 0 -40 Td /F2 14 Tf (Plain words of a memo) Tj "
                          "0 -40 Td /F3 14 Tf (Heavy words of a title) Tj 0 -40 Td /F4 14 Tf (Dense words of a ledger) Tj ET"),
      font("TrueType", "TimesNewRoman", "/Flags 4 /StemV 140"), font("Type1", "Times-Roman", "/Flags 34 /StemV 500"),
      font("TrueType", "Frutiger", "/Flags 32 /StemV 70 /FontWeight 700"),
      font("TrueType", "Ledger", "/Flags 34 /StemV 70 /FontBBox [-600 -300 2000 1000] /FontFile2 9 0 R"),
      handwritten::stream(program)}));
  openWindow(path);
  QTest::keyClick(window.get(), Qt::Key_F2);
  QByteArray fonts;
  for (const double top : {96.0, 136.0, 176.0, 216.0}) {  // "words" of each line retyped and saved
    ASSERT_NE(openLineAt({140, top}, QStringLiteral(" "), 5), nullptr);
    EXPECT_EQ(window->boldButton->isChecked(), top > 170) << top;  // the editor shows the weight the file gets
    QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral("lines"));
    closeEditor();
    saveWithKeys();
    ASSERT_EQ(runTool("pdffonts", {path}, &fonts), 0);
    EXPECT_EQ(fonts.contains("Bold"), top > 170) << top << fonts.toStdString();
  }
  EXPECT_TRUE(fonts.contains("NotoSerif-Bold")) << fonts.toStdString();
  EXPECT_EQ(pageText(path),
            QStringLiteral("Plain lines of a letter Plain lines of a memo Heavy lines of a title Dense lines of a ledger"));
}

// Words typed into a line filled with a shading pattern and a word deleted
// from a plain one, with real keys: every glyph the user left stays as the
// page drew it (same font, same characters, per mutool), the typed word
// joins the line in its pattern fill, and what followed the deleted word
// closes up to where it stood. A gradient line made bold whole is written
// anew in a bold sans, in its gradient; a line retyped whole in its own font,
// in letters that line draws (the pattern fill reads as white, so the
// letters of other lines are not seen to draw what their map reads).
TEST_F(EditedLineKeepsStyle, UntouchedGlyphsStayAsDrawnAndTypedWordsTakeTheLinesFill) {
  if (!hasTool("mutool") || !hasTool("pdftoppm")) GTEST_SKIP() << "mupdf-tools or poppler-utils missing";
  const QString path = dir.filePath(QStringLiteral("pattern.pdf"));
  ASSERT_TRUE(QFile::copy(corpusDir() + QStringLiteral("/../real-world-pdfs/ShowText-ShadingPattern.pdf"), path));
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  const auto glyphsByFont = [](const QString& file) {
    QMap<QString, QString> text;
    for (const TracedRun& run : tracedRuns(file)) text[run.font] += run.text;
    return text;
  };
  const QMap<QString, QString> before = glyphsByFont(path);
  const QList<Word> wordsBefore = bboxWords(path);
  // The nth word `text` on the row of `row` (any row when empty).
  const auto wordAt = [](const QList<Word>& words, const QString& text, int nth, const QRectF& row = {}) {
    for (const Word& w : words)
      if (w.text == text && (row.isEmpty() || std::abs(w.box.center().y() - row.center().y()) < 3) && nth-- == 0)
        return w.box;
    return QRectF();
  };
  const QRectF one = wordAt(wordsBefore, "1", 0), three = wordAt(wordsBefore, "3", 0);
  const QRectF deleted = wordAt(wordsBefore, "Helvetica", 1, three);
  ASSERT_FALSE(one.isEmpty() || three.isEmpty() || deleted.isEmpty());

  openWindow(path);
  enterEditMode();
  // The editor shows the gradient line in a colour of its gradient, never white on the page.
  int patterned = 0;
  for (const TextBlock& b : window->view->currentOcrBlocks())
    for (const TextBlock::Line& line : b.lines)
      if (line.text.startsWith(QStringLiteral("1 Helvetica")) && ++patterned) {
        EXPECT_GT(line.color.blue(), line.color.green() + 60) << line.color.name().toStdString();
      }
  EXPECT_EQ(patterned, 1);
  ASSERT_NE(openLineAt(one.center() + QPointF(20, 0), QStringLiteral("1 Helvetica"), 0), nullptr);
  QTest::keyClicks(window->view->activeTextEditor(), QStringLiteral(" okapi"));
  closeEditor();
  QTextEdit* editor = openLineAt(three.center() + QPointF(20, 0), QStringLiteral("3 Helvetica "), 10);
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Delete);
  closeEditor();
  const QRectF two = wordAt(wordsBefore, "2", 0);
  editor = openLineAt(two.center() + QPointF(20, 0), QStringLiteral("2"), 0);
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
  closeEditor();
  editor = openLineAt(wordAt(wordsBefore, "4", 0).center() + QPointF(20, 0), QStringLiteral("4"), 0);
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, QStringLiteral("Aria lira 4"));
  closeEditor();
  saveWithKeys();

  EXPECT_TRUE(pageText(path).contains(QStringLiteral("1 Helvetica okapi Helvetica"))) << pageText(path).toStdString();
  EXPECT_TRUE(oracles::mupdfReading(path, 0).text.contains(QStringLiteral("okapi")));
  EXPECT_TRUE(pageText(path).simplified().contains(QStringLiteral("3 Helvetica Helvetica Aria lira 4")));
  // The page's own fonts draw what they drew, less the deleted word; the
  // typed word is set in a face of its own.
  const QMap<QString, QString> after = glyphsByFont(path);
  EXPECT_TRUE(after.key(QStringLiteral("2 Arial Arial Arial Arial Arial Arial Arial")).contains("Sans-Bold"));
  for (auto it = before.begin(); it != before.end(); ++it) {
    const QString expected = QString(it.value()).remove(' ').replace(QStringLiteral("3HelveticaHelveticaHelvetica"),
                                                                      QStringLiteral("3HelveticaHelvetica"))
                                 .remove(QStringLiteral("2ArialArialArialArialArialArialArial"))
                                 .replace(QStringLiteral("4ArialArialArialArialArialArial"), "Arialira4");
    EXPECT_EQ(after.value(it.key()).remove(' '), expected) << it.key().toStdString();
  }
  EXPECT_EQ(after.size(), before.size() + 2);

  const QList<Word> wordsAfter = bboxWords(path);
  const QRectF typed = wordAt(wordsAfter, "okapi", 0);
  ASSERT_FALSE(typed.isEmpty());
  // On the line's own baseline.
  double lineBaseline = -1, typedBaseline = -2;
  for (const TracedRun& run : tracedRuns(path)) {
    if (run.text.startsWith(QStringLiteral("1 Helvetica"))) lineBaseline = run.baseline;
    if (run.text.contains(QStringLiteral("okapi"))) typedBaseline = run.baseline;
  }
  EXPECT_NEAR(typedBaseline, lineBaseline, 0.01);
  EXPECT_NEAR(wordAt(wordsAfter, "Helvetica", 1, three).left(), deleted.left(), 0.5);
  // The typed word is painted in the line's gradient: coloured, neither white nor black.
  const QImage render = savedRegion(path, typed);
  int coloured = 0;
  for (int y = 0; y < render.height(); ++y)
    for (int x = 0; x < render.width(); ++x) {
      const QColor c = render.pixelColor(x, y);
      coloured += c.blue() > c.green() + 60 ? 1 : 0;
    }
  EXPECT_GT(coloured, 20);
  // The bold line ends red as its gradient does, which no one colour read from it would.
  const QImage boldEnd = savedRegion(path, wordAt(wordsAfter, "Arial", 5, two));
  int red = 0;
  for (int y = 0; y < boldEnd.height(); ++y)
    for (int x = 0; x < boldEnd.width(); ++x)
      red += boldEnd.pixelColor(x, y).red() > boldEnd.pixelColor(x, y).blue() + 60;
  EXPECT_GT(red, 20);
}
