// The page's own text as blocks: characters are read with box, font and
// colour, cut into physical lines, split into runs at wide gaps and wrapped
// one run per block. Boxes are turned into the shown page's space first and
// then into the reading frame of their text's own direction, so that lines
// of a turned page, or text drawn turned, are cut along the text; such a
// block keeps its unturned box and shows it with the turn it was drawn with.
// A column of vertical writing is cut as text running down the page and
// keeps the upright box of its column.
#include "core/PdfDocument.h"
#include "core/edit/PageChars.h"
#include "core/edit/PageOwnGlyphs.h"
#include "core/edit/LineRoom.h"
#include "core/edit/LineRule.h"
#include "core/edit/EditedLineFit.h"

#include "core/pdf/DocumentLock.h"
#include "core/check/PageLoadGuard.h"
#include "core/text/InkColour.h"
#include "core/edit/LineGlyphCut.h"
#include "core/edit/PageCharStyle.h"
#include "core/text/PageTextCharacters.h"
#include "core/pdf/PageSpace.h"
#include "core/pdf/PdfiumHandles.h"
#include "core/text/ShapedText.h"
#include "core/text/StatedFontWeights.h"
#include "core/text/TextDirection.h"
#include "core/pdf/TurnedRect.h"


#include <QList>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace {

struct CharInfo {
  QString text;
  QRectF rect;
  QRectF marks;  // where the marks stacked on it are drawn; null when none
  QString fontName;
  int fontFlags = -1;
  FPDF_FONT font = nullptr;
  QColor color{0, 0, 0};  // black, built inline: there is one per character
  double fontSize = 10.0;
  bool bold = false;
  int weight = 400;
  bool italic = false;
  bool transparent = false;
  bool clips = false;  // drawn as a clip
  bool replaced = false;  // in marked content whose replacement text readers read instead
  // The page does not show the colour the PDF gives (hidden or clipped
  // text, no usable colour, an image drawn over it): the rendered ink decides.
  bool inkDecides = false;
  bool readsWhite = false;  // its fill reads as white: a pattern's, or white letters
  bool visible = false;  // some ink that is not a blank; set once text and box are read
  bool type3 = false;  // drawn by a Type 3 font, whose em pdfium cannot tell
  double narrowed = 1;  // its horizontal scale against its height (a line narrowed to fit)
  double slant = 0;     // how far it leans forward (a face slanted by its matrix)
  bool mirrored = false;
};

// Where the characters [from, to) stand, per column of their text, when the
// page draws a left-to-right word of them out of reading order.
std::shared_ptr<const std::vector<float>> drawnOutOfOrder(const QList<CharInfo>& chars,
                                                          const std::vector<qsizetype>& starts, qsizetype from,
                                                          qsizetype to) {
  bool ordered = true;
  for (qsizetype j = from + 1; j < to && ordered; ++j)
    ordered = chars.at(j).rect.left() >= chars.at(j - 1).rect.left() - 0.01 ||
              chars.at(j).text.isRightToLeft() || chars.at(j - 1).text.isRightToLeft();
  if (ordered) return nullptr;
  auto drawn = std::make_shared<std::vector<float>>();
  for (qsizetype j = from; j < to; ++j)
    drawn->insert(drawn->end(), size_t(starts[size_t(j) + 1] - starts[size_t(j)]), float(chars.at(j).rect.center().x()));
  return drawn;
}

std::shared_ptr<const std::vector<std::pair<float, float>>> inkOf(const QList<CharInfo>& chars,
                                                                  const std::vector<qsizetype>& starts, qsizetype from,
                                                                  qsizetype to) {
  auto ink = std::make_shared<std::vector<std::pair<float, float>>>();
  for (qsizetype j = from; j < to; ++j)
    ink->insert(ink->end(), size_t(starts[size_t(j) + 1] - starts[size_t(j)]),
                {float(chars.at(j).rect.left()), float(chars.at(j).rect.right())});
  return ink;
}

// Where the characters [from, to) of a left-to-right word drawn in order
// stand apart, per column of their text, as shares of `word`'s width: between
// two glyphs, in the middle of the gap between their ink; inside one (a
// ligature, marks), spread over it. Shares, so that the word may move.
std::shared_ptr<const std::vector<float>> edgesInOrder(const QList<CharInfo>& chars,
                                                       const std::vector<qsizetype>& starts, qsizetype from,
                                                       qsizetype to, const QRectF& word) {
  if (!(word.width() > 0)) return nullptr;
  const auto share = [&](double x) { return float(std::clamp((x - word.left()) / word.width(), 0.0, 1.0)); };
  for (qsizetype j = from; j < to; ++j)
    if (chars.at(j).text.isRightToLeft() || (j > from && chars.at(j).rect.left() < chars.at(j - 1).rect.left() - 0.01))
      return nullptr;
  auto edges = std::make_shared<std::vector<float>>();
  for (qsizetype j = from; j < to; ++j) {
    const QRectF& r = chars.at(j).rect;
    const double left = j == from ? r.left() : (chars.at(j - 1).rect.right() + r.left()) / 2;
    const double right = j + 1 == to ? r.right() : (r.right() + chars.at(j + 1).rect.left()) / 2;
    const qsizetype columns = starts[size_t(j) + 1] - starts[size_t(j)];
    for (qsizetype c = 0; c < columns; ++c) edges->push_back(share(left + (right - left) * double(c) / double(columns)));
  }
  edges->push_back(share(chars.at(to - 1).rect.right()));
  // A glyph reaching past the next one's middle (a kerned pair) sets no column back.
  for (size_t c = 1; c < edges->size(); ++c) (*edges)[c] = std::max((*edges)[c], (*edges)[c - 1]);
  return edges;
}

// One character as drawn: a ligature's parts share one box and travel
// together, and a spacing accent set over a letter (the way TeX builds
// accented letters) is composed with it, so neither breaks a word or a line.
struct Glyph {
  int index = 0;  // pdfium character index, for the style
  FPDF_PAGEOBJECT show = nullptr;
  QString text;
  QRectF rect;  // in the reading frame of `angle`
  QRectF marks;  // the marks stacked on it, in the same frame; null when none
  double angle = 0;  // the text's direction on the shown page, degrees counter-clockwise
  bool lineFeed = false;
  // Written top to bottom with upright glyphs: `angle` is then the direction
  // the column runs in, not the one its glyphs stand in.
  bool vertical = false;
  std::optional<FS_MATRIX> matrix;  // of the character at `index`, read once for angle and size
};

// The character's own box in its reading frame, from the upright box pdfium
// gives on the shown page: exact for quarter turns; for other angles the
// glyph's sides are solved from the upright box, and where that is ill-posed
// (near 45 degrees) the turned upright box stands in.
QRectF readingBox(const QRectF& shown, double angle) {
  if (angle == 0.0) return shown.translated(0.0, 0.0);  // what the unturned frame's mapRect gives
  const QTransform frame = readingFrame(angle);
  const QRectF turned = frame.mapRect(shown);
  if (std::fmod(angle, 90.0) == 0.0) return turned;
  const double c = std::abs(std::cos(angle * std::numbers::pi / 180.0));
  const double s = std::abs(std::sin(angle * std::numbers::pi / 180.0));
  const double det = c * c - s * s;
  if (std::abs(det) < 0.25) return turned;
  const double w = (shown.width() * c - shown.height() * s) / det;
  const double h = (shown.height() * c - shown.width() * s) / det;
  if (!(w > 0) || !(h > 0)) return turned;
  const QPointF centre = turned.center();
  return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

char16_t combiningFormOf(char16_t accent) {
  switch (accent) {
    case 0x0060: return 0x0300;
    case 0x00B4: return 0x0301;
    case 0x02C6: return 0x0302;
    case 0x02DC: return 0x0303;
    case 0x00AF: return 0x0304;
    case 0x02D8: return 0x0306;
    case 0x02D9: return 0x0307;
    case 0x00A8: return 0x0308;
    case 0x02DA: return 0x030A;
    case 0x02DD: return 0x030B;
    case 0x02C7: return 0x030C;
    case 0x00B8: return 0x0327;
    case 0x02DB: return 0x0328;
    default: return 0;
  }
}

// The accent's centre lies over the letter and above the letter's middle.
bool accentSitsOn(const Glyph& accent, const Glyph& letter) {
  if (accent.text.size() != 1 || !combiningFormOf(accent.text.at(0).unicode())) return false;
  if (letter.text.isEmpty() || !letter.text.at(0).isLetter()) return false;
  const QPointF c = accent.rect.center();
  return c.x() >= letter.rect.left() - 0.5 && c.x() <= letter.rect.right() + 0.5 &&
         (c.y() > letter.rect.center().y()) != (accent.text.at(0).unicode() == 0x00B8 ||
                                                accent.text.at(0).unicode() == 0x02DB);
}

// QRectF::normalized, without the call for boxes that need nothing.
QRectF upright(const QRectF& r) { return r.width() >= 0 && r.height() >= 0 ? r : r.normalized(); }

// QRectF::united, inlined: it runs for every character twice.
QRectF unitedBoxes(const QRectF& a, const QRectF& b) {
  if (a.isNull()) return b;
  if (b.isNull()) return a;
  const QRectF p = upright(a);
  const QRectF q = upright(b);
  const double left = std::min(p.left(), q.left());
  const double top = std::min(p.top(), q.top());
  return QRectF(left, top, std::max(p.right(), q.right()) - left, std::max(p.bottom(), q.bottom()) - top);
}

void composeAccent(Glyph& letter, const Glyph& accent) {
  letter.marks = unitedBoxes(letter.marks, unitedBoxes(accent.rect, accent.marks));
  letter.text = (letter.text + QChar(combiningFormOf(accent.text.at(0).unicode())))
                    .normalized(QString::NormalizationForm_C);
}

// Combining marks only (Thai tone marks, Hebrew points, Indic vowel signs):
// they are part of the letter they sit on, wherever their box stands.
bool onlyMarks(const QString& text) {
  if (text.isEmpty()) return false;
  // Read in place: every character is asked this several times. A half
  // pair is no mark.
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
      c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
    else if (QChar::isSurrogate(c))
      return false;
    const QChar::Category category = QChar::category(c);
    if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
        category != QChar::Mark_Enclosing)
      return false;
  }
  return true;
}

