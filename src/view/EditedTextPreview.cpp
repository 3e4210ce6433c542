#include "EditedTextPreview.h"

#include "BlockTextRenderer.h"
#include "EditedTextDocument.h"
#include "PdfFontMapping.h"
#include "core/edit/BlockRichTextLayout.h"
#include "core/edit/EditedLineFit.h"
#include "core/edit/KeptBetween.h"
#include "core/edit/MixedLine.h"
#include "core/text/PageTextCharacters.h"
#include "core/PdfDocument.h"
#include "core/text/ShapedText.h"
#include "core/edit/WrittenRuns.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// How far the font advances each prefix of `text`: entry k for its first k
// units. Short text is measured prefix by prefix. A word of thousands of
// letters measured so held the window for seconds at each paint: long text
// adds its letters' own advances, once per text and face, kept for the paints after.
std::vector<double> prefixAdvances(const QString& text, const QFont& font) {
  const QFontMetricsF metrics(font);
  const qsizetype n = text.size();
  constexpr qsizetype kMeasuredOneByOne = 64;
  if (n <= kMeasuredOneByOne) {
    std::vector<double> advances(size_t(n) + 1, 0.0);
    for (qsizetype k = 1; k <= n; ++k) advances[size_t(k)] = metrics.horizontalAdvance(text.left(k));
    return advances;
  }
  static QHash<QString, std::vector<double>> known;
  const QString key = font.key() + QChar(0x1F) + text;
  if (const auto it = known.constFind(key); it != known.cend()) return *it;
  std::vector<double> advances(size_t(n) + 1, 0.0);
  for (qsizetype k = 0; k < n;) {
    const qsizetype width = text.at(k).isHighSurrogate() && k + 1 < n ? 2 : 1;
    const double step = metrics.horizontalAdvance(text.mid(k, width));
    for (qsizetype j = 0; j < width; ++j) advances[size_t(k + j + 1)] = advances[size_t(k)] + step * double(j + 1) / width;
    k += width;
  }
  if (known.size() > 64) known.clear();
  known.insert(key, advances);
  return advances;
}

// The faces a line the preferred face cannot draw alone is written in, for
// the preview to draw it in them; empty for a line that face draws. Kept
// for the lines last asked about, as the preview paints them again and again.
QStringList writtenFaces(const QString& text, bool bold, bool italic) {
  static QHash<QString, QStringList> known;
  const QString key = QString::number(int(bold) * 2 + int(italic)) + text;
  if (const auto it = known.constFind(key); it != known.cend()) return *it;
  const ShapedLine shaped = shapeLine(text, PdfDocument::preferredFaceFile(QString(), bold, italic), bold, italic);
  if (known.size() > 512) known.clear();
  return known[key] = shaped.plain || !shaped.writable() ? QStringList() : shaped.families();
}

// The faces the writer sets words in where it takes the installed face
// closest to a font of the page (its descriptor's `flags`, -1 unread: its
// name tells), then what draws the rest.
QStringList closestFaces(const QString& family, int flags, bool bold, bool italic, const QString& text,
                         int weight = 400) {
  static QHash<QString, QStringList> known;
  const QString key = QString::number(int(bold) * 2 + int(italic)) + QString::number(flags) + ' ' +
                      QString::number(weight) + family + QChar(0) + text;
  if (const auto it = known.constFind(key); it != known.cend()) return *it;
  const QString face = flags < 0 ? closestInstalledFaceByName(family, bold, italic, text)
                                 : closestInstalledFace(family, bold, italic, flags > 0 && (flags & 2),
                                                        flags > 0 && (flags & 1), text, weight);
  const ShapedLine shaped = shapeLine(text, face, bold, italic);
  if (known.size() > 512) known.clear();
  return known[key] = shaped.writable() ? shaped.families() : QStringList();
}

// Those of words typed into a line of the page.
QStringList typedFaces(const TextBlock::Line& line, const QString& typed, bool bold, bool italic) {
  return closestFaces(line.typedFamily.isEmpty() ? line.fontFamily : line.typedFamily, line.fontFlags, bold, italic,
                      typed, line.weight);
}

// `stored`: the line stands for a stored line, whose box its words are spread
// over; a line Enter added is set at its natural width.
QFont previewLineFont(const TextBlock& block, int index, const TextBlock::Line& line, double zoom,
                      const QString& text, BlockTextRenderer* fonts, int blockIndex, bool stored = true) {
  QFont font = fonts && blockIndex >= 0 && index < static_cast<int>(block.lines.size())
                   ? fonts->lineFont(blockIndex, index, block, zoom, text, true, 1.0)
                   : lineRenderFont(line, block, zoom, text, stored, 1.0);
  const bool bold = line.fontFamily.isEmpty() ? block.bold : line.bold;
  if (const QStringList faces = writtenFaces(text, bold, font.italic()); !faces.isEmpty()) font.setFamilies(faces);
  return font;
}

// The layout the page is written from, painted at the zoom; with `only`,
// that paragraph of it alone.
void drawRichLayoutPreview(QPainter& painter, const TextBlock& block, const QRectF& rect, double zoom,
                           const QRectF& column, int only = -1) {
  BlockRichTextLayout layout(block, column);
  const double sx = zoom * layout.narrowing();
  painter.save();
  painter.translate(rect.topLeft() + QPointF(layout.offset() * zoom, layout.drop() * zoom));
  painter.scale(sx, zoom);
  // A kept line's descenders may hang below its box, and a wrapped line may
  // reach into the slack of its layout width or bear its last glyph's ink
  // past its advance: the laid-out lines are drawn whole, as the page gets them.
  QTextDocument& document = layout.document();
  if (only < 0) {
    document.drawContents(&painter);
  } else if (const QTextBlock paragraph = document.findBlockByNumber(only); paragraph.isValid() && paragraph.layout()) {
    painter.setPen(block.color.isValid() ? block.color : QColor(Qt::black));
    paragraph.layout()->draw(&painter, QPointF());  // the layout holds its place in the document
  }
  painter.restore();
}

// One text in one style, sized from the block's typical line height.
void drawSingleStylePreview(QPainter& painter, const TextBlock& block, const QRectF& rect, double zoom) {
  const QString family = block.fontFamily.isEmpty() ? QStringLiteral("Times New Roman") : mapPdfFont(block.fontFamily);
  QFont font(family);
  font.setWeight(block.bold ? QFont::Bold : QFont::Normal);
  font.setItalic(block.italic && fontNameLooksItalic(block.fontFamily));
  const double target = zoom * medianOcrLineHeightPt(block);
  QString sample;
  for (const QString& piece : block.text.split(QLatin1Char('\n'))) {
    if (piece.trimmed().size() > 3) {
      sample = piece.left(80);
      break;
    }
  }
  if (sample.isEmpty()) sample = kFallbackSampleText;
  font.setPixelSize(fittedFontPixelSize(font, sample, target, 8, 120));
  painter.setFont(font);
  painter.setPen(block.color.isValid() ? block.color : QColor(Qt::black));
  painter.drawText(QRectF(rect.x() + 1, rect.y(), rect.width() - 2, rect.height() - 1),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, block.text);
}

// Where a line drawn from (0, 0) goes into its line box the way the page
// will get it: the ink (font pixels about the pen, empty when there is
// none), not the font's ascent, starts at the line's corner `origin`, and the
// glyphs' advance is fitted to the box they spanned. Pen x maps to
// x + scale * pen x.
struct LinePlacement {
  double x = 0;
  double y = 0;
  double scale = 1.0;
};

LinePlacement editedLinePlacement(const TextBlock& block, int index, const TextBlock::Line& line, QPointF origin,
                                  const QRectF& ink, double advance, double zoom, const QRectF& column) {
  // Pasted or dropped here, a line is written on a baseline a little above
  // its box's lower edge, not under its ink's top.
  const bool placed = placedHere(block) && block.richTextHtml.trimmed().isEmpty() && std::abs(block.rotation) < 0.1;
  const double baselineY =
      origin.y() + (line.rect.y() + line.rect.height() - writtenLineBox(block, line).y() -
                    0.12 * usableSize(line.fontSize, block.fontSize)) * zoom;
  if (ink.width() > 0 && ink.height() > 0) origin -= ink.topLeft();
  if (placed) origin.setY(baselineY);
  const double inkLeft = ink.width() > 0 ? ink.left() : 0.0;
  const QRectF box = writtenLineBox(block, line);
  const EditedLineFit fit = fitEditedLine(block, index, origin.x() + inkLeft + (box.left() - line.rect.left()) * zoom,
                                          std::max(box.width() * zoom, 1.0), advance, column, zoom);
  return {fit.x - inkLeft * fit.scale, origin.y(), fit.scale};
}

void placeEditedLine(QPainter& painter, const TextBlock& block, int index, const TextBlock::Line& line,
                     QPointF origin, const QRectF& ink, double advance, double zoom, const QRectF& column) {
  const LinePlacement place = editedLinePlacement(block, index, line, origin, ink, advance, zoom, column);
  painter.translate(place.x, place.y);
  painter.scale(place.scale, 1.0);
}

// A native line's style runs, each in its own face, weight, size and colour.
struct NativeRun {
  QString text;
  QFont font;
  QColor colour;
  double advance;
};

struct NativeRuns {
  std::vector<NativeRun> runs;
  double advance = 0;
  QRectF ink;
};

