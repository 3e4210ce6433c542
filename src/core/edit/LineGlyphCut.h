#pragma once
// Which glyphs of an edited line stay. The line's characters, as the page
// draws them, are matched against the new text from both ends; the glyphs
// of what the user left as it was stay exactly as drawn (the show cut
// between its codes), those after the typed words moved by as much as the
// typed words are wider than what they replace. Only the typed words are
// set anew. Glyphs are told apart by where each code's glyph stands; a show
// whose glyphs cannot be counted that way against its codes stays, moves or
// goes whole.

#include "core/edit/LineRoom.h"
#include "core/text/PageTextCharacters.h"
#include "core/pdf/PageSpace.h"
#include "core/pdf/PdfiumApi.h"
#include "core/edit/ShowCut.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class LineGlyphCut {
public:
  static constexpr int kNotCut = -2;
  // `inLine` tells whether a point of the shown page lies in the line's
  // place; `codesOf` how many codes a show draws (-1 unknown: it stays or
  // goes whole) and which way, or kNotCut for a show the edit may not take
  // apart. Empty (applies() false) where the line cannot be cut: the caller
  // then writes it anew.
  static LineGlyphCut of(FPDF_TEXTPAGE textPage, const PageSpace& space,
                         const std::function<bool(const QPointF&)>& inLine, const QString& oldText,
                         const QString& newText, const std::function<ShowCodes(FPDF_PAGEOBJECT)>& codesOf);

  bool applies() const { return ok; }
  // The space of the page the cut was made in (the page turned so that the
  // line reads upright): every x and baseline below is in it.
  const PageSpace& frame() const { return upright; }
  // Typed words and where they go: the new words between the glyphs that
  // stay (blanks as typed), the shown x where they start (or end, right to
  // left) and their baseline; where the glyphs after them began; the size
  // the neighbouring glyph is drawn at, how narrow (never wider than its
  // face), how slanted, whether it hangs under its baseline (mirrored); and
  // that show, whose font and fill they follow and at whose place they are drawn.
  struct Piece {
    QString typed;
    double anchor = 0, oldEnd = 0, baseline = 0, size = 0, narrowing = 1, slant = 0;
    bool hanging = false;
    // Typed anew over words the user did not touch (changes apart in a line of both directions).
    bool holdsUntouched = false;
    FPDF_PAGEOBJECT neighbour = nullptr;
  };
  // The first change's.
  const Piece& firstPiece() const { return first; }
  const QString& typed() const { return first.typed; }
  bool rightToLeft() const { return rtl; }
  // The way the typed words are set: a line's own, or the other where they
  // stand in a run of the other direction (digits or a Latin word of a
  // right-to-left line, a Hebrew word of a left-to-right one).
  bool typedRightToLeft() const { return rtl != typedAgainst; }
  double baseline() const { return first.baseline; }
  FPDF_PAGEOBJECT neighbour() const { return first.neighbour; }
  const std::vector<Piece>& laterPieces() const { return later; }
  // What a font says of its face, for the face typed words are set in: its
  // name, its descriptor, and the names inside its embedded program (a
  // subset's dictionary may say nothing of its weight while its program is
  // named bold). Reads the program: ask once per font.
  struct Style {
    QString family;
    bool bold = false, italic = false, serif = false, fixedPitch = false;
    int weight = 400;  // OpenType's, 100 to 900
  };
  static Style styleOf(FPDF_FONT font);
  // styleOf(font).family and .weight, without reading the rest.
  static QString familyOf(FPDF_FONT font);
  static int weightOf(FPDF_FONT font);
  // Embedded without a font program: its glyphs are drawings of its own.
  static bool isType3(FPDF_FONT font);
  // Every show drawing the line, and those that go whole.
  const std::set<FPDF_PAGEOBJECT>& shows() const { return lineObjects; }
  const std::set<FPDF_PAGEOBJECT>& removed() const { return gone; }

  // Where the typed words go and what of each show stays where, once they
  // are `typedAdvance` points wide: the side of the line `alignment` names
  // stays put, and the line grows into its `room`. What still does not fit
  // is narrowed, glyphs kept and typed alike, to a quarter at most; it is
  // never widened, and what would still leave the sheet is refused.
  struct Placement {
    double scale = 1;
    double left = 0;  // shown x of the typed words' left edge
    std::vector<double> laterLefts;  // those of the later pieces' typed words
    bool offSheet = false;  // too long to stay on the sheet however narrowed: refused
    std::map<FPDF_PAGEOBJECT, ShowCut> cuts;
    // A rule drawn under or through the whole line (user space), carried
    // from its old extent onto its new one; none where the extent stays.
    std::optional<QTransform> stretch;
    // Where what stands over the span `from`..`to` of the line (x of the
    // cut's frame) goes: with the glyphs it lies over, else with those
    // beside it on the side the typed words are not; over typed words
    // alone it stays. None between changes on both sides.
    std::optional<std::pair<double, double>> carriedSpan(double from, double to) const;
    // Whether the middle of a glyph of the line, kept or typed over, lies in `from`..`to`.
    bool holdsLetters(double from, double to) const;
    // Each kept glyph's old extent and how far it went; the old extents of
    // what the typed words take the place of.
    struct Moved {
      double left = 0, right = 0, by = 0;
    };
    std::vector<Moved> moved;
    std::vector<std::pair<double, double>> typedOver;
    QPointF carried;
  };
  // `carried`: how far the whole line moves (shown points), with its block
  // or pushed down by a line added above it.
  Placement place(double typedAdvance, Qt::Alignment alignment, const LineRoom& room,
                  const QPointF& carried = {}, const std::vector<double>& laterAdvances = {}) const;

  // Each glyph of a show, in the order of its codes: its origin (user
  // space) and its middle on the shown page.
  struct NumberedGlyph {
    QPointF origin, middle;
  };
  // The glyphs of every show `codesOf` knows the codes of, numbered as a
  // cut numbers them; a show whose glyphs cannot be numbered is left out.
  static std::map<FPDF_PAGEOBJECT, std::vector<NumberedGlyph>> numberedGlyphs(
      FPDF_TEXTPAGE textPage, const PageSpace& space, const std::function<ShowCodes(FPDF_PAGEOBJECT)>& codesOf);
  // What stays of a show an edit takes out in part: its glyphs `stays`
  // names, each where it stood. Nothing when none stays.
  static std::optional<ShowCut> keptWhereTheyStand(const std::vector<NumberedGlyph>& glyphs,
                                                   const std::function<bool(int code)>& stays);
  // Whether the line's cut decides the code's glyph (it is the line's own).
  bool decides(FPDF_PAGEOBJECT show, int code) const;
  // Shows of other words drawn over the line's place: they stay whole.
  const std::set<FPDF_PAGEOBJECT>& drawnOver() const { return over; }
  // Readers that follow the content read the line in the order the page
  // draws it: a right-to-left line drawn from its right end (`drawn`: the
  // order of the page's objects) keeps its typed words after the glyphs
  // before them in reading order, as a left-to-right line does.
  void followDrawingOrder(const std::map<FPDF_PAGEOBJECT, size_t>& drawn);
  // A right-to-left line drawn from its left end: its changes are drawn from the last.
  bool drawnFromLeftEnd() const { return rtl && !drawnRightToLeft; }
  // Where the line's own glyphs stand (x of the cut's frame), glyphs read as
  // nothing, which the line's place leaves out, included.
  std::pair<double, double> span() const;
  // Whether `box` (user space) is a thin level rule under or through the
  // whole line, as its underline or strike-through: it goes as the line goes.
  bool ruleOfWholeLine(const QRectF& box) const;


