#include "core/edit/LineRoom.h"

#include "core/pdf/PageObjectBounds.h"
#include "core/pdf/PageSpace.h"
#include "core/text/PageTextCharacters.h"
#include "core/pdf/PdfiumApi.h"
#include "core/pdf/TurnedRect.h"

#include <QTransform>

#include <algorithm>
#include <optional>
#include <cmath>

LineRoom freeRoom(const QRectF& line, const std::vector<QPointF>& words, const std::vector<QRectF>& ink,
                  const QRectF& column, double sheetWidth) {
  const QRectF was = line.normalized();
  // Inside the page's margins (the other side's mirroring the line's, or the
  // text column's where that reaches further) or its text column.
  const double leftEdge = std::max(0.0, column.isEmpty() ? was.left() : std::min(was.left(), column.left()));
  const double rightEdge =
      std::min(sheetWidth, column.isEmpty() ? was.right() : std::max(was.right(), column.right()));
  LineRoom room{std::min(leftEdge, sheetWidth - rightEdge), std::max(rightEdge, sheetWidth - leftEdge)};
  // Only ink across the middle of the line's height stands in its way.
  const double low = was.top() + 0.25 * was.height(), high = was.bottom() - 0.25 * was.height();
  const auto across = [&](double top, double bottom) { return bottom > low && top < high; };
  const auto limit = [&](double from, double to) {
    if (to <= was.left() + 0.5) room.left = std::max(room.left, to);
    else if (from >= was.right() - 0.5) room.right = std::min(room.right, from);
  };
  // A word is known by its letters' middles: the line stops half a letter
  // and a blank short of them, so that it neither touches nor joins them.
  const double apart = 0.7 * was.height();
  for (const QPointF& word : words) {
    if (!across(word.y(), word.y())) continue;
    if (word.x() <= was.left() + 0.5) room.left = std::max(room.left, std::min(word.x() + apart, was.left()));
    else if (word.x() >= was.right() - 0.5) room.right = std::min(room.right, std::max(word.x() - apart, was.right()));
  }
  for (const QRectF& box : ink) {
    const QRectF b = box.normalized();
    if (!across(b.top(), b.bottom())) continue;
    if (b.left() <= was.left() + 0.5 && b.right() >= was.right() - 0.5) {
      // What the line stands on: it stays inside.
      room.left = std::max(room.left, std::min(b.left(), was.left()));
      room.right = std::min(room.right, std::max(b.right(), was.right()));
    } else if (b.center().x() >= was.center().x()) {
      limit(std::max(b.left(), was.right()), b.right());
    } else {
      limit(b.left(), std::min(b.right(), was.left()));
    }
  }
  room.left = std::min(room.left, was.left());
  room.right = std::max(room.right, was.right());
  return room;
}

LineRoom turnedLineRoom(const QRectF& line, const QPointF& centre, double degrees, const std::vector<QPointF>& words,
                        const std::vector<QRectF>& ink, const QSizeF& sheet) {
  // The page turned back, its sheet's corner where an upright sheet's is.
  const QTransform unturn = turnAbout(centre, -degrees);
  const QRectF page = unturn.mapRect(QRectF(QPointF(), sheet));
  const QTransform frame = unturn * QTransform::fromTranslate(-page.left(), -page.top());
  // Only what stands across the line's band can be in its way: the rest is not turned.
  const QRectF band = turnAbout(centre, degrees).mapRect(line);
  const bool upright = std::abs(std::sin(degrees * M_PI / 180)) < 0.5;  // the band runs across the page
  const auto inBand = [&](double low, double high) {
    return upright ? high >= band.top() && low <= band.bottom() : high >= band.left() && low <= band.right();
  };
  std::vector<QPointF> turnedWords;
  for (const QPointF& word : words)
    if (inBand(upright ? word.y() : word.x(), upright ? word.y() : word.x())) turnedWords.push_back(frame.map(word));
  std::vector<QRectF> turnedInk;
  for (const QRectF& box : ink)
    if (inBand(upright ? box.top() : box.left(), upright ? box.bottom() : box.right()))
      turnedInk.push_back(frame.mapRect(box));
  const LineRoom room = freeRoom(line.translated(-page.topLeft()), turnedWords, turnedInk, QRectF(), page.width());
  return {room.left + page.left(), room.right + page.left()};
}

bool isHiddenTextObject(FPDF_PAGEOBJECT object) {
  unsigned int r = 0, g = 0, b = 0, a = 255;
  const bool faint = FPDFPageObj_GetFillColor(object, &r, &g, &b, &a) && a <= 4;
  return faint || FPDFTextObj_GetTextRenderMode(object) == FPDF_TEXTRENDERMODE_INVISIBLE;
}