// The runs of a one-line native block whose text was not changed; empty
// when the line is not such a line.
NativeRuns nativeRunsOf(const TextBlock& block, const QString& text, double zoom, const QFont& lineFont) {
  NativeRuns laid;
  if (block.lines.size() != 1) return laid;
  const auto add = [&](const QString& run, const QFont& font, const QColor& colour) {
    const QFontMetricsF metrics(font);
    const QRectF box = metrics.tightBoundingRect(run).translated(laid.advance, 0);
    if (box.width() > 0 && box.height() > 0) laid.ink = laid.ink.isNull() ? box : laid.ink.united(box);
    laid.runs.push_back({run, font, colour, metrics.horizontalAdvance(run)});
    laid.advance += laid.runs.back().advance;
  };
  const TextBlock::Line& line = block.lines.front();
  // Pasted or dropped here, each style run is drawn in the face it is written
  // in, spaced as written (not as the page's line fits another face).
  const std::vector<TextRun> pasted = pastedLineSpans(block);
  // Only runs that spell the text shown: where its words were replaced (in
  // the block or in the line), the runs would draw the old ones.
  QString spelled;
  for (const TextRun& run : pasted) spelled += run.text;
  if (pasted.empty() && lineHasNativeRichSpans(line))
    for (const TextBlock::Line::Span& span : line.spans) spelled += span.text;
  if (spelled.isEmpty() || spelled != text) return laid;
  for (const TextRun& run : pasted) {
    const QStringList faces = closestFaces(run.family, -1, run.bold, run.italic, run.text);
    QFont font(faces.isEmpty() ? lineFont.family() : faces.front());
    if (!faces.isEmpty()) font.setFamilies(faces);
    font.setWeight(run.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(run.italic);
    font.setPixelSize(std::max(4, static_cast<int>(std::lround(run.size * zoom))));
    add(run.text, font, run.color);
  }
  for (const TextBlock::Line::Span& span : line.spans) {
    if (!pasted.empty() || span.text.isEmpty()) continue;
    QFont font = nativeSpanFont(lineFont, span);
    if (span.fontSize > 1.0f) font.setPixelSize(std::max(4, static_cast<int>(std::lround(span.fontSize * zoom))));
    add(span.text, font, nativeSpanColour(span, lineTextColor(line, block)));
  }
  if (laid.ink.isNull()) laid.runs.clear();
  return laid;
}

// A native line drawn run by run, set into the line box the way the page
// will get it. False when the line is not such a line or its text was changed.
bool drawNativeRunsPreview(QPainter& painter, const TextBlock& block, const QString& text, const QPointF& origin,
                           double zoom, const QFont& lineFont, const QRectF& column) {
  const NativeRuns laid = nativeRunsOf(block, text, zoom, lineFont);
  if (laid.runs.empty()) return false;
  painter.save();
  placeEditedLine(painter, block, 0, block.lines.front(), origin, laid.ink, laid.advance, zoom, column);
  double x = 0;
  for (const NativeRun& run : laid.runs) {
    painter.setFont(run.font);
    painter.setPen(run.colour);
    painter.drawText(QPointF(x, 0), run.text);
    x += run.advance;
  }
  painter.restore();
  return true;
}

}  // namespace

namespace {

std::vector<double> pageGlyphStops(const QString& text, const std::vector<TextBlock::Line::Word>& words,
                                   const QFont& font, bool rightToLeft);

// A line the user typed into whose other characters the page keeps: those
// before and after the typed ones stand as the page draws them, the typed
// ones in the face they are written in, the whole set as the writer sets it.
struct KeptGlyphLine {
  // The kept glyphs in pieces: where the page draws each (points), and the
  // viewport x it is drawn from.
  std::vector<std::pair<QRectF, double>> pieces;
  // Viewport x the typed words are drawn from, the line's narrowing and baseline.
  double typedX = 0, scale = 1.0, baseline = 0;
  double typedNarrowed = 1.0;  // as narrow as the page draws the line, before the line's narrowing
  double typedSlant = 0;      // and as slanted
  bool hanging = false;       // and as mirrored
  bool rightToLeft = false;
  QFont font;
  QColor typedColour;  // the typed words' own, where the user gave one
  QString typed;
  std::vector<double> stops;  // viewport x per column of the new text
  QPointF carried;            // points from where the page draws the kept glyphs
  // Typed characters set in the line's own font: the page's pixels of each
  // glyph, where the page shows one and where it goes.
  bool ownFont = false;
  std::vector<std::pair<QRectF, QRectF>> ownGlyphs;
  // Each change apart after the first: its typed words, where they are
  // drawn from, and whether the page's glyphs stand for them.
  struct Later {
    QString typed;
    double x = 0;
    bool ownFont = false;
  };
  std::vector<Later> later;
  // The line's underline or strike-through (points, as the page draws it),
  // stretched from the line's old extent (points, where the page draws it)
  // onto its new one.
  QRectF rule;
  QColor ruleColour;
  double wasLeft = 0, wasRight = 0;
};

// The page's glyph of each typed character where the writer sets them all in
// the line's own font, in typed order; empty where it does not.
std::vector<const TextBlock::Line::OwnGlyph*> ownGlyphsOf(const TextBlock::Line& line, const QString& typed,
                                                          bool rightToLeft) {
  std::vector<const TextBlock::Line::OwnGlyph*> found;
  if (!line.ownGlyphs || typed.trimmed().isEmpty() || !settableCodeByCode(typed, rightToLeft)) return found;
  for (const char32_t c : typed.toUcs4()) {
    const auto glyph = std::find_if(line.ownGlyphs->begin(), line.ownGlyphs->end(),
                                    [&](const TextBlock::Line::OwnGlyph& g) { return g.character == c; });
    if (glyph == line.ownGlyphs->end() || !(glyph->size > 0)) return {};
    found.push_back(&*glyph);
  }
  return found;
}

std::vector<qsizetype> wordStarts(const QString& text, const std::vector<TextBlock::Line::Word>& words);
std::vector<std::pair<double, double>> drawnColumns(const QString& text,
                                                    const std::vector<TextBlock::Line::Word>& words, const QFont& font);

// A line whose letters or figures run both ways, laid out as the writer lays
// it out: a glyph per character (cluster) where the page draws it, and where
// each that stays goes.
struct MixedCut {
  std::vector<qsizetype> starts;  // column each glyph begins at
  std::vector<MixedLineGlyph> glyphs;
  size_t k = 0, e = 0;  // glyphs kept before the typed words, and from where after them
  MixedLinePlan plan;
  std::vector<double> stops;  // the old text's insertion points it was laid out from
};

std::optional<MixedCut> mixedCutOf(const QString& old, const QString& text, qsizetype before, qsizetype after,
                                   const std::vector<double>& stops, bool rightToLeft,
                                   const std::vector<std::pair<double, double>>& drawn = {}) {
  MixedCut cut;
  if (stops.size() != size_t(old.size()) + 1) return std::nullopt;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, old);
  for (qsizetype at = 0; at < old.size();) {
    finder.setPosition(at);
    const qsizetype end = std::max(finder.toNextBoundary(), at + 1);
    const QString cluster = old.mid(at, end - at);
    // A blank has no glyph of its own here: it keeps the gap between those beside it.
    const bool blank = cluster.trimmed().isEmpty();
    double left = std::min(stops[size_t(at)], stops[size_t(end)]), right = std::max(stops[size_t(at)], stops[size_t(end)]);
    // A glyph of a word the page draws out of reading order stands where it is drawn.
    if (drawn.size() == size_t(old.size()) && !std::isnan(drawn[size_t(at)].first)) {
      left = drawn[size_t(at)].first, right = drawn[size_t(at)].second;
      for (qsizetype c = at + 1; c < end; ++c)
        left = std::min(left, drawn[size_t(c)].first), right = std::max(right, drawn[size_t(c)].second);
    }
    if (at < before) ++cut.k;
    if (at < old.size() - after) ++cut.e;
    cut.starts.push_back(at);
    cut.glyphs.push_back({blank ? QStringLiteral(" ") : cluster, !blank, left, right});
    at = end;
  }
  const auto plan = planMixedLine(cut.glyphs, cut.k, cut.e, text, before, text.size() - after, rightToLeft);
  if (!plan || plan->refused) return std::nullopt;
  cut.plan = *plan;
  cut.stops = stops;
  return cut;
}

// How far the block's lines were carried from where the page drew them, as
// the writer carries their glyphs: with the block's upper left corner.
QPointF linesCarried(const TextBlock& block) {
  const QRectF& was = block.originalRect;
  return QPointF(block.rect.left() - was.left(), block.rect.y() + block.rect.height() - was.y() - was.height());
}

// A line the editor shows: where the preview sets it, and the stored line
// whose glyphs it keeps, moved down as the writer moves them.
struct ShownLine {
  TextBlock::Line place;  // the stored line moved where it is shown, or a line added
  int source = -1;        // -1: a line no stored line stands for
  double drop = 0;        // points the kept glyphs stand lower than the page drew them
  bool restyled = false;  // the user restyled what it keeps: it is written anew
  std::optional<StyledPiece> typedStyle;  // of the typed words, where not the stored line's
};

// The editor's paragraphs of a rich block, each as its runs of one style,
// sizes in points as the writer reads them. One paint asks many times.
const std::vector<std::vector<StyledPiece>>& richPieces(const TextBlock& block) {
  static QString lastHtml;
  static std::vector<std::vector<StyledPiece>> pieces;
  if (block.richTextHtml == lastHtml) return pieces;
  lastHtml = block.richTextHtml;
  pieces.clear();
  QTextDocument document;
  document.setHtml(block.richTextHtml);
  for (QTextBlock paragraph = document.begin(); paragraph.isValid(); paragraph = paragraph.next()) {
    std::vector<StyledPiece>& runs = pieces.emplace_back();
    for (auto it = paragraph.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      const QFont font = format.font();
      runs.push_back({it.fragment().text(), font.weight() >= QFont::Bold, font.italic(),
                      font.pixelSize() > 0 ? double(font.pixelSize()) : font.pointSizeF(),
                      format.foreground().style() != Qt::NoBrush ? format.foreground().color() : QColor()});
    }
  }
  return pieces;
}