private:
  struct Unit {
    FPDF_PAGEOBJECT object = nullptr;
    int code = 0;
    QString text;
    QPointF origin;  // user space
    double x = 0;    // of the origin, shown
    double left = 0, right = 0;  // shown
    double baseline = 0;         // shown
    double size = 0;             // as drawn on the page
    double narrowed = 1;         // its width against its height, at most 1
    double slant = 0;            // how far it leans forward
    bool hanging = false;
    bool foreign = false;        // another line's, drawn by one of the line's shows
  };
  struct Item {
    int unit = -1;  // -1: a blank the reading put between glyphs
    QString text;
  };
  struct Cutting;  // the steps `of` takes (LineGlyphCut.cpp)
  // How far each kind of kept glyph moves before the line is narrowed (the
  // glyphs before the typed words in reading order, after them, each run
  // between changes apart), and where each change's typed words begin.
  struct Moves {
    double before = 0, after = 0;
    std::vector<double> between;
    double typedLeft = 0;
    std::vector<double> laterLefts;
    double of(int kind) const {
      return kind == 1 ? before : kind >= kBetween ? between.at(size_t(kind - kBetween)) : after;
    }
  };
  Moves movesFor(double typedAdvance, Qt::Alignment alignment, const std::vector<double>& laterAdvances) const;
  bool ok = false;
  PageSpace upright;
  Piece first;
  bool rtl = false;
  bool typedAgainst = false;
  bool drawnRightToLeft = false;
  std::set<FPDF_PAGEOBJECT> lineObjects, gone, over, wholeShows;
  std::vector<Unit> units;
  std::map<FPDF_PAGEOBJECT, std::vector<int>> unitsOf;  // each show's glyphs, by their codes
  std::vector<Piece> later;
  // Per unit: 0 goes, 1 stays, 2 stays and moves, 3 another line's (kept by
  // whoever edits that line), kBetween + j stays after change j of several
  // apart and moves with the changes before it.
  static constexpr int kBetween = 4;
  std::vector<int> state;
  // Per unit: it moves with the side of the line it does not read on (a
  // glyph of a left-to-right run the typed words stand in).
  std::vector<bool> acrossRun;
  // Per unit: how much further it moves, the typed words taken as no width
  // (a piece of a line of both directions put where readers order it).
  std::vector<double> runShift;
};
