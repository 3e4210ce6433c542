#include "core/edit/WrittenRuns.h"

#include "core/edit/BlockRichTextLayout.h"
#include "core/edit/EditedLineFit.h"
#include "core/text/FontNameItalic.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

QColor visibleColour(const QColor& line, const QColor& block) {
  QColor c = line.isValid() && line.alpha() > 8 ? line : (block.isValid() && block.alpha() > 8 ? block : Qt::black);
  c.setAlpha(255);
  return c;
}



bool colourAsRead(const TextRun& run, const TextBlock& b) {
  for (size_t i = 0; i < b.lines.size(); ++i) {
    if (run.lineIndex >= 0 && i != std::min(size_t(run.lineIndex), b.lines.size() - 1)) continue;
    const TextBlock::Line& line = b.lines[i];
    if (visibleColour(line.color, b.color) == run.color) return true;
    for (const auto& span : line.spans)
      if (visibleColour(span.color, b.color) == run.color) return true;
  }
  return false;
}

namespace {

TextRun runForLine(const TextBlock::Line& line, const TextBlock& b, const QString& text) {
  TextRun run;
  run.text = text;
  run.rect = writtenLineBox(b, line);
  run.family = line.fontFamily.isEmpty() ? b.fontFamily : line.fontFamily;
  run.size = usableSize(line.fontSize, b.fontSize);
  run.color = visibleColour(line.color, b.color);
  run.bold = line.fontFamily.isEmpty() ? b.bold : line.bold;
  run.italic = line.fontFamily.isEmpty() ? b.italic : line.italic;
  return run;
}

// The rich text as the editor's preview lays it out, one run per style
// within each laid-out line.
std::vector<TextRun> richTextRuns(const TextBlock& b, const QRectF& column) {
  BlockRichTextLayout laidOut(b, column);
  const QTextDocument& document = laidOut.document();
  const double narrow = laidOut.narrowing();
  const double shift = laidOut.offset();
  std::vector<TextRun> runs;
  const double top = b.rect.y() + b.rect.height() - laidOut.drop();
  int paragraphNumber = -1;
  for (QTextBlock paragraph = document.begin(); paragraph.isValid(); paragraph = paragraph.next()) {
    ++paragraphNumber;
    const QTextLayout* layout = paragraph.layout();
    if (!layout) continue;
    const QPointF origin = document.documentLayout()->blockBoundingRect(paragraph).topLeft();
    const QString paragraphText = paragraph.text();
    for (int l = 0; l < layout->lineCount(); ++l) {
      const QTextLine line = layout->lineAt(l);
      const int lineStart = line.textStart();
      const int lineEnd = lineStart + line.textLength();
      const double baseline = top - (origin.y() + line.y() + line.ascent());
      for (auto it = paragraph.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = std::max(fragment.position() - paragraph.position(), lineStart);
        const int end = std::min(fragment.position() + fragment.length() - paragraph.position(), lineEnd);
        if (start >= end) continue;
        // Each run is the text between its outer blanks, placed where the
        // layout put that text; the blanks between runs stay gaps.
        int first = start, last = end;
        while (first < last && paragraphText.at(first).isSpace()) ++first;
        while (last > first && paragraphText.at(last - 1).isSpace()) --last;
        QString text = paragraphText.mid(first, last - first);
        text.remove(QChar::LineSeparator).remove(QChar::ObjectReplacementCharacter);
        if (text.trimmed().isEmpty()) continue;

        const QTextCharFormat format = fragment.charFormat();
        const QFont font = format.font();
        const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
        TextRun run;
        run.text = text;
        run.size = usableSize(float(size), b.fontSize);
        const auto [left, right] = laidOutSpan(line, first, last);
        const double x = b.rect.x() + shift + narrow * (origin.x() + left);
        run.laidOutWidth = std::max(narrow * (right - left), 0.5);
        run.rect = QRectF(x, baseline - 0.12 * run.size, run.laidOutWidth, run.size);
        run.direction = paragraph.textDirection();
        run.family = font.family().isEmpty() ? b.fontFamily : font.family();
        run.color = visibleColour(format.foreground().style() != Qt::NoBrush ? format.foreground().color()
                                                                             : QColor(),
                                  b.color);
        // Weight 600 is how the editor draws small italic on screen, not bold.
        run.bold = font.weight() >= QFont::Bold;
        run.italic = font.italic();
        run.paragraph = paragraphNumber;
        runs.push_back(std::move(run));
      }
    }
  }
  return runs;
}

}  // namespace