// One per line the editor shows. Lines that Enter split or added keep the
// glyphs of the stored line they come from, as the writer keeps them: in a
// rich block where its layout sets them, else at the stored lines' places.
std::vector<ShownLine> shownLines(const TextBlock& block, const QRectF& column) {
  const QStringList now = displayLines(block);
  QStringList was;
  for (const TextBlock::Line& line : block.lines) was << line.text;
  const int count = std::max(static_cast<int>(block.lines.size()), static_cast<int>(now.size()));
  std::vector<ShownLine> shown(static_cast<std::size_t>(count));
  const bool same = now.size() == was.size();
  const std::vector<int> sources = same ? std::vector<int>() : storedLineSources(now, was);
  // Where the rich layout sets each of its lines, as depths below the block's top in points.
  std::vector<std::pair<double, double>> laidOut;  // baseline, line top
  if (!same && blockHasRichTextPreview(block) && !richTextWraps(block)) {
    BlockRichTextLayout layout(block, column);
    QTextDocument& document = layout.document();
    for (QTextBlock paragraph = document.begin(); paragraph.isValid(); paragraph = paragraph.next()) {
      const QTextLayout* laid = paragraph.layout();
      if (!laid || laid->lineCount() != 1) {
        laidOut.clear();
        break;
      }
      const double top = layout.drop() + document.documentLayout()->blockBoundingRect(paragraph).top() + laid->lineAt(0).y();
      laidOut.emplace_back(top + laid->lineAt(0).ascent(), top);
    }
    if (laidOut.size() != static_cast<std::size_t>(now.size())) laidOut.clear();
  }
  const double blockTop = block.rect.y() + block.rect.height();
  const std::vector<std::vector<StyledPiece>>* styled =
      blockHasRichTextPreview(block) ? &richPieces(block) : nullptr;
  for (int i = 0; i < count; ++i) {
    ShownLine& line = shown[static_cast<std::size_t>(i)];
    line.place = visualLineForIndex(block, i);
    line.source = same ? (i < static_cast<int>(block.lines.size()) ? i : -1)
                       : (i < static_cast<int>(sources.size()) ? sources[static_cast<std::size_t>(i)] : -1);
    // Rich text keeps glyphs where the user restyled none of them, as the writer does.
    if (styled && line.source >= 0 && i < static_cast<int>(styled->size())) {
      const TextBlock::Line& stored = block.lines[static_cast<std::size_t>(line.source)];
      std::vector<StyledPiece> was;
      for (const TextBlock::Line::Span& span : stored.spans) was.push_back({span.text, span.bold, span.italic, span.fontSize, QColor()});
      if (was.empty()) was.push_back({stored.text, stored.bold, stored.italic, stored.fontSize, QColor()});
      const std::vector<StyledPiece>& now = (*styled)[static_cast<std::size_t>(i)];
      line.typedStyle = now.empty() ? std::nullopt : typedPieceStyle(was, now);
      line.restyled = !now.empty() && !line.typedStyle;
      // As the writer tells typed words the user gave a style of their own.
      TextRun colouredAs;
      colouredAs.color = line.typedStyle && line.typedStyle->colour.isValid() ? line.typedStyle->colour : QColor();
      colouredAs.lineIndex = line.source;
      if (line.typedStyle && line.typedStyle->bold == stored.bold && line.typedStyle->italic == stored.italic &&
          std::abs(line.typedStyle->size - stored.fontSize) < 0.5 &&
          (!colouredAs.color.isValid() || colourAsRead(colouredAs, block)))
        line.typedStyle.reset();
    }
    if (!laidOut.empty() && i < static_cast<int>(laidOut.size()))
      line.place.rect.moveTop(blockTop - laidOut[static_cast<std::size_t>(i)].second - line.place.rect.height());
    if (line.source < 0 || same) continue;
    const TextBlock::Line& stored = block.lines[static_cast<std::size_t>(line.source)];
    // A line that stays where it stood keeps its place; one pushed down goes
    // to the laid-out baseline (rich text) or the place of the line it now stands in.
    if (line.source != i) {
      const std::optional<double> baseline = lineBaseline(stored);
      line.drop = !laidOut.empty() && baseline && i < static_cast<int>(laidOut.size())
                      ? laidOut[static_cast<std::size_t>(i)].first - (blockTop - *baseline)
                      : stored.rect.y() - line.place.rect.y();
    }
    line.place = stored;
    line.place.rect.translate(0, -line.drop);
    for (TextBlock::Line::Word& word : line.place.words) word.rect.translate(0, -line.drop);
  }
  return shown;
}

// How many characters of a shown line stay as the page draws them at its
// start and end once it reads `text`; nothing where the page's pixels cannot
// stand for them (the block turned or came from elsewhere, a line no stored
// line stands for, no word boxes, a line of both directions the writer's
// plan cannot lay out, hidden text, nothing kept). Such a line comes with
// that plan, so that it is laid out once.
struct KeptEnds {
  qsizetype before = 0, after = 0;
  std::optional<MixedCut> mixed;  // a line of both directions as the writer lays it out
  // Changes apart: the old text's columns kept between them, and where the new text holds them.
  std::vector<KeptBetween> between;
};

std::optional<KeptEnds> keptEnds(const TextBlock& block, const ShownLine& shown, const QString& text,
                                 double zoom = 1.0) {
  // A line turned as the page turns it stays where the page draws it: its
  // glyphs are kept only where the user neither turned nor moved its block.
  const bool turned = std::abs(block.rotation) >= 0.1 || std::abs(block.originalRotation) >= 0.1;
  if (shown.source < 0 || shown.source >= static_cast<int>(block.lines.size()) || shown.restyled ||
      (turned && (std::abs(block.rotation - block.originalRotation) >= 0.1 || blockCarried(block) ||
                  block.rect.toRect() != block.originalRect.toRect())))
    return std::nullopt;
  if (!(block.originalRect.width() > 0)) return std::nullopt;
  const TextBlock::Line& line = shown.place;
  const QString& old = line.text;
  if (line.transparentText || !lineBaseline(line) || wordStarts(old, line.words).empty()) return std::nullopt;
  // Typed words of any direction are laid out within a right-to-left line.
  const bool rightToLeft = old.isRightToLeft() || text.isRightToLeft();
  if (rightToLeft && !(old.isRightToLeft() && line.unreadAfter <= 0)) return std::nullopt;
  // Kept characters end where a character begins in both texts, not inside a cluster.
  const auto boundary = [](const QString& s, qsizetype at) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    finder.setPosition(at);
    return finder.isAtBoundary();
  };
  qsizetype before = 0;
  while (before < old.size() && before < text.size() && old.at(before) == text.at(before)) ++before;
  while (before > 0 && !(boundary(old, before) && boundary(text, before))) --before;
  qsizetype after = 0;
  while (after < old.size() - before && after < text.size() - before &&
         old.at(old.size() - 1 - after) == text.at(text.size() - 1 - after))
    ++after;
  while (after > 0 && !(boundary(old, old.size() - after) && boundary(text, text.size() - after))) --after;
  // As the writer does, a word of letters shaped with their neighbours
  // (Arabic, Indic, letters with marks) that the typed text touches is set
  // anew whole: it is not kept in part, unless glyphs read as nothing keep it.
  const QString typed = text.mid(before, text.size() - before - after);
  const auto graphemeAt = [](const QString& s, qsizetype at) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    finder.setPosition(at);
    const qsizetype end = finder.toNextBoundary();
    return s.mid(at, end < 0 ? 0 : end - at);
  };
  const auto graphemeBefore = [](const QString& s, qsizetype at) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    finder.setPosition(at);
    const qsizetype start = finder.toPreviousBoundary();
    return s.mid(start < 0 ? 0 : start, at - std::max<qsizetype>(start, 0));
  };
  if (shapedWithNeighbours(typed) || (before > 0 && shapedWithNeighbours(graphemeBefore(old, before))) ||
      (after > 0 && shapedWithNeighbours(graphemeAt(old, old.size() - after)))) {
    qsizetype from = before, to = after;
    if (typed.isEmpty() || !typed.front().isSpace())
      while (from > 0 && !old.at(from - 1).isSpace()) --from;
    if (typed.isEmpty() || !typed.back().isSpace())
      while (to > 0 && !old.at(old.size() - to).isSpace()) --to;
    const std::vector<qsizetype> starts = wordStarts(old, line.words);
    bool unread = false;
    for (size_t w = 0; w < starts.size(); ++w)
      unread = unread || (line.words[w].holdsUnread && starts[w] < old.size() - to &&
                          starts[w] + line.words[w].text.size() > from);
    if (!unread) before = from, after = to;
  }
  // A line of both directions stays the page's glyphs where the writer can
  // lay its pieces out as readers order the new text.
  std::optional<MixedCut> mixed;
  if (mixesDirections(old, text, rightToLeft)) {
    if (line.unreadAfter > 0 || line.unreadBefore > 0 || rightToLeft != text.isRightToLeft()) return std::nullopt;
    const QFont pageFont = lineRenderFont(line, block, zoom, old, true, 1.0);
    mixed = mixedCutOf(old, text, before, after, pageGlyphStops(old, line.words, pageFont, rightToLeft), rightToLeft,
                       drawnColumns(old, line.words, pageFont));
    if (!mixed) return std::nullopt;
  }
  // Changes apart keep the words between them, as the writer finds them.
  std::vector<KeptBetween> between;
  if (!mixed && old.isRightToLeft() == text.isRightToLeft() && line.unreadAfter <= 0 && line.unreadBefore <= 0) {
    std::vector<LinePiece> pieces;
    for (qsizetype c = before; c < old.size() - after; ++c) pieces.push_back({old.mid(c, 1), old.at(c).isSpace()});
    between = keptRuns(pieces, text, before, text.size() - after,
                       shapedWithNeighbours(text.mid(before, text.size() - before - after)));
    for (KeptBetween& run : between) run.from += size_t(before), run.to += size_t(before);
  }
  // Retyped whole, a line stays the page's glyphs only where the file sets
  // all of it in the line's own font (left to right, in its place).
  if (before + after == 0 && between.empty() && (rightToLeft || blockCarried(block) || line.unreadAfter > 0 || line.unreadBefore > 0 ||
                              ownGlyphsOf(line, text, false).empty()))
    return std::nullopt;
  return KeptEnds{before, after, std::move(mixed), between};
}

// The steps of `keptGlyphLine`, and what they share: the line, where its
// kept and typed characters are cut, and the kept line they build.
struct KeptLineBuilder {
  const TextBlock& block;
  const ShownLine& shown;
  const QString& text;
  const QRectF& rect;
  const double zoom;
  const QRectF& column;
  const qsizetype before, after;
  // A line of both directions was laid out from these already.
  const std::optional<MixedCut>& mixed;
  const std::vector<KeptBetween>& between;
  const int index = shown.source;
  const TextBlock::Line& line = shown.place;
  const QString& old = line.text;
  const bool rtl = old.isRightToLeft() || text.isRightToLeft();
  // The face the page's glyphs are measured in, where the writer's plan did not lay them out.
  const QFont pageFont = mixed ? QFont() : lineRenderFont(line, block, zoom, old, true, 1.0);
  const std::vector<double> stops = mixed ? mixed->stops : pageGlyphStops(old, line.words, pageFont, rtl);
  // A line of both directions is laid out as the writer lays it out; any
  // other keeps its start and end, the typed words between.
  const bool typedRtl = mixed ? mixed->plan.typedRightToLeft : rtl;
  KeptGlyphLine kept{};
  // Each change's typed words: the page's glyphs where the file sets them in
  // the line's own font, the size beside them, their advances (viewport
  // pixels, unnarrowed) and their width; and the columns kept before them.
  struct TypedWords {
    std::vector<const TextBlock::Line::OwnGlyph*> own;
    double ownSize = 0;
    std::vector<double> advances, betweenStops;
    double width = 0;
  };
  TypedWords firstWords{};
  std::vector<TypedWords> laterWords{};
  double sign = 1, first = 0, last = 0, drawnEnd = 0, blockTop = 0;
  double pad = 0, bottom = 0, height = 0, edge = 0;
  // Screen x of the old text's columns kept before the typed words, and after them.
  std::vector<double> startStops{}, endStops{};

