#pragma once
// Where the glyphs of a line that mixes right-to-left and left-to-right
// runs stand once words are typed into it, as the bidirectional order lays
// the new text out: each piece that stays together keeps its glyphs where
// they stood against each other, and the pieces stand as readers order them.

#include <QString>

#include <optional>
#include <vector>

struct MixedLineGlyph {
  QString text;     // as read; one blank for a blank the reading put between glyphs
  bool drawn = true;  // false: such a blank, which has no glyph
  double left = 0, right = 0;  // where the page draws it
};

struct MixedLinePlan {
  bool refused = false;  // the typed words would not stand together: the line is written anew
  // Per glyph: 1 before the typed words from the line's start, 2 after them
  // (moving on as they are wider); and how much further it moves.
  std::vector<int> side;
  std::vector<double> shift;
  double typedStart = 0;  // where the typed words begin, on the line's own side of them
  bool typedRightToLeft = false;
};

// Whether a letter or figure of the line's old or new text runs against the
// line's direction: such a line is laid out by `planMixedLine`.
bool mixesDirections(const QString& old, const QString& newText, bool rightToLeft);

// `glyphs`: the line as the page reads it; those before `k` and from `e` on
// stay, and `newText` holds them with [p, q) typed between. Empty where the
// line runs one way throughout, or the page draws it otherwise than its
// reading lays it out.
std::optional<MixedLinePlan> planMixedLine(const std::vector<MixedLineGlyph>& glyphs, size_t k, size_t e,
                                           const QString& newText, qsizetype p, qsizetype q, bool rightToLeft);
