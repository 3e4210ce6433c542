#pragma once
// What an edit reads of the page's characters and where its blocks lie.

#include "core/pdf/PageSpace.h"
#include "core/pdf/PdfiumApi.h"
#include "core/pdf/TurnedRect.h"

#include <QPointF>
#include <QRectF>

#include <cmath>
#include <limits>
#include <vector>

// Where the block's old content lies on the shown page: its box turned as it
// was drawn. The upright bounds of a turned line take in its neighbours'
// letters, which would go with it.
struct Place {
  QRectF box;  // unturned
  double rotation = 0;
  // The size of the largest glyph the block's lines may hold: a letter of a
  // watermark many times taller, whose middle falls on a line, is not its.
  double largestGlyph = std::numeric_limits<double>::infinity();
  bool contains(const QPointF& p) const {
    return std::abs(rotation) < 0.1 ? box.contains(p) : box.contains(turnAbout(box.center(), -rotation).map(p));
  }
  QRectF bounds() const { return turnedBounds(box, rotation); }
};

// One drawn character of the page's text and the object that draws it.
struct PageChar {
  FPDF_PAGEOBJECT object;
  QPointF centre;
  bool hidden;
  bool mapped;  // has a Unicode value, so search and copying find it
  double baseline;  // y of the glyph's origin on the shown page
  char32_t unicode;
  double size = 0;  // as drawn on the page; 0 where unknown
  bool heldBy(const Place& place) const { return place.contains(centre) && !(size > place.largestGlyph); }
};

// A character as the page draws it: what it reads and its middle.
struct DrawnChar {
  char32_t unicode;
  QPointF centre;
  bool anywhere = false;  // goes along with what it belongs to: only drawn at all
};

// Every character the page draws but blanks, where and how.
std::vector<PageChar> readPageChars(FPDF_PAGE page, const PageSpace& space);
std::vector<PageChar> readPageChars(FPDF_TEXTPAGE textPage, const PageSpace& space);
// Which of `wanted` `drawn` still holds: the same character with its middle
// within `reach` points (anywhere, for one marked so), each drawn one
// answering for one wanted, in order.
std::vector<bool> stillDrawn(const std::vector<PageChar>& drawn, const std::vector<DrawnChar>& wanted, double reach);
// The median baseline of the visible characters centred in rect; NaN for none.
double baselineIn(const std::vector<PageChar>& chars, const QRectF& rect);