  // At the size the page draws the line, in the faces the writer sets typed
  // words in, in the style the user gave them.
  void setTypedFace() {
    const qsizetype typedEnd = text.size() - after;
    kept.typed = text.mid(before, (between.empty() ? typedEnd : between.front().at) - before);
    for (size_t j = 0; j < between.size(); ++j)
      kept.later.push_back({text.mid(between[j].end, (j + 1 < between.size() ? between[j + 1].at : typedEnd) - between[j].end)});
    const bool bold = shown.typedStyle ? shown.typedStyle->bold : line.bold;
    const bool italic = shown.typedStyle ? shown.typedStyle->italic : effectiveLineItalic(line, block);
    const double size = shown.typedStyle && shown.typedStyle->size > 1 ? shown.typedStyle->size
                        : line.fontSize > 1.0f                         ? double(line.fontSize)
                                                                       : line.rect.height();
    kept.font = QFont(mapPdfFont(line.fontFamily));
    if (const QStringList faces = typedFaces(line, kept.typed, bold, italic); !faces.isEmpty())
      kept.font.setFamilies(faces);
    kept.font.setWeight(QFont::Weight(weightWithin(line.weight, bold)));
    kept.font.setItalic(italic);
    kept.font.setPixelSize(std::max(1, int(std::lround(size * zoom))));
    if (shown.typedStyle) kept.typedColour = shown.typedStyle->colour;
    kept.typedNarrowed = std::clamp(double(line.narrowed), 0.05, 1.0);
    kept.typedSlant = std::clamp(double(line.slant), -1.0, 1.0);
    kept.hanging = line.hanging;
    // At the size the glyph beside them is drawn at (before them, else after), as the writer sets them.
    const auto sizeBeside = [&](qsizetype beside) {
      double at = line.fontSize > 1.0f ? double(line.fontSize) : size;
      qsizetype spanStart = 0;
      for (const TextBlock::Line::Span& span : line.spans) {
        if (beside >= spanStart && beside < spanStart + span.text.size() && span.fontSize > 1.0f) at = span.fontSize;
        spanStart += span.text.size();
      }
      return at;
    };
    // Set in the line's own font, typed glyphs are the page's at the size it draws the line.
    const QFontMetricsF metrics(kept.font);
    const auto typedWords = [&](const QString& typed, qsizetype beside) {
      TypedWords words;
      // Words given a style of their own are set in it, not in the line's glyphs.
      if (!shown.typedStyle) words.own = ownGlyphsOf(line, typed, typedRtl);
      words.ownSize = sizeBeside(beside);
      for (const TextBlock::Line::OwnGlyph* g : words.own)
        words.advances.push_back(g->box.width() * words.ownSize / g->size * zoom);
      words.width = words.own.empty() ? metrics.horizontalAdvance(typed) * kept.typedNarrowed
                                      : std::accumulate(words.advances.begin(), words.advances.end(), 0.0);
      return words;
    };
    firstWords = typedWords(kept.typed, before > 0 ? before - 1 : old.size() - after);
    for (size_t j = 0; j < between.size(); ++j)
      laterWords.push_back(typedWords(kept.later[j].typed, qsizetype(between[j].to) - 1));
  }
  // Where reading order runs, how wide the typed words are, how far the kept pixels reach.
  void measure() {
    // Reading order runs along `sign`; `first` and `last` are where it starts
    // and ends (right to left, the line's right and left ends, whatever way
    // digits and Latin words inside it run).
    sign = rtl ? -1 : 1;
    first = rtl ? *std::max_element(stops.begin(), stops.end()) : stops.front();
    last = rtl ? *std::min_element(stops.begin(), stops.end()) : stops.back();
    // Glyphs read as nothing that end the line stay at its end, as the writer
    // sets them: words added there go after them, words retyped before them.
    drawnEnd = last + std::max(0.0f, line.unreadAfter);
    blockTop = block.rect.y() + block.rect.height();
    kept.baseline = rect.y() + (blockTop - *lineBaseline(line)) * zoom;
    // The page's ink of kept glyphs may lean a little past where they advance,
    // and their marks stand above or below them.
    pad = 0.2 * line.rect.height();
    const double below = std::max(pad, double(line.marksBelow)), above = std::max(pad, double(line.marksAbove));
    bottom = line.rect.y() - below, height = line.rect.height() + below + above;
    // A screen pixel short of a cut where glyphs go: the one there holds the
    // edge of the glyph beyond it, which would come along as a sliver.
    edge = old.size() > before + after ? 1.0 / zoom : 0.0;
  }
  // A line of both directions: kept glyphs go where the writer's plan moves them (false: none drawn).
  bool placeMixedPieces() {
    const MixedCut& cut = *mixed;
    const size_t count = cut.glyphs.size();
    const auto keptGlyph = [&](size_t i) { return i < cut.k || i >= cut.e; };
    // How far each glyph moves, in points: those after the typed words move on by them.
    const double typedPoints = firstWords.width / zoom;
    std::vector<double> moved(count);
    for (size_t i = 0; i < count; ++i) moved[i] = cut.plan.shift[i] + (cut.plan.side[i] == 2 ? sign * typedPoints : 0);
    const double typedLeft = cut.plan.typedStart - (rtl ? typedPoints : 0);
    double oldLeft = std::numeric_limits<double>::max(), oldRight = std::numeric_limits<double>::lowest();
    double newLeft = kept.typed.isEmpty() ? oldLeft : typedLeft;
    double newRight = kept.typed.isEmpty() ? oldRight : typedLeft + typedPoints;
    std::vector<size_t> drawn;
    for (size_t i = 0; i < count; ++i) {
      if (!cut.glyphs[i].drawn) continue;
      drawn.push_back(i);
      oldLeft = std::min(oldLeft, cut.glyphs[i].left), oldRight = std::max(oldRight, cut.glyphs[i].right);
      if (keptGlyph(i))
        newLeft = std::min(newLeft, cut.glyphs[i].left + moved[i]),
        newRight = std::max(newRight, cut.glyphs[i].right + moved[i]);
    }
    if (drawn.empty() || !(newRight > newLeft)) return false;
    const EditedLineFit fit = fitEditedLine(block, index, rect.x() + (oldLeft - block.rect.x()) * zoom,
                                            std::max((oldRight - oldLeft) * zoom, 1.0), (newRight - newLeft) * zoom,
                                            column, zoom);
    kept.scale = fit.scale;
    const auto screenX = [&](double x) { return fit.x + (x - newLeft) * zoom * fit.scale; };
    kept.typedX = screenX(typedLeft);
    // Glyphs that stand side by side and move alike are one piece of the
    // page's pixels; it reaches past the line's ends, short of its cuts.
    std::stable_sort(drawn.begin(), drawn.end(),
                     [&](size_t a, size_t b) { return cut.glyphs[a].left < cut.glyphs[b].left; });
    for (size_t d = 0; d < drawn.size();) {
      const size_t i = drawn[d];
      size_t to = d + 1;
      while (to < drawn.size() && keptGlyph(i) && keptGlyph(drawn[to]) && std::abs(moved[drawn[to]] - moved[i]) < 1e-6)
        ++to;
      if (keptGlyph(i)) {
        const double from = d == 0 ? cut.glyphs[i].left - pad : cut.glyphs[i].left + edge;
        const double until = to == drawn.size() ? cut.glyphs[drawn[to - 1]].right + pad
                                                : cut.glyphs[drawn[to - 1]].right - edge;
        if (until > from) kept.pieces.emplace_back(QRectF(from, bottom, until - from, height), screenX(from + moved[i]));
      }
      d = to;
    }
    // A column moves with the glyph it begins (or, kept after the typed
    // words, ends); a blank's with the glyph beside it.
    const auto movedAt = [&](qsizetype column, bool ends) {
      const auto glyphAt = [&](qsizetype c) {
        return size_t(std::upper_bound(cut.starts.begin(), cut.starts.end(), c) - cut.starts.begin()) - 1;
      };
      for (const qsizetype c : ends ? std::array{column - 1, column} : std::array{column, column - 1})
        if (c >= 0 && c < old.size() && cut.glyphs[glyphAt(c)].drawn) return moved[glyphAt(c)];
      return 0.0;
    };
    for (qsizetype c = 0; c < before; ++c) startStops.push_back(screenX(stops[size_t(c)] + movedAt(c, false)));
    startStops.push_back(kept.typedX + (typedRtl ? firstWords.width * fit.scale : 0));
    for (qsizetype c = old.size() - after + 1; c <= old.size(); ++c)
      endStops.push_back(screenX(stops[size_t(c)] + movedAt(c, true)));
    return true;
  }
  // Changes apart: along the way the line reads, the kept start, the first
  // typed words, then for each later change the words kept before it and
  // its typed words, the kept end.
  void placeChangesApart() {
    const double cutStart = stops[size_t(before)], cutEnd = stops[size_t(old.size() - after)];
    const double startWidth = sign * (cutStart - first) * zoom, endWidth = sign * (drawnEnd - cutEnd) * zoom;
    double width = startWidth + firstWords.width + endWidth;
    for (size_t j = 0; j < between.size(); ++j)
      width += sign * (stops[between[j].to] - stops[between[j].from]) * zoom + laterWords[j].width;
    const double left = std::min(first, drawnEnd);
    const EditedLineFit fit = fitEditedLine(block, index, rect.x() + (left - block.rect.x()) * zoom,
                                            std::max(std::abs(drawnEnd - first) * zoom, 1.0), width, column, zoom);
    kept.scale = fit.scale;
    const double toScreen = zoom * fit.scale;
    // Screen x where the line reads on from, and the origin that puts the
    // page's x `from` there, in reading order.
    double at = rtl ? fit.x + width * fit.scale : fit.x;
    const auto originAt = [&](double from) { return at - from * toScreen; };
    // The page's pixels from `from` to `to` (reading order), `in` short of
    // each cut side or `out` past each end of the line.
    const auto piece = [&](double from, double to, double origin, double fromPad, double toPad) {
      const double low = std::min(from - sign * fromPad, to + sign * toPad);
      const double high = std::max(from - sign * fromPad, to + sign * toPad);
      if (high > low) kept.pieces.emplace_back(QRectF(low, bottom, high - low, height), origin + low * toScreen);
    };
    const auto typedAt = [&](double typedWidth) {
      const double x = rtl ? at - typedWidth * fit.scale : at;
      at += sign * typedWidth * fit.scale;
      return x;
    };
    const double startOrigin = originAt(first);
    if (before > 0) piece(first, cutStart, startOrigin, pad, -edge);
    for (qsizetype k = 0; k <= before; ++k) startStops.push_back(startOrigin + stops[size_t(k)] * toScreen);
    at += startWidth * fit.scale * sign;
    kept.typedX = typedAt(firstWords.width);
    for (size_t j = 0; j < between.size(); ++j) {
      const double midStart = stops[between[j].from], midEnd = stops[between[j].to];
      const double midOrigin = originAt(midStart);
      piece(midStart, midEnd, midOrigin, -edge, -edge);
      for (size_t c = between[j].from + 1; c <= between[j].to; ++c)
        laterWords[j].betweenStops.push_back(midOrigin + stops[c] * toScreen);
      at = midOrigin + midEnd * toScreen;
      kept.later[j].x = typedAt(laterWords[j].width);
    }
    const double endOrigin = originAt(cutEnd);
    if (sign * (drawnEnd - cutEnd) > 0) piece(cutEnd, drawnEnd, endOrigin, -edge, pad);
    for (qsizetype k = old.size() - after + 1; k <= old.size(); ++k)
      endStops.push_back(endOrigin + stops[size_t(k)] * toScreen);
  }
  // Any other line: its kept start and kept end go on either side of the typed words.
  void placeKeptEnds() {
    double cutStart = before == old.size() ? drawnEnd : stops[std::size_t(before)];
    double cutEnd = stops[std::size_t(old.size() - after)];
    // Characters the page draws out of reading order: typed ones take the
    // place of the glyphs they replace, as the writer sets them.
    const auto drawn = rtl ? std::vector<std::pair<double, double>>() : drawnColumns(old, line.words, pageFont);
    if (!drawn.empty() && old.size() - after > before) {
      cutStart = std::numeric_limits<double>::max(), cutEnd = std::numeric_limits<double>::lowest();
      for (qsizetype c = before; c < old.size() - after; ++c) {
        const auto [left, right] = drawn[size_t(c)];
        cutStart = std::min(cutStart, std::isnan(left) ? stops[size_t(c)] : left);
        cutEnd = std::max(cutEnd, std::isnan(right) ? stops[size_t(c) + 1] : right);
      }
    }
    const double endEdge = before == old.size() ? last : drawnEnd;
    const double startWidth = sign * (cutStart - first) * zoom;
    const double endWidth = sign * (endEdge - cutEnd) * zoom;
    const double left = std::min(first, drawnEnd);
    const EditedLineFit fit =
        fitEditedLine(block, index, rect.x() + (left - block.rect.x()) * zoom,
                      std::max(std::abs(drawnEnd - first) * zoom, 1.0), startWidth + firstWords.width + endWidth, column, zoom);
    kept.scale = fit.scale;
    // Left to right on the screen: the kept start, the typed words, the kept
    // end; right to left the other way about.
    const double toScreen = zoom * fit.scale;
    kept.typedX = fit.x + (rtl ? endWidth : startWidth) * fit.scale;
    // Screen x of a point of the page in the kept start, and in the kept end.
    const double startOrigin = rtl ? fit.x + (endWidth + firstWords.width) * fit.scale - cutStart * toScreen
                                   : fit.x - first * toScreen;
    const double endOrigin = rtl ? fit.x - endEdge * toScreen
                                 : fit.x + (startWidth + firstWords.width) * fit.scale - cutEnd * toScreen;
    // A glyph the writer takes away takes all its ink, also what it draws
    // past its column (a Bengali vowel sign's hook): the kept pixels stop
    // short of it, though never inside a kept glyph's own ink. Worked out
    // along the reading (x times sign).
    const double far = std::numeric_limits<double>::max();
    double takenFrom = far, takenUntil = -far, startInkEnd = -far, endInkFrom = far;
    const std::vector<qsizetype> starts = wordStarts(old, line.words);
    for (size_t w = 0; w < starts.size(); ++w) {
      const auto& ink = line.words[w].ink;
      if (!ink || ink->size() != size_t(line.words[w].text.size())) continue;
      for (size_t k = 0; k < ink->size(); ++k) {
        const qsizetype c = starts[w] + qsizetype(k);
        const double from = std::min(sign * (*ink)[k].first, sign * (*ink)[k].second);
        const double until = std::max(sign * (*ink)[k].first, sign * (*ink)[k].second);
        if (old.at(c).isSpace()) continue;  // a blank inks nothing of its own
        if (c < before) startInkEnd = std::max(startInkEnd, until);
        else if (c >= old.size() - after) endInkFrom = std::min(endInkFrom, from);
        else takenFrom = std::min(takenFrom, from), takenUntil = std::max(takenUntil, until);
      }
    }
    const double keptUntil =
        sign * std::max(std::min(sign * cutStart, takenFrom), std::min(sign * cutStart, startInkEnd));
    const double keptFrom = sign * std::min(std::max(sign * cutEnd, takenUntil), std::max(sign * cutEnd, endInkFrom));
    if (before > 0) {
      const QRectF start = rtl ? QRectF(keptUntil + edge, bottom, first - keptUntil + pad - edge, height)
                               : QRectF(first - pad, bottom, keptUntil - first + pad - edge, height);
      if (start.width() > 0) kept.pieces.emplace_back(start, startOrigin + start.left() * toScreen);
    }
    if (sign * (endEdge - cutEnd) > 0) {
      const QRectF end = rtl ? QRectF(endEdge - pad, bottom, keptFrom - endEdge + pad - edge, height)
                             : QRectF(keptFrom + edge, bottom, endEdge - keptFrom + pad - edge, height);
      if (end.width() > 0) kept.pieces.emplace_back(end, endOrigin + end.left() * toScreen);
    }
    for (qsizetype k = 0; k <= before; ++k) startStops.push_back(startOrigin + stops[std::size_t(k)] * toScreen);
    for (qsizetype k = old.size() - after + 1; k <= old.size(); ++k)
      endStops.push_back(endOrigin + stops[std::size_t(k)] * toScreen);
  }
  // The typed words' columns after the kept start's, and their glyphs in the
  // line's own font; of changes apart, the kept columns before each later
  // change and its typed words' after them.
  void placeTypedWords() {
    kept.stops = startStops;
    kept.ownFont = typedStops(kept.typed, kept.typedX, firstWords);
    for (size_t j = 0; j < laterWords.size(); ++j) {
      const TypedWords& words = laterWords[j];
      kept.stops.insert(kept.stops.end(), words.betweenStops.begin(), words.betweenStops.end());
      kept.later[j].ownFont = typedStops(kept.later[j].typed, kept.later[j].x, words);
    }
  }
  bool typedStops(const QString& typed, double typedX, const TypedWords& words) {
    const auto& [own, ownSize, ownAdvances, betweenStops, typedWidth] = words;
    // Typed Latin words or digits in a right-to-left line run left to right.
    QTextLayout laid(typed, kept.font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(typedRtl ? Qt::RightToLeft : Qt::LeftToRight);
    laid.setTextOption(option);
    laid.beginLayout();
    QTextLine typedLine = laid.createLine();
    if (typedLine.isValid()) typedLine.setLineWidth(100000);
    laid.endLayout();
    if (!own.empty()) {
      // Right to left the first typed glyph stands at the right end.
      double along = 0;
      qsizetype k = 0;
      for (size_t g = 0; g < own.size(); ++g) {
        const double from = typedRtl ? typedWidth - along - ownAdvances[g] : along;
        along += ownAdvances[g];
        const QRectF& box = own[g]->box;
        const double scale = ownSize / own[g]->size;
        // A screen pixel short of each side: the ones there hold the edges of
        // the glyphs beside it, which would come along as slivers. A glyph too
        // narrow to lose them is taken whole rather than not at all.
        const double trim = box.width() * zoom > 4 ? 1 : 0;
        const double across = trim * ownAdvances[g] * kept.scale / (box.width() * zoom);
        if (!QChar::isSpace(own[g]->character) && box.width() > 0)
          kept.ownGlyphs.emplace_back(
              QRectF(rect.x() + (box.x() - block.rect.x()) * zoom + trim,
                     rect.y() + (blockTop - box.y() - box.height()) * zoom, box.width() * zoom - 2 * trim,
                     box.height() * zoom),
              QRectF(typedX + from * kept.scale + across,
                     kept.baseline - (box.y() + box.height() - own[g]->baseline) * scale * zoom,
                     ownAdvances[g] * kept.scale - 2 * across, box.height() * scale * zoom));
        // A character of two UTF-16 units takes two columns.
        for (const qsizetype end = k + (QChar::requiresSurrogates(own[g]->character) ? 2 : 1); k < end; ++k)
          kept.stops.push_back(typedX + (typedRtl ? typedWidth - along : along) * kept.scale);
      }
    }
    const std::vector<double> typedAdvances = own.empty() ? prefixAdvances(typed, kept.font) : std::vector<double>();
    for (qsizetype k = 1; own.empty() && k <= typed.size(); ++k) {
      const double advance = typedAdvances[size_t(k)] * kept.typedNarrowed;
      const double x = !typedRtl || !typedLine.isValid()
                           ? (typedRtl ? typedWidth - advance : advance)
                           : (typedLine.cursorToX(int(k)) - typedLine.naturalTextRect().left()) * kept.typedNarrowed;
      kept.stops.push_back(typedX + x * kept.scale);
    }
    return !own.empty();
  }
};

std::optional<KeptGlyphLine> keptGlyphLine(const TextBlock& block, const ShownLine& shown, const QString& text,
                                           const QRectF& rect, double zoom, const QRectF& column) {
  const auto ends = keptEnds(block, shown, text, zoom);
  if (!ends) return std::nullopt;
  KeptLineBuilder line{block, shown, text, rect, zoom, column, ends->before, ends->after, ends->mixed, ends->between};
  if (line.stops.empty()) return std::nullopt;
  line.setTypedFace();
  line.measure();
  if (line.mixed) {
    if (!line.placeMixedPieces()) return std::nullopt;
  } else if (!line.between.empty()) {
    line.placeChangesApart();
  } else {
    line.placeKeptEnds();
  }
  line.placeTypedWords();
  line.kept.rightToLeft = line.typedRtl;
  line.kept.carried = linesCarried(block) - QPointF(0, shown.drop);
  line.kept.stops.insert(line.kept.stops.end(), line.endStops.begin(), line.endStops.end());
  line.kept.rule = shown.place.rule;
  line.kept.ruleColour = shown.place.ruleColour;
  // Where the page drew the line, before its block carried it.
  line.kept.wasLeft = shown.place.rect.left() - line.kept.carried.x();
  line.kept.wasRight = shown.place.rect.right() - line.kept.carried.x();
  return std::move(line.kept);
}

// Whether the block's lines are drawn one by one, what the user did not
// type as the page's pixels: plain text, or rich text the user restyled
// only where typed into, each of its lines kept, typed into or added.
bool drawnAsKeptLines(const TextBlock& block, const QRectF& column) {
  if (block.lines.empty()) return false;
  if (blockHasRichTextPreview(block) && richTextWraps(block)) return false;
  // Each line keeps glyphs of its stored line, restyled at most where typed
  // into, or is one Enter added.
  const QStringList lines = displayLines(block);
  const std::vector<ShownLine> shown = shownLines(block, column);
  for (int i = 0; i < static_cast<int>(lines.size()); ++i)
    if (!lines.at(i).isEmpty() && shown[static_cast<std::size_t>(i)].source >= 0 &&
        !keptEnds(block, shown[static_cast<std::size_t>(i)], lines.at(i)))
      return false;
  return true;
}

// The line's underline or strike-through across its new extent, as the
// save stretches it.
void drawStretchedRule(QPainter& painter, const KeptGlyphLine& kept, const QRectF& rect, double blockTop,
                       double zoom) {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const double stop : kept.stops)
    if (std::isfinite(stop)) low = std::min(low, stop), high = std::max(high, stop);
  if (kept.rule.isEmpty() || !(high > low) || kept.wasRight - kept.wasLeft < 0.5) return;
  const double along = (high - low) / (kept.wasRight - kept.wasLeft);
  const double y = rect.y() + (blockTop - kept.rule.y() - kept.carried.y() - kept.rule.height()) * zoom;
  painter.fillRect(QRectF(low + (kept.rule.left() - kept.wasLeft) * along, y, kept.rule.width() * along,
                          std::max(kept.rule.height() * zoom, 1.0)),
                   kept.ruleColour);
}

