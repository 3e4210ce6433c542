#pragma once
// Two changes made apart in one line keep the words between them: the
// longest run of the old line's pieces between its kept ends that the new
// text holds as well. The writer and the editor's preview find it alike.

#include <QString>

#include <optional>
#include <vector>

struct LinePiece {
  QString text;  // a glyph's reading, or a character of the line's text
  bool blank = false;  // any one blank of the new text
};

struct KeptBetween {
  size_t from = 0, to = 0;    // the old pieces kept
  qsizetype at = 0, end = 0;  // where the new text holds them
};

// `pieces`: the old line between its kept ends, which `newText` from `p` to
// `q` replaces. A run holds a blank and two letters at least (words, not
// letters met by chance) and leaves a change on either side; of runs as
// long, the one nearest the line's end. Nothing where none does.
std::optional<KeptBetween> keptBetween(const std::vector<LinePiece>& pieces, const QString& newText, qsizetype p,
                                       qsizetype q);
