#pragma once
// The record in which page content travels through the whole program: one
// text line or paragraph with its geometry and style, or an image region.
// Rectangles are in PDF points of the page as shown, y measured upwards from
// the bottom edge (a rectangle's y is its lower edge).

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

// Lines taken elsewhere as their page drew them: a file of one page that
// draws only their glyphs, in their own fonts and codes, and a picture of that.
struct CarriedLines {
  QByteArray pdf;
  QTransform userFromShown;  // of that page
  // The block when they were taken: its lower-left corner (shown points),
  // size and text. Typed into, resized or turned, it is written anew.
  QPointF corner;
  QSizeF size;
  QString text;
  QSizeF sheet;     // that page's shown size
  QRectF pictured;  // where their glyphs lie there, shown points
  // The last drawing of them, for the editor, and where it lies (shown points there).
  mutable std::mutex drawing;
  mutable QImage picture;
  mutable QRectF pictureAt;
  mutable double pictureScale = 0;
};

struct TextBlock {
  struct Line {
    struct Span {
      QString text;
      float fontSize = 10.0f;
      QString fontFamily;
      QColor color = Qt::black;
      bool bold = false;
      bool italic = false;
      bool superscript = false;
      bool subscript = false;
    };

    struct Word {
      QString text;
      QRectF rect;
      float confidence = 100.0f;
      // Glyphs read as nothing (a vowel sign of a broken map) stand in or at
      // it: typed into, a word of joined letters then keeps its glyphs, as it
      // cannot be set anew whole.
      bool holdsUnread = false;
      // Where the page draws each of its characters (the middle, a column of
      // its text each), when they do not stand in reading order (a show that
      // sets glyphs back); none where they follow one another across rect.
      std::shared_ptr<const std::vector<float>> drawn = nullptr;
      // How far each character's ink reaches, left and right, a column each:
      // a vowel sign's hook may reach over the glyph before it.
      std::shared_ptr<const std::vector<std::pair<float, float>>> ink = nullptr;
      // Where the page draws its characters apart, a column of its text
      // each, start and end included, as shares of rect's width from its
      // left: between two glyphs' ink, for a left-to-right word drawn in
      // order (a kerned pair stands as kerned); none otherwise.
      std::shared_ptr<const std::vector<float>> edges = nullptr;
    };

    QString text;
    QRectF rect;
    std::vector<Span> spans;
    std::vector<Word> words;
    float fontSize = 10.0f;
    // How narrow the page draws the line's glyphs against their height (a
    // line set condensed or narrowed to fit): words typed into it are as narrow.
    float narrowed = 1.0f;
    float slant = 0.0f;  // and how far they lean forward: typed words lean as far
    bool hanging = false;  // mirrored under their baseline, as typed words are written
    QString fontFamily;
    // Its family alone ("Arial" of "Arial,Bold"), by which typed words' installed face is found.
    QString typedFamily;
    // The font's descriptor flags (serif, fixed pitch), which pick the
    // installed face typed words are written in; -1 where not read.
    int fontFlags = -1;
    QColor color = Qt::black;
    bool bold = false;
    int weight = 400;  // OpenType's, within bold's half of the scale: the face typed words take
    bool italic = false;
    // At least one character is drawn with fill alpha 8 or less.
    bool transparentText = false;
    // At least one character is drawn as a clip (render modes 4 to 7).
    bool drawnAsClip = false;
    // Some of it is read from a replacement text (/ActualText) instead of
    // the codes it draws: what is read is not what is shown.
    bool readsReplacement = false;
    // Its page picks a font through the graphics state, which is not read:
    // the glyphs read for it are not the ones drawn.
    bool fontFromState = false;
    // Points of free room beside the line's glyphs on the page, left and
    // right: where an edit that makes it longer may take it.
    float freeLeft = 0, freeRight = 0;
    // Points the glyphs read as nothing (a broken map) that end the line
    // reach past its last letter; the free room on the right begins there.
    float unreadAfter = 0;
    // Points such glyphs reach before its first letter, where a line begins
    // with a syllable the map reads as nothing: deleted, the line takes them along.
    float unreadBefore = 0;
    // Points the marks stacked on its letters reach above and below its box
    // (its rect, y up): they go with the letters they sit on.
    float marksAbove = 0, marksBelow = 0;
    // How far above the box's lower edge the page sets its glyphs' origins
    // (an upright line); NaN where not read. Kept relative, so it moves with the box.
    float baselineAbove = NAN;
    // Its underline or strike-through (points, shown, y up): a thin level
    // rule the page paints under or through all of it; empty for none.
    QRectF rule;
    QColor ruleColour;
    // The characters the writer sets words typed into the line in with its
    // own font, each where the page draws it: its advance box and baseline
    // (points) and the size it is drawn at. The preview shows typed words
    // with these glyphs. Shared: blocks are copied often.
    struct OwnGlyph {
      char32_t character = 0;
      QRectF box;
      float baseline = 0;
      float size = 0;
    };
    std::shared_ptr<const std::vector<OwnGlyph>> ownGlyphs;