// Whether a mark's centre lies over `letter` along the line.
bool markSitsOn(const Glyph& mark, const Glyph& letter) {
  const double x = mark.rect.center().x();
  return x >= letter.rect.left() - std::max(mark.rect.width(), 1.0) &&
         x <= letter.rect.right() + std::max(mark.rect.width(), 1.0);
}

bool sameBox(const QRectF& a, const QRectF& b) {
  return a.width() > 0.01 && std::abs(a.x() - b.x()) < 0.01 && std::abs(a.width() - b.width()) < 0.01 &&
         std::abs(a.y() - b.y()) < 0.01;
}

// A blank made up after glyph g, where the page leaves a gap.
Glyph blankAfter(const Glyph& g) {
  Glyph blank = g;
  blank.text = QStringLiteral(" ");
  blank.rect = QRectF(g.rect.right(), g.rect.y(), 0, 0);
  return blank;
}

// pdfium orders the characters of a line as they run across the page turned
// by its /Rotate, so text that reads right to left on the shown page (an
// upright line of a page turned upside down) arrives last character first.
// Such a stretch, between line feeds and in one direction, is put back into
// reading order when most of its steps go backwards along its baseline; the
// blanks pdfium made up for it fall between the wrong letters, so they are
// made again from the gaps between the letters. A line of right-to-left
// letters that pdfium reads partly as its glyphs stand and partly in
// reading order (a line an edit cut, its typed words drawn in reading order
// after the page's show) steps both ways: its glyphs are put in the order
// they stand, as pdfium gives a line drawn by one show. So are shows of a
// line of no right-to-left letter that each step forward but stand apart out
// of order (pdfium takes one drawn at a negative size to run the other way,
// and sets the show after it first).
void putStretchesInReadingOrder(std::vector<Glyph>& glyphs, const std::function<QRectF(const Glyph&)>& cellOf) {
  auto visible = [](const Glyph& g) { return !isBlank(g.text) && g.rect.width() > 0.01; };
  size_t start = 0, end = 0;
  // The stretch's glyphs in their new order; where the stretch now ends.
  const auto replaceStretch = [&](const std::vector<Glyph>& by) {
    glyphs.erase(glyphs.begin() + qsizetype(start), glyphs.begin() + qsizetype(end));
    glyphs.insert(glyphs.begin() + qsizetype(start), by.begin(), by.end());
    return start + by.size();
  };
  while (start < glyphs.size()) {
    end = start;
    while (end < glyphs.size() && !glyphs[end].lineFeed && sameAngle(glyphs[end].angle, glyphs[start].angle)) ++end;
    int forward = 0;
    int backward = 0;
    int across = 0;  // steps to another line
    int rightToLeft = 0, seen = 0;
    const Glyph* previous = nullptr;
    for (size_t i = start; i < end; ++i) {
      if (!visible(glyphs[i])) continue;
      const QRectF& c = glyphs[i].rect;
      ++seen;
      rightToLeft += readsRightToLeft(glyphs[i].text);
      if (previous && std::abs(c.center().y() - previous->rect.center().y()) < 0.5 * std::max(c.height(), 1.0))
        (c.center().x() > previous->rect.center().x() ? forward : backward) += 1;
      else if (previous)
        ++across;
      previous = &glyphs[i];
    }
    if (forward && backward && !across && 2 * rightToLeft > seen) {
      // The blanks pdfium made up where it stepped from one show to the next
      // fall anywhere: a blank goes where the cells the glyphs advance
      // through leave a gap, unless one is drawn there.
      std::vector<Glyph> drawn;
      std::vector<double> heights;
      for (size_t i = start; i < end; ++i) {
        if (isBlank(glyphs[i].text) && glyphs[i].rect.width() <= 0.01) continue;
        drawn.push_back(glyphs[i]);
        if (visible(glyphs[i])) heights.push_back(glyphs[i].rect.height());
      }
      std::stable_sort(drawn.begin(), drawn.end(),
                       [](const Glyph& a, const Glyph& b) { return a.rect.center().x() < b.rect.center().x(); });
      std::nth_element(heights.begin(), heights.begin() + qsizetype(heights.size() / 2), heights.end());
      const double wordGap = 0.2 * heights[heights.size() / 2];
      std::vector<Glyph> placed;
      for (const Glyph& g : drawn) {
        if (!placed.empty() && !isBlank(placed.back().text) && !isBlank(g.text) &&
            cellOf(g).left() - cellOf(placed.back()).right() > wordGap)
          placed.push_back(blankAfter(placed.back()));
        placed.push_back(g);
      }
      end = replaceStretch(placed);
    } else if (forward && backward && !across && rightToLeft == 0) {
      std::vector<std::vector<Glyph>> shows;
      for (size_t i = start; i < end; ++i) {
        if (isBlank(glyphs[i].text) && glyphs[i].rect.width() <= 0.01) continue;  // made up between shows
        if (shows.empty() || shows.back().front().show != glyphs[i].show) shows.emplace_back();
        shows.back().push_back(glyphs[i]);
      }
      const auto forwardOnly = [&](const std::vector<Glyph>& show) {
        double x = -std::numeric_limits<double>::infinity();
        for (const Glyph& g : show)
          if (visible(g) && std::exchange(x, g.rect.center().x()) > g.rect.center().x()) return false;
        return true;
      };
      const auto leftOf = [](const std::vector<Glyph>& show) { return show.front().rect.left(); };
      std::stable_sort(shows.begin(), shows.end(), [&](const auto& a, const auto& b) { return leftOf(a) < leftOf(b); });
      bool apart = shows.size() > 1 && std::all_of(shows.begin(), shows.end(), forwardOnly);
      for (size_t s = 1; apart && s < shows.size(); ++s)
        apart = leftOf(shows[s]) >= shows[s - 1].back().rect.right() - 0.25 * shows[s - 1].back().rect.height();
      if (apart) {
        std::vector<Glyph> placed;
        for (const std::vector<Glyph>& show : shows) {
          if (!placed.empty() && !isBlank(placed.back().text) && !isBlank(show.front().text) &&
              show.front().rect.left() - placed.back().rect.right() > 0.2 * show.front().rect.height())
            placed.push_back(blankAfter(placed.back()));
          placed.insert(placed.end(), show.begin(), show.end());
        }
        end = replaceStretch(placed);
      }
    } else if (backward > forward) {
      std::vector<Glyph> letters;
      std::vector<double> heights;
      for (size_t i = end; i-- > start;) {
        if (!visible(glyphs[i])) continue;
        letters.push_back(glyphs[i]);
        heights.push_back(glyphs[i].rect.height());
      }
      std::sort(heights.begin(), heights.end());
      const double wordGap = heights.empty() ? 1.0 : 0.45 * heights[heights.size() / 2];
      std::vector<Glyph> stretch;
      for (const Glyph& g : letters) {
        if (!stretch.empty() && g.rect.left() - stretch.back().rect.right() > wordGap)
          stretch.push_back(blankAfter(stretch.back()));
        stretch.push_back(g);
      }
      end = replaceStretch(stretch);
    }
    start = std::max(end, start + 1);
  }
}

// Whether `next` stands under `previous` in their reading frame, as the
// glyphs of a column of vertical writing do: one over the other, below it
// and no more than about a glyph away.
bool standsUnder(const QRectF& next, const QRectF& previous) {
  const double em = std::max({next.width(), next.height(), previous.width(), previous.height()});
  const bool oneOverOther = (next.center().x() >= previous.left() && next.center().x() <= previous.right()) ||
                            (previous.center().x() >= next.left() && previous.center().x() <= next.right());
  return oneOverOther && next.center().y() < previous.center().y() - 0.5 * std::min(next.height(), previous.height()) &&
         previous.y() - (next.y() + next.height()) < 1.5 * em;
}

// pdfium breaks lines between stacked glyphs of horizontal writing, but a
// font written vertically (Identity-V, writing mode 1) runs on down a
// column. A stretch between line feeds whose glyphs nearly all stand one
// under the next is such a column (a few stacked letters of a calligraphic
// line are not): it is read as text running down the page, so that it is
// cut into lines along the column, not into one line a glyph.
void markVerticalStretches(std::vector<Glyph>& glyphs) {
  auto visible = [](const Glyph& g) { return !isBlank(g.text) && g.rect.width() > 0.01 && g.rect.height() > 0.01; };
  size_t start = 0;
  while (start < glyphs.size()) {
    size_t end = start;
    while (end < glyphs.size() && !glyphs[end].lineFeed && sameAngle(glyphs[end].angle, glyphs[start].angle)) ++end;
    const double angle = glyphs[start].angle;
    int under = 0;
    int beside = 0;
    const Glyph* previous = nullptr;
    for (size_t i = start; i < end; ++i) {
      if (!visible(glyphs[i])) continue;
      if (previous) (standsUnder(glyphs[i].rect, previous->rect) ? under : beside) += 1;
      previous = &glyphs[i];
    }
    if (std::fmod(angle, 90.0) == 0.0 && under > 0 && under >= 4 * beside) {
      const double down = std::fmod(angle + 270.0, 360.0);
      const QTransform shown = readingFrame(angle).inverted();
      for (size_t i = start; i < end; ++i) {
        glyphs[i].rect = readingBox(shown.mapRect(glyphs[i].rect), down);
        glyphs[i].angle = down;
        glyphs[i].vertical = true;
      }
    }
    start = std::max(end, start + 1);
  }
}