std::vector<TextRun> pastedLineSpans(const TextBlock& b) {
  std::vector<TextRun> runs;
  if (!placedHere(b) || !b.richTextHtml.trimmed().isEmpty() || b.lines.size() != 1) return runs;
  const TextBlock::Line& line = b.lines.front();
  const QStringList texts = displayLines(b);
  QString spelled;
  for (const TextBlock::Line::Span& span : line.spans) spelled += span.text;
  if (line.spans.size() < 2 || texts.size() != 1 || spelled != texts.front() || line.transparentText) return runs;
  const TextRun whole = runForLine(line, b, spelled);
  for (const TextBlock::Line::Span& span : line.spans) {
    // A blank between two styles keeps its width with the run before it.
    if (span.text.trimmed().isEmpty() && !runs.empty()) {
      runs.back().text += span.text;
      continue;
    }
    TextRun run = whole;
    run.text = span.text;
    if (!span.fontFamily.trimmed().isEmpty()) run.family = span.fontFamily;
    run.size = usableSize(span.fontSize, whole.size);
    run.color = span.color.isValid() && span.color.alpha() > 8 ? visibleColour(span.color, b.color) : whole.color;
    run.bold = span.bold;
    run.italic = span.italic && fontNameSaysItalic(run.family);
    run.lineIndex = 0;
    run.spanOfLine = int(runs.size());
    runs.push_back(std::move(run));
  }
  return runs.size() >= 2 ? runs : std::vector<TextRun>();
}

const CarriedLines* linesKeptAsDrawn(const TextBlock& b) {
  const CarriedLines* c = b.carriedLines.get();
  if (!c || b.isImage || isRealRect(b.originalRect) || b.text != c->text || std::abs(b.rotation) >= 0.1 ||
      std::abs(b.rect.width() - c->size.width()) >= 0.25 || std::abs(b.rect.height() - c->size.height()) >= 0.25)
    return nullptr;
  if (b.richTextHtml.trimmed().isEmpty()) return c;
  // The editor's copy of the lines: each of its runs in the style of the
  // span of its line it stands in, or the user restyled something.
  for (const TextRun& run : richTextRuns(b, QRectF())) {
    if (run.paragraph < 0 || size_t(run.paragraph) >= b.lines.size()) return nullptr;
    const TextBlock::Line& line = b.lines[size_t(run.paragraph)];
    std::vector<TextBlock::Line::Span> spans = line.spans;
    if (spans.empty()) spans.push_back({line.text, line.fontSize, line.fontFamily, line.color, line.bold, line.italic});
    const bool styled = std::any_of(spans.begin(), spans.end(), [&](const TextBlock::Line::Span& span) {
      return span.text.contains(run.text) && span.bold == run.bold && span.italic == run.italic &&
             std::abs(usableSize(span.fontSize, line.fontSize) - run.size) < 0.5f &&
             visibleColour(span.color.isValid() ? span.color : line.color, b.color) == run.color;
    });
    if (!styled) return nullptr;
  }
  return c;
}

std::vector<TextRun> visibleRuns(const TextBlock& b, const QRectF& column) {
  if (!b.richTextHtml.trimmed().isEmpty()) return richTextRuns(b, column);
  if (std::vector<TextRun> spans = pastedLineSpans(b); !spans.empty()) return spans;
  std::vector<TextRun> runs;
  if (!b.lines.empty()) {
    const QStringList texts = displayLines(b);
    const int n = std::max(int(b.lines.size()), int(texts.size()));
    for (int i = 0; i < n; ++i) {
      const TextBlock::Line line = visualLineForIndex(b, i);
      const QString text = i < texts.size() ? texts.at(i) : line.text;
      if (text.trimmed().isEmpty()) continue;
      runs.push_back(runForLine(line, b, text));
      runs.back().lineIndex = i;
    }
    return runs;
  }
  // One style, one piece per line feed, from the top of the block down.
  TextBlock::Line style;
  style.fontSize = usableSize(b.fontSize, 10.0f);
  const double pitch = std::max(style.fontSize / 0.72, 6.0);
  const QStringList parts = b.text.split(QLatin1Char('\n'));
  for (int i = 0; i < parts.size(); ++i) {
    if (parts.at(i).trimmed().isEmpty()) continue;
    style.rect = QRectF(b.rect.x(), b.rect.y() + b.rect.height() - (i + 1) * pitch, b.rect.width(), pitch);
    runs.push_back(runForLine(style, b, parts.at(i)));
  }
  return runs;
}

std::vector<TextRun> storedRuns(const TextBlock& b) {
  std::vector<TextRun> runs;
  if (b.lines.empty()) {
    QString text = b.text;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!text.trimmed().isEmpty()) {
      TextBlock::Line style;
      style.rect = b.rect;
      runs.push_back(runForLine(style, b, text));
    }
    return runs;
  }
  for (const auto& line : b.lines)
    if (!line.text.trimmed().isEmpty()) runs.push_back(runForLine(line, b, line.text));
  return runs;
}

