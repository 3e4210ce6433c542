#pragma once
// How far an edited line may grow on the shown page before it is narrowed:
// into the free room beside it, up to the first ink of its row (another
// word, a rule, a picture's edge, the end of a shading it stands on), and
// no further than the page's margins (mirroring the line's own, or the text
// column's) or its text column reach.

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

#include <algorithm>
#include <vector>

struct LineRoom {
  double left = 0, right = 0;  // shown x
};

// `line` is where the line's glyphs stand (shown, y up); `words` the middles
// of the page's other visible characters; `ink` the boxes of what else the
// page paints; `column` where the page's text stands; `sheetWidth` the
// shown page's width. The room always holds the line itself.
// Whether a line set over [left, right] leaves a sheet `sheet` wide where
// the line it replaces, over [wasLeft, wasRight], did not.
inline bool leavesSheet(double left, double right, double sheet, double wasLeft, double wasRight) {
  return right > std::max(sheet, wasRight) + 0.5 || left < std::min(0.0, wasLeft) - 0.5;
}

LineRoom freeRoom(const QRectF& line, const std::vector<QPointF>& words, const std::vector<QRectF>& ink,
                  const QRectF& column, double sheetWidth);
// The same for a line its block turns by quarters (`degrees` about
// `centre`): `line` and the room are in the block's unturned frame, where
// the line runs along x; `words` and `ink` on the shown page of `sheet`'s
// size. A turned line has no text column: its margins mirror its own.
LineRoom turnedLineRoom(const QRectF& line, const QPointF& centre, double degrees, const std::vector<QPointF>& words,
                        const std::vector<QRectF>& ink, const QSizeF& sheet);

struct fpdf_page_t__;
struct fpdf_pageobject_t__;
class PageSpace;
// Text drawn invisible or all but transparent (a scan's text layer).
bool isHiddenTextObject(fpdf_pageobject_t__* object);
// What of a loaded page besides its visible characters stands in a line's
// way (shown): the boxes of what else it paints at its top level, and of
// the annotations drawn over it.
std::vector<QRectF> pageInkBoxes(fpdf_page_t__* page, const PageSpace& space);
// `room` no wider than the clips of the shows drawing the line at `line`
// (shown) leave open: a line grown past them would be cut off there.
LineRoom withinClips(const std::vector<fpdf_pageobject_t__*>& objects, const PageSpace& space, const QRectF& line,
                     LineRoom room);

// A clip the page's content sets: its shapes in user space, filled by the
// even-odd or the nonzero rule.
struct ClipRegion {
  bool evenOdd = false;
  std::vector<QPolygonF> shapes;
};
// `room` no wider than what each region leaves open around the middle of
// `line` (shown) across its height.
LineRoom withinClipRegions(const std::vector<ClipRegion>& regions, const PageSpace& space, const QRectF& line,
                           LineRoom room);
