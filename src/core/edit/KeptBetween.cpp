#include "core/edit/KeptBetween.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr size_t kSearchCells = 4'000'000;

// The longest run of one stretch, or nothing.
std::optional<KeptBetween> longestRun(const std::vector<LinePiece>& pieces, const QString& newText, qsizetype p,
                                      qsizetype q, bool wholeWords) {
  const size_t count = pieces.size();
  const qsizetype length = q - p;
  // Bounded by what one line holds: a longer one is not searched.
  if (count < 2 || length < 1 || count * size_t(length) > kSearchCells) return std::nullopt;
  const auto matches = [&](const LinePiece& piece, qsizetype at) {
    if (piece.blank) return at < q && newText.at(at).isSpace();
    return at + piece.text.size() <= q && QStringView(newText).mid(at, piece.text.size()) == piece.text;
  };
  const auto width = [](const LinePiece& piece) { return piece.blank ? qsizetype(1) : piece.text.size(); };
  // Blanks and letters of the pieces before each, to tell what a run holds.
  // `wordEnd[j]`: where the last run of whole words ending by piece j ends.
  std::vector<size_t> blanks(count + 1, 0), letters(count + 1, 0), wordEnd(count + 1, 0);
  for (size_t i = 0; i < count; ++i) {
    blanks[i + 1] = blanks[i] + (pieces[i].blank ? 1 : 0);
    letters[i + 1] = letters[i] + (pieces[i].blank ? 0 : size_t(pieces[i].text.size()));
    wordEnd[i + 1] = pieces[i].blank ? i + 1 : wordEnd[i];
  }
  // runs[i][t]: how many pieces and characters match from piece i and character p + t on.
  const size_t columns = size_t(length) + 1;
  std::vector<std::pair<size_t, qsizetype>> runs((count + 1) * columns, {0, 0});
  std::optional<KeptBetween> best;
  qsizetype longest = 0;
  for (size_t i = count; i-- > 0;)
    for (qsizetype t = length; t-- > 0;) {
      if (!matches(pieces[i], p + t)) continue;
      const qsizetype w = width(pieces[i]);
      const auto [nextPieces, nextChars] = runs[(i + 1) * columns + size_t(t + w)];
      auto& here = runs[i * columns + size_t(t)];
      here = {nextPieces + 1, nextChars + w};
      // Words shaped with their neighbours are kept only whole, from blank to blank.
      if (wholeWords && !pieces[i].blank) continue;
      const size_t end = wholeWords ? std::max(wordEnd[i + here.first], i) : i + here.first;
      const qsizetype chars = qsizetype(letters[end] - letters[i] + blanks[end] - blanks[i]);
      if (chars > longest && blanks[end] > blanks[i] && letters[end] - letters[i] >= 2 && !(i == 0 && t == 0) &&
          !(end == count && t + chars == length)) {
        longest = chars;
        best = KeptBetween{i, end, p + t, p + t + chars};
      }
    }
  return best;
}

}  // namespace

std::vector<KeptBetween> keptRuns(const std::vector<LinePiece>& pieces, const QString& newText, qsizetype p,
                                  qsizetype q, bool wholeWords) {
  std::vector<KeptBetween> runs;
  size_t cells = 0;
  // Stretches still to search: pieces [from, to) that newText from `at` to `end` replaces.
  std::vector<KeptBetween> open{{0, pieces.size(), p, q}};
  while (!open.empty()) {
    const KeptBetween part = open.back();
    open.pop_back();
    cells += (part.to - part.from) * size_t(std::max<qsizetype>(part.end - part.at, 0));
    if (cells > kSearchCells) break;
    const std::vector<LinePiece> within(pieces.begin() + qsizetype(part.from), pieces.begin() + qsizetype(part.to));
    std::optional<KeptBetween> run = longestRun(within, newText, part.at, part.end, wholeWords);
    if (!run) continue;
    run->from += part.from, run->to += part.from;
    runs.push_back(*run);
    open.push_back({part.from, run->from, part.at, run->at});
    open.push_back({run->to, part.to, run->end, part.end});
  }
  std::sort(runs.begin(), runs.end(), [](const KeptBetween& a, const KeptBetween& b) { return a.from < b.from; });
  return runs;
}
