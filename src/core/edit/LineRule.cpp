/*
 * Pairs lines of text with the thin level bars painted under or through them, storing the bar's
 * box and colour on the line. One pass over the page's path objects gathers candidates by shape
 * alone, since no text size is known yet. A second pass tests those near each line's baseline for
 * thickness, height and matching ends.
 */
#include "core/edit/LineRule.h"

#include "core/pdf/PageObjectBounds.h"
#include "core/pdf/PageSpace.h"
#include "core/pdf/PdfiumApi.h"
#include "core/text/TextBlock.h"

#include <algorithm>
#include <cmath>

// An empty box fails, so a path with zero height is no rule. With `thickest` 2, a box 8 by 2
// passes and one 7 by 2 does not.
bool isThinLevelRule(const QRectF& box, double thickest) {
  const QRectF r = box.normalized();
  return !r.isEmpty() && r.height() <= thickest && r.width() >= 4 * r.height();
}

bool isRuleOfLine(const QRectF& rule, double left, double right, double baseline, double size) {
  // Close under the baseline or through the letters, never as low as a
  // table's border below the descenders; ending with the line, not a cell.
  const QRectF r = rule.normalized();
  const double rise = r.center().y() - baseline;
  // At size 12 the rule may be 2 thick, its middle from 3 below the baseline to 4.8 above, each
  // end within 3.6 of the line's.
  return size > 0 && isThinLevelRule(r, std::max(2.0, 0.1 * size)) && rise >= -0.25 * size && rise <= 0.4 * size &&
         std::abs(r.left() - left) <= 0.3 * size && std::abs(r.right() - right) <= 0.3 * size;
}

void findLineRules(FPDF_PAGE page, const PageSpace& space, std::vector<TextBlock>& blocks) {
  struct Rule {
    QRectF box;
    QColor colour;
  };
  std::vector<Rule> rules;  // by the middle of their height
  for (int i = 0, count = FPDFPage_CountObjects(page); i < count; ++i) {
    FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
    if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_PATH) continue;
    const QRectF box = space.toShown(pageObjectBounds(object, FPDF_PAGEOBJ_PATH)).normalized();
    int fill = 0;
    FPDF_BOOL stroke = false;
    // The box's own height as limit leaves only the four-to-one shape test.
    if (!isThinLevelRule(box, box.height()) || !FPDFPath_GetDrawMode(object, &fill, &stroke)) continue;
    unsigned r = 0, g = 0, b = 0, a = 255;
    if (!(fill ? FPDFPageObj_GetFillColor(object, &r, &g, &b, &a) : stroke && FPDFPageObj_GetStrokeColor(object, &r, &g, &b, &a)))
      continue;
    rules.push_back({box, QColor(int(r), int(g), int(b), int(a))});
  }
  if (rules.empty()) return;
  // The binary search below needs this order.
  std::sort(rules.begin(), rules.end(),
            [](const Rule& a, const Rule& b) { return a.box.center().y() < b.box.center().y(); });
  for (TextBlock& block : blocks) {
    if (block.vertical || std::abs(block.rotation) >= 0.1) continue;
    for (TextBlock::Line& line : block.lines) {
      const double size = line.fontSize, baseline = line.rect.y() + line.baselineAbove;
      if (!std::isfinite(baseline) || size <= 0) continue;
      // This window must span the heights isRuleOfLine accepts; the lowest match wins, an
      // underline before a strike-through.
      auto at = std::lower_bound(rules.begin(), rules.end(), baseline - 0.25 * size,
                                 [](const Rule& rule, double y) { return rule.box.center().y() < y; });
      for (; at != rules.end() && at->box.center().y() <= baseline + 0.4 * size; ++at)
        if (isRuleOfLine(at->box, line.rect.left(), line.rect.right(), baseline, size)) {
          line.rule = at->box;
          line.ruleColour = at->colour;
          break;
        }
    }
  }
}
