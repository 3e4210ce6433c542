#pragma once
// Changes made apart in one line keep the words between them: the longest
// run of the old line's pieces between its kept ends that the new text holds
// as well, then the longest on either side of it, and so on. The writer and
// the editor's preview find them alike.

#include <QString>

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
// `q` replaces. Every run kept between changes apart, in the order of the
// line. A run holds a blank and two letters at least (words, not letters met
// by chance) and leaves a change on either side; of runs as long, the one
// nearest the line's end is taken first. The search is bounded in all: past
// that bound, the words left are set anew as typed. `wholeWords`: a run
// begins and ends with a blank, for letters shaped with their neighbours.
std::vector<KeptBetween> keptRuns(const std::vector<LinePiece>& pieces, const QString& newText, qsizetype p,
                                  qsizetype q, bool wholeWords = false);
