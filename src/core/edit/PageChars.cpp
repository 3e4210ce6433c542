#include "core/edit/PageChars.h"

#include "core/edit/LineGlyphCut.h"
#include "core/edit/LineRoom.h"
#include "core/edit/PageCharStyle.h"
#include "core/text/PageTextCharacters.h"
#include "core/pdf/PdfiumHandles.h"

#include <algorithm>

std::vector<PageChar> readPageChars(FPDF_PAGE page, const PageSpace& space) {
  pdfium::TextPage textPage(FPDFText_LoadPage(page));
  return readPageChars(textPage.get(), space);
}

std::vector<PageChar> readPageChars(FPDF_TEXTPAGE textPage, const PageSpace& space) {
  std::vector<PageChar> chars;
  if (!textPage) return chars;
  const int count = FPDFText_CountChars(textPage);
  chars.reserve(size_t(std::max(count, 0)));
  // What a character takes from its show, read once per show.
  FPDF_PAGEOBJECT show = nullptr;
  bool type3 = false, hidden = false, sized = false;
  float fontSize = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned int u = FPDFText_GetUnicode(textPage, i);
    // Blanks draw nothing; a ligature at a control code (TeX's "fi" at form feed) does.
    if (u != 0 && u <= 0xFFFF && QChar(char16_t(u)).isSpace() && isBlank(lettersOfCode(u))) continue;
    FPDF_PAGEOBJECT object = FPDFText_GetTextObject(textPage, i);
    double left = 0, right = 0, bottom = 0, top = 0;
    if (!object || !FPDFText_GetCharBox(textPage, i, &left, &right, &bottom, &top)) continue;
    if (object != show) {
      show = object;
      type3 = LineGlyphCut::isType3(FPDFTextObj_GetFont(object));
      hidden = isHiddenTextObject(object);
      sized = FPDFTextObj_GetFontSize(object, &fontSize);
    }
    const QPointF centre = space.toShown(QPointF((left + right) / 2, (bottom + top) / 2));
    double originX = 0, originY = 0;
    const double baseline = FPDFText_GetCharOrigin(textPage, i, &originX, &originY)
                                ? space.toShown(QPointF(originX, originY)).y()
                                : std::nan("");
    FS_MATRIX m;
    // A Type 3 font's own matrix, which pdfium does not tell, scales its
    // glyphs: the size it sets says nothing of how tall they are drawn.
    const double size = type3 ? top - bottom
                        : drawnMatrix(textPage, i, &m, object) && sized ? drawnFontSize(m, fontSize)
                                                                        : 0;
    chars.push_back({object, centre, hidden, u != 0, baseline, char32_t(u), size});
  }
  return chars;
}

std::vector<bool> stillDrawn(const std::vector<PageChar>& drawn, const std::vector<DrawnChar>& wanted, double reach) {
  // By character, then across: a page of one repeated letter stays near linear.
  std::vector<std::pair<char32_t, QPointF>> sorted;
  sorted.reserve(drawn.size());
  for (const PageChar& c : drawn) sorted.emplace_back(c.unicode, c.centre);
  const auto before = [](const std::pair<char32_t, QPointF>& a, const std::pair<char32_t, QPointF>& b) {
    return a.first != b.first ? a.first < b.first : a.second.x() < b.second.x();
  };
  std::sort(sorted.begin(), sorted.end(), before);
  std::vector<bool> used(sorted.size(), false), found(wanted.size(), false);
  for (size_t w = 0; w < wanted.size(); ++w) {
    const DrawnChar& c = wanted[w];
    const double within = c.anywhere ? std::numeric_limits<double>::infinity() : reach;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair{c.unicode, QPointF(c.centre.x() - within, 0)}, before);
    for (; it != sorted.end() && it->first == c.unicode && it->second.x() <= c.centre.x() + within; ++it) {
      const size_t at = size_t(it - sorted.begin());
      if (used[at] || std::abs(it->second.y() - c.centre.y()) > within) continue;
      used[at] = found[w] = true;
      break;
    }
  }
  return found;
}

double baselineIn(const std::vector<PageChar>& chars, const QRectF& rect) {
  std::vector<double> found;
  for (const PageChar& c : chars)
    if (!c.hidden && c.mapped && !std::isnan(c.baseline) && rect.contains(c.centre)) found.push_back(c.baseline);
  if (found.empty()) return std::nan("");
  std::nth_element(found.begin(), found.begin() + found.size() / 2, found.end());
  return found[found.size() / 2];
}
