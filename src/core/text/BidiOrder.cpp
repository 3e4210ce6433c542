/*
 * Computes bidirectional embedding levels with FriBidi and turns levels into a display or reading
 * order. The character form of `bidiLevels` does the analysis, and the string form converts to
 * code points, calls it and spreads the result back over UTF-16 units. `reversedByLevel` needs
 * only the levels, and no state is kept between calls.
 */
#include "core/text/BidiOrder.h"

#include <fribidi.h>

#include <algorithm>

std::vector<int> bidiLevels(const std::vector<char32_t>& chars, Qt::LayoutDirection direction, bool pairBrackets) {
  const int n = int(chars.size());
  std::vector<FriBidiChar> text(chars.begin(), chars.end());
  std::vector<FriBidiCharType> types(chars.size());
  std::vector<FriBidiBracketType> brackets(chars.size(), FRIBIDI_NO_BRACKET);
  std::vector<FriBidiLevel> levels(chars.size(), 0);
  fribidi_get_bidi_types(text.data(), n, types.data());
  if (pairBrackets) fribidi_get_bracket_types(text.data(), n, types.data(), brackets.data());
  FriBidiParType paragraph = direction == Qt::RightToLeft  ? FRIBIDI_PAR_RTL
                             : direction == Qt::LeftToRight ? FRIBIDI_PAR_LTR
                                                            : FRIBIDI_PAR_ON;
  // Empty text skips the call. On failure the levels are reset, so no partial result gets out.
  if (n > 0 && !fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &paragraph, levels.data()))
    std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
  return {levels.begin(), levels.end()};
}

std::vector<int> bidiLevels(const QString& text, Qt::LayoutDirection direction) {
  const QList<uint> chars = text.toUcs4();
  const std::vector<int> levels = bidiLevels(std::vector<char32_t>(chars.begin(), chars.end()), direction);
  std::vector<int> level(size_t(text.size()), 0);
  for (qsizetype i = 0, c = 0; i < text.size() && c < qsizetype(levels.size()); ++i, ++c) {
    level[size_t(i)] = levels[size_t(c)];
    // Both halves of a pair take one level: a letter and an emoji are 2 code points but 3 units,
    // so units 1 and 2 get level 1 of the list.
    if (text.at(i).isHighSurrogate() && i + 1 < text.size()) level[size_t(++i)] = levels[size_t(c)];
  }
  return level;
}

std::vector<int> reversedByLevel(const std::vector<int>& levels) {
  const int n = int(levels.size());
  std::vector<int> order(levels.size());
  for (int i = 0; i < n; ++i) order[size_t(i)] = i;
  // The start value lies above any FriBidi level, so without an odd level the loop below never
  // runs and the order stays as it was.
  int highest = 0, lowestOdd = 1 << 8;
  for (const int l : levels) {
    highest = std::max(highest, l);
    if (l % 2 == 1) lowestOdd = std::min(lowestOdd, l);
  }
  // Levels 0 1 1 2 2 give 0 1 2 4 3 after level 2 and 0 3 4 2 1 after level 1. Levels are looked
  // up through `order`, as items have already moved.
  for (int level = highest; level >= lowestOdd && level > 0; --level)
    for (int i = 0; i < n;) {
      if (levels[size_t(order[size_t(i)])] < level) {
        ++i;
        continue;
      }
      int j = i;
      while (j < n && levels[size_t(order[size_t(j)])] >= level) ++j;
      std::reverse(order.begin() + i, order.begin() + j);
      i = j;
    }
  return order;
}

