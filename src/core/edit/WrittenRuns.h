#pragma once
// What an edited block shows, as runs of one style each: what the write-back
// sets on the page where it sets text anew, and the invisible layer of the
// blocks it leaves.

#include "core/edit/EditedLines.h"
#include "core/text/TextBlock.h"

#include <QColor>
#include <QRectF>

#include <vector>

// The colour a line is drawn in: its own, else its block's, else black; opaque.
QColor visibleColour(const QColor& line, const QColor& block);
// The run keeps the colour its line was read in: the user left it.
bool colourAsRead(const TextRun& run, const TextBlock& b);
// What the user sees of a changed block: its current text, laid out in its lines.
std::vector<TextRun> visibleRuns(const TextBlock& b, const QRectF& column);
// The style runs a line pasted or dropped here from elsewhere is set in, its
// text as the page had it; empty for any other block. Each keeps its span's
// weight, slant, size and colour, and is set in the installed face closest
// to its font by name (closestInstalledFaceByName).
std::vector<TextRun> pastedLineSpans(const TextBlock& b);

// The lines a block put here keeps as their page drew them; null where it
// was typed into, restyled, resized or turned since.
const CarriedLines* linesKeptAsDrawn(const TextBlock& b);

// The text of an unchanged block as stored, for the invisible layer.
std::vector<TextRun> storedRuns(const TextBlock& b);
