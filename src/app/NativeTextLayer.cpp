/*
 * Turns the text blocks read from a page into blocks fit for editing and judges whether they
 * amount to a text layer. cleanNativeTextBlocks drives the work: it folds the separators into
 * their neighbours while every block is still in its place, then drops what is not text, trims and
 * grows the rest, and last removes text that looks like part of an ink image.
 * isUsableNativeTextLayer weighs the kept blocks by characters and area. The functions work on
 * their arguments alone and keep nothing between calls.
 */
#include "NativeTextLayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool nonEmpty(const QRectF& r) { return r.width() > 0 && r.height() > 0; }

// Dots are not padding, so a row of dots is neither a separator nor cut from a text.
bool isPaddingChar(QChar c) {
  return c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QChar(0x2013) ||
         c == QChar(0x2014);
}

double centreY(const QRectF& r) { return r.y() + r.height() / 2; }

// Nine tenths of the taller box, at least 2 points: heights 10 and 12 allow centres 10.8 apart.
double lineTolerance(double heightA, double heightB) { return std::max(0.9 * std::max(heightA, heightB), 2.0); }

// Zero when the boxes touch or overlap horizontally, whichever comes first.
double horizontalGap(const QRectF& a, const QRectF& b) {
  if (b.x() > a.x() + a.width()) return b.x() - (a.x() + a.width());
  if (a.x() > b.x() + b.width()) return a.x() - (b.x() + b.width());
  return 0.0;
}

// The nearest real text block on the separator's line, or -1.
int separatorNeighbour(const std::vector<TextBlock>& blocks, size_t separator) {
  const QRectF& a = blocks[separator].rect;
  int best = -1;
  double bestScore = std::numeric_limits<double>::infinity();
  for (size_t j = 0; j < blocks.size(); ++j) {
    const TextBlock& b = blocks[j];
    // Boxes of turned blocks are their own unturned frames, which do not
    // add up with another block's: a turned leader is only dropped.
    if (j == separator || b.isImage || b.text.trimmed().isEmpty() || isDecorativeNativeSeparator(b) ||
        !nonEmpty(b.rect) || std::abs(b.rotation) >= 0.1 || std::abs(blocks[separator].rotation) >= 0.1)
      continue;
    const double dy = std::abs(centreY(b.rect) - centreY(a));
    if (dy > lineTolerance(a.height(), b.rect.height())) continue;
    // Height counts far more than distance: 50 points sideways weigh as much as 1 point up or
    // down. A block 1 point off and 10 away scores 1.2 and beats a level one 100 away, which
    // scores 2. On a tie the earlier block stays.
    const double score = dy + 0.02 * horizontalGap(a, b.rect);
    if (score < bestScore) {
      bestScore = score;
      best = int(j);
    }
  }
  return best;
}

// Only rectangles grow; the separator's characters are not added to the text. A target without an
// original rectangle takes the already united one. The nearest line within tolerance grows too,
// and if none is near enough the lines stay as they are.
void foldSeparatorInto(TextBlock& target, const QRectF& separator) {
  target.rect = target.rect.united(separator);
  target.originalRect = nonEmpty(target.originalRect) ? target.originalRect.united(separator) : target.rect;
  TextBlock::Line* nearest = nullptr;
  double nearestDy = std::numeric_limits<double>::infinity();
  for (TextBlock::Line& line : target.lines) {
    if (!nonEmpty(line.rect)) continue;
    const double dy = std::abs(centreY(line.rect) - centreY(separator));
    if (dy <= lineTolerance(separator.height(), line.rect.height()) && dy < nearestDy) {
      nearestDy = dy;
      nearest = &line;
    }
  }
  if (nearest) reboxLine(*nearest, nearest->rect.united(separator).normalized());
}

