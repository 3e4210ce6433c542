#pragma once
// A line's underline or strike-through: a thin level rule the page paints
// under or through the whole line. It goes as the line goes: deleted,
// grown, shrunk or carried with its block.

#include <QRectF>

#include <vector>

struct TextBlock;
struct fpdf_page_t__;
class PageSpace;

// Whether `box` is a thin level rule: no higher than `thickest`, four times
// as wide as high at least.
bool isThinLevelRule(const QRectF& box, double thickest);

// Whether `rule` (shown, y up) is such a rule of a line whose glyphs span
// [left, right] on `baseline`, drawn `size` points high.
bool isRuleOfLine(const QRectF& rule, double left, double right, double baseline, double size);

// Each upright line's such rule and its colour, among the paths the page
// paints at its top level.
void findLineRules(fpdf_page_t__* page, const PageSpace& space, std::vector<TextBlock>& blocks);