std::vector<QRectF> pageInkBoxes(FPDF_PAGE page, const PageSpace& space) {
  std::vector<QRectF> ink;
  const int count = FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
    const int type = object ? FPDFPageObj_GetType(object) : FPDF_PAGEOBJ_UNKNOWN;
    if (!object || type == FPDF_PAGEOBJ_TEXT) continue;
    if (const QRectF box = pageObjectBounds(object, type); !box.isEmpty()) ink.push_back(space.toShown(box).normalized());
  }
  // Annotations are drawn over the page: a line grown under one would be hidden
  // there. Links and pop-ups draw nothing; a text markup lies on the text it marks.
  constexpr int kPopup = 16, kHidden = 1 << 1;
  for (int i = 0, annotations = FPDFPage_GetAnnotCount(page); i < annotations; ++i) {
    FPDF_ANNOTATION annotation = FPDFPage_GetAnnot(page, i);
    if (!annotation) continue;
    const int subtype = FPDFAnnot_GetSubtype(annotation);
    FS_RECTF r;
    if (subtype != FPDF_ANNOT_LINK && subtype != kPopup &&
        (subtype < FPDF_ANNOT_HIGHLIGHT || subtype > FPDF_ANNOT_STRIKEOUT) &&
        !(FPDFAnnot_GetFlags(annotation) & kHidden) && FPDFAnnot_GetRect(annotation, &r))
      if (const QRectF box = QRectF(QPointF(r.left, r.bottom), QPointF(r.right, r.top)).normalized(); !box.isEmpty())
        ink.push_back(space.toShown(box).normalized());
    FPDFPage_CloseAnnot(annotation);
  }
  return ink;
}

LineRoom withinClips(const std::vector<fpdf_pageobject_t__*>& objects, const PageSpace& space, const QRectF& line,
                     LineRoom room) {
  for (FPDF_PAGEOBJECT object : objects)
    for (const QRectF& box : clipBoxes(object).value_or(std::vector<QRectF>())) {
      const QRectF open = space.toShown(box).normalized();
      room.left = std::max(room.left, open.left());
      room.right = std::min(room.right, open.right());
    }
  // The room always holds the line itself.
  room.left = std::min(room.left, line.left());
  room.right = std::max(room.right, line.right());
  return room;
}

namespace {

// The stretch of `region` (shown) open at height `y` around `x`; none where `x` lies outside it.
std::optional<LineRoom> openAround(const std::vector<QPolygonF>& shapes, bool evenOdd, double y, double x) {
  std::vector<std::pair<double, int>> crossings;
  for (const QPolygonF& shape : shapes)
    for (qsizetype i = 0; i < shape.size(); ++i) {
      const QPointF a = shape[i], b = shape[(i + 1) % shape.size()];
      if ((a.y() <= y) == (b.y() <= y)) continue;
      crossings.emplace_back(a.x() + (y - a.y()) * (b.x() - a.x()) / (b.y() - a.y()), b.y() > a.y() ? 1 : -1);
    }
  std::sort(crossings.begin(), crossings.end());
  std::vector<LineRoom> open;  // touching stretches joined
  int winding = 0;
  for (size_t i = 0; i + 1 < crossings.size(); ++i) {
    winding += evenOdd ? 1 : crossings[i].second;
    if (evenOdd ? winding % 2 == 0 : winding == 0) continue;
    if (!open.empty() && crossings[i].first <= open.back().right + 1e-6)
      open.back().right = std::max(open.back().right, crossings[i + 1].first);
    else
      open.push_back({crossings[i].first, crossings[i + 1].first});
  }
  for (const LineRoom& stretch : open)
    if (x >= stretch.left && x <= stretch.right) return stretch;
  return std::nullopt;
}

}  // namespace

LineRoom withinClipRegions(const std::vector<ClipRegion>& regions, const PageSpace& space, const QRectF& line,
                           LineRoom room) {
  for (const ClipRegion& region : regions) {
    std::vector<QPolygonF> shown;
    for (const QPolygonF& shape : region.shapes) {
      QPolygonF mapped;
      for (const QPointF& point : shape) mapped << space.toShown(point);
      shown.push_back(mapped);
    }
    for (const double share : {0.2, 0.5, 0.8})
      if (const auto open = openAround(shown, region.evenOdd, line.top() + share * line.height(), line.center().x())) {
        room.left = std::max(room.left, open->left);
        room.right = std::min(room.right, open->right);
      }
  }
  room.left = std::min(room.left, line.left());
  room.right = std::max(room.right, line.right());
  return room;
}