// The kept characters as the page's pixels, the typed ones in their face.
void drawKeptGlyphLine(QPainter& painter, const KeptGlyphLine& kept, const TextBlock& block, const QRectF& rect,
                       double zoom, const QColor& colour, const PagePixels& pagePixels) {
  const double blockTop = block.rect.y() + block.rect.height();
  const auto target = [&](const QRectF& source, double left) {
    return QRectF(left, rect.y() + (blockTop - source.y() - source.height()) * zoom, source.width() * zoom * kept.scale,
                  source.height() * zoom);
  };
  // Carried elsewhere, the glyphs come without the ground they stood on.
  const bool carried = std::abs(kept.carried.x()) >= 0.01 || std::abs(kept.carried.y()) >= 0.01;
  painter.save();
  if (carried) painter.setCompositionMode(QPainter::CompositionMode_Darken);
  // Where the page shows them: at the line's place before any carry, unnarrowed.
  const auto shown = [&](const QRectF& points) {
    const QRectF was = points.translated(-kept.carried);
    return QRectF(rect.x() + (was.x() - block.rect.x()) * zoom, rect.y() + (blockTop - was.y() - was.height()) * zoom,
                  was.width() * zoom, was.height() * zoom);
  };
  for (const auto& [piece, x] : kept.pieces)
    if (!piece.isEmpty()) pagePixels(painter, shown(piece), target(piece, x));
  for (const auto& [source, to] : kept.ownGlyphs) pagePixels(painter, source, to);
  painter.restore();
  drawStretchedRule(painter, kept, rect, blockTop, zoom);
  std::vector<KeptGlyphLine::Later> typedPieces{{kept.typed, kept.typedX, kept.ownFont}};
  typedPieces.insert(typedPieces.end(), kept.later.begin(), kept.later.end());
  for (const auto& [typed, x, own] : typedPieces) {
    if (typed.isEmpty() || own) continue;
    painter.save();
    painter.setPen(kept.typedColour.isValid() ? kept.typedColour : colour);
    painter.setFont(kept.font);
    painter.translate(x, kept.baseline);
    painter.shear(-kept.typedSlant, 0);  // upwards is negative here
    painter.scale(kept.scale * kept.typedNarrowed, kept.hanging ? -1.0 : 1.0);
    painter.setLayoutDirection(kept.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    painter.drawText(QPointF(0, 0), typed);
    painter.restore();
  }
}

}  // namespace