void cleanKeptBlock(TextBlock& block) {
  block.isTable = false;
  block.isImage = false;
  // Stripping gives an empty string for a text of padding alone; the old text then stays. The
  // lines below follow the same rule.
  if (const QString s = stripNativeDecorativePadding(block.text); !s.isEmpty()) block.text = s;
  if (!block.lines.empty()) {
    QRectF united;
    bool any = false;
    for (TextBlock::Line& line : block.lines) {
      if (const QString s = stripNativeDecorativePadding(line.text); !s.isEmpty()) line.text = s;
      const double size = line.fontSize > 0 ? line.fontSize : block.fontSize;
      reboxLine(line, expandedNativeTextRect(line.rect, size));
      if (nonEmpty(line.rect)) {
        united = any ? united.united(line.rect) : line.rect;
        any = true;
      }
    }
    // The block's box is rebuilt from its grown lines and replaces the earlier one; it stays as it
    // was only when no line has a usable box.
    if (any) block.rect = united;
  } else {
    block.rect = expandedNativeTextRect(block.rect, block.fontSize);
  }
  block.originalRect =
      nonEmpty(block.originalRect) ? expandedNativeTextRect(block.originalRect, block.fontSize) : block.rect;
}

bool isInkSpecialChar(QChar c) {
  static const QString special = QStringLiteral("^\u00B0<>/\\\"'`~");
  return special.contains(c);
}

// Covered means that the centre lies in an ink image widened by 2 points, or that more than 18% of
// the box does: a box of 100 by 10 needs over 180 square points inside. Images without an original
// rectangle are passed over.
bool inkImageCovers(const QRectF& rect, const std::vector<TextBlock>& imageBlocks) {
  const double area = std::max(rect.width() * rect.height(), 1.0);
  for (const TextBlock& image : imageBlocks) {
    if (!image.isImage || !image.inkLayer || !nonEmpty(image.originalRect)) continue;
    const QRectF widened = image.originalRect.adjusted(-2, -2, 2, 2);
    if (widened.contains(rect.center())) return true;
    const QRectF inside = rect.intersected(widened);
    if (nonEmpty(inside) && inside.width() * inside.height() / area > 0.18) return true;
  }
  return false;
}

}  // namespace

bool isDecorativeNativeSeparator(const TextBlock& block) {
  // simplified() shortens runs of spaces before the count, so a wide gap between two hyphens
  // counts as one character.
  const QString t = block.text.simplified();
  return t.size() >= 3 && std::all_of(t.begin(), t.end(), isPaddingChar);
}

QString stripNativeDecorativePadding(const QString& text) {
  const qsizetype n = text.size();
  if (n < 3) return text.trimmed();
  qsizetype leading = 0;
  while (leading < n && isPaddingChar(text[leading])) ++leading;
  // Must come before the backward scan, which has no lower bound and relies on finding a real
  // character.
  if (leading == n) return QString();
  qsizetype lastReal = n - 1;
  while (isPaddingChar(text[lastReal])) --lastReal;
  const qsizetype trailing = n - 1 - lastReal;
  // Each end is judged alone, and spaces count towards the run. "-5 ___" has 1 leading and 4
  // trailing padding characters, so the minus stays and the result is "-5".
  const qsizetype start = leading >= 3 ? leading : 0;
  const qsizetype end = trailing >= 3 ? lastReal : n - 1;
  return text.mid(start, end - start + 1).trimmed();
}

QRectF expandedNativeTextRect(const QRectF& rect, double fontSize) {
  if (!nonEmpty(rect)) return rect;
  // The centre stays in place: at font size 6 a box 5 high at y 100 becomes 8 high at y 98.5. A
  // second call would widen the box again, so each rectangle should pass through once.
  const double minH = std::max(1.18 * fontSize, 8.0);
  const double newH = std::max(minH, rect.height());
  const double half = (newH - rect.height()) / 2;
  return QRectF(rect.x() - 0.75, rect.y() - half, rect.width() + 1.5, newH).normalized();
}

