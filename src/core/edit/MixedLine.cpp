#include "core/edit/MixedLine.h"

#include "core/text/BidiOrder.h"

#include <algorithm>
#include <limits>

namespace {

// Rank of each UTF-16 unit of `text` from the line's start side, as laid out.
std::vector<int> placeRanks(const std::vector<int>& levels, bool rightToLeft) {
  const std::vector<int> order = reversedByLevel(levels);  // from the left
  std::vector<int> rank(order.size());
  for (size_t at = 0; at < order.size(); ++at)
    rank[size_t(order[at])] = rightToLeft ? int(order.size() - 1 - at) : int(at);
  return rank;
}

// Whether a letter or figure of `text` stands at a level other than the line's own.
bool against(const QString& text, const std::vector<int>& levels, int own) {
  for (qsizetype c = 0; c < text.size(); ++c)
    if (!text.at(c).isSpace() && levels[size_t(c)] != own) return true;
  return false;
}

// What stays goes in pieces that keep their glyphs where they stood
// against each other: glyphs read one after another at one level, on one
// side of the typed words. A blank the reading put between glyphs is a
// piece of its own, keeping the gap it stood for.
struct Piece {
  explicit Piece(double at) : rank(at) {}
  double rank;
  std::vector<size_t> glyphs;  // empty: the typed words
  double from = std::numeric_limits<double>::max(), to = std::numeric_limits<double>::lowest();
};

// The line `planMixedLine` lays out, and what its steps learn of it on the way.
struct MixedLine {
  const std::vector<MixedLineGlyph>& glyphs;
  const size_t k, e;
  const QString& newText;
  const qsizetype p, q;
  const bool rightToLeft;
  const int own = rightToLeft ? 1 : 0;
  const size_t count = glyphs.size();
  QString old{};
  std::vector<qsizetype> at{}, atNew{};  // where each glyph's units begin in the old text and in the new
  std::vector<int> oldLevels{}, newLevels{}, newRank{}, oldRanks{}, newRanks{};
  std::vector<size_t> drawn{}, neighbour{};
  double start = 0;
  int typedFirst = std::numeric_limits<int>::max(), typedLast = -1;
  // Along the line from its start side: right to left, x mirrored.
  double from(size_t i) const { return rightToLeft ? -glyphs[i].right : glyphs[i].left; }
  double width(size_t i) const { return glyphs[i].right - glyphs[i].left; }
  // The old text, where each glyph stands in it and in the new, and the levels both are laid out at.
  void read() {
    const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    at.resize(count), atNew.resize(count);
    for (size_t i = 0; i < count; ++i) {
      // A glyph read as nothing goes with the character before it.
      at[i] = glyphs[i].text.isEmpty() && !old.isEmpty() ? old.size() - 1 : old.size();
      old += glyphs[i].text;
    }
    // The glyphs typed over stand where the typed words begin: measured from the end of the change they
    // would fall before the new text's start.
    for (size_t i = 0; i < count; ++i)
      atNew[i] = i < k ? at[i] : i < e ? p : q + (at[i] - (e < count ? at[e] : old.size()));
    oldLevels = bidiLevels(old, direction), newLevels = bidiLevels(newText, direction);
  }
  // Each glyph's rank as the old text and the new lay it out: its first unit's.
  std::vector<int> ranksOf(const std::vector<qsizetype>& starts, const std::vector<int>& rank) const {
    std::vector<int> ranks(count, std::numeric_limits<int>::max());
    for (size_t i = 0; i < count; ++i)
      for (qsizetype c = starts[i];
           c < starts[i] + std::max<qsizetype>(glyphs[i].text.size(), 1) && c < qsizetype(rank.size()); ++c)
        ranks[i] = std::min(ranks[i], rank[size_t(c)]);
    return ranks;
  }
  void rank() {
    newRank = placeRanks(newLevels, rightToLeft);
    oldRanks = ranksOf(at, placeRanks(oldLevels, rightToLeft)), newRanks = ranksOf(atNew, newRank);
  }
  // The page must draw the line as its reading lays it out, else which glyph
  // stands beside which is not known.
  bool drawnAsRead() {
    // Marks stand over their letters, wherever reading puts them.
    const auto spacing = [](const QString& text) {
      return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing;
      });
    };
    for (size_t i = 0; i < count; ++i)
      if (glyphs[i].drawn && spacing(glyphs[i].text)) drawn.push_back(i);
    std::sort(drawn.begin(), drawn.end(), [&](size_t a, size_t b) { return from(a) + width(a) / 2 < from(b) + width(b) / 2; });
    for (size_t d = 1; d < drawn.size(); ++d)
      if (oldRanks[drawn[d]] < oldRanks[drawn[d - 1]])
        return false;
    return true;
  }
  // Each glyph's neighbour on the start side as the page draws it.
  void findNeighbours() {
    std::vector<size_t> sorted;
    for (size_t i = 0; i < count; ++i)
      if (glyphs[i].drawn) sorted.push_back(i);
    std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return from(a) < from(b); });
    neighbour.assign(count, count);
    for (size_t s = 1; s < sorted.size(); ++s) neighbour[sorted[s]] = sorted[s - 1];
    start = sorted.empty() ? 0 : from(sorted.front());
  }
  // The new text laid out: the typed words must stand together (else false), shaped as `plan` says.
  bool typedTogether(MixedLinePlan& plan) {
    for (qsizetype c = p; c < q; ++c) {
      typedFirst = std::min(typedFirst, newRank[size_t(c)]);
      typedLast = std::max(typedLast, newRank[size_t(c)]);
    }
    if (q > p) {
      qsizetype strong = p;
      while (strong < q - 1 && newText.at(strong).isSpace()) ++strong;
      const bool runsRightToLeft = newLevels[size_t(strong)] % 2 == 1;
      const Qt::LayoutDirection runs = runsRightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
      const Qt::LayoutDirection other = runsRightToLeft ? Qt::LeftToRight : Qt::RightToLeft;
      const bool together = typedLast - typedFirst + 1 == q - p;
      const bool asRuns = together && laidAsInLine(runs);
      if (!asRuns && (!together || !laidAsInLine(other))) return false;
      plan.typedRightToLeft = asRuns == runsRightToLeft;
    }
    return true;
  }
  // The typed words are shaped alone, one way that lays them out as the line
  // does: the way their first letter or figure runs, where both do.
  bool laidAsInLine(Qt::LayoutDirection way) const {
    const std::vector<int> alone = reversedByLevel(bidiLevels(newText.mid(p, q - p), way));  // from the left
    for (qsizetype c = p; c < q; ++c) {
      const int fromLeft = rightToLeft ? typedLast - newRank[size_t(c)] : newRank[size_t(c)] - typedFirst;
      if (alone[size_t(fromLeft)] != c - p) return false;
    }
    return true;
  }
  // The glyphs that stay in pieces, and the typed words, as the new text orders them.
  std::vector<Piece> orderedPieces() const {
    std::vector<Piece> pieces;
    for (size_t i = 0; i < count; ++i) {
      if (i >= k && i < e) continue;
      const int level = newLevels.empty() ? own : newLevels[size_t(std::min<qsizetype>(atNew[i], newLevels.size() - 1))];
      const bool joins = !pieces.empty() && !pieces.back().glyphs.empty() && i != e && glyphs[i].drawn &&
                         glyphs[pieces.back().glyphs.back()].drawn && i == pieces.back().glyphs.back() + 1 &&
                         level == newLevels[size_t(std::min<qsizetype>(atNew[i - 1], newLevels.size() - 1))] &&
                         oldLevels[size_t(std::min<qsizetype>(at[i], oldLevels.size() - 1))] ==
                             oldLevels[size_t(std::min<qsizetype>(at[i - 1], oldLevels.size() - 1))];
      if (!joins) pieces.emplace_back(newRanks[i]);
      Piece& piece = pieces.back();
      piece.glyphs.push_back(i);
      piece.rank = std::min(piece.rank, double(newRanks[i]));
      if (glyphs[i].drawn) piece.from = std::min(piece.from, from(i)), piece.to = std::max(piece.to, from(i) + width(i));
    }
    if (q > p) pieces.emplace_back(typedFirst);
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.rank < b.rank; });
    return pieces;
  }
  // The gap between the glyphs the page draws on either side of it.
  double gapOf(size_t blank) const {
    const int rank = oldRanks[blank];
    double before = std::numeric_limits<double>::lowest(), after = std::numeric_limits<double>::max();
    for (const size_t i : drawn) {
      const int r = oldRanks[i];
      if (r < rank) before = std::max(before, from(i) + width(i));
      if (r > rank) after = std::min(after, from(i));
    }
    return before > std::numeric_limits<double>::lowest() && after < std::numeric_limits<double>::max()
               ? std::max(0.0, after - before)
               : 0.0;
  }
  // The pieces set one after another from the line's start, each glyph's side and shift.
  void place(const std::vector<Piece>& pieces, MixedLinePlan& plan) const {
    plan.side.assign(count, 0);
    plan.shift.assign(count, 0);
    double pen = start;
    const Piece* previous = nullptr;
    double previousAt = 0;
    bool typedPlaced = false;
    for (const Piece& piece : pieces) {
      if (piece.glyphs.empty()) {
        plan.typedStart = pen;
        typedPlaced = true;
        previous = nullptr;
        continue;
      }
      for (const size_t i : piece.glyphs) plan.side[i] = q > p ? (typedPlaced ? 2 : 1) : (i < k ? 1 : 2);
      if (!glyphs[piece.glyphs.front()].drawn) {
        pen += gapOf(piece.glyphs.front());
        continue;
      }
      // Beside the same piece as on the page, it keeps its distance from it.
      size_t first = piece.glyphs.front();
      for (const size_t i : piece.glyphs)
        if (glyphs[i].drawn && from(i) < from(first)) first = i;
      const bool besideAsDrawn =
          previous && std::find(previous->glyphs.begin(), previous->glyphs.end(), neighbour[first]) != previous->glyphs.end();
      const double at = besideAsDrawn ? previousAt + piece.from - previous->from : pen;
      for (const size_t i : piece.glyphs) plan.shift[i] = (rightToLeft ? -1 : 1) * (at - piece.from);
      pen = std::max(pen, at + piece.to - piece.from);
      previous = &piece;
      previousAt = at;
    }
    if (q <= p) plan.typedStart = start;
    plan.typedStart = rightToLeft ? -plan.typedStart : plan.typedStart;
  }
};

}  // namespace

bool mixesDirections(const QString& old, const QString& newText, bool rightToLeft) {
  const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
  const int own = rightToLeft ? 1 : 0;
  return against(old, bidiLevels(old, direction), own) || against(newText, bidiLevels(newText, direction), own);
}

std::optional<MixedLinePlan> planMixedLine(const std::vector<MixedLineGlyph>& glyphs, size_t k, size_t e,
                                           const QString& newText, qsizetype p, qsizetype q, bool rightToLeft) {
  MixedLine line{glyphs, k, e, newText, p, q, rightToLeft};
  line.read();
  if (!against(line.old, line.oldLevels, line.own) && !against(newText, line.newLevels, line.own)) return std::nullopt;
  line.rank();
  if (!line.drawnAsRead()) return std::nullopt;
  line.findNeighbours();
  MixedLinePlan plan;
  plan.refused = !line.typedTogether(plan);
  if (!plan.refused) line.place(line.orderedPieces(), plan);
  return plan;
}