    Line() = default;
    Line(const Line&) = default;
    Line(Line&&) noexcept = default;
    Line& operator=(const Line&) = default;
    Line& operator=(Line&&) noexcept = default;
    ~Line() = default;
  };

  QString text;
  QString richTextHtml;
  QRectF rect;
  // As produced; differs from rect exactly when the block was moved or resized.
  QRectF originalRect;
  std::vector<Line> lines;
  QImage image;
  int page = 0;
  bool isTable = false;
  bool isImage = false;
  bool inkLayer = false;
  float fontSize = 10.0f;
  QString fontFamily;
  QColor color = Qt::black;
  bool bold = false;
  bool italic = false;
  bool transparentText = false;
  // Written top to bottom with upright glyphs (vertical CJK): rect is the
  // column, and the text can be taken away but not written back that way.
  bool vertical = false;
  bool textEdited = false;
  // An image block whose picture was replaced (edited in the image editor):
  // like a moved one, it hides its old place and is written anew.
  bool imageEdited = false;
  // Degrees clockwise as shown, about the centre of rect, which holds the
  // unturned box; originalRotation is the turn it was produced with.
  double rotation = 0.0;
  double originalRotation = 0.0;
  // The page's pitch at a one-line block: from its line to the next line of
  // its size below (or above) it in its column; 0 where the page has none.
  float pagePitch = 0;
  // Cut, copied or dragged from a page whose lines could be taken alone.
  std::shared_ptr<const CarriedLines> carriedLines;

  TextBlock() = default;
  TextBlock(const TextBlock&) = default;
  TextBlock(TextBlock&&) noexcept = default;
  TextBlock& operator=(const TextBlock&) = default;
  TextBlock& operator=(TextBlock&&) noexcept = default;
  ~TextBlock() = default;
};

// Gives the line another box, the baseline its glyphs stand on left where it was.
inline void reboxLine(TextBlock::Line& line, const QRectF& rect) {
  if (!std::isnan(line.baselineAbove)) line.baselineAbove += float(line.rect.y() - rect.y());
  line.rect = rect;
}

// Whether the block's top-left corner left its old place: it was moved, not
// grown to its text (which keeps that corner). A carried line is written on
// top of the page where it now lies.
inline bool blockCarried(const TextBlock& b) {
  const QRectF& was = b.originalRect;
  return was.width() > 0 && was.height() > 0 &&
         (std::abs(b.rect.left() - was.left()) > 0.5 || std::abs(b.rect.bottom() - was.bottom()) > 0.5);
}

// Distance between consecutive lines, the upper median of the plausible
// ones; a line typed beyond the stored ones continues at it.
inline double storedLinePitch(const TextBlock& block) {
  if (block.lines.empty()) return 0;
  std::vector<double> gaps;
  for (std::size_t i = 1; i < block.lines.size(); ++i) {
    const double gap = std::abs(block.lines[i - 1].rect.bottom() - block.lines[i].rect.bottom());
    if (gap > 2.0 && gap < 80.0) gaps.push_back(gap);
  }
  if (gaps.empty())
    return block.pagePitch > 2.0f ? double(block.pagePitch) : std::max(1.25 * block.lines.back().rect.height(), 6.0);
  std::sort(gaps.begin(), gaps.end());
  return gaps[gaps.size() / 2];
}

// Line `index` of the block; a line the edit added below the stored ones
// follows them at their pitch.
inline TextBlock::Line visualLineForIndex(const TextBlock& block, int index) {
  const int count = static_cast<int>(block.lines.size());
  if (index >= 0 && index < count) return block.lines[static_cast<std::size_t>(index)];
  TextBlock::Line line;
  if (count == 0) {
    line.rect = block.rect;
    return line;
  }
  const TextBlock::Line& last = block.lines.back();
  const double h = std::max(last.rect.height(), 2.0);
  line = last;
  line.text.clear();
  line.words.clear();
  const double lastTop = last.rect.y() + last.rect.height();
  line.rect = QRectF(block.rect.x(), lastTop - (index - count + 1) * storedLinePitch(block) - h,
                     block.rect.width(), h);
  return line;
}

Q_DECLARE_METATYPE(std::vector<TextBlock>)