bool looksLikeInkLayerTextArtifact(const TextBlock& block, const std::vector<TextBlock>& imageBlocks) {
  QString s = block.text.simplified();
  s.remove(QLatin1Char(' '));
  if (s.isEmpty() || !nonEmpty(block.rect)) return false;
  if (!inkImageCovers(block.rect, imageBlocks)) return false;

  int latin = 0;
  int letters = 0;
  int digits = 0;
  int symbols = 0;
  bool special = false;
  for (const QChar c : s) {
    const ushort u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) {
      ++latin;
      ++letters;
    } else if (u > 0x7F && c.isLetter()) {
      ++letters;
    } else if ((u >= '0' && u <= '9') || (u > 0x7F && c.category() == QChar::Number_DecimalDigit)) {
      ++digits;
    } else {
      ++symbols;
      special = special || isInkSpecialChar(c);
    }
  }
  const double total = std::max<double>(s.size(), 1.0);
  const bool symbolHeavy = symbols / total > 0.35 && letters / total < 0.45;
  // Over ink, a single Latin letter or special character is enough, whatever the length. The
  // letters counted below are therefore non-Latin ones.
  if (latin > 0 || special) return true;
  if (letters > 0 && digits > 0) return total <= 6 || symbolHeavy;
  // Longer text goes only when symbols prevail: "12.03" has 1 symbol in 5 and stays. Up to three
  // characters, one symbol without letters is enough: "1." goes, "12" stays.
  if (total > 3) return symbolHeavy;
  return letters == 0 && symbols >= 1;
}

bool isInsertedImageObject(const TextBlock& block) {
  return block.isImage && !block.image.isNull() &&
         (block.originalRect.width() <= 0 || block.originalRect.height() <= 0);
}

bool blockIntersectsTopOriginRect(const TextBlock& block, const QRectF& topOriginRect, double pageHeight) {
  const QRectF& r = block.rect;
  // Turns the y axis over: on a page 800 high, a block at y 700 and 20 high has its top edge at
  // 80.
  const QRectF flipped = QRectF(r.x(), pageHeight - r.y() - r.height(), r.width(), r.height()).normalized();
  return flipped.adjusted(-0.5, -0.5, 0.5, 0.5).intersects(topOriginRect.adjusted(-0.5, -0.5, 0.5, 0.5));
}

std::vector<TextBlock> cleanNativeTextBlocks(std::vector<TextBlock> blocks, const std::vector<TextBlock>& images) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!isDecorativeNativeSeparator(blocks[i]) || !nonEmpty(blocks[i].rect)) continue;
    const int neighbour = separatorNeighbour(blocks, i);
    // The neighbour grows at once, so a later separator is measured against the larger box. A
    // separator without a neighbour leaves no trace, as the next loop drops it.
    if (neighbour >= 0) foldSeparatorInto(blocks[size_t(neighbour)], blocks[i].rect);
  }

  std::vector<TextBlock> kept;
  kept.reserve(blocks.size());
  for (TextBlock& block : blocks) {
    if (block.isImage || block.text.trimmed().isEmpty() || isDecorativeNativeSeparator(block)) continue;
    cleanKeptBlock(block);
    kept.push_back(std::move(block));
  }
  // Runs last, so it judges the stripped texts and the grown boxes.
  if (!images.empty())
    std::erase_if(kept, [&](const TextBlock& block) { return looksLikeInkLayerTextArtifact(block, images); });
  return kept;
}

bool isUsableNativeTextLayer(const std::vector<TextBlock>& kept, QSizeF pageSize, bool formPage) {
  if (formPage && !kept.empty()) return true;
  qsizetype chars = 0;
  double area = 0;
  for (const TextBlock& block : kept) {
    chars += block.text.trimmed().size();
    // Overlapping blocks are counted twice. On a page of 595 by 842, one box of 250 by 21 (5250
    // square points) passes the one per cent mark even with few characters.
    area += std::max(block.rect.width(), 0.0) * std::max(block.rect.height(), 0.0);
  }
  return chars > 11 || area / std::max(pageSize.width() * pageSize.height(), 1.0) >= 0.01;
}