std::vector<QRectF> previewStretchedRules(const TextBlock& block, const QRectF& column) {
  std::vector<QRectF> rules;
  if (block.lines.empty() || (blockHasRichTextPreview(block) && !drawnAsKeptLines(block, column))) return rules;
  const QStringList display = displayLines(block);
  const std::vector<ShownLine> shown = shownLines(block, column);
  for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
    const ShownLine& line = shown[static_cast<std::size_t>(i)];
    const QString text = i < display.size() ? display.at(i) : line.place.text;
    if (!line.place.rule.isEmpty() && line.source >= 0 && !text.isEmpty() && keptEnds(block, line, text))
      rules.push_back(line.place.rule);
  }
  return rules;
}

void drawRichPreview(QPainter& painter, const TextBlock& block, const QRectF& rect, double zoom) {
  drawRichLayoutPreview(painter, block, rect, zoom, QRectF());
}

QPointF lineScreenOrigin(const TextBlock& block, const TextBlock::Line& line, const QRectF& rect, double zoom) {
  const double blockTop = block.rect.y() + block.rect.height();
  const double lineTop = line.rect.y() + line.rect.height();
  return QPointF((line.rect.x() - block.rect.x()) * zoom + rect.x(), (blockTop - lineTop) * zoom + rect.y());
}

void drawEditedTextPreview(QPainter& painter, const TextBlock& block, const QRectF& rect, double zoom,
                           BlockTextRenderer* fonts, int blockIndex, const QRectF& column,
                           const PagePixels& pagePixels) {
  // Lines from elsewhere show the glyphs their page drew, which the save draws.
  if (const CarriedLines* lines = linesKeptAsDrawn(block)) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QRectF drawnAt;
    const QImage picture = PdfDocument::carriedLinesPicture(*lines, zoom * ratio, &drawnAt);
    const QRectF at = drawnAt.translated(block.rect.topLeft() - lines->corner);
    const double blockTop = block.rect.y() + block.rect.height();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect.x() + (at.x() - block.rect.x()) * zoom, rect.y() + (blockTop - at.y() - at.height()) * zoom,
                             at.width() * zoom, at.height() * zoom),
                      picture);
    painter.restore();
    return;
  }
  if (blockHasRichTextPreview(block) && !(pagePixels && drawnAsKeptLines(block, column))) {
    drawRichLayoutPreview(painter, block, rect, zoom, column);
    return;
  }
  if (block.lines.empty()) {
    drawSingleStylePreview(painter, block, rect, zoom);
    return;
  }
  const QStringList display = displayLines(block);
  const std::vector<ShownLine> shown = shownLines(block, column);
  for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
    const TextBlock::Line& line = shown[static_cast<std::size_t>(i)].place;
    const QString text = i < display.size() ? display.at(i) : line.text;
    if (text.isEmpty()) continue;
    if (pagePixels)
      if (const std::optional<KeptGlyphLine> kept =
              keptGlyphLine(block, shown[static_cast<std::size_t>(i)], text, rect, zoom, column)) {
        drawKeptGlyphLine(painter, *kept, block, rect, zoom, lineTextColor(line, block), pagePixels);
        continue;
      }
    // The fitted fonts the view keeps are those of the stored lines where they stand.
    const int source = shown[static_cast<std::size_t>(i)].source;
    // A line Enter added to rich text is written as its layout sets it.
    if (source < 0 && blockHasRichTextPreview(block)) {
      drawRichLayoutPreview(painter, block, rect, zoom, column, i);
      continue;
    }
    const QFont font = previewLineFont(block, i, line, zoom, text, source == i ? fonts : nullptr, blockIndex, source >= 0);
    if (i == 0 && drawNativeRunsPreview(painter, block, text, lineScreenOrigin(block, line, rect, zoom), zoom, font,
                                        column))
      continue;
    painter.setPen(lineTextColor(line, block));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    painter.save();
    placeEditedLine(painter, block, i, line, lineScreenOrigin(block, line, rect, zoom), metrics.tightBoundingRect(text),
                    metrics.horizontalAdvance(text), zoom, column);
    painter.drawText(QPointF(0, 0), text);
    painter.restore();
  }
}