// The box of the right-to-left letter pdfium reads next after character
// `from` on its line, past marks and blanks that draw nothing; none where
// the next is anything else.
std::optional<QRectF> nextLetterBox(FPDF_TEXTPAGE textPage, int from, const PageSpace& space, double angle) {
  const int count = FPDFText_CountChars(textPage);
  for (int i = from + 1; i < count && i <= from + 8; ++i) {
    const unsigned int u = FPDFText_GetUnicode(textPage, i);
    const QString text = lettersOfCode(char32_t(u));
    double left = 0, right = 0, bottom = 0, top = 0;
    if (u == 10 || u == 13 || !FPDFText_GetCharBox(textPage, i, &left, &right, &bottom, &top)) return std::nullopt;
    const QRectF box = readingBox(space.toShown(QRectF(std::min(left, right), std::min(bottom, top),
                                                       std::abs(right - left), std::abs(top - bottom))),
                                  angle);
    if (onlyMarks(text) || (isBlank(text) && box.width() < 0.01)) continue;
    if (isBlank(text) || !text.isRightToLeft()) return std::nullopt;
    return box;
  }
  return std::nullopt;
}

std::vector<Glyph> readGlyphs(FPDF_TEXTPAGE textPage, const PageSpace& space) {
  std::vector<Glyph> glyphs;
  std::vector<Glyph> pointsBefore;
  double lastAngle = 0;
  const int count = FPDFText_CountChars(textPage);
  glyphs.reserve(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const unsigned int u = FPDFText_GetUnicode(textPage, i);
    if (u == 13) continue;
    if (u == 10) {
      Glyph feed;
      feed.lineFeed = true;
      glyphs.push_back(feed);
      continue;
    }
    double left = 0, right = 0, bottom = 0, top = 0;
    if (!FPDFText_GetCharBox(textPage, i, &left, &right, &bottom, &top)) continue;
    Glyph g;
    g.index = i;
    g.show = FPDFText_GetTextObject(textPage, i);
    g.text = lettersOfCode(char32_t(u));
    if (FS_MATRIX m{}; drawnMatrix(textPage, i, &m, g.show)) g.matrix = m;
    // Blanks and characters without a matrix follow the text around them.
    const double angle = isBlank(g.text) ? std::nan("") : shownAngle(g.matrix, space);
    g.angle = !std::isnan(angle) ? angle : lastAngle;
    lastAngle = g.angle;
    g.rect = readingBox(space.toShown(QRectF(std::min(left, right), std::min(bottom, top), std::abs(right - left),
                                             std::abs(top - bottom))),
                        g.angle);

    Glyph* previous = glyphs.empty() || glyphs.back().lineFeed || !sameAngle(glyphs.back().angle, g.angle)
                          ? nullptr
                          : &glyphs.back();
    // A point drawn before the right-to-left letter it sits on (Qt draws
    // shin's dot and qamats, then shin, a zero-width blank between) goes
    // with that letter, not with the glyph drawn before it.
    const bool nothingBefore = !previous || (isBlank(previous->text) && previous->rect.width() < 0.01);
    if (onlyMarks(g.text) && (nothingBefore || !pointsBefore.empty())) {
      Glyph next;
      const std::optional<QRectF> box = nextLetterBox(textPage, i, space, g.angle);
      if (box) next.rect = *box;
      if (box && markSitsOn(g, next)) {
        pointsBefore.push_back(std::move(g));
        continue;
      }
    }
    if (!pointsBefore.empty() && !(isBlank(g.text) && g.rect.width() < 0.01)) {
      if (!onlyMarks(g.text) && !isBlank(g.text)) {
        for (const Glyph& point : pointsBefore) {
          g.text += point.text;
          g.marks = unitedBoxes(g.marks, point.rect);
        }
      } else {
        glyphs.insert(glyphs.end(), pointsBefore.begin(), pointsBefore.end());  // read where they stand
        previous = &glyphs.back();
      }
      pointsBefore.clear();
    }
    if (previous && !g.text.isEmpty() && sameBox(previous->rect, g.rect)) {
      previous->text += g.text;  // the next part of a ligature
    } else if (previous && onlyMarks(g.text) && !onlyMarks(previous->text) && markSitsOn(g, *previous)) {
      previous->text += g.text;  // a mark above or below its letter, not a line of its own
      previous->marks = unitedBoxes(previous->marks, g.rect);
      // A vowel sign beside its letter takes room of its own on the line.
      if (QChar::category(g.text.toUcs4().value(0)) == QChar::Mark_SpacingCombining) {
        previous->rect.setLeft(std::min(previous->rect.left(), g.rect.left()));
        previous->rect.setRight(std::max(previous->rect.right(), g.rect.right()));
      }
    } else if (previous && accentSitsOn(*previous, g)) {
      composeAccent(g, *previous);
      glyphs.back() = g;
    } else if (previous && accentSitsOn(g, *previous)) {
      composeAccent(*previous, g);
    } else {
      glyphs.push_back(std::move(g));
    }
  }
  glyphs.insert(glyphs.end(), pointsBefore.begin(), pointsBefore.end());
  putStretchesInReadingOrder(glyphs, [&](const Glyph& g) {
    FS_RECTF loose;
    if (!FPDFText_GetLooseCharBox(textPage, g.index, &loose)) return g.rect;
    return readingBox(space.toShown(QRectF(QPointF(loose.left, loose.bottom), QPointF(loose.right, loose.top)).normalized()),
                      g.angle);
  });
  markVerticalStretches(glyphs);
  return glyphs;
}

// Shows of the page that pdfium reads as nothing and that draw no ink: where
// one stands in a gap between two letters of an upright line, it draws the
// blank there (a line written in two faces may set its blanks in one and its
// letters in another, whose blank pdfium leaves out). Only the page's own
// shows are looked at, not those of its forms.
void addBlankShows(std::vector<Glyph>& glyphs, FPDF_PAGE page, FPDF_TEXTPAGE textPage, const PageSpace& space) {
  std::vector<QPointF> origins;
  const int count = FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
    if (FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_TEXT) continue;
    float left = 0, bottom = 0, right = 0, top = 0;
    if (!FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top) || right > left || top > bottom) continue;
    if (FPDFTextObj_GetText(object, textPage, nullptr, 0) > 2) continue;  // it reads as something
    origins.push_back(space.toShown(QRectF(left, bottom, 0, 0)).topLeft());
  }
  if (origins.empty()) return;
  // By x, so that each gap looks only at the shows standing in it.
  std::sort(origins.begin(), origins.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
  std::vector<Glyph> read;
  read.reserve(glyphs.size());
  for (Glyph& g : glyphs) {
    const Glyph* previous = read.empty() ? nullptr : &read.back();
    if (previous && !previous->lineFeed && !g.lineFeed && sameAngle(previous->angle, 0.0) && sameAngle(g.angle, 0.0) &&
        !isBlank(previous->text) && !isBlank(g.text)) {
      const QRectF &a = previous->rect, &b = g.rect;
      const double height = std::max(a.height(), b.height());
      const bool gap = b.left() - a.right() > 0.15 * height;
      const auto inBand = [&](const QPointF& o) {
        return o.y() >= std::min(a.top(), b.top()) - 1 && o.y() <= std::max(a.bottom(), b.bottom()) + 1;
      };
      const auto from = std::lower_bound(origins.begin(), origins.end(), a.right() - 1,
                                         [](const QPointF& o, double x) { return o.x() < x; });
      const auto to = std::lower_bound(from, origins.end(), b.left(), [](const QPointF& o, double x) { return o.x() < x; });
      if (gap && std::any_of(from, to, inBand)) read.push_back(blankAfter(*previous));
    }
    read.push_back(std::move(g));
  }
  glyphs = std::move(read);
}

bool charHasVisibleInk(const CharInfo& c) { return c.visible; }

double centreY(const QRectF& r) { return r.y() + 0.5 * r.height(); }

// What a character takes from the text object it belongs to: font, size,
// weight, colour and render mode. Most characters share their object with
// the character before, so it is read once per object.
struct ObjectStyle {
  FPDF_PAGEOBJECT object = nullptr;
  double fontSize = 0;  // as the object sets it, before any matrix
  const FontNameStyle* font = nullptr;
  // Bold by the font's name, its stated weight or its ForceBold flag; never
  // by the weight pdfium estimates from /StemV, which is high for many
  // regular faces.
  bool bold = false;
  int weight = 400;  // within bold's half of the scale
  int mode = FPDF_TEXTRENDERMODE_FILL;
  bool read = false;  // the PDF gives a usable colour
  QColor color{0, 0, 0};
  bool transparent = false;
  bool type3 = false;
  bool replaced = false;
};

// Readers read the replacement text of a span the object is drawn in, not its codes.
bool readAsReplacementText(FPDF_PAGEOBJECT object) {
  for (int i = 0, n = object ? FPDFPageObj_CountMarks(object) : 0; i < n; ++i) {
    unsigned long length = 0;
    if (FPDF_PAGEOBJECTMARK mark = FPDFPageObj_GetMark(object, static_cast<unsigned long>(i));
        mark && FPDFPageObjMark_GetParamBlobValue(mark, "ActualText", nullptr, 0, &length))
      return true;
  }
  return false;
}

