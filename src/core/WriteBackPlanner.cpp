// Planning a page's write-back: which of its shows go, which keep the glyphs
// the user left, where each edited line's typed words are set and in what
// font, or why the edit is refused. Each step below is one stage of that
// decision; the page itself is not touched.
#include "core/WriteBackPlan.h"

#include "core/base/CoreText.h"
#include "core/PdfDocument.h"
#include "core/edit/EditedLineFit.h"
#include "core/edit/LineGlyphCut.h"
#include "core/edit/LineRoom.h"
#include "core/edit/LineRule.h"
#include "core/edit/MarkedPageObjects.h"
#include "core/edit/OwnFontText.h"
#include "core/edit/PageOwnGlyphs.h"
#include "core/edit/PageChars.h"
#include "core/pdf/PageObjectBounds.h"
#include "core/pdf/PageObjectWriters.h"
#include "core/pdf/PageSpace.h"
#include "core/text/PageTextCharacters.h"
#include "core/pdf/PdfiumHandles.h"
#include "core/text/ShapedText.h"
#include "core/edit/TextEditRefusal.h"
#include "core/pdf/TurnedRect.h"
#include "core/edit/CarriedPicture.h"
#include "core/edit/InkSilhouette.h"
#include "core/edit/WrittenRuns.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>