namespace {

// Where each word of a line starts in text, found in order; empty when one
// is missing or has no box.
std::vector<qsizetype> wordStarts(const QString& text, const std::vector<TextBlock::Line::Word>& words) {
  std::vector<qsizetype> starts;
  qsizetype from = 0;
  for (const TextBlock::Line::Word& word : words) {
    const qsizetype at = word.text.isEmpty() ? -1 : text.indexOf(word.text, from);
    if (at < 0 || !(word.rect.width() > 0)) return {};
    starts.push_back(at);
    from = at + word.text.size();
  }
  return starts;
}

// Where the page draws each column of a line's text, in points, for the words
// it draws out of reading order (NaN elsewhere); empty where there are none.
// Each takes the slot its glyph stands in: the word's box spread over its
// characters, in the order they stand, as the font advances them.
std::vector<std::pair<double, double>> drawnColumns(const QString& text,
                                                    const std::vector<TextBlock::Line::Word>& words, const QFont& font) {
  if (std::none_of(words.begin(), words.end(), [](const auto& word) { return word.drawn != nullptr; })) return {};
  const std::vector<qsizetype> starts = wordStarts(text, words);
  const QFontMetricsF metrics(font);
  std::vector<std::pair<double, double>> columns;
  for (size_t w = 0; w < starts.size(); ++w) {
    const TextBlock::Line::Word& word = words[w];
    if (!word.drawn || word.drawn->size() != size_t(word.text.size())) continue;
    if (columns.empty()) columns.assign(size_t(text.size()), {std::nan(""), std::nan("")});
    std::vector<size_t> byPlace(word.drawn->size());
    std::iota(byPlace.begin(), byPlace.end(), size_t(0));
    std::stable_sort(byPlace.begin(), byPlace.end(),
                     [&](size_t a, size_t b) { return (*word.drawn)[a] < (*word.drawn)[b]; });
    QString placed;
    for (const size_t k : byPlace) placed += word.text.at(qsizetype(k));
    const double total = metrics.horizontalAdvance(placed);
    const std::vector<double> advances = prefixAdvances(placed, font);
    const auto at = [&](size_t p) {
      const double share = total > 0 ? advances[p] / total : double(p) / double(placed.size());
      return word.rect.left() + share * word.rect.width();
    };
    for (size_t p = 0; p < byPlace.size(); ++p) columns[size_t(starts[w]) + byPlace[p]] = {at(p), at(p + 1)};
  }
  return columns;
}

// The insertion points of a line's text where the page draws it, in points:
// a word's glyphs spread over its box as the font advances them (from its
// right edge for right-to-left text), the characters between two words over
// the gap. Empty without words.
std::vector<double> pageGlyphStops(const QString& text, const std::vector<TextBlock::Line::Word>& words,
                                   const QFont& font, bool rightToLeft) {
  const std::vector<qsizetype> starts = wordStarts(text, words);
  if (starts.empty()) return {};
  const QFontMetricsF metrics(font);
  std::vector<double> stops(static_cast<std::size_t>(text.size()) + 1, std::nan(""));
  for (std::size_t w = 0; w < words.size(); ++w) {
    const QString& word = words[w].text;
    const QRectF& box = words[w].rect;
    const double total = metrics.horizontalAdvance(word);
    // Digits and Latin words of a right-to-left line run left to right, a
    // Hebrew or Arabic word of any line right to left.
    const bool backwards = (rightToLeft || word.isRightToLeft()) && !std::any_of(word.begin(), word.end(), [](QChar c) {
      return c.direction() == QChar::DirL || c.direction() == QChar::DirEN || c.direction() == QChar::DirAN;
    });
    // Where the page tells them, the columns stand between the glyphs it draws.
    if (const auto& edges = words[w].edges; edges && !backwards && edges->size() == size_t(word.size()) + 1) {
      for (qsizetype k = 0; k <= word.size(); ++k)
        stops[size_t(starts[w] + k)] = box.left() + double((*edges)[size_t(k)]) * box.width();
      continue;
    }
    const std::vector<double> advances = prefixAdvances(word, font);
    for (qsizetype k = 0; k <= word.size(); ++k) {
      const double share = total > 0 ? advances[size_t(k)] / total : double(k) / word.size();
      stops[static_cast<std::size_t>(starts[w] + k)] = backwards ? box.right() - share * box.width()
                                                                 : box.left() + share * box.width();
    }
  }
  std::size_t known = stops.size();
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (std::isnan(stops[i])) continue;
    if (known == stops.size()) {
      std::fill(stops.begin(), stops.begin() + static_cast<std::ptrdiff_t>(i), stops[i]);
    } else {
      for (std::size_t j = known + 1; j < i; ++j)
        stops[j] = stops[known] + (stops[i] - stops[known]) * double(j - known) / double(i - known);
    }
    known = i;
  }
  std::fill(stops.begin() + static_cast<std::ptrdiff_t>(known) + 1, stops.end(), stops[known]);
  return stops;
}

// Where a line of the line-by-line preview starts, and the screen x of a
// column in it, laid out the way the preview draws the line.
struct PreviewLineGeometry {
  QPointF origin;
  double height = 0;
  double x0 = 0;
  double scale = 1.0;  // the line is set into its box as the preview draws it
  QFont font;
  QString text;
  std::vector<double> stops;  // screen x per column where the page's own glyphs stand

  double columnX(int column) const {
    column = std::clamp(column, 0, static_cast<int>(text.size()));
    if (!stops.empty()) return stops[std::min(static_cast<std::size_t>(column), stops.size() - 1)];
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine laid = layout.createLine();
    if (laid.isValid()) laid.setLineWidth(100000);
    layout.endLayout();
    // Right-to-left text stands at the far end of the wide line; the preview
    // draws it from its left end.
    const double x = laid.isValid() ? laid.cursorToX(column) - laid.naturalTextRect().left()
                                    : QFontMetricsF(font).horizontalAdvance(text.left(column));
    return x0 + x * scale;
  }

  // From the line's leftmost insertion point to its rightmost.
  std::pair<double, double> span() const {
    if (!stops.empty()) {
      const auto [least, most] = std::minmax_element(stops.begin(), stops.end());
      return {*least, *most};
    }
    return {x0, x0 + QFontMetricsF(font).horizontalAdvance(text) * scale};
  }
};

PreviewLineGeometry previewLineGeometry(const TextBlock& block, const QStringList& pieces, int lineIndex,
                                        const QRectF& rect, double zoom, const QRectF& textColumn,
                                        bool pageGlyphs = false) {
  PreviewLineGeometry g;
  const std::vector<ShownLine> shown = shownLines(block, textColumn);
  ShownLine added;
  added.place = visualLineForIndex(block, lineIndex);
  const ShownLine& at = lineIndex >= 0 && lineIndex < static_cast<int>(shown.size())
                            ? shown[static_cast<std::size_t>(lineIndex)]
                            : added;
  const TextBlock::Line& line = at.place;
  g.text = lineIndex < pieces.size() ? pieces.at(lineIndex) : line.text;
  g.origin = lineScreenOrigin(block, line, rect, zoom);
  g.height = std::max(line.rect.height() * zoom, 2.0);
  g.font = lineRenderFont(line, block, zoom, g.text, true, 1.0);
  if (const std::optional<KeptGlyphLine> kept = keptGlyphLine(block, at, g.text, rect, zoom, textColumn)) {
    g.stops = kept->stops;
    return g;
  }
  if (pageGlyphs && lineIndex < static_cast<int>(block.lines.size())) {
    g.stops = pageGlyphStops(g.text, line.words, g.font, g.text.isRightToLeft());
    for (double& x : g.stops) x = (x - block.rect.x()) * zoom + rect.x();
    if (!g.stops.empty()) {
      // As high as the words the page drew, not the box kept for the pointer,
      // which a line holding one large run makes reach into the next line.
      QRectF words;
      for (const TextBlock::Line::Word& word : line.words) words |= word.rect;
      const double blockTop = block.rect.y() + block.rect.height();
      if (words.height() > 0 && words.height() < line.rect.height()) {
        g.origin.setY((blockTop - (words.y() + words.height())) * zoom + rect.y());
        g.height = std::max(words.height() * zoom, 2.0);
      }
      return g;
    }
  }
  if (lineIndex == 0) {
    // A line of runs is drawn run by run: its columns are where they are drawn.
    const NativeRuns laid = nativeRunsOf(block, g.text, zoom, g.font);
    if (!laid.runs.empty()) {
      const LinePlacement place =
          editedLinePlacement(block, 0, line, g.origin, laid.ink, laid.advance, zoom, textColumn);
      double pen = 0;
      for (const NativeRun& run : laid.runs) {
        const std::vector<double> advances = prefixAdvances(run.text, run.font);
        for (qsizetype k = g.stops.empty() ? 0 : 1; k <= run.text.size(); ++k)
          g.stops.push_back(place.x + place.scale * (pen + advances[size_t(k)]));
        pen += run.advance;
      }
      if (g.stops.size() == static_cast<std::size_t>(g.text.size()) + 1) return g;
      g.stops.clear();
    }
  }
  const QFontMetricsF metrics(g.font);
  const QRectF ink = metrics.tightBoundingRect(g.text.isEmpty() ? QStringLiteral("M") : g.text);
  const EditedLineFit fit = g.text.isEmpty() ? EditedLineFit{g.origin.x(), 1.0}
                                             : fitEditedLine(block, lineIndex, g.origin.x(),
                                                             std::max(line.rect.width() * zoom, 1.0),
                                                             metrics.horizontalAdvance(g.text), textColumn, zoom);
  g.scale = fit.scale;
  g.x0 = fit.x - ink.left() * fit.scale;
  return g;
}

}  // namespace

namespace {

// The rich text laid out as drawRichLayoutPreview paints it, and the map from
// its points to viewport pixels.
struct RichPreviewPlace {
  QPointF origin;
  double sx = 1.0;
  double sy = 1.0;
};

RichPreviewPlace richPreviewPlace(const BlockRichTextLayout& layout, const QRectF& rect, double zoom) {
  return {rect.topLeft() + QPointF(layout.offset() * zoom, layout.drop() * zoom), zoom * layout.narrowing(), zoom};
}

// The selection of a rich block, on the layout the preview draws and where
// it draws it: each line's share of the selection, as tall as the line.
QList<QRectF> richSelectionRects(const TextBlock& block, const QRectF& rect, double zoom, const QRectF& column,
                                 int from, int to) {
  QList<QRectF> rects;
  BlockRichTextLayout layout(block, column);
  QTextDocument& document = layout.document();
  const RichPreviewPlace place = richPreviewPlace(layout, rect, zoom);
  for (QTextBlock paragraph = document.findBlock(from); paragraph.isValid() && paragraph.position() < to;
       paragraph = paragraph.next()) {
    const QTextLayout* laid = paragraph.layout();
    if (!laid) continue;
    const QPointF corner = document.documentLayout()->blockBoundingRect(paragraph).topLeft();
    for (int l = 0; l < laid->lineCount(); ++l) {
      const QTextLine line = laid->lineAt(l);
      const int lineStart = paragraph.position() + line.textStart();
      const int a = std::max(from, lineStart);
      const int b = std::min(to, lineStart + line.textLength());
      if (a >= b) continue;
      const auto [left, right] = laidOutSpan(line, a - paragraph.position(), b - paragraph.position());
      const double x1 = place.origin.x() + place.sx * (corner.x() + left);
      const double x2 = place.origin.x() + place.sx * (corner.x() + right);
      rects.append(QRectF(x1, place.origin.y() + place.sy * (corner.y() + line.y()), x2 - x1,
                          place.sy * line.height()));
    }
  }
  return rects;
}

}  // namespace