void readObjectStyle(FPDF_TEXTPAGE textPage, int index, FPDF_PAGEOBJECT object, FontNameStyles& fonts,
                     ObjectStyle& style) {
  style.object = object;
  style.fontSize = std::abs(FPDFText_GetFontSize(textPage, index));
  int flags = 0;
  style.font = &fonts.forCharacter(textPage, index, &flags);
  constexpr int kForceBold = 1 << 18;
  style.bold = style.font->boldByName || (flags & kForceBold) != 0 || fonts.statedBold(object);
  style.weight = weightWithin(object ? fonts.weight(FPDFTextObj_GetFont(object)) : 400, style.bold);
  style.type3 = object && LineGlyphCut::isType3(FPDFTextObj_GetFont(object));
  style.mode = object ? FPDFTextObj_GetTextRenderMode(object) : FPDF_TEXTRENDERMODE_FILL;
  style.replaced = readAsReplacementText(object);
  style.color = Qt::black;
  style.transparent = false;
  unsigned int r = 0, g = 0, b = 0, a = 255;
  style.read = FPDFText_GetFillColor(textPage, index, &r, &g, &b, &a);
  if (style.read) {
    if (r <= 255 && g <= 255 && b <= 255 && a <= 255) {
      style.color = QColor(int(r), int(g), int(b), int(a));
      style.transparent = a <= 8;
    } else {
      style.color = QColor();
      style.read = false;
    }
  }
  // Outlined text shows its stroke colour.
  if (style.mode == FPDF_TEXTRENDERMODE_STROKE || style.mode == FPDF_TEXTRENDERMODE_STROKE_CLIP) {
    unsigned int sr = 0, sg = 0, sb = 0, sa = 255;
    style.read = FPDFText_GetStrokeColor(textPage, index, &sr, &sg, &sb, &sa) && sr <= 255 && sg <= 255 &&
                 sb <= 255 && sa <= 255 && sa > 8;
    if (style.read) style.color = QColor(int(sr), int(sg), int(sb), int(sa));
  }
}

// The fill of the copy a page paints over a show at its very place (a
// visible line over a faint one), by the show pdfium reads: it reads the
// copy's letters once, the first show's, but an edit of the line shows the copy's.
std::map<FPDF_PAGEOBJECT, QColor> fillsOfCopies(FPDF_PAGE page) {
  std::map<FPDF_PAGEOBJECT, QColor> fills;
  std::map<std::tuple<FPDF_FONT, qint64, qint64, qint64, qint64>, FPDF_PAGEOBJECT> first;
  const int count = FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
    float l = 0, b = 0, r = 0, t = 0;
    if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_TEXT || !FPDFPageObj_GetBounds(object, &l, &b, &r, &t))
      continue;
    const auto key = std::make_tuple(FPDFTextObj_GetFont(object), qRound64(l * 2), qRound64(b * 2), qRound64(r * 2),
                                     qRound64(t * 2));
    const auto [it, added] = first.try_emplace(key, object);
    unsigned int red = 0, green = 0, blue = 0, alpha = 255;
    if (!added && FPDFPageObj_GetFillColor(object, &red, &green, &blue, &alpha) && red <= 255 && green <= 255 &&
        blue <= 255 && alpha > 8 && alpha <= 255)
      fills[it->second] = QColor(int(red), int(green), int(blue), int(alpha));
  }
  return fills;
}

void readCharStyle(FPDF_TEXTPAGE textPage, const Glyph& glyph, CharInfo& c, FontNameStyles& fonts,
                   ImagesOverText& images, ObjectStyle& style, const QRectF& shownBox,
                   const std::map<FPDF_PAGEOBJECT, QColor>& copies) {
  FPDF_PAGEOBJECT object = FPDFText_GetTextObject(textPage, glyph.index);
  if (!object || object != style.object) {
    readObjectStyle(textPage, glyph.index, object, fonts, style);
    if (const auto copy = copies.find(object); copy != copies.end() && style.read) style.color = copy->second;
  }
  c.fontSize = style.fontSize > 0 ? drawnFontSize(glyph.matrix, style.fontSize) : std::max(c.rect.height(), 6.0);
  c.fontName = style.font->name;
  c.fontFlags = style.font->flags;
  c.font = object ? FPDFTextObj_GetFont(object) : nullptr;
  c.bold = style.bold;
  c.weight = style.weight;
  c.italic = style.font->italic;
  c.color = style.color;
  c.type3 = style.type3;
  // Render mode 3 is how recognised text layers are usually hidden; it is as
  // invisible as a transparent fill.
  const bool hidden = style.mode == FPDF_TEXTRENDERMODE_INVISIBLE || style.mode == FPDF_TEXTRENDERMODE_CLIP;
  c.transparent = style.transparent || style.mode == FPDF_TEXTRENDERMODE_INVISIBLE;
  c.clips = style.mode >= FPDF_TEXTRENDERMODE_FILL_CLIP;
  c.replaced = style.replaced;
  // A pattern fill reads as white: what the page paints tells its colour.
  const bool patternLike = style.read && style.color == QColor(Qt::white);
  c.inkDecides = !style.read || patternLike || c.transparent || hidden || (object && images.covers(object, shownBox));
  c.readsWhite = patternLike;
}

// Each char's style comes from itself when it shows ink, else from the next
// char that does, else the one before; found in two passes, since a line of
// glyphs too small to show would otherwise be searched once per glyph.
std::vector<qsizetype> styleReferences(const QList<CharInfo>& chars) {
  const qsizetype n = chars.size();
  std::vector<qsizetype> next(size_t(n), -1);
  for (qsizetype j = n - 1, seen = -1; j >= 0; --j) {
    if (charHasVisibleInk(chars.at(j))) seen = j;
    next[size_t(j)] = seen;
  }
  for (qsizetype j = 0, before = -1; j < n; ++j) {
    const qsizetype own = next[size_t(j)];
    if (own == j) before = j;
    next[size_t(j)] = own >= 0 ? own : before >= 0 ? before : j;
  }
  return next;
}