namespace {

// The run has the weight and slant of the line it replaces: the user restyled none of it.
bool styledAsItsLine(const TextRun& run, const TextBlock& b) {
  const TextBlock::Line* line = storedLineOf(run, b);
  return line && run.bold == line->bold && run.italic == line->italic;
}

// Text set anew from what the page reads must shape as the page draws it: a
// reading that puts a mark before its letter (Indic text drawn in visual
// order) would stand that mark on a dotted circle. Why it is refused, or empty.
QString misorderedReading(const ShapedLine& line, const TextBlock& b) {
  if (!line.strayMark || line.runs.empty()) return {};
  const OutlineFace& face = *line.runs.front().face;
  const QString mark = QString::fromUcs4(&line.strayMark, 1);
  for (const TextBlock::Line& stored : b.lines)
    if (stored.text.contains(mark) && shapeLine(stored.text, face.path, face.bold, face.italic).strayMark)
      return coreText("Эту строку нельзя изменить: текст страницы читает знак «%1» (U+%2) не при его букве, "
                      "страница рисует буквы в другом порядке, и строка была бы записана не так, как показана.")
          .arg(mark, QString::number(uint(line.strayMark), 16).toUpper().rightJustified(4, QLatin1Char('0')));
  return {};
}

// The font of the first visible glyph the page drew where the run's line
// was: its own line where the block stood upright, else the block's place.
FPDF_FONT fontDrawing(const TextBlock& b, const TextRun& run, const std::vector<PageChar>& chars) {
  const TextBlock::Line* line = storedLineOf(run, b);
  const Place place = std::abs(b.originalRotation) < 0.1 && line
                          ? Place{line->rect.translated(-lineShift(b)), 0, oldPlace(b).largestGlyph}
                          : oldPlace(b);
  for (const PageChar& c : chars)
    if (!c.hidden && c.heldBy(place)) return FPDFTextObj_GetFont(c.object);
  return nullptr;
}


// How far above its line box's lower edge each line of a changed block had
// its baseline on this page, so that a moved or retyped line keeps it; NaN
// where the page showed nothing of the line (a turned or rich block, a line
// that came from elsewhere).
std::vector<double> baselineOffsets(const TextBlock& b, const std::vector<PageChar>& chars) {
  std::vector<double> offsets(b.lines.size(), std::nan(""));
  if (!isRealRect(b.originalRect) || !b.richTextHtml.trimmed().isEmpty() || std::abs(b.rotation) >= 0.1 ||
      std::abs(b.originalRotation) >= 0.1)
    return offsets;
  const QPointF shift = lineShift(b);
  for (size_t j = 0; j < b.lines.size(); ++j) {
    const QRectF was = b.lines[j].rect.translated(-shift);
    const double baseline = baselineIn(chars, was);
    if (!std::isnan(baseline)) offsets[j] = baseline - was.y();
  }
  return offsets;
}

// What of `drawn` typed words may take: the characters the page shows in
// that font on the line the user edits, or elsewhere in sight (`inSight`).
DrawnChars seenDrawn(const DrawnChars& drawn, FPDF_FONT font, const Place& place, const std::vector<PageChar>& chars,
                     const std::set<char32_t>& inSight) {
  std::set<char32_t> seen = inSight;
  seen.insert(U' ');  // a blank is no glyph: the font's own is measured
  for (const PageChar& c : chars)
    if (!c.hidden && c.heldBy(place) && FPDFTextObj_GetFont(c.object) == font) seen.insert(c.unicode);
  DrawnChars kept;
  for (const auto& [c, width] : drawn)
    if (seen.count(c)) kept.emplace(c, width);
  return kept;
}

// The gap typed blanks take in a line whose font draws none (thousandths of its size).
double blankGapOf(const TextBlock& b, int line) {
  return line >= 0 && size_t(line) < b.lines.size() ? wordGapWidth(b.lines[size_t(line)]) : 0;
}

// Where the page drew the stored line a run stands in for.
Place drawnPlaceOf(const TextBlock& b, int line) {
  if (std::abs(b.originalRotation) >= 0.1 || line < 0 || size_t(line) >= b.lines.size()) return oldPlace(b);
  return Place{b.lines[size_t(line)].rect.translated(-lineShift(b)), 0, oldPlace(b).largestGlyph};
}

// Whether setting `run` anew would re-set glyphs the page draws: it comes
// from a stored line the page shows, still begins or ends as that line did,
// and its block's text was changed (a block only moved is set anew where it
// goes; a line retyped from its first letter to its last is all typed).
// Only what the user typed may be set anew; a line the page drew is kept
// glyph by glyph or not changed at all.
bool resetsDrawnWords(const TextRun& run, const std::vector<TextRun>& runs, const TextBlock& b,
                      const std::vector<PageChar>& chars, bool neighbour) {
  // A run that sets nothing re-sets nothing: one whose paragraph another
  // run's cut took in, its text then only the typed words.
  if (run.source < 0 || size_t(run.source) >= b.lines.size() || withoutBlanks(run.text).isEmpty()) return false;
  const TextBlock::Line& stored = b.lines[size_t(run.source)];
  if (!neighbour && b.richTextHtml.trimmed().isEmpty()) {
    QString was;
    for (const TextBlock::Line& line : b.lines) was += line.text;
    if (withoutBlanks(was) == withoutBlanks(b.text)) return false;
  }
  const Place place = drawnPlaceOf(b, run.source);
  if (std::none_of(chars.begin(), chars.end(), [&](const PageChar& c) { return !c.hidden && c.mapped && c.heldBy(place); }))
    return false;
  // What the new text still begins or ends with, in the line's style: the
  // glyphs a cut would keep. Rich text is a paragraph of runs, one a style;
  // words the user restyled are theirs to set anew, as typed ones are.
  std::vector<const TextRun*> pieces;
  for (const TextRun& piece : runs)
    if (run.paragraph >= 0 && piece.paragraph == run.paragraph && !withoutBlanks(piece.text).isEmpty())
      pieces.push_back(&piece);
  if (pieces.empty()) pieces.push_back(&run);
  const auto asStored = [&](const TextRun* piece) {
    return b.richTextHtml.trimmed().isEmpty() ||
           (piece->bold == stored.bold && piece->italic == stored.italic &&
            std::abs(piece->size - stored.fontSize) < 0.5f && colourAsRead(*piece, b));
  };
  QString line;
  for (const TextRun* piece : pieces) line += piece->text;
  const QString was = withoutBlanks(stored.text), now = withoutBlanks(line);
  if (was.isEmpty() || now.isEmpty()) return false;
  return (was.front() == now.front() && asStored(pieces.front())) ||
         (was.back() == now.back() && asStored(pieces.back()));
}

// Why the way the page draws a replaced block refuses any new text there;
// empty where it does not.
QString drawingRefusal(const std::vector<TextBlock>& blocks, const std::vector<bool>& replace,
                       const std::vector<Place>& replaced, const std::vector<PageChar>& chars) {
  // A column of vertical writing would come back as a row; a line read from
  // a replacement text would show one thing and read another: they may only go.
  for (size_t i = 0; i < blocks.size(); ++i)
    if (replace[i] && !blocks[i].text.trimmed().isEmpty() && !placedHere(blocks[i]))
      if (QString why = textEditRefusal(blocks[i]); !why.isEmpty()) return why;
  // Text drawn as a clip shows only through what is painted after it: a new
  // line in its place would not be drawn that way, and the old one would stay
  // readable in the file.
  for (const Place& place : replaced)
    for (const PageChar& c : chars)
      if (c.mapped && clipsText(c.object) && place.contains(c.centre)) return clipTextRefusal();
  return {};
}

QString resetLineRefusal(bool neighbour) {
  return neighbour ? coreText("Эту строку нельзя изменить: страница рисует её вместе с соседней строкой, "
                              "которую пришлось бы набрать заново, и та выглядела бы иначе.")
                   : coreText("Эту строку нельзя изменить: страница рисует её так, что слова, которых вы не "
                              "меняли, пришлось бы набрать заново, и они выглядели бы иначе. Её можно только удалить.");
}

// The same characters, however spaced: a block's text read back from the page.
bool sameText(const QString& a, const QString& b) { return withoutBlanks(a) == withoutBlanks(b); }

// The same characters in any order: what a place draws against a block's reading of it.
bool sameLetters(const QString& a, const QString& b) {
  QString x = withoutBlanks(a), y = withoutBlanks(b);
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

// One page's plan, stage by stage. A stage that can refuse returns false
// with the plan's refusal set; the later stages then do not run.
class Planner {
 public:
  Planner(FPDF_PAGE page, const std::vector<TextBlock>& blocks, const QByteArray& tag, const WriteBackFonts& fonts)
      : page_(page), blocks_(blocks), tag_(tag), fonts_(fonts), space_(PageSpace::ofPage(page)),
        chars_(readPageChars(page, space_)), markedText_(tag.isEmpty() ? nullptr : FPDFText_LoadPage(page)),
        column_(pageTextColumn(blocks)), edited_{markedText_.get(), space_, chars_, objects_, tag_, column_} {
    std::vector<int> path;
    collectObjects(page, nullptr, path, tag, objects_);
  }

  WriteBackPlan plan(bool replaceAll) {
    chooseReplaced(replaceAll);
    doomShowsUnderReplaced();
    layOutReplaced();
    keepLines_ = keepLines(edited_, blocks_, replace_, shownRuns_, doomed_);
    keepPartlyTakenShows();
    doomHiddenTextThatGoes();
    doomRulesOfDeleted();
    if (!refuseDrawing() || !setRuns()) return std::move(plan_);
    for (const auto& [style, use] : textPerStyle_) {
      plan_.fonts.push_back({use.first, style.first, style.second, use.second});
      fonts_.load(plan_.fonts.back());
    }
    // What a growing line must not run into: what else the page paints (forms by what they paint).
    ink_ = pageInkBoxes(page_, space_);
    for (size_t i = 0; i < blocks_.size(); ++i) {
      const TextBlock& b = blocks_[i];
      if (b.isImage) {
        placeImage(b);
      } else if (const CarriedLines* lines = linesKeptAsDrawn(b)) {
        plan_.writes.emplace_back(PlacedLines{b.carriedLines, b.rect.topLeft() - lines->corner});
        plan_.shaped = true;  // only the marked road draws another file's page
      } else if (replace_[i]) {
        if (!placeReplacedText(i)) return std::move(plan_);
      } else if (!alreadyHidden_[i]) {
        for (const TextRun& run : blockRuns_[i])
          if (!run.text.isEmpty() && !pageShowsTextIn(turnedBounds(run.rect, b.rotation, b.rect.center())))
            plan_.writes.emplace_back(PlacedText{i, run, true});
      }
    }
    finishDrops();
    watchWhatStays(replaceAll);
    return std::move(plan_);
  }

 private:
  bool removable(FPDF_PAGEOBJECT object) const { return objects_.keys.count(object) > 0; }
  bool gone(FPDF_PAGEOBJECT object) const { return doomed_.count(object) && removable(object); }
  bool refuse(QString why) {
    plan_.refusal = std::move(why);
    return false;
  }

  // Which text blocks replace what the page shows, and where their old content was.
  void chooseReplaced(bool replaceAll) {
    replace_.assign(blocks_.size(), false);
    for (size_t i = 0; i < blocks_.size(); ++i) {
      const TextBlock& b = blocks_[i];
      if (b.isImage || linesKeptAsDrawn(b)) continue;
      const bool changed = !b.richTextHtml.isEmpty() || replaceAll;
      if (b.textEdited || (!isRealRect(b.originalRect) && changed) ||
          (isRealRect(b.originalRect) && (changed || blockMoved(b) || blockTurned(b))))
        replace_[i] = true;
    }
  }

  // Where the old content of every block that replaces it lies.
  std::vector<Place> replacedPlaces() const {
    std::vector<Place> places;
    for (size_t i = 0; i < blocks_.size(); ++i)
      if (replace_[i] && !placedHere(blocks_[i])) places.push_back(oldPlace(blocks_[i]));
    return places;
  }

  // Text objects under a replaced block go: those with a character or the
  // centre of their box in its old place. Where such an object also draws
  // characters elsewhere, it is cut: they stay as they are. A show that
  // cannot be cut takes the block of those characters with it, which is
  // then rewritten; characters no block accounts for keep it whole (covered),
  // so that no text is lost.
  void doomShowsUnderReplaced() {
    const std::set<FPDF_PAGEOBJECT> textObjects(objects_.text.begin(), objects_.text.end());
    for (FPDF_PAGEOBJECT object : objects_.topLevel) {
      if (FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_TEXT || isHiddenTextObject(object) || clipsText(object)) continue;
      if (const QRectF box = pageObjectBounds(object, FPDF_PAGEOBJ_TEXT); !box.isEmpty())
        visibleObjectCentres_.emplace_back(object, space_.toShown(box).center());
    }
    numbered_ = LineGlyphCut::numberedGlyphs(markedText_.get(), space_, [&](FPDF_PAGEOBJECT object) {
      return removable(object) && !isHiddenTextObject(object) && !clipsText(object) ? operatorCodes(object, tag_) : -1;
    });
    std::map<FPDF_PAGEOBJECT, double> largestOf;
    for (const PageChar& c : chars_) largestOf[c.object] = std::max(largestOf[c.object], c.size);
    // Blocks the user left, taken in only because a show they share goes.
    neighbour_.assign(blocks_.size(), false);
    for (int round = 0; round < 64; ++round) {
      const std::vector<Place> covers = replacedPlaces();
      doomed_.clear();
      for (const auto& [object, centre] : visibleObjectCentres_)
        if (heldByAny(PageChar{object, centre, false, true, 0, 0, largestOf[object]}, covers)) doomed_.insert(object);
      for (const PageChar& c : chars_)
        if (!c.hidden && textObjects.count(c.object) && !clipsText(c.object) && heldByAny(c, covers))
          doomed_.insert(c.object);

      bool promoted = false;
      std::set<FPDF_PAGEOBJECT> orphaned;
      for (const PageChar& c : chars_) {
        if (c.hidden || !doomed_.count(c.object) || heldByAny(c, covers) || numbered_.count(c.object)) continue;
        bool claimed = false;
        for (size_t i = 0; i < blocks_.size() && !claimed; ++i) {
          if (blocks_[i].isImage || replace_[i] || !oldPlace(blocks_[i]).contains(c.centre)) continue;
          replace_[i] = claimed = promoted = neighbour_[i] = true;
        }
        // A character extraction cannot read (a broken ToUnicode map) belongs
        // to no block, so it holds nothing back: it goes with its show.
        if (!claimed && !lettersOfCode(c.unicode).isEmpty()) orphaned.insert(c.object);
      }
      if (!promoted) {
        for (FPDF_PAGEOBJECT object : orphaned) doomed_.erase(object);
        break;
      }
    }
  }

  // Where the replaced blocks were, and what each will show, laid out once (rich text is a layout).
  void layOutReplaced() {
    covers_ = replacedPlaces();
    shownRuns_.assign(blocks_.size(), {});
    for (size_t i = 0; i < blocks_.size(); ++i)
      if (replace_[i] && !blocks_[i].isImage) shownRuns_[i] = visibleRuns(blocks_[i], column_);
  }

  // Shows the edit takes out in part keep the glyphs of what stays, each
  // where it stood; a glyph a cut line holds is that line's to place.
  void keepPartlyTakenShows() {
    const auto& cuts = keepLines_.cuts;
    for (const auto& [object, glyphs] : numbered_) {
      if (!doomed_.count(object) && !keepLines_.shows.count(object)) continue;
      if (std::any_of(cuts.begin(), cuts.end(), [&](const auto& line) { return line.second.drawnOver().count(object) > 0; }))
        continue;
      std::optional<ShowCut> kept = LineGlyphCut::keptWhereTheyStand(glyphs, [&](int code) {
        return !insideAny(glyphs[size_t(code)].middle, covers_) &&
               std::none_of(cuts.begin(), cuts.end(), [&](const auto& line) { return line.second.decides(object, code); });
      });
      if (kept) partlyKept_.emplace(object, std::move(*kept));
    }
  }

  // Hidden text goes where a written block takes its place: the old place of
  // a replaced block, or an unchanged block whose hidden text on the page
  // reads otherwise (a scan recognised again). Hidden text no block rewrites
  // (the searchable words over outlined numbers) stays as it was, and an
  // unchanged block the page already holds as hidden text is not written again.
  void doomHiddenTextThatGoes() {
    alreadyHidden_.assign(blocks_.size(), false);
    std::vector<std::set<FPDF_PAGEOBJECT>> hiddenUnder(blocks_.size());
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i].isImage || replace_[i] || blocks_[i].text.trimmed().isEmpty()) continue;
      QString hiddenText, drawnText;
      for (const PageChar& c : chars_)
        if (oldPlace(blocks_[i]).contains(c.centre)) {
          drawnText += lettersOfCode(c.unicode);
          if (!c.hidden) continue;
          hiddenText += lettersOfCode(c.unicode);
          hiddenUnder[i].insert(c.object);
        }
      // Hidden words read together with visible ones (a bullet before
      // searchable numbers) are the page's own reading too.
      alreadyHidden_[i] = !hiddenText.isEmpty() &&
                          (sameText(hiddenText, blocks_[i].text) || sameLetters(drawnText, blocks_[i].text));
    }
    for (const PageChar& c : chars_)
      if (c.hidden && heldByAny(c, covers_)) doomed_.insert(c.object);
    // A block whose hidden words go with another's is written again.
    for (bool more = true; more;) {
      more = false;
      for (size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].isImage || replace_[i] || blocks_[i].text.trimmed().isEmpty()) continue;
        const auto& under = hiddenUnder[i];
        alreadyHidden_[i] = alreadyHidden_[i] && std::none_of(under.begin(), under.end(), [&](FPDF_PAGEOBJECT object) {
                              return doomed_.count(object) > 0;
                            });
        if (alreadyHidden_[i]) continue;
        for (FPDF_PAGEOBJECT object : under) more = doomed_.insert(object).second || more;
      }
    }
    // Visible text that stays on the page after the removals already serves
    // search and copying; an invisible copy of it would double every word.
    for (const PageChar& c : chars_)
      if (!c.hidden && c.mapped &&
          (!doomed_.count(c.object) || (partlyKept_.count(c.object) && !heldByAny(c, covers_))))
        shownText_.push_back(c.centre);
  }

  // A deleted line's underline or strike-through goes with it: a thin
  // level rule the page draws inside the line's old place, its ends as far
  // past the letters as an underline's go. A rule reaching further (a
  // table's) stays.
  void doomRulesOfDeleted() {
    const std::vector<QRectF> deleted = deletedTextPlaces(blocks_);
    if (deleted.empty()) return;
    for (const auto& [object, box] : paintedPaths()) {
      const QRectF rule = space_.toShown(box);
      if (!isThinLevelRule(rule, 2.0)) continue;
      if (std::any_of(deleted.begin(), deleted.end(),
                      [&](const QRectF& place) {
                        const double past = std::max(0.5, 0.25 * place.height());
                        return place.adjusted(-past, -0.5, past, 0.5).contains(rule);
                      }))
        doomed_.insert(object);
    }
  }

  // A retyped line's underline or strike-through is stretched onto its new
  // extent: the same path, drawn with the line's move and scale first.
  void carryRulesOf(const LineGlyphCut& cut, const QTransform& stretch) {
    for (const auto& [object, box] : paintedPaths()) {
      FS_MATRIX m;
      if (doomed_.count(object) || !cut.ruleOfWholeLine(box) || !FPDFPageObj_GetMatrix(object, &m)) continue;
      const QTransform own(m.a, m.b, m.c, m.d, m.e, m.f);
      bool invertible = false;
      const QTransform back = own.inverted(&invertible);
      const OperatorKey& key = objects_.keys.at(object);
      if (invertible) dropsAt(plan_.drops, key.forms).carried[key.id] = own * stretch * back;
    }
  }

  // What the page draws over or between some of a retyped line's words (a
  // mark, a highlight, a picture, a link) goes where those words go; what
  // cannot tell which words it goes with refuses the edit.
  bool carryWhatStandsOver(const LineGlyphCut& cut, const LineGlyphCut::Placement& placed, const QRectF& place) {
    // A block moved as a whole leaves what stands over it, as it always did.
    if (placed.moved.empty() || !placed.carried.isNull()) return true;
    const PageSpace& frame = cut.frame();
    const auto [spanLeft, spanRight] = cut.span();
    // The line's place across it, in the frame (which may run upward).
    const QRectF across = frame.toShown(space_.toUser(place)).normalized();
    const double top = across.top(), bottom = across.bottom();
    // Within the line's span and no taller than its letters: a table's
    // rules and cells, the line's own underline and its background reach
    // past it. A link may stand a little above and below.
    const auto standsOver = [&](const QRectF& box, double tallest) {
      return box.center().y() > top && box.center().y() < bottom && box.height() <= tallest &&
             box.left() > spanLeft - 0.5 && box.right() < spanRight + 0.5;
    };
    const QTransform userFromShown = frame.userFromShown();
    const auto inUser = [&](const QTransform& shown) { return userFromShown.inverted() * shown * userFromShown; };
    for (FPDF_PAGEOBJECT object : objects_.topLevel) {
      const int type = FPDFPageObj_GetType(object);
      if (type == FPDF_PAGEOBJ_TEXT || doomed_.count(object)) continue;
      const QRectF box = frame.toShown(pageObjectBounds(object, type));
      // Only paths and pictures of the page's own content can be carried.
      const auto key = objects_.keys.find(object);
      const bool movable = key != objects_.keys.end() && (type == FPDF_PAGEOBJ_PATH || type == FPDF_PAGEOBJ_IMAGE);
      const bool overLetters = placed.holdsLetters(box.left(), box.right());
      // A box over words (a cover, a highlight) may stand out around them;
      // between them only a mark no taller than the letters goes along. A
      // form over letters of the line may be what draws them.
      if (box.isEmpty() || !standsOver(box, overLetters ? 2 * (bottom - top) + 6 : bottom - top + 1) ||
          cut.ruleOfWholeLine(pageObjectBounds(object, type)) || (!movable && overLetters) ||
          (movable && dropsAt(plan_.drops, key->second.forms).carried.count(key->second.id)))
        continue;
      const auto to = placed.carriedSpan(box.left(), box.right());
      if (!to) return refuse(overWordsRefusal());
      const double by = (to->first + to->second - box.left() - box.right()) / 2;
      if (std::abs(by) < 0.01) continue;
      FS_MATRIX m;
      if (!movable || !FPDFPageObj_GetMatrix(object, &m)) return refuse(overWordsRefusal());
      const QTransform own(m.a, m.b, m.c, m.d, m.e, m.f);
      bool invertible = false;
      const QTransform back = own.inverted(&invertible);
      if (!invertible) return refuse(overWordsRefusal());
      dropsAt(plan_.drops, key->second.forms).carried[key->second.id] =
          own * inUser(QTransform::fromTranslate(by, 0)) * back;
    }
    for (int i = 0, count = FPDFPage_GetAnnotCount(page_); i < count; ++i) {
      pdfium::Annotation annotation(FPDFPage_GetAnnot(page_, i));
      FS_RECTF r{};
      if (!annotation || FPDFAnnot_GetSubtype(annotation.get()) != FPDF_ANNOT_LINK ||
          !FPDFAnnot_GetRect(annotation.get(), &r))
        continue;
      const QRectF user = QRectF(QPointF(r.left, r.bottom), QPointF(r.right, r.top)).normalized();
      const QRectF box = frame.toShown(user).normalized();
      // A link over the whole line is stretched with it.
      const double slack = (bottom - top) / 3;
      if (!standsOver(box.adjusted(0.5, 0, -0.5, 0), 2 * (bottom - top) + 6) ||
          (std::abs(box.left() - spanLeft) <= slack && std::abs(box.right() - spanRight) <= slack))
        continue;
      const auto to = placed.carriedSpan(box.left(), box.right());
      if (!to) return refuse(overWordsRefusal());
      if (std::abs(to->first - box.left()) < 0.01 && std::abs(to->second - box.right()) < 0.01) continue;
      const QTransform along = QTransform::fromTranslate(-box.left(), 0) *
                               QTransform::fromScale((to->second - to->first) / std::max(box.width(), 0.01), 1) *
                               QTransform::fromTranslate(to->first, 0);
      plan_.carriedLinks.emplace_back(user, inUser(along));
    }
    return true;
  }

  // The paths the page paints at its top level that an edit can take out
  // or move, with their boxes (user space); read once.
  const std::vector<std::pair<FPDF_PAGEOBJECT, QRectF>>& paintedPaths() {
    if (!paths_) {
      paths_.emplace();
      for (FPDF_PAGEOBJECT object : objects_.topLevel)
        if (FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_PATH && removable(object))
          paths_->emplace_back(object, pageObjectBounds(object, FPDF_PAGEOBJ_PATH));
    }
    return *paths_;
  }

  bool pageShowsTextIn(const QRectF& r) const {
    return std::any_of(shownText_.begin(), shownText_.end(), [&](const QPointF& c) { return r.contains(c); });
  }

  // Words the edit removes must leave the file: where an object drawing them
  // cannot be taken out, or stays for words no block accounts for, covering
  // them would only hide them from the eye.
  bool refuseDrawing() {
    if (QString why = drawingRefusal(blocks_, replace_, covers_, chars_); !why.isEmpty()) return refuse(why);
    for (const PageChar& c : chars_) {
      if (!c.mapped || !heldByAny(c, covers_)) continue;
      const bool kept =
          !doomed_.count(c.object) && !keepLines_.shows.count(c.object) && !c.hidden && !clipsText(c.object);
      if (kept || (!tag_.isEmpty() && doomed_.count(c.object) && !removable(c.object)))
        return refuse(coreText("Эту строку нельзя изменить: её прежний текст остался бы в файле."));
    }
    // Retyped, such a line would be written where pdfium alone reads it.
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (!replace_[i] || blocks_[i].isImage || blocks_[i].text.trimmed().isEmpty()) continue;
      for (const PageChar& c : chars_)
        if (markNumber(c.object, tag_, "T") == 1 && oldPlace(blocks_[i]).contains(c.centre))
          return refuse(coreText("Эту строку нельзя изменить: программы для чтения PDF показывают её в разных "
                                 "местах страницы. Её можно только удалить."));
    }
    return true;
  }

  // What typed words may take from `font` for a line drawn in `line`: read
  // once, and only for an edit whose typed words may take a line's font.
  DrawnChars drawnIn(FPDF_FONT font, const Place& line) {
    if (!drawnRead_) {
      pdfium::TextPage textPage(FPDFText_LoadPage(page_));
      if (textPage) drawnPerFont_ = charsDrawnPerFont(textPage.get());
      if (textPage) inSight_ = charsInSight(page_, textPage.get(), space_);
      drawnRead_ = true;
    }
    return seenDrawn(drawnPerFont_[font], font, line, chars_, inSight_[font]);
  }

  const LineGlyphCut::Style& styleOfFont(FPDF_FONT font) {
    auto known = fontStyles_.find(font);
    if (known == fontStyles_.end()) {
      // Bold by its program's weight, or by the weight the file states.
      LineGlyphCut::Style style = LineGlyphCut::styleOf(font);
      style.bold = style.bold || (fonts_.fileStatesBold && fonts_.fileStatesBold(font));
      known = fontStyles_.emplace(font, style).first;
    }
    return known->second;
  }

  // The runs of every text block first, so that each font is embedded once
  // as a subset covering all the characters this page gets.
  bool setRuns() {
    blockRuns_.assign(blocks_.size(), {});
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i].isImage) continue;
      blockRuns_[i] = replace_[i] ? shownRuns_[i] : storedRuns(blocks_[i]);
      for (size_t r = 0; r < blockRuns_[i].size(); ++r) {
        TextRun& run = blockRuns_[i][r];
        const auto cut = replace_[i] ? keepLines_.cuts.find({i, int(r)}) : keepLines_.cuts.end();
        if (!(cut != keepLines_.cuts.end() ? setTypedWords(i, run, cut->second) : setWrittenLine(i, run)))
          return false;
      }
    }
    return true;
  }

  // The words typed into a cut line: in the installed face closest to the
  // line's font, and in that font itself where it draws them in sight. A
  // second change apart from the first is set the same way, beside its own glyphs.
  bool setTypedWords(size_t i, TextRun& run, const LineGlyphCut& cut) {
    run.glyphs = &cut;
    std::vector<TextRun>& later = laterRuns_[&cut];
    later.assign(cut.laterPieces().size(), run);
    if (!setTypedPiece(blocks_[i], run, cut, cut.firstPiece())) return false;
    for (size_t j = 0; j < later.size(); ++j)
      if (!setTypedPiece(blocks_[i], later[j], cut, cut.laterPieces()[j])) return false;
    return true;
  }

  bool setTypedPiece(const TextBlock& b, TextRun& run, const LineGlyphCut& cut, const LineGlyphCut::Piece& piece) {
    run.text = piece.typed;
    if (run.text.trimmed().isEmpty()) return true;
    FPDF_FONT font = FPDFTextObj_GetFont(piece.neighbour);
    LineGlyphCut::Style style = styleOfFont(font);
    // A Type 3 font names no face: the family read for its line picks
    // one, as for the editor's preview and a line written anew.
    if (style.family.isEmpty() && LineGlyphCut::isType3(font)) style.family = run.family;
    // The size the neighbouring glyph is drawn at, which readers compare
    // to keep a word whole (a line may mix sizes); a Type 3 glyph's own
    // matrix makes that reading far off the size extraction worked out,
    // which then holds.
    if (const double drawn = piece.size;
        !run.restyled && drawn > 0.5 && (std::abs(drawn - run.size) < 0.25 * run.size || !LineGlyphCut::isType3(font)))
      run.size = float(drawn);
    const bool bold = run.restyled ? run.bold : style.bold || run.bold;
    const bool italic = run.restyled ? run.italic : style.italic || run.italic;
    // Typed words go the line's way, not the way their own first letter goes.
    // Ghostscript reads a turned line apart wherever its glyphs are shifted.
    const auto line = std::make_shared<const ShapedLine>(shapeLine(
        run.text, closestInstalledFace(style.family, bold, italic, style.serif, style.fixedPitch, run.text, style.weight), bold,
        italic, cut.typedRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, std::abs(b.rotation) < 0.1));
    if (!line->writable()) return refuse(line->refusal());
    run.shaped = line;
    if (OwnFontText own = run.restyled ? OwnFontText()
                                       : ownFontText(font, run.text, drawnIn(font, drawnPlaceOf(b, run.keptLine)),
                                                     cut.typedRightToLeft(), blankGapOf(b, run.keptLine));
        !own.chars.empty())
      run.own = std::make_shared<const OwnFontText>(std::move(own));
    else if (piece.holdsUntouched)
      return refuse(coreText("Эти правки строки нельзя внести вместе: слова между ними пришлось бы набрать заново "
                             "другим шрифтом, и они выглядели бы иначе. Внесите их по одной, сохраняя файл между ними."));
    else if (QString why = misorderedReading(*line, b); !why.isEmpty())
      return refuse(why);
    plan_.shaped = true;
    return true;
  }

  // A line set whole: one the program places, a stored line for the
  // invisible layer, or a replaced line with no glyph to keep.
  bool setWrittenLine(size_t i, TextRun& run) {
    const TextBlock& b = blocks_[i];
    // A line written anew where the page drew one takes the installed
    // face closest to that line's font, as typed words of a cut line do.
    QString face;
    if (replace_[i] && !placedHere(b)) {
      if (FPDF_FONT font = fontDrawing(b, run, chars_); font && !LineGlyphCut::isType3(font)) {
        const LineGlyphCut::Style& style = styleOfFont(font);
        face = closestInstalledFace(style.family, run.bold, run.italic, style.serif, style.fixedPitch, run.text,
                                    style.weight);
      }
    } else if (run.spanOfLine >= 0) {
      face = closestInstalledFaceByName(run.family, run.bold, run.italic, run.text);
    }
    // Ghostscript reads a turned line apart wherever its glyphs are shifted.
    const auto line = std::make_shared<const ShapedLine>(
        shapeLine(run.text, face.isEmpty() ? PdfDocument::preferredFaceFile(run.family, run.bold, run.italic) : face, run.bold,
                  run.italic, run.direction, std::abs(b.rotation) < 0.1));
    if (!line->writable()) {
      // What the user changed is written whole or not at all; a stored
      // line no face can draw gets no searchable copy.
      // Only the marked page tells which shows of the line stay as they
      // are; what the new line must draw is known there.
      if (replace_[i] && tag_.isEmpty()) {
        plan_.shaped = true;
        return true;
      }
      if (replace_[i]) return refuse(line->refusal());
      run.text.clear();
      return true;
    }
    if (replace_[i] && !placedHere(b) && !blockTurned(b) &&
        resetsDrawnWords(run, blockRuns_[i], b, chars_, neighbour_[i])) {
      // Only the marked page tells which lines keep their glyphs.
      if (tag_.isEmpty()) {
        plan_.shaped = true;
        return true;
      }
      return refuse(resetLineRefusal(neighbour_[i]));
    }
    if (!line->plain || !face.isEmpty()) {
      run.shaped = line;
      plan_.shaped = true;
      return true;
    }
    auto& [family, text] = textPerStyle_[{run.bold, run.italic}];
    if (text.isEmpty()) family = run.family;
    text += run.text;
    return true;
  }

  // Old text that cannot be taken out (a picture of text, or text the edit
  // cannot reach) is covered with white; text taken out needs no cover.
  bool needsCover(const Place& place) const {
    bool any = false;
    for (const PageChar& c : chars_) {
      if (!c.heldBy(place)) continue;
      any = true;
      if (!c.hidden && FPDFTextObj_GetTextRenderMode(c.object) != FPDF_TEXTRENDERMODE_CLIP && !gone(c.object) &&
          !keepLines_.shows.count(c.object))
        return true;
    }
    // pdfium reads no characters from a show in a span with /ActualText once
    // the show carries a mark of ours as well: a show taken out there tells
    // that the place held text, not a picture of it. (The new line is not
    // drawn in that span either, where viewers would read the span's text.)
    return !any && std::none_of(visibleObjectCentres_.begin(), visibleObjectCentres_.end(), [&](const auto& shown) {
      return gone(shown.first) && place.contains(shown.second);
    });
  }

  // A line the page does not show (the text layer of a scan) stays unshown.
  bool pageHidesTextIn(const Place& place) const {
    bool any = false;
    for (const PageChar& c : chars_) {
      if (!c.heldBy(place)) continue;
      if (!c.hidden) return false;
      any = true;
    }
    return any;
  }

  // The first drawn of the removed objects with a character in `place`: the
  // new text goes where it was drawn.
  FPDF_PAGEOBJECT firstRemovedIn(const Place& place) const {
    FPDF_PAGEOBJECT first = nullptr;
    size_t order = 0;
    for (const PageChar& c : chars_) {
      if (c.hidden || !gone(c.object) || !c.heldBy(place)) continue;
      const auto known = objects_.drawn.find(c.object);
      const size_t drawn = known == objects_.drawn.end() ? 0 : known->second;
      if (!first || drawn < order) {
        first = c.object;
        order = drawn;
      }
    }
    return first;
  }

  // A replaced block's lines: cut lines keep their glyphs and set only
  // what was typed; the others are written where their old line was drawn.
  bool placeReplacedText(size_t i) {
    const TextBlock& b = blocks_[i];
    // Words a scan draws under an unchanged or deleted layer keep it
    // unshown; typed ones are shown, over white where the picture drew the old.
    const bool hidden = !placedHere(b) && pageHidesTextIn(oldPlace(b));
    if (hidden && (!b.textEdited || b.text.trimmed().isEmpty())) {
      for (const TextRun& run : blockRuns_[i])
        if (!run.text.isEmpty()) plan_.writes.emplace_back(PlacedText{i, run, true});
      return true;
    }
    // A line that keeps shows of its own is not covered: they would go
    // under the white with what no block accounts for.
    const auto firstCut = keepLines_.cuts.lower_bound({i, std::numeric_limits<int>::min()});
    const bool keepsShows = firstCut != keepLines_.cuts.end() && firstCut->first.first == i;
    const bool covered = !placedHere(b) && !keepsShows && (hidden || needsCover(oldPlace(b)));
    if (covered) plan_.writes.emplace_back(WhiteBox{oldPlace(b).bounds()});
    const std::vector<double> offsets = baselineOffsets(b, chars_);
    setSpansInARow(i);
    for (TextRun& run : blockRuns_[i])
      if (!(run.glyphs ? placeCutLine(i, run) : placeWrittenLine(i, run, covered, offsets))) return false;
    return true;
  }

  // A cut line: its shows keep the glyphs that stay, and its typed words go
  // between them, spliced where the line was drawn.
  bool placeCutLine(size_t i, TextRun& run) {
    const TextBlock& b = blocks_[i];
    const LineGlyphCut& cut = *run.glyphs;
    // Typed words are as narrow and slanted as the glyphs they join;
    // a line of which nothing stays is set as one written anew.
    const bool keepsGlyphs = cut.removed().size() < cut.shows().size();
    // Nothing kept, the typed words are the whole line.
    TextRun whole = run;
    whole.paragraph = -1;
    if (!keepsGlyphs && resetsDrawnWords(whole, {}, b, chars_, neighbour_[i]))
      return refuse(resetLineRefusal(neighbour_[i]));
    const auto advanceOf = [](const TextRun& typed, double narrowing) {
      return narrowing * (typed.own ? typed.own->advance(typed.size) : typed.shaped ? typed.shaped->advance(typed.size) : 0.0);
    };
    LineGlyphCut::Piece first = cut.firstPiece();
    if (!keepsGlyphs) first.narrowing = 1.0;
    const double advance = advanceOf(run, first.narrowing);
    std::vector<TextRun>& later = laterRuns_[&cut];
    std::vector<double> laterAdvances;
    for (size_t j = 0; j < later.size(); ++j) laterAdvances.push_back(advanceOf(later[j], cut.laterPieces()[j].narrowing));
    const LineGlyphCut::Placement placed = ::placeCutLine(run, b, advance, edited_, ink_, covers_, laterAdvances);
    if (placed.offSheet) return refuse(offSheetRefusal());
    if (placed.stretch) {
      carryRulesOf(cut, *placed.stretch);
      plan_.stretchedLines.emplace_back(drawnPlaceOf(b, run.source).bounds(), *placed.stretch);
    }
    if (!carryWhatStandsOver(cut, placed, drawnPlaceOf(b, run.source).bounds())) return false;
    // Each change's typed words (the first, then the later ones) are written
    // in the order the line is drawn; the glyphs kept after change j come
    // before the first piece drawn after them.
    const size_t pieces = later.size() + 1;
    const auto pieceRun = [&](size_t j) -> TextRun& { return j == 0 ? run : later[j - 1]; };
    std::vector<size_t> drawing(pieces);
    std::iota(drawing.begin(), drawing.end(), size_t(0));
    if (cut.drawnFromLeftEnd()) std::reverse(drawing.begin(), drawing.end());
    std::vector<int> writeOf(pieces, std::numeric_limits<int>::max());
    int write = int(plan_.writes.size());
    for (const size_t j : drawing)
      if (pieceRun(j).shaped) writeOf[j] = write++;
    const auto beforeWrite = [&](size_t j) {
      const auto from = writeOf.begin() + std::ptrdiff_t(cut.drawnFromLeftEnd() ? 0 : j + 1);
      const auto to = cut.drawnFromLeftEnd() ? writeOf.begin() + std::ptrdiff_t(j + 1) : writeOf.end();
      return *std::min_element(from, to);
    };
    std::set<FPDF_PAGEOBJECT> touched = cut.removed();
    for (auto [object, showCut] : placed.cuts) {
      for (KeptGlyphs& kept : showCut.kept)
        if (kept.between) kept.beforeWrite = beforeWrite(size_t(kept.between - 1));
      std::vector<FPDF_PAGEOBJECT> alike{object};
      if (const auto copies = keepLines_.copies.find(object); copies != keepLines_.copies.end())
        alike.insert(alike.end(), copies->second.begin(), copies->second.end());
      for (FPDF_PAGEOBJECT show : alike) {
        keepInShow(plan_.drops, objects_.keys.at(show), showCut);
        touched.insert(show);
      }
    }
    plan_.needsOperators = true;
    for (const size_t j : drawing) {
      if (!pieceRun(j).shaped) continue;
      if (j == 0)
        writeTypedPiece(i, run, first, placed.left, placed.scale, advance, keepsGlyphs, touched);
      else
        writeTypedPiece(i, later[j - 1], cut.laterPieces()[j - 1], placed.laterLefts[j - 1], placed.scale,
                        laterAdvances[j - 1], true, touched);
    }
    return true;
  }

  void writeTypedPiece(size_t i, TextRun& run, const LineGlyphCut::Piece& piece, double left, double scale,
                       double advance, bool keepsGlyphs, std::set<FPDF_PAGEOBJECT>& touched) {
    const TextBlock& b = blocks_[i];
    const LineGlyphCut& cut = *run.glyphs;
    run.scale = scale * piece.narrowing;
    if (keepsGlyphs) run.slant = piece.slant;
    run.hanging = keepsGlyphs && piece.hanging;
    // Written anew, a mirrored line stands upright where its glyphs hung.
    const double hung =
        !keepsGlyphs && piece.hanging ? run.shaped->ascent(run.size) + run.shaped->descent(run.size) : 0.0;
    run.rect = QRectF(left, piece.baseline - hung + run.carried.y() - 0.12 * run.size, advance * scale, run.size);
    if (std::abs(b.rotation) >= 0.1) run.userFromLine = cut.frame().userFromShown();
    PlacedText text{i, run, false};
    text.piece = int(plan_.writes.size());
    FPDF_PAGEOBJECT at = piece.neighbour;
    if (const auto copies = keepLines_.copies.find(at); copies != keepLines_.copies.end()) at = copies->second.back();
    // Nothing of the line stays: it goes where the first drawn of its
    // shows was, under what the page painted after that, as a line
    // written anew does.
    if (!keepsGlyphs && run.keptLine >= 0)
      if (FPDF_PAGEOBJECT first =
              firstRemovedIn(Place{b.lines[size_t(run.keptLine)].rect.translated(-lineShift(b))});
          first && objects_.keys.count(first)) {
        at = first;
        touched.insert(first);
      }
    const OperatorKey& key = objects_.keys.at(at);
    ContentDrops& drops = dropsAt(plan_.drops, key.forms);
    (touched.count(at) ? drops.splices : drops.after)[key.id].push_back(text.piece);
    plan_.writes.emplace_back(std::move(text));
  }

  // The style runs of a pasted line go one after another from its left, the
  // whole fitted into the line's box as one line, as the preview sets them.
  void setSpansInARow(size_t i) {
    std::vector<TextRun*> spans;
    for (TextRun& run : blockRuns_[i])
      if (run.spanOfLine >= 0) spans.push_back(&run);
    if (spans.size() < 2) return;
    std::vector<double> advances;
    for (const TextRun* run : spans) advances.push_back(writtenAdvance(*run));
    const double whole = std::accumulate(advances.begin(), advances.end(), 0.0);
    if (!(whole > 0)) return;
    const TextRun& first = *spans.front();
    const EditedLineFit fit = fitEditedLine(blocks_[i], 0, first.rect.x(), first.rect.width(), whole, edited_.column);
    double x = fit.x;
    for (size_t k = 0; k < spans.size(); ++k) {
      spans[k]->rect.moveLeft(x);
      spans[k]->laidOutWidth = std::max(advances[k] * fit.scale, 0.01);
      x += advances[k] * fit.scale;
    }
  }

  double writtenAdvance(const TextRun& run) {
    return run.own ? run.own->advance(run.size) : run.shaped ? run.shaped->advance(run.size) : fonts_.advance(run);
  }

  // A line written whole: in the place of the first show it replaces (in
  // that show's font where it draws every character), else on top.
  bool placeWrittenLine(size_t i, TextRun& run, bool covered, const std::vector<double>& offsets) {
    const TextBlock& b = blocks_[i];
    if (run.text.isEmpty()) return true;
    const QPointF shift = lineShift(b);
    FPDF_PAGEOBJECT first = nullptr;
    if (!placedHere(b) && run.lineIndex >= 0 && run.lineIndex < int(b.lines.size()))
      first = firstRemovedIn(Place{b.lines[size_t(run.lineIndex)].rect.translated(-shift)});
    if (!first && !placedHere(b)) first = firstRemovedIn(oldPlace(b));
    // Drawn where the old line was, the new one would go under the white;
    // a moved line would stay under the old line's clip and what was
    // painted over that place, and vanish where the user put it.
    if (covered || blockCarried(b)) first = nullptr;
    const OperatorKey* at = first ? &objects_.keys.at(first) : nullptr;
    // In the show's place, in its style, the line takes its font where
    // that draws every character, as typed words of a cut line do.
    if (first && run.shaped && styledAsItsLine(run, b)) {
      FPDF_FONT font = FPDFTextObj_GetFont(first);
      const Place drawnAt = drawnPlaceOf(b, run.source >= 0 ? run.source : run.lineIndex);
      if (OwnFontText own = ownFontText(font, run.text, drawnIn(font, drawnAt)); !own.chars.empty())
        run.own = std::make_shared<const OwnFontText>(std::move(own));
    }
    if (run.shaped && !run.own && !placedHere(b) && !tag_.isEmpty())
      if (QString why = misorderedReading(*run.shaped, b); !why.isEmpty()) return refuse(why);
    const double advance = writtenAdvance(run);
    if (!::placeWrittenLine(run, b, offsets, advance, edited_)) return refuse(offSheetRefusal());
    PlacedText text{i, run, false};
    if (at) {
      text.piece = int(plan_.writes.size());  // the write's number
      ContentDrops& drops = dropsAt(plan_.drops, at->forms);
      drops.splices[at->id].push_back(text.piece);
      if (colourAsRead(run, b)) drops.pageFill.insert(text.piece);
    }
    plan_.writes.emplace_back(std::move(text));
    return true;
  }

  // An image block: moved, turned or edited, its picture's own object takes
  // the change where one lies exactly at its old place.
  void placeImage(const TextBlock& b) {
    if (b.image.isNull()) return;
    if (!isRealRect(b.originalRect)) {
      plan_.writes.emplace_back(PlacedImage{b.rect, b.image, false, b.rotation, std::nullopt});
      return;
    }
    if (!blockMoved(b) && !blockTurned(b) && !b.imageEdited) return;
    // The picture's own object goes where one lies exactly there; coloured
    // ink cut from the page, or a picture the edit cannot reach, is covered.
    bool taken = false, keptObject = false;
    PlacedImage placed{b.rect, b.image, false, b.rotation, std::nullopt};
    for (FPDF_PAGEOBJECT object : objects_.topLevel) {
      const int type = FPDFPageObj_GetType(object);
      if (b.inkLayer || (type != FPDF_PAGEOBJ_IMAGE && type != FPDF_PAGEOBJ_FORM)) continue;
      const QRectF box = space_.toShown(pageObjectBounds(object, type)).normalized();
      const QRectF was = b.originalRect.normalized();
      if (std::abs(box.left() - was.left()) > 2 || std::abs(box.right() - was.right()) > 2 ||
          std::abs(box.top() - was.top()) > 2 || std::abs(box.bottom() - was.bottom()) > 2)
        continue;
      // Carried or turned as the file has it, the picture keeps its object;
      // the marked reading names the operator that takes the new matrix.
      const auto ownKey = objects_.keys.find(object);
      const std::optional<QTransform> carried =
          type == FPDF_PAGEOBJ_IMAGE && !b.imageEdited && isRealRect(b.rect) &&
                  (tag_.isEmpty() || ownKey != objects_.keys.end())
              ? carriedPictureMatrix(object, b, space_, markNumber(object, tag_, "W") == 1)
              : std::nullopt;
      if (carried) {
        if (ownKey != objects_.keys.end())
          dropsAt(plan_.drops, ownKey->second.forms).carried[ownKey->second.id] = *carried;
        plan_.needsOperators = taken = keptObject = true;
        break;
      }
      for (const auto& [candidate, key] : objects_.keys) {
        if (FPDFPageObj_GetType(candidate) != FPDF_PAGEOBJ_IMAGE) continue;
        if (candidate == object || (type == FPDF_PAGEOBJ_FORM && !key.forms.empty())) {
          doomed_.insert(candidate);
          taken = true;
        }
      }
      FS_MATRIX m;
      if (type == FPDF_PAGEOBJ_IMAGE && !blockMoved(b) && !blockTurned(b) && FPDFPageObj_GetMatrix(object, &m))
        placed.ownMatrix = QTransform(m.a, m.b, m.c, m.d, m.e, m.f);
      plan_.needsOperators = true;
      break;
    }
    if (!taken) {
      if (b.inkLayer)
        plan_.writes.emplace_back(PlacedImage{b.originalRect, whiteSilhouette(b.image), true, 0, std::nullopt});
      else
        plan_.writes.emplace_back(WhiteBox{b.originalRect});
    }
    // A block without a place left this page (deleted, or moved to
    // another): only its old place is covered.
    if (isRealRect(b.rect) && !keptObject) plan_.writes.emplace_back(std::move(placed));
  }

  // The operators that go or keep part of their glyphs, by their numbers.
  void finishDrops() {
    for (const auto& [object, kept] : partlyKept_) {
      keepInShow(plan_.drops, objects_.keys.at(object), kept);
      plan_.needsOperators = true;
    }
    plan_.needsOperators = plan_.needsOperators || !doomed_.empty();
    for (FPDF_PAGEOBJECT object : doomed_)
      if (const auto it = objects_.keys.find(object); it != objects_.keys.end())
        dropsAt(plan_.drops, it->second.forms).ids.insert(it->second.id);
    if (!objects_.keys.empty())
      for (const auto& [object, origin] : firstGlyphOrigins(page_))
        if (const auto it = objects_.keys.find(object); it != objects_.keys.end())
          dropsAt(plan_.drops, it->second.forms).origins[it->second.id] = origin;
  }

  // What the written page must still draw and what no longer, bounded by
  // the lines the user touched as the blocks tell them, not by the stages
  // above: a show cut wrongly, or a form copied without a part, is caught
  // when the page is written. A block moved, turned, restyled, deleted or
  // taken in with another's show gives up its whole old place; hidden text
  // goes where a block is written (see doomHiddenTextThatGoes).
  void watchWhatStays(bool replaceAll) {
    if (replaceAll || tag_.isEmpty()) return;
    std::vector<Place> taken, deleted, hiddenGoes = covers_, ends;
    for (size_t i = 0; i < blocks_.size(); ++i) {
      const TextBlock& b = blocks_[i];
      if (b.isImage) continue;
      if (!replace_[i]) {
        if (!alreadyHidden_[i]) hiddenGoes.push_back(oldPlace(b));
        continue;
      }
      if (placedHere(b)) continue;
      const bool gone = b.textEdited && b.text.trimmed().isEmpty();
      const bool upright = std::abs(b.originalRotation) < 0.1 && !blockTurned(b);
      // Moved, restyled or taken in with another's show, the whole old place goes.
      if (!upright || gone || neighbour_[i] || !b.richTextHtml.isEmpty() || blockMoved(b) || b.lines.empty())
        taken.push_back(oldPlace(b));
      if (!upright) continue;
      for (const TextBlock::Line& line : b.lines) {
        // The marks stacked on its letters go with them.
        const Place place{line.rect.translated(-lineShift(b)).adjusted(0, -line.marksBelow, 0, line.marksAbove), 0,
                          oldPlace(b).largestGlyph};
        taken.push_back(place);
        if (gone) deleted.push_back(place);
        // Glyphs read as nothing at a line's ends go with a deleted line, and
        // with a retyped one wherever its end goes.
        Place end = place;
        end.box.adjust(-line.unreadBefore, 0, line.unreadAfter, 0);
        (gone ? taken : ends).push_back(end);
      }
    }
    // What another block the user left holds there is not the deleted line's.
    const auto leftAt = [&](const QPointF& at) {
      for (size_t i = 0; i < blocks_.size(); ++i)
        if (!blocks_[i].isImage && !replace_[i] && oldPlace(blocks_[i]).contains(at)) return true;
      return false;
    };
    std::vector<DrawnChar> moving;
    for (const PageChar& c : chars_) {
      if (!(c.hidden ? heldByAny(c, hiddenGoes) : heldByAny(c, taken))) {
        const bool withEnd = heldByAny(c, ends);
        (withEnd ? moving : plan_.staying).push_back({c.unicode, c.centre, withEnd});
      } else if (heldByAny(c, deleted) && !isBlank(lettersOfCode(c.unicode)) && !leftAt(c.centre)) {
        plan_.going.push_back({c.unicode, c.centre});
      }
    }
    plan_.staying.insert(plan_.staying.end(), moving.begin(), moving.end());
    plan_.watched = true;
  }

  FPDF_PAGE page_;
  const std::vector<TextBlock>& blocks_;
  const QByteArray& tag_;
  const WriteBackFonts& fonts_;
  const PageSpace space_;
  PageObjects objects_;
  const std::vector<PageChar> chars_;
  pdfium::TextPage markedText_;
  const QRectF column_;
  const EditedPage edited_;
  WriteBackPlan plan_;

  std::vector<bool> replace_;
  std::vector<bool> neighbour_;  // replaced only because a show they share goes
  std::vector<std::pair<FPDF_PAGEOBJECT, QPointF>> visibleObjectCentres_;
  std::map<FPDF_PAGEOBJECT, std::vector<LineGlyphCut::NumberedGlyph>> numbered_;
  std::set<FPDF_PAGEOBJECT> doomed_;
  std::optional<std::vector<std::pair<FPDF_PAGEOBJECT, QRectF>>> paths_;
  std::vector<Place> covers_;  // the old places of the replaced blocks
  std::vector<std::vector<TextRun>> shownRuns_;
  KeptLines keepLines_;
  std::map<FPDF_PAGEOBJECT, ShowCut> partlyKept_;
  std::vector<bool> alreadyHidden_;
  std::vector<QPointF> shownText_;
  std::vector<std::vector<TextRun>> blockRuns_;
  std::map<std::pair<bool, bool>, std::pair<QString, QString>> textPerStyle_;  // family, all text
  std::map<FPDF_FONT, LineGlyphCut::Style> fontStyles_;  // of the fonts typed words follow
  std::map<const LineGlyphCut*, std::vector<TextRun>> laterRuns_;  // a cut line's later typed pieces
  bool drawnRead_ = false;
  std::map<FPDF_FONT, DrawnChars> drawnPerFont_;
  std::map<FPDF_FONT, std::set<char32_t>> inSight_;
  std::vector<QRectF> ink_;
};

}  // namespace

WriteBackPlan planWriteBack(FPDF_PAGE page, const std::vector<TextBlock>& blocks, bool replaceAll,
                            const QByteArray& tag, const WriteBackFonts& fonts) {
  return Planner(page, blocks, tag, fonts).plan(replaceAll);
}