bool pageGlyphsShowBlock(const TextBlock& block, const QString& plainText) {
  if (block.isImage || block.lines.empty() || block.textEdited) return false;
  if (std::abs(block.rotation) >= 0.1 || std::abs(block.rotation - block.originalRotation) > 0.1) return false;
  const QRectF& was = block.originalRect;
  const QRectF& now = block.rect;
  if (!(was.width() > 0) || !(was.height() > 0) || std::abs(now.left() - was.left()) > 0.5 ||
      std::abs(now.top() - was.top()) > 0.5 || std::abs(now.right() - was.right()) > 0.5 ||
      std::abs(now.bottom() - was.bottom()) > 0.5)
    return false;
  const QStringList pieces = plainText.split(QLatin1Char('\n'));
  if (pieces.size() != static_cast<qsizetype>(block.lines.size())) return false;
  for (std::size_t i = 0; i < block.lines.size(); ++i) {
    const QString& piece = pieces.at(static_cast<qsizetype>(i));
    const TextBlock::Line& line = block.lines[i];
    if (piece.simplified() != line.text.simplified()) return false;
    if (!piece.trimmed().isEmpty() && wordStarts(piece, line.words).empty()) return false;
  }
  return true;
}

QRectF previewCaretRect(const QString& plainText, const TextBlock& block, int position, const QRectF& rect,
                        double zoom, const QRectF& textColumn) {
  if (blockHasRichTextPreview(block) && !drawnAsKeptLines(block, textColumn)) {
    BlockRichTextLayout layout(block, textColumn);
    QTextDocument& document = layout.document();
    const int pos = std::clamp(position, 0, std::max(document.characterCount() - 1, 0));
    const QTextBlock paragraph = document.findBlock(pos);
    const QTextLayout* laid = paragraph.isValid() ? paragraph.layout() : nullptr;
    if (!laid || laid->lineCount() == 0) return QRectF();
    const int inParagraph = pos - paragraph.position();
    const QTextLine line = laid->lineForTextPosition(inParagraph).isValid()
                               ? laid->lineForTextPosition(inParagraph)
                               : laid->lineAt(laid->lineCount() - 1);
    const QPointF corner = document.documentLayout()->blockBoundingRect(paragraph).topLeft();
    const RichPreviewPlace place = richPreviewPlace(layout, rect, zoom);
    const double x = place.origin.x() + place.sx * (corner.x() + line.cursorToX(inParagraph));
    // As tall as the run the caret stands in, on the line's baseline: a line
    // holding one large run is taller than the text typed beside it.
    QTextCursor at(&document);
    at.setPosition(pos);
    const QFontMetricsF run(at.charFormat().font(), layout.paintDevice());
    const double ascent = std::min(run.ascent(), line.ascent());
    const double height = std::min(ascent + run.descent(), line.height());
    const double top = place.origin.y() + place.sy * (corner.y() + line.y() + line.ascent() - ascent);
    return QRectF(x, top, 0, std::max(place.sy * height, 2.0));
  }
  if (block.lines.empty()) return QRectF();
  const int pos = std::clamp(position, 0, static_cast<int>(plainText.size()));
  const QString before = plainText.left(pos);
  const int lineIndex = static_cast<int>(before.count(QLatin1Char('\n')));
  const int lineStart = static_cast<int>(before.lastIndexOf(QLatin1Char('\n'))) + 1;
  const QStringList pieces = plainText.split(QLatin1Char('\n'));
  if (lineIndex >= std::max(static_cast<int>(block.lines.size()), static_cast<int>(pieces.size()))) return QRectF();
  const PreviewLineGeometry g =
      previewLineGeometry(block, pieces, lineIndex, rect, zoom, textColumn, pageGlyphsShowBlock(block, plainText));
  return QRectF(g.columnX(pos - lineStart), g.origin.y(), 0, g.height);
}

QRectF previewLinesRect(const QString& plainText, const TextBlock& block, const QRectF& rect, double zoom,
                        const QRectF& textColumn) {
  if ((blockHasRichTextPreview(block) && !drawnAsKeptLines(block, textColumn)) || block.lines.empty()) return rect;
  const QStringList pieces = plainText.split(QLatin1Char('\n'));
  const bool pageGlyphs = pageGlyphsShowBlock(block, plainText);
  QRectF lines = rect;
  for (int i = 0; i < std::max(static_cast<int>(block.lines.size()), static_cast<int>(pieces.size())); ++i) {
    const PreviewLineGeometry g = previewLineGeometry(block, pieces, i, rect, zoom, textColumn, pageGlyphs);
    const auto [left, right] = g.span();
    lines |= QRectF(QPointF(left, g.origin.y()), QPointF(right, g.origin.y() + g.height));
  }
  return lines;
}

int previewPositionAt(const QString& plainText, const TextBlock& block, const QPointF& point, const QRectF& rect,
                      double zoom, const QRectF& textColumn) {
  if (blockHasRichTextPreview(block) && !drawnAsKeptLines(block, textColumn)) {
    BlockRichTextLayout layout(block, textColumn);
    const RichPreviewPlace place = richPreviewPlace(layout, rect, zoom);
    const QPointF local((point.x() - place.origin.x()) / place.sx, (point.y() - place.origin.y()) / place.sy);
    return layout.document().documentLayout()->hitTest(local, Qt::FuzzyHit);
  }
  if (block.lines.empty()) return -1;
  const QStringList pieces = plainText.split(QLatin1Char('\n'));
  const int count = static_cast<int>(pieces.size());
  const bool pageGlyphs = pageGlyphsShowBlock(block, plainText);
  // The line whose box is nearest the point's height.
  int best = 0;
  double bestDistance = 1e300;
  for (int i = 0; i < count; ++i) {
    const PreviewLineGeometry g = previewLineGeometry(block, pieces, i, rect, zoom, textColumn, pageGlyphs);
    const double top = g.origin.y(), bottom = top + g.height;
    const double distance = point.y() < top ? top - point.y() : (point.y() > bottom ? point.y() - bottom : 0.0);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  const PreviewLineGeometry g = previewLineGeometry(block, pieces, best, rect, zoom, textColumn, pageGlyphs);
  int column = 0;
  double nearest = 1e300;
  for (int c = 0; c <= static_cast<int>(g.text.size()); ++c) {
    const double d = std::abs(g.columnX(c) - point.x());
    if (d < nearest) {
      nearest = d;
      column = c;
    }
  }
  int start = 0;
  for (int i = 0; i < best; ++i) start += static_cast<int>(pieces.at(i).size()) + 1;
  return start + column;
}

void drawPreviewEditorCaret(QPainter& painter, QTextEdit* editor, const TextBlock& block, const QRectF& rect,
                            double zoom, const QRectF& textColumn) {
  if (!editor || !editor->hasFocus() || editor->textCursor().hasSelection()) return;
  const QRectF caret =
      previewCaretRect(editor->toPlainText(), block, editor->textCursor().position(), rect, zoom, textColumn);
  if (caret.height() <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(QColor(15, 23, 42), std::max(zoom * 0.45, 1.0), Qt::SolidLine));
  painter.drawLine(QPointF(caret.x(), caret.top() - 1), QPointF(caret.x(), caret.bottom() + 1));
  painter.restore();
}

void drawPreviewEditorSelection(QPainter& painter, QTextEdit* editor, const TextBlock& block, const QRectF& rect,
                                double zoom, const QRectF& textColumn) {
  if (!editor || !editor->textCursor().hasSelection()) return;
  const int from = editor->textCursor().selectionStart();
  const int to = editor->textCursor().selectionEnd();
  QList<QRectF> rects;
  if (blockHasRichTextPreview(block) && !drawnAsKeptLines(block, textColumn)) {
    rects = richSelectionRects(block, rect, zoom, textColumn, from, to);
  } else if (!block.lines.empty()) {
    const QStringList pieces = editor->toPlainText().split(QLatin1Char('\n'));
    const int count = std::max(static_cast<int>(block.lines.size()), static_cast<int>(pieces.size()));
    const bool pageGlyphs = pageGlyphsShowBlock(block, editor->toPlainText());
    int lineStart = 0;
    for (int i = 0; i < static_cast<int>(pieces.size()) && i < count; ++i) {
      const int lineEnd = lineStart + static_cast<int>(pieces.at(i).size());
      const int a = std::max(from, lineStart);
      const int b = std::min(to, lineEnd);
      if (a < b || (a == b && from < lineStart && to > lineEnd)) {
        const PreviewLineGeometry g = previewLineGeometry(block, pieces, i, rect, zoom, textColumn, pageGlyphs);
        const double x1 = g.columnX(a - lineStart);
        const double x2 = g.columnX(b - lineStart);
        rects.append(QRectF(std::min(x1, x2), g.origin.y(), std::max(std::abs(x2 - x1), 2.0), g.height));
      }
      lineStart = lineEnd + 1;
    }
  }
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 120, 215, 80));
  for (const QRectF& r : rects) painter.drawRect(r);
  painter.restore();
}

void drawActiveTextBlockChrome(QPainter& painter, const QRectF& rect, double rotation) {
  if (!(rect.width() > 1.0) || !(rect.height() > 1.0)) return;
  const QColor blue(30, 114, 228);
  painter.save();
  applyBlockRotation(painter, rect, rotation);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(blue, 1.0, Qt::DashLine));
  painter.drawRect(QRectF(rect.x(), rect.y(), rect.width() - 1, rect.height() - 1));

  painter.setPen(QPen(blue, 1.0, Qt::SolidLine));
  painter.setBrush(Qt::white);
  const double cx = rect.center().x();
  const double cy = rect.center().y();
  const QPointF centres[] = {{rect.left(), rect.top()},    {cx, rect.top()},    {rect.right(), rect.top()},
                             {rect.left(), cy},            {rect.right(), cy},  {rect.left(), rect.bottom()},
                             {cx, rect.bottom()},          {rect.right(), rect.bottom()}};
  for (const QPointF& c : centres) painter.drawRect(QRectF(c.x() - 4, c.y() - 4, 7, 7));

  QColor stem = blue;
  stem.setAlpha(160);
  painter.setPen(QPen(stem, 1.0, Qt::SolidLine));
  painter.drawLine(QPointF(cx, rect.y() - 12), QPointF(cx, rect.y()));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(cx, rect.y() - 18), 6.0, 6.0);
  painter.restore();
}