double medianOf(std::vector<double>& values) {
  const auto middle = values.begin() + qsizetype(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// A line's characters as they stand from left to right, which its reading
// order is made from: a page may draw right-to-left text in reading order
// (as edits written here do), or partly so. The blanks are made again from
// the gaps between letters.
QList<CharInfo> inVisualOrder(const QList<CharInfo>& run) {
  // Most lines hold no right-to-left letter: they stand as read.
  if (std::none_of(run.begin(), run.end(), [](const CharInfo& c) { return readsRightToLeft(c.text); })) return run;
  QList<CharInfo> glyphs;
  std::vector<GlyphPlace> places;
  std::vector<double> heights;
  bool rightToLeft = false, ascending = true, blankSince = false;
  double lastLetterCentre = 0, lastLetterRight = 0;
  std::vector<double> unblankedGaps;  // between letters in order with no blank read between them
  for (const CharInfo& c : run) {
    rightToLeft = rightToLeft || readsRightToLeft(c.text);
    if (isBlank(c.text)) {
      blankSince = true;
      continue;
    }
    const bool letter = charHasVisibleInk(c) && !onlyMarks(c.text);
    if (letter) {
      if (!heights.empty() && c.rect.center().x() < lastLetterCentre - 0.5) ascending = false;
      if (!heights.empty() && !blankSince) unblankedGaps.push_back(c.rect.left() - lastLetterRight);
      lastLetterCentre = c.rect.center().x();
      lastLetterRight = c.rect.right();
      blankSince = false;
      heights.push_back(c.rect.height() * c.narrowed);
    }
    glyphs.append(c);
    places.push_back({c.rect.left(), c.rect.right(), letter, onlyMarks(c.text)});
  }
  if (!rightToLeft) return run;
  // Drawn as it stands, the line reads as pdfium has it, unless pdfium left
  // out a blank at a word's gap (between words an edit narrowed): one far
  // wider than those between its letters.
  if (ascending) {
    if (unblankedGaps.empty()) return run;
    std::vector<double> gaps = unblankedGaps;
    const double letterGap = std::max(medianOf(gaps), 0.0), wordGap = 0.45 * medianOf(heights);
    if (std::none_of(unblankedGaps.begin(), unblankedGaps.end(),
                     [&](double gap) { return gap > wordGap && gap > 3 * letterGap; }))
      return run;
  }
  QList<CharInfo> visual;
  for (const std::vector<int>& group : glyphsByPlace(places, 0.45 * medianOf(heights))) {
    for (const int i : group) visual.append(glyphs.at(i));
    if (!group.empty()) continue;
    CharInfo blank = visual.back();
    blank.text = QStringLiteral(" ");
    blank.rect = QRectF(blank.rect.right(), blank.rect.y(), 0, 0);
    blank.visible = false;
    visual.append(blank);
  }
  return visual;
}

// Cuts one physical line into runs where the text jumps back left on the same
// baseline (a second column) or leaves a wide gap to the right.
QList<QList<CharInfo>> splitNativePdfLineChars(const QList<CharInfo>& chars) {
  std::vector<double> heights;
  std::vector<double> widths;
  heights.reserve(size_t(chars.size()));
  widths.reserve(size_t(chars.size()));
  for (const CharInfo& c : chars) {
    if (!charHasVisibleInk(c) || onlyMarks(c.text)) continue;
    heights.push_back(std::max(c.rect.height(), 1.0));
    widths.push_back(std::max(c.rect.width(), 0.1));
  }
  if (heights.size() < 2) return {chars};

  const double medianHeight = medianOf(heights);
  const double medianWidth = medianOf(widths);
  const double backGap = std::max(2.0 * medianWidth, 4.0);
  const double wideGap = std::max({4.5 * medianWidth, 1.1 * medianHeight, 8.0});

  QList<QList<CharInfo>> runs;
  auto emitChars = [&](QList<CharInfo> run) {
    while (!run.isEmpty() && isBlank(run.front().text)) run.removeFirst();
    while (!run.isEmpty() && isBlank(run.back().text)) run.removeLast();
    if (std::any_of(run.begin(), run.end(), charHasVisibleInk)) runs.append(std::move(run));
  };
  auto emitRun = [&](int start, int end) { emitChars(chars.mid(start, end - start)); };

  // Right-to-left text comes in any order: kept pieces and typed words as
  // edits write them, words of other scripts that pdfium reverses. Such a
  // line is cut only where its glyphs, as they stand, leave a wide gap.
  if (std::any_of(chars.begin(), chars.end(), [](const CharInfo& c) { return readsRightToLeft(c.text); })) {
    std::vector<int> standing;
    for (int i = 0; i < chars.size(); ++i)
      if (charHasVisibleInk(chars.at(i)) && !onlyMarks(chars.at(i).text)) standing.push_back(i);
    std::sort(standing.begin(), standing.end(),
              [&](int a, int b) { return chars.at(a).rect.left() < chars.at(b).rect.left(); });
    std::vector<int> runOf(size_t(chars.size()), -1);
    int count = 0;
    double right = 0;
    for (const int i : standing) {
      if (count == 0 || chars.at(i).rect.left() - right > wideGap) {
        ++count;
        right = chars.at(i).rect.right();
      }
      right = std::max(right, chars.at(i).rect.right());
      runOf[size_t(i)] = count - 1;
    }
    // Blanks and marks go with the glyph drawn before them.
    int last = runOf[size_t(standing.front())];
    for (int& r : runOf) r = r >= 0 ? (last = r) : last;
    QList<QList<CharInfo>> cut(count);
    for (int i = 0; i < chars.size(); ++i) cut[runOf[size_t(i)]].append(chars.at(i));
    for (QList<CharInfo>& run : cut) emitChars(std::move(run));
    if (runs.isEmpty()) runs.append(chars);
    return runs;
  }

  int runStart = 0;
  int previous = -1;  // last visible character of the current run
  for (int i = 0; i < chars.size(); ++i) {
    const CharInfo& c = chars.at(i);
    // A mark stands over a letter before it, wherever its box says.
    if (!charHasVisibleInk(c) || onlyMarks(c.text)) continue;
    if (previous >= 0) {
      const QRectF& p = chars.at(previous).rect;
      // Right-to-left letters drawn in reading order step left, one beside the other.
      const bool readsOnLeft = readsRightToLeft(c.text) && c.rect.right() <= p.left() + 0.5 * medianWidth &&
                               p.left() - c.rect.right() <= wideGap;
      const bool jumpsBack = !readsOnLeft && p.right() > c.rect.x() + backGap &&
                             std::abs(centreY(c.rect) - centreY(p)) <= 0.55 * medianHeight;
      const bool wideGapRight = c.rect.x() - p.right() > wideGap;
      if (jumpsBack || wideGapRight) {
        emitRun(runStart, i);
        runStart = i;
        previous = -1;
      }
    }
    previous = i;
  }
  emitRun(runStart, int(chars.size()));
  if (runs.isEmpty()) runs.append(chars);
  return runs;
}

bool sameStyle(const CharInfo& a, const CharInfo& b) {
  return a.bold == b.bold && a.italic == b.italic && std::abs(a.fontSize - b.fontSize) < 0.15 &&
         a.fontName == b.fontName && a.color == b.color;
}

TextBlock::Line::Span spanFor(const CharInfo& reference) {
  TextBlock::Line::Span span;
  span.fontSize = float(reference.fontSize);
  span.fontFamily = reference.fontName;
  span.color = reference.color.isValid() ? reference.color : QColor(Qt::black);
  span.bold = reference.bold;
  span.italic = reference.italic;
  return span;
}

bool nearlyInvisible(const QColor& c) { return c.isValid() && c.alpha() <= 8; }

// How tall a letter stands in ems in most fonts: capitals, digits and
// ascenders; letters with descenders; the rest of the lower case. 0 for
// anything else.
double emsTall(QChar c) {
  if (c.isUpper() || c.isDigit() || QStringView(u"bdfhiklt").contains(c)) return 0.72;
  if (QStringView(u"gjpqy").contains(c)) return 0.73;
  return c.isLower() ? 0.52 : 0.0;
}

// A Type 3 font draws its glyphs through its own matrix and procedures,
// which the size pdfium reports leaves out: most such fonts draw a
// thousandth of a unit per glyph unit, as that size assumes, but one may
// scale its glyphs by any factor. Where the letters' heights say the line is
// drawn far larger or smaller than that size, they decide. pdfium boxes such
// a glyph by the box its procedure states, which may reach far beyond what
// it draws, so a box's word is checked against the ink the glyph left on an
// upright line, in the columns no neighbour's box shares.
void sizeType3Line(TextBlock::Line& line, const QList<CharInfo>& chars, LazyInk& ink, const QSizeF& pageSize,
                   double angle) {
  std::vector<double> shown;
  std::vector<double> told;
  std::vector<qsizetype> letters;
  for (qsizetype i = 0; i < chars.size(); ++i) {
    const CharInfo& c = chars.at(i);
    if (!c.visible) continue;
    if (!c.type3) return;
    const double ems = c.text.size() == 1 ? emsTall(c.text.at(0)) : 0.0;
    if (ems == 0.0) continue;
    shown.push_back(c.rect.height() / ems);
    told.push_back(c.fontSize);
    letters.push_back(i);
  }
  if (shown.size() < 2) return;
  const double toldSize = medianOf(told);
  auto fits = [](double ratio) { return !std::isfinite(ratio) || (ratio > 0.6 && ratio < 1.6); };
  double ratio = medianOf(shown) / toldSize;
  if (fits(ratio)) return;
  if (angle == 0.0) {
    auto visibleNeighbour = [&](qsizetype from, qsizetype step) -> const CharInfo* {
      for (qsizetype j = from + step; j >= 0 && j < chars.size(); j += step)
        if (chars.at(j).visible) return &chars.at(j);
      return nullptr;
    };
    std::vector<double> drawn;
    for (const qsizetype i : letters) {
      const QRectF& box = chars.at(i).rect;
      double left = box.left(), right = box.right();
      if (const CharInfo* before = visibleNeighbour(i, -1)) left = std::max(left, before->rect.right());
      if (const CharInfo* after = visibleNeighbour(i, 1)) right = std::min(right, after->rect.left());
      if (right - left < 1.0) {
        left = box.left() + box.width() / 3;
        right = box.right() - box.width() / 3;
      }
      const auto span = ink.inkedSpan(QRectF(left, box.y(), right - left, box.height()), pageSize);
      if (span && span->second > span->first)
        drawn.push_back((span->second - span->first) / emsTall(chars.at(i).text.at(0)));
    }
    if (drawn.size() >= 2) ratio = medianOf(drawn) / toldSize;
    if (fits(ratio)) return;
  }
  line.fontSize = float(line.fontSize * ratio);
  for (auto& span : line.spans) span.fontSize = float(span.fontSize * ratio);
}

// Builds the line in the reading frame of `angle`; the ink is looked for in
// the line's place on the shown page.
std::optional<TextBlock::Line> lineFromChars(const QList<CharInfo>& chars, LazyInk& ink,
                                             const QSizeF& pageSize, double angle) {
  // Spans and words are cut from the line's text, each char's place in it kept.
  TextBlock::Line line;
  std::vector<qsizetype> starts;
  starts.reserve(size_t(chars.size()) + 1);
  qsizetype length = 0;
  for (const CharInfo& c : chars) {
    starts.push_back(length);
    length += c.text.size();
    line.rect = unitedBoxes(line.rect, c.rect);
  }
  starts.push_back(length);
  line.text = QString(length, Qt::Uninitialized);
  QChar* out = line.text.data();
  for (const CharInfo& c : chars) out = std::copy(c.text.cbegin(), c.text.cend(), out);
  line.rect = upright(line.rect);
  if (isBlank(line.text)) return std::nullopt;
  for (const CharInfo& c : chars)
    if (!c.marks.isNull()) {
      const QRectF marks = upright(c.marks);
      line.marksAbove = std::max(line.marksAbove, float(marks.bottom() - line.rect.bottom()));
      line.marksBelow = std::max(line.marksBelow, float(line.rect.top() - marks.top()));
    }
  auto textOf = [&](qsizetype from, qsizetype to) { return line.text.mid(starts[from], starts[to] - starts[from]); };

  const std::vector<qsizetype> reference = styleReferences(chars);
  const CharInfo& first = chars.at(reference.front());
  line.fontFamily = first.fontName;
  if (first.font) line.typedFamily = LineGlyphCut::familyOf(first.font);
  line.fontFlags = first.fontFlags;
  line.fontSize = float(first.fontSize);
  line.narrowed = float(first.narrowed);
  line.slant = float(first.slant);
  // A Type 3 font's own matrix, which pdfium does not tell, may mirror it back.
  line.hanging = first.mirrored && !first.type3;
  line.bold = first.bold;
  line.weight = first.weight;
  line.italic = first.italic;
  line.color = first.color.isValid() ? first.color : QColor(Qt::black);
  line.transparentText = std::any_of(chars.begin(), chars.end(), [](const CharInfo& c) { return c.transparent; });
  line.drawnAsClip = std::any_of(chars.begin(), chars.end(), [](const CharInfo& c) { return c.clips; });
  line.readsReplacement = std::any_of(chars.begin(), chars.end(), [](const CharInfo& c) { return c.replaced; });

  const CharInfo* spanReference = &first;
  qsizetype spanStart = 0;
  auto emitSpan = [&](qsizetype end) {
    if (starts[end] > starts[spanStart]) {
      TextBlock::Line::Span span = spanFor(*spanReference);
      span.text = textOf(spanStart, end);
      line.spans.push_back(std::move(span));
    }
    spanStart = end;
  };
  for (qsizetype j = 0; j < chars.size(); ++j) {
    const CharInfo& own = chars.at(reference[size_t(j)]);
    if (!sameStyle(own, *spanReference)) {
      emitSpan(j);
      spanReference = &own;
    }
  }
  emitSpan(chars.size());

  qsizetype wordStart = -1;
  QRectF wordRect;
  for (qsizetype j = 0; j <= chars.size(); ++j) {
    if (j == chars.size() || isBlank(chars.at(j).text)) {
      if (wordStart >= 0 && starts[j] > starts[wordStart]) {
        line.words.push_back({textOf(wordStart, j), wordRect});
        line.words.back().drawn = drawnOutOfOrder(chars, starts, wordStart, j);
        line.words.back().ink = inkOf(chars, starts, wordStart, j);
        if (!line.words.back().drawn) line.words.back().edges = edgesInOrder(chars, starts, wordStart, j, wordRect);
      }
      wordStart = -1;
      continue;
    }
    const QRectF& r = chars.at(j).rect;
    if (wordStart < 0) {
      wordStart = j;
      wordRect = r;
    } else {
      wordRect = unitedBoxes(wordRect, r);
    }
  }

  sizeType3Line(line, chars, ink, pageSize, angle);

  // The PDF's own colours stand where the page shows them; the rendered ink
  // only where it does not.
  const bool inkDecides =
      std::any_of(chars.begin(), chars.end(), [](const CharInfo& c) { return c.inkDecides && charHasVisibleInk(c); });
  if (!inkDecides) return line;
  const QRectF shownBox = angle == 0.0 ? line.rect : readingFrame(angle).inverted().mapRect(line.rect);
  if (const std::optional<QColor> colour = ink.colourIn(shownBox, pageSize)) {
    // White letters on a dark bar read as the bar's colour, which the page
    // paints beside them too: there the white is the letters' own.
    const auto painted = [&](double from) {
      const std::optional<QColor> beside =
          ink.colourIn(QRectF(from, shownBox.y(), 0.6 * shownBox.height(), shownBox.height()), pageSize);
      return beside && std::abs(beside->red() - colour->red()) + std::abs(beside->green() - colour->green()) +
                               std::abs(beside->blue() - colour->blue()) < 24;
    };
    const bool white =
        std::all_of(chars.begin(), chars.end(), [](const CharInfo& c) { return !c.inkDecides || c.readsWhite; });
    if (angle == 0.0 && white && painted(shownBox.left() - 0.6 * shownBox.height()) && painted(shownBox.right()))
      return line;
    line.color = *colour;
    for (auto& s : line.spans) s.color = *colour;
  } else {
    // Invisible text with nothing drawn under it: show it black rather than not at all.
    if (nearlyInvisible(line.color)) line.color = Qt::black;
    for (auto& s : line.spans)
      if (nearlyInvisible(s.color)) s.color = Qt::black;
  }
  return line;
}

// A line cut in a turned reading frame, moved so that its box is centred on
// the place the line has on the shown page: the box the block keeps
// unturned. Its words move with it.
struct PlacedLine {
  TextBlock::Line line;
  double rotation = 0;  // clockwise as shown
  double angle = 0;     // of its reading frame
  bool vertical = false;
  FPDF_FONT font = nullptr;  // that draws all its visible characters; null for several
};

// A column of vertical writing is cut as text running down the page but
// shows upright: its box and its words' boxes are the ones it covers there.
PlacedLine placeLine(TextBlock::Line line, double angle, bool vertical) {
  if (angle == 0.0) return {std::move(line), 0.0, 0.0, vertical};
  const QPointF centre = line.rect.center();
  const QPointF offset = readingFrame(angle).inverted().map(centre) - centre;
  line.rect.translate(offset);
  for (auto& word : line.words) word.rect.translate(offset);
  const double clockwise = angle < 180.0 ? -angle : 360.0 - angle;
  if (!vertical) return {std::move(line), clockwise, angle, false};
  for (auto& word : line.words) word.rect = turnedBounds(word.rect, clockwise, line.rect.center());
  line.rect = turnedBounds(line.rect, clockwise);
  return {std::move(line), 0.0, angle, true};
}

// Top-down, then left to right, as read in the lines' own frame; lines of
// different directions go by direction, upright text first.
bool readsBefore(const PlacedLine& a, const PlacedLine& b) {
  if (!sameAngle(a.angle, b.angle)) return a.angle < b.angle;
  const QTransform frame = readingFrame(a.angle);
  const QPointF pa = frame.map(a.line.rect.center());
  const QPointF pb = frame.map(b.line.rect.center());
  if (std::abs(pa.y() - pb.y()) > 2.0) return pa.y() > pb.y();
  return pa.x() - a.line.rect.width() / 2 < pb.x() - b.line.rect.width() / 2;
}

// Insertion sort: the order above is not transitive, which std::sort must
// never be given; this stays in bounds and keeps equal lines in page order.
void sortIntoReadingOrder(std::vector<PlacedLine>& lines) {
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t j = i;
    while (j > 0 && readsBefore(lines[i], lines[j - 1])) --j;
    if (j != i) std::rotate(lines.begin() + qsizetype(j), lines.begin() + qsizetype(i), lines.begin() + qsizetype(i) + 1);
  }
}

// A physical line's characters up to a wide gap, its frame's angle, and whether it is vertical writing.
using Run = std::tuple<QList<CharInfo>, double, bool>;

// The physical line being read: its characters so far and where it stands.
struct LineBeingRead {
  QList<CharInfo> current;
  double angle = 0;
  bool vertical = false;
  double centerY = 0;
  double maxHeight = 0;
  double right = -1e9;
  double lastLeft = -1e9;  // of the last visible character, whose right is `right`
  bool rightToLeft = false;
  int lastIndex = -1;     // pdfium's index of the last visible character

  void finish(std::vector<Run>& runs) {
    if (current.isEmpty()) return;
    for (QList<CharInfo>& run : splitNativePdfLineChars(current)) runs.emplace_back(std::move(run), angle, vertical);
    *this = {{}, angle, vertical};  // empty again; angle and vertical stay till the next character
  }
};

// pdfium breaks a line between shows of one glyph each wherever it
// takes the page for vertical writing (one line beside a taller word
// may do it): such a glyph going on along the baseline, against the one
// before, stays on the line, however high its box stands on it (Arabic
// letters' boxes differ by half their height). (Between longer shows the
// break stands for the blank pdfium then leaves out.)
class OneGlyphShows {
public:
  explicit OneGlyphShows(FPDF_TEXTPAGE textPage) : textPage(textPage) {}

  // Whether the show drawing character `index` reads as one character.
  bool at(int index) {
    const FPDF_PAGEOBJECT show = FPDFText_GetTextObject(textPage, index);
    if (!show) return false;
    // pdfium reads a show's text by walking the whole page: it is asked
    // only of shows of two characters or fewer, each read once.
    if (counts.empty()) {
      counts.emplace(nullptr, 0);
      for (int i = 0, n = FPDFText_CountChars(textPage); i < n; ++i)
        if (FPDFText_GetUnicode(textPage, i) != 0) ++counts[FPDFText_GetTextObject(textPage, i)];
    }
    if (const auto count = counts.find(show); count != counts.end() && count->second > 2) return false;
    const auto [known, added] = verdicts.try_emplace(show, false);
    if (added) known->second = FPDFTextObj_GetText(show, textPage, nullptr, 0) <= 6;  // one character, terminated
    return known->second;
  }

private:
  FPDF_TEXTPAGE textPage;
  std::unordered_map<FPDF_PAGEOBJECT, int> counts;  // characters read as something, by show
  std::unordered_map<FPDF_PAGEOBJECT, bool> verdicts;
};

bool goesOnAfterBreak(FPDF_TEXTPAGE textPage, const PageSpace& space, const LineBeingRead& line, const Glyph& glyph,
                      const QRectF& rect, double cy, double clampedHeight, bool visible, bool stepsLeft,
                      OneGlyphShows& oneGlyphShows) {
  const auto oneGlyphShow = [&](int index) { return oneGlyphShows.at(index); };
  // On the same baseline: a raised or lowered glyph (an exponent) stays a line of its own.
  const auto baseline = [&](int index) {
    double x = 0, y = 0;
    return FPDFText_GetCharOrigin(textPage, index, &x, &y) ? space.toShown(QPointF(x, y)).y() : std::nan("");
  };
  return visible && glyph.angle == 0.0 && line.angle == 0.0 && oneGlyphShow(line.lastIndex) &&
         oneGlyphShow(glyph.index) &&
         std::abs(baseline(line.lastIndex) - baseline(glyph.index)) < 0.05 * clampedHeight && !glyph.vertical &&
         !line.vertical && std::abs(cy - line.centerY) <= 0.65 * std::max(clampedHeight, line.maxHeight) &&
         ((rect.x() >= line.right - 0.3 * clampedHeight && rect.x() - line.right <= clampedHeight) || stepsLeft);
}

// Reads the page's characters with their styles, cut into physical lines
// and those into runs.
std::vector<Run> readRuns(FPDF_PAGE page, FPDF_TEXTPAGE textPage, const PageSpace& space, FontNameStyles& fonts,
                          ImagesOverText& images, const std::map<FPDF_PAGEOBJECT, QColor>& copyFills) {
  ObjectStyle objectStyle;
  std::vector<Run> runs;
  LineBeingRead line;
  bool feedPending = false;  // pdfium broke the line here
  OneGlyphShows oneGlyphShows(textPage);
  std::vector<Glyph> glyphs = readGlyphs(textPage, space);
  addBlankShows(glyphs, page, textPage, space);
  for (Glyph& glyph : glyphs) {
    if (glyph.lineFeed) {
      feedPending = !line.current.isEmpty();
      continue;
    }
    CharInfo c;
    c.text = std::move(glyph.text);
    c.rect = glyph.rect;
    c.marks = glyph.marks;
    if (glyph.matrix) {
      c.narrowed = drawnNarrowing(*glyph.matrix);
      c.slant = drawnSlant(*glyph.matrix);
      c.mirrored = drawnMirrored(*glyph.matrix);
    }
    const double clampedHeight = std::max(c.rect.height(), 1.0);
    const double cy = centreY(c.rect);
    c.visible = !isBlank(c.text) && c.rect.width() > 0.01 && c.rect.height() > 0.01;
    // A mark above or below the line belongs to it: it neither starts a line nor moves its middle.
    const bool visible = c.visible && !onlyMarks(c.text);

    // Right-to-left letters drawn in reading order (as edits are written),
    // and words of other scripts pdfium reverses among them, move on
    // leftwards, each against the one before, whatever their height; other
    // text only so close that it cannot be a line jumping back.
    const double stepGap = line.rightToLeft || readsRightToLeft(c.text) ? 1.5 * std::max(clampedHeight, line.maxHeight)
                                                                        : 0.3 * clampedHeight;
    const bool stepsLeft = c.rect.right() <= line.lastLeft + 0.5 * clampedHeight &&
                           c.rect.right() >= line.lastLeft - stepGap;
    const bool movesOn = std::fmod(glyph.angle, 90.0) == 0.0 &&
                         (c.rect.x() >= line.lastLeft || c.rect.center().x() >= 0.5 * (line.lastLeft + line.right) ||
                          stepsLeft);
    if (feedPending) {
      feedPending = false;
      if (!goesOnAfterBreak(textPage, space, line, glyph, c.rect, cy, clampedHeight, visible, stepsLeft, oneGlyphShows))
        line.finish(runs);
    }
    // Text turning to another direction starts a line of its own, and so
    // does text jumping back at another height. A glyph kerned into the one
    // before (a bracket, whose middle sits lower than a digit's) moves on
    // past its middle or at least starts over it: text jumping back starts
    // before it. Boxes of text turned by other than quarter turns are only
    // estimated, so there overlap alone decides.
    if (visible && !line.current.isEmpty() &&
        (!sameAngle(glyph.angle, line.angle) || glyph.vertical != line.vertical ||
         std::abs(cy - line.centerY) > 0.65 * std::max(clampedHeight, line.maxHeight) ||
         (line.right > c.rect.x() + 2.0 && !movesOn && std::abs(cy - line.centerY) > 1.0)))
      line.finish(runs);

    readCharStyle(textPage, glyph, c, fonts, images, objectStyle,
                  glyph.angle == 0.0 ? c.rect : readingFrame(glyph.angle).inverted().mapRect(c.rect), copyFills);

    if (line.current.isEmpty()) {
      line.angle = glyph.angle;
      line.vertical = glyph.vertical;
      line.centerY = cy;
      line.maxHeight = clampedHeight;
      if (visible) {
        line.right = c.rect.right();
        line.lastLeft = c.rect.x();
      }
    } else if (visible) {
      line.centerY = 0.82 * line.centerY + 0.18 * cy;
      line.maxHeight = std::max(clampedHeight, line.maxHeight);
      line.right = c.rect.right();
      line.lastLeft = c.rect.x();
    }
    line.rightToLeft = line.rightToLeft || readsRightToLeft(c.text);
    if (visible) line.lastIndex = glyph.index;
    line.current.append(std::move(c));
  }
  line.finish(runs);
  return runs;
}

// Each run, put in reading order, as a line placed on the shown page, with
// the one font drawing its visible characters.
std::vector<PlacedLine> linesOfRuns(std::vector<Run> runs, LazyInk& ink, const QSizeF& pageSize) {
  std::vector<PlacedLine> lines;
  for (auto& [run, angle, vertical] : runs) {
    run = inVisualOrder(run);
    QList<QString> drawn;
    drawn.reserve(run.size());
    for (const CharInfo& c : run) drawn << c.text;
    if (const std::vector<int> order = readingOrderOf(drawn); !order.empty()) {
      QList<CharInfo> reading;
      for (const int i : order) reading.append(run.at(i));
      run = std::move(reading);
    }
    if (std::optional<TextBlock::Line> line = lineFromChars(run, ink, pageSize, angle)) {
      lines.push_back(placeLine(std::move(*line), angle, vertical));
      FPDF_FONT font = nullptr;
      bool several = false;
      for (const CharInfo& c : run)
        if (c.visible) {
          several = several || (font && c.font != font);
          font = c.font;
        }
      lines.back().font = several ? nullptr : font;
    }
  }
  return lines;
}

// A block of each line, in their order; `blockFonts` receives each one's font.
std::vector<TextBlock> blocksOfLines(std::vector<PlacedLine>& lines, int page, std::vector<FPDF_FONT>& blockFonts) {
  std::vector<TextBlock> blocks;
  blocks.reserve(lines.size());
  for (auto& [line, rotation, angle, vertical, font] : lines) {
    blockFonts.push_back(font);
    TextBlock block;
    block.rotation = rotation;
    block.originalRotation = rotation;
    block.text = line.text;
    block.rect = line.rect;
    block.originalRect = line.rect;
    block.page = page;
    block.fontFamily = line.fontFamily;
    block.fontSize = line.fontSize;
    block.color = line.color;
    block.bold = line.bold;
    block.italic = line.italic;
    block.transparentText = line.transparentText;
    block.vertical = vertical;
    block.lines.push_back(std::move(line));
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Glyphs read as nothing (a broken map) are in no line's box. Those a show
// draws after a letter of a line (blanks between) end that line: an edit
// keeps them with it, so they take none of its room.
struct Unread {
  QPointF centre, after;  // and the letter its show draws before it
};
// The page's characters as a line's room is measured against them.
struct PageLetters {
  std::vector<PageChar> read;
  std::vector<QPointF> words;
  std::vector<Unread> unread;
  // Each visible letter's centre and baseline, from low to high on the page.
  std::vector<std::pair<QPointF, double>> origins;
  // The words' centres and the visible characters (y, index in read), from
  // low to high on the page: a line looks only at those level with it.
  std::vector<QPointF> wordsByHeight;
  std::vector<std::pair<double, size_t>> readByHeight;
};

// The entries of `byHeight` at heights from `low` to `high`.
template <typename T, typename Height>
std::pair<typename std::vector<T>::const_iterator, typename std::vector<T>::const_iterator>
atHeights(const std::vector<T>& byHeight, double low, double high, Height height) {
  const auto from = std::lower_bound(byHeight.begin(), byHeight.end(), low,
                                     [&](const T& entry, double y) { return height(entry) < y; });
  const auto to = std::upper_bound(from, byHeight.end(), high, [&](double y, const T& entry) { return y < height(entry); });
  return {from, to};
}

PageLetters readPageLetters(FPDF_TEXTPAGE textPage, const PageSpace& space) {
  PageLetters page;
  page.read = readPageChars(textPage, space);
  const std::vector<PageChar>& read = page.read;
  const QPointF none(std::nan(""), std::nan(""));
  QPointF letter = none;
  for (size_t i = 0; i < read.size(); ++i) {
    const PageChar& c = read[i];
    if (i > 0 && read[i - 1].object != c.object) letter = none;
    const bool nothing = lettersOfCode(c.unicode).isEmpty();
    if (!nothing) letter = c.centre;
    if (c.hidden) continue;
    if (!nothing)
      page.words.push_back(c.centre);
    else
      page.unread.push_back({c.centre, letter});
    if (!nothing && c.mapped && !std::isnan(c.baseline)) page.origins.emplace_back(c.centre, c.baseline);
  }
  std::sort(page.origins.begin(), page.origins.end(),
            [](const auto& a, const auto& b) { return a.first.y() < b.first.y(); });
  // A centre at a height that is not a number is in no box: left out, as sorting needs.
  for (const QPointF& w : page.words)
    if (!std::isnan(w.y())) page.wordsByHeight.push_back(w);
  std::sort(page.wordsByHeight.begin(), page.wordsByHeight.end(),
            [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
  for (size_t i = 0; i < read.size(); ++i)
    if (!read[i].hidden && !std::isnan(read[i].centre.y())) page.readByHeight.emplace_back(read[i].centre.y(), i);
  std::sort(page.readByHeight.begin(), page.readByHeight.end());
  return page;
}

// The room of an upright line written in `box`, the glyphs read as nothing
// it keeps, and where the page sets it.
void measureUprightLine(TextBlock::Line& line, const QRectF& box, const PageLetters& page,
                        const std::vector<QRectF>& painted, const QRectF& column, const PageSpace& space,
                        double pageWidth) {
  const std::vector<Unread>& unread = page.unread;
  QRectF own = box;
  // Those its own shows draw after its last letter, each close after the
  // one before (a word's gap): one far along the row is no longer the line's.
  std::vector<double> following;
  for (const Unread& u : unread)
    if (!box.contains(u.centre) && box.contains(u.after) && u.centre.x() > box.right() &&
        std::abs(u.centre.y() - box.center().y()) < box.height() / 2)
      following.push_back(u.centre.x());
  std::sort(following.begin(), following.end());
  for (const double x : following) {
    if (x - own.right() > 2 * box.height()) break;
    own.setRight(std::max(own.right(), x + 0.25 * box.height()));
  }
  // Only words level with the line stand in its way; those in it are its own.
  const double low = std::min(own.top(), own.bottom()), high = std::max(own.top(), own.bottom());
  std::vector<QPointF> others;
  const auto [wordsFrom, wordsTo] = atHeights(page.wordsByHeight, low, high, [](const QPointF& w) { return w.y(); });
  for (auto w = wordsFrom; w != wordsTo; ++w)
    if (!own.contains(*w)) others.push_back(*w);
  for (const Unread& u : unread)
    if (!own.contains(u.centre)) others.push_back(u.centre);
  // The shows drawing its characters, in the page's order.
  std::vector<size_t> inside;
  const auto [readFrom, readTo] = atHeights(page.readByHeight, low, high, [](const auto& c) { return c.first; });
  for (auto c = readFrom; c != readTo; ++c)
    if (own.contains(page.read[c->second].centre)) inside.push_back(c->second);
  std::sort(inside.begin(), inside.end());
  std::vector<FPDF_PAGEOBJECT> shows;
  for (const size_t i : inside)
    if (std::find(shows.begin(), shows.end(), page.read[i].object) == shows.end()) shows.push_back(page.read[i].object);
  const LineRoom room = withinClips(shows, space, own, freeRoom(own, others, painted, column, pageWidth));
  line.freeLeft = float(own.left() - room.left);
  line.freeRight = float(room.right - own.right());
  line.unreadAfter = float(own.right() - box.right());
  // Those that begin the line, one against the next up to its first
  // letter, drawn by no show of a letter before them.
  std::vector<const Unread*> ahead;
  for (const Unread& u : unread)
    if (u.centre.x() < box.left() && std::abs(u.centre.y() - box.center().y()) < box.height() / 2 &&
        std::isnan(u.after.x()))
      ahead.push_back(&u);
  std::sort(ahead.begin(), ahead.end(), [](const Unread* a, const Unread* b) { return a->centre.x() > b->centre.x(); });
  double reach = box.left();
  for (const Unread* u : ahead) {
    if (reach - u->centre.x() > 0.75 * box.height()) break;
    reach = u->centre.x();
  }
  if (reach < box.left()) line.unreadBefore = float(box.left() - reach + 0.25 * box.height());
  // Where the page sets the line: its box reaches as low as the deepest
  // descender, which may be every word's.
  std::vector<double> set;
  for (auto o = std::lower_bound(page.origins.begin(), page.origins.end(), box.top(),
                                 [](const auto& origin, double y) { return origin.first.y() < y; });
       o != page.origins.end() && o->first.y() <= box.bottom(); ++o)
    if (o->first.x() >= box.left() && o->first.x() <= box.right()) set.push_back(o->second);
  if (!set.empty()) {
    std::nth_element(set.begin(), set.begin() + std::ptrdiff_t(set.size() / 2), set.end());
    const double above = set[set.size() / 2] - line.rect.y();
    if (above >= -0.5 && above <= line.rect.height()) line.baselineAbove = float(std::max(0.0, above));
  }
  // Each glyph read as nothing inside the line goes with the word nearest it.
  for (const Unread& u : unread) {
    if (!(u.centre.x() > box.left() && u.centre.x() < box.right()) ||
        std::abs(u.centre.y() - box.center().y()) >= box.height() / 2)
      continue;
    const auto gap = [&](const TextBlock::Line::Word& w) {
      return std::max({0.0, w.rect.left() - u.centre.x(), u.centre.x() - w.rect.right()});
    };
    std::min_element(line.words.begin(), line.words.end(), [&](const auto& a, const auto& b) {
      return gap(a) < gap(b);
    })->holdsUnread = true;
  }
}

void measureLineRooms(std::vector<TextBlock>& blocks, const PageLetters& page, const std::vector<QRectF>& painted,
                      const QRectF& column, const PageSpace& space, const QSizeF& pageSize) {
  std::vector<QPointF> centres;  // every character's, read or not, once a turned line asks
  for (TextBlock& block : blocks)
    for (TextBlock::Line& line : block.lines) {
      // Marks the reading split from their letters stand above them, not in a row of their own.
      const bool marksOnly = std::all_of(line.text.begin(), line.text.end(), [](QChar c) {
        return c.isSpace() || c.isMark();
      });
      if (line.words.empty() || marksOnly) continue;
      if (std::abs(block.rotation) >= 0.1) {
        // A line turned by quarters grows along itself.
        if (std::abs(block.rotation - 90 * std::round(block.rotation / 90)) < 0.1) {
          const QRectF box = writtenLineBox(block, line);
          if (centres.empty()) {
            centres = page.words;
            for (const Unread& u : page.unread) centres.push_back(u.centre);
          }
          const LineRoom room = turnedLineRoom(box, block.rect.center(), block.rotation, centres, painted, pageSize);
          line.freeLeft = float(box.left() - room.left);
          line.freeRight = float(room.right - box.right());
        }
        continue;
      }
      measureUprightLine(line, writtenLineBox(block, line), page, painted, column, space, pageSize.width());
    }
}

// An upright line grows no further than the clips the page's content sets
// where it draws text, as the writer reads them; a clip shapes a line only
// where it holds the line's middle.
void keepRoomsInClips(std::vector<TextBlock>& blocks, const std::vector<ClipRegion>& clips, const PageSpace& space) {
  if (clips.empty()) return;
  for (TextBlock& block : blocks)
    for (TextBlock::Line& line : block.lines) {
      if (line.words.empty() || std::abs(block.rotation) >= 0.1) continue;
      QRectF own = writtenLineBox(block, line);
      own.setRight(own.right() + std::max(0.0f, line.unreadAfter));
      const LineRoom room =
          withinClipRegions(clips, space, own, LineRoom{own.left() - line.freeLeft, own.right() + line.freeRight});
      line.freeLeft = float(own.left() - room.left);
      line.freeRight = float(room.right - own.right());
    }
}

// A line added under a one-line block goes at the page's pitch there: the
// nearest line of its size above or below it in its column, baseline to
// baseline (a line's box ends lower where it has descenders).
void setPagePitches(std::vector<TextBlock>& blocks) {
  // Upright lines by baseline, so that each looks only at the rows near it.
  const auto baseline = [](const TextBlock::Line& line) { return lineBaseline(line).value_or(line.rect.y()); };
  std::vector<std::pair<double, const TextBlock::Line*>> rows;
  for (const TextBlock& block : blocks)
    if (std::abs(block.rotation) < 0.1)
      for (const TextBlock::Line& line : block.lines) rows.emplace_back(baseline(line), &line);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (TextBlock& block : blocks) {
    if (block.lines.size() != 1 || std::abs(block.rotation) >= 0.1 || block.vertical) continue;
    const TextBlock::Line& line = block.lines.front();
    double nearest = 2.5 * line.rect.height();
    const auto from = std::lower_bound(rows.begin(), rows.end(), baseline(line) - nearest,
                                       [](const auto& row, double y) { return row.first < y; });
    for (auto row = from; row != rows.end() && row->first < baseline(line) + nearest; ++row) {
      const TextBlock::Line& next = *row->second;
      const double pitch = std::abs(row->first - baseline(line));
      if (&next == &line || pitch < 0.8 * line.rect.height() || pitch >= nearest ||
          std::abs(next.fontSize - line.fontSize) > 0.2 * line.fontSize || next.rect.left() >= line.rect.right() ||
          next.rect.right() <= line.rect.left())
        continue;
      nearest = pitch;
    }
    if (nearest < 2.5 * line.rect.height()) block.pagePitch = float(nearest);
  }
}

}  // namespace

std::vector<TextBlock> PdfDocument::extractText(int page, bool forEditing) const {
  DocumentLock lock(mutexAfterCheck(page));
  if (!doc || page < 0) return {};
  pdfium::Page loaded(loadPageUnlocked(page));
  if (!loaded) return {};
  pdfium::TextPage textPage(FPDFText_LoadPage(loaded.get()));
  if (!textPage) return {};

  const PageSpace space = PageSpace::ofPage(loaded.get());
  const QSizeF pageSize = space.shownSize();
  LazyInk ink(loaded.get(), loadGuard->renderCost(page));
  const std::map<FPDF_PAGEOBJECT, QColor> copyFills = fillsOfCopies(loaded.get());
  FontNameStyles fonts(statedWeightsUnlocked(page));
  ImagesOverText images(loaded.get(), space);

  // Lines are built once every character is read: rendering the page for
  // ink loads glyphs, and pdfium boxes a character differently after that.
  std::vector<PlacedLine> lines = linesOfRuns(readRuns(loaded.get(), textPage.get(), space, fonts, images, copyFills),
                                              ink, pageSize);
  sortIntoReadingOrder(lines);
  std::vector<FPDF_FONT> blockFonts;
  std::vector<TextBlock> blocks = blocksOfLines(lines, page, blockFonts);

  // Where each line may grow when an edit makes it longer, as the writer measures it.
  const QRectF column = pageTextColumn(blocks);
  const PageLetters letters = readPageLetters(textPage.get(), space);
  const std::vector<QRectF> painted = pageInkBoxes(loaded.get(), space);
  measureLineRooms(blocks, letters, painted, column, space, pageSize);
  findLineRules(loaded.get(), space, blocks);
  setPagePitches(blocks);

  // Pages deleted, moved or added since the bytes were read: the page's
  // codes are looked up where the page stands in them, or not at all.
  const int pageInFile = loadGuard->indexIn(fileData, page);
  if (forEditing && pageInFile >= 0) {
    if (!pageFontCodes) pageFontCodes = std::make_unique<PageFontCodes>();
    findOwnGlyphs(loaded.get(), textPage.get(), space, blocks, blockFonts, [&](FPDF_FONT font, const OwnFontText& text) {
      return pageFontCodes->codes(fileData, openPassword, pageInFile, font, text);
    });
    if (pageFontCodes->setsFontThroughState(fileData, openPassword, pageInFile))
      for (TextBlock& block : blocks)
        for (TextBlock::Line& line : block.lines) line.fontFromState = true;
    keepRoomsInClips(blocks, pageFontCodes->showClips(fileData, openPassword, pageInFile), space);
  }
  return blocks;
}

std::function<int(const QByteArray&, int, int)> PdfDocument::statedWeightsUnlocked(int page) const {
  if (!statedFontWeights) statedFontWeights = std::make_unique<StatedFontWeights>();
  // Pages deleted, moved or added since the bytes were read: the page's
  // fonts are looked up where the page stands in them, or not at all.
  const int pageInFile = loadGuard->indexIn(fileData, page);
  return [this, pageInFile](const QByteArray& baseFont, int flags, int stemWeight) {
    return pageInFile < 0 ? 0 : statedFontWeights->weight(fileData, openPassword, pageInFile, baseFont, flags, stemWeight);
  };
}
