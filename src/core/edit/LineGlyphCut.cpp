#include "core/edit/LineGlyphCut.h"

#include "core/text/FontNameItalic.h"
#include "core/text/FontProgramWeight.h"
#include "core/text/GlyphIdentity.h"
#include "core/base/HandleOwner.h"
#include "core/edit/KeptBetween.h"
#include "core/edit/LineRule.h"
#include "core/edit/MixedLine.h"
#include "core/text/OpenTypeNames.h"
#include "core/edit/PageCharStyle.h"
#include "core/pdf/PageSpace.h"
#include "core/text/PageTextCharacters.h"

#include <hb-ot.h>
#include <hb.h>

#include <QRegularExpression>
#include <Qt>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

namespace {

// The weight a font's or style's name says (100 to 900), 0 where it says none.
int weightNamed(const QString& name) {
  static const QRegularExpression separators(QStringLiteral("[-_ ]"));
  const QString joined = name.toLower().remove(separators);
  // Heavy words anywhere in the name, as readers take them ("Demibold", "ArialBlack").
  static const std::pair<const char*, int> heavy[] = {{"extrabold", 800}, {"ultrabold", 800}, {"semibold", 600},
                                                      {"demi", 600},      {"bold", 700},      {"black", 900},
                                                      {"heavy", 900}};
  for (const auto& [word, weight] : heavy)
    if (joined.contains(QLatin1String(word))) return weight;
  // Light ones only as words of their own: "LucidaBright" is not light.
  static const QRegularExpression words(QStringLiteral("[A-Z]+(?![a-z])|[A-Z]?[a-z]+"));
  QString before;
  for (const QRegularExpressionMatch& m : words.globalMatch(name)) {
    const QString word = m.captured().toLower();
    const bool extra = before == QLatin1String("extra") || before == QLatin1String("ultra");
    if (word == QLatin1String("light")) return extra ? 200 : 300;
    if (word == QLatin1String("extralight") || word == QLatin1String("ultralight")) return 200;
    if (word == QLatin1String("thin") || word == QLatin1String("hairline")) return 100;
    if (word == QLatin1String("medium")) return 500;
    before = word;
  }
  return 0;
}

}  // namespace

bool LineGlyphCut::isType3(FPDF_FONT font) {
  size_t program = 1;
  return font && FPDFFont_GetIsEmbedded(font) == 1 && FPDFFont_GetFontData(font, nullptr, 0, &program) && program == 0;
}

namespace {

// A face's own style bits call it bold: OS/2's fsSelection, which says bold
// or regular, else head's macStyle. Subsetters often write the regular weight
// class into a bold face and keep those; some set macStyle's bold bit on any
// face, so a regular fsSelection outweighs it.
bool styleBitsSayBold(hb_face_t* face) {
  const auto byte = [&](hb_tag_t table, unsigned offset) {
    HandleOwner<hb_blob_t, hb_blob_destroy> blob(hb_face_reference_table(face, table));
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob.get(), &length);
    return data && length > offset ? int(uint8_t(data[offset])) : -1;
  };
  if (const int selection = byte(HB_TAG('O', 'S', '/', '2'), 63); selection > 0 && (selection & 0x60))
    return selection & 0x20;
  const int macStyle = byte(HB_TAG('h', 'e', 'a', 'd'), 45);
  return macStyle > 0 && (macStyle & 0x01);
}

// The weight its name or flags give (`named`), else the program's own names,
// weight class or style bits, or the weight word of a bare Type 1 or CFF
// program; 0 where none of them says one.
int programWeight(FPDF_FONT font, int named) {
  size_t size = 0;
  if (named || !FPDFFont_GetFontData(font, nullptr, 0, &size) || size == 0 || size >= (size_t(64) << 20)) return named;
  QByteArray data(qsizetype(size), '\0');
  if (!FPDFFont_GetFontData(font, reinterpret_cast<uint8_t*>(data.data()), size, &size)) return 0;
  if (const QString word = programWeightWord(data); !word.isEmpty()) return std::max(weightNamed(word), 400);
  using Blob = HandleOwner<hb_blob_t, hb_blob_destroy>;
  using Face = HandleOwner<hb_face_t, hb_face_destroy>;
  Blob blob(hb_blob_create(data.constData(), unsigned(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  Face face(hb_face_create(blob.get(), 0));
  if (hb_face_get_table_tags(face.get(), 0, nullptr, nullptr) == 0) return 0;
  HandleOwner<hb_font_t, hb_font_destroy> program(hb_font_create(face.get()));
  if (const int weight = weightNamed(openTypeName(face.get(), HB_OT_NAME_ID_FONT_SUBFAMILY))) return weight;
  if (const int weight = weightNamed(openTypeName(face.get(), HB_OT_NAME_ID_FULL_NAME))) return weight;
  const Blob os2(hb_face_reference_table(face.get(), HB_TAG('O', 'S', '/', '2')));
  const bool classed = hb_blob_get_length(os2.get()) > 0;
  const int weight = classed ? int(std::lround(hb_style_get_value(program.get(), HB_STYLE_TAG_WEIGHT))) : 0;
  return weight < 600 && styleBitsSayBold(face.get()) ? 700 : weight;
}

// The base name without its subset tag.
QString untaggedBaseName(FPDF_FONT font) {
  char buffer[256] = {};
  const size_t length = FPDFFont_GetBaseFontName(font, buffer, sizeof buffer);
  QString name = length > 1 && length <= sizeof buffer ? QString::fromUtf8(buffer) : QString();
  if (const qsizetype plus = name.indexOf(QLatin1Char('+')); plus >= 0 && plus < name.size() - 1) name = name.mid(plus + 1);
  return name;
}

}  // namespace

int LineGlyphCut::weightOf(FPDF_FONT font) {
  if (!font) return 400;
  const int flags = FPDFFont_GetFlags(font);
  int named = weightNamed(untaggedBaseName(font));
  if (named < 600 && flags > 0 && (flags & (1 << 18))) named = 700;  // ForceBold
  int weight = programWeight(font, named);
  // Nothing says it: the stems the font draws do.
  if (!weight && FPDFFont_GetIsEmbedded(font) == 1 && !isType3(font)) weight = weightOfStems(font);
  return weight >= 100 && weight <= 1000 ? weight : 400;
}

LineGlyphCut::Style LineGlyphCut::styleOf(FPDF_FONT font) {
  Style style;
  if (!font) return style;
  const QString name = untaggedBaseName(font);
  const int flags = FPDFFont_GetFlags(font);
  int angle = 0;
  style.fixedPitch = flags > 0 && (flags & 1);
  style.serif = flags > 0 && (flags & 2);
  style.italic = (flags > 0 && (flags & 64)) || (FPDFFont_GetItalicAngle(font, &angle) && angle != 0) ||
                 fontNameSaysItalic(name);
  style.weight = weightOf(font);
  style.bold = style.weight >= 600;
  style.family = familyOf(font);
  return style;
}

QString LineGlyphCut::familyOf(FPDF_FONT font) {
  // The family without its style: "Helvetica-Bold", "TimesNewRomanPS-ItalicMT", "Arial,Bold".
  static const QRegularExpression separators(QStringLiteral("[-,]"));
  QString family = font ? untaggedBaseName(font).section(separators, 0, 0) : QString();
  // "TimesNewRomanPSMT": the vendor's tails, PS before MT, name no family.
  static const QRegularExpression tails(QStringLiteral("(PS)?(MT)?$"));
  return family.remove(tails);
}

namespace {

// Numbers a show's glyphs `own` (units of `along`, their place along the
// way the show advances) by their codes: a show draws its codes forward, so
// the n-th glyph from its start is its n-th code (from its end where every
// spacing sets the pen back), as long as no two stand at one place and the
// count agrees; where every step goes one way, whatever order pdfium reads
// them in (its reading reorders a show beside a line of the other
// direction). pdfium reads a left-to-right show whose steps go both ways in
// the order it draws its codes, so such a show is numbered as read. A
// right-to-left show whose pen moves both ways is numbered by where its pen
// sets each code, where its glyphs stand as far apart as that.
bool numberByPlace(std::vector<int>& own, const std::function<double(int)>& along, bool rightToLeft,
                   const ShowCodes& codes) {
  const auto before = [&](int a, int b) { return (codes.steps < 0 ? -1 : 1) * (along(a) - along(b)) < 0; };
  if (codes.count != int(own.size())) return false;
  if (rightToLeft && codes.pen.size() == own.size()) {
    std::vector<int> glyphs = own, byPen(own.size());
    std::sort(glyphs.begin(), glyphs.end(), [&](int a, int b) { return along(a) < along(b); });
    std::iota(byPen.begin(), byPen.end(), 0);
    std::sort(byPen.begin(), byPen.end(), [&](int a, int b) { return codes.pen[size_t(a)] < codes.pen[size_t(b)]; });
    const auto pen = [&](size_t r) { return double(codes.pen[size_t(byPen[r])] - codes.pen[size_t(byPen[0])]); };
    const auto place = [&](size_t r) { return along(glyphs[r]) - along(glyphs[0]); };
    const double scale = place(glyphs.size() - 1) / pen(glyphs.size() - 1);
    double gap = std::numeric_limits<double>::max();
    for (size_t r = 1; r < glyphs.size(); ++r) gap = std::min(gap, pen(r) - pen(r - 1));
    if (!(pen(glyphs.size() - 1) > 0) || !(scale > 0)) return false;
    for (size_t r = 0; r < glyphs.size(); ++r)
      if (std::abs(place(r) - scale * pen(r)) > 0.25 * scale * gap) return false;
    for (size_t r = 0; r < glyphs.size(); ++r) own[size_t(byPen[r])] = glyphs[r];
    return true;
  }
  if (rightToLeft || codes.steps || std::is_sorted(own.begin(), own.end(), before))
    std::sort(own.begin(), own.end(), before);
  std::vector<double> places;
  for (const int g : own) places.push_back(along(g));
  std::sort(places.begin(), places.end());
  for (size_t i = 1; i < places.size(); ++i)
    if (places[i] - places[i - 1] < 0.01) return false;
  return true;
}

// A glyph's cell in a frame turned with its line, from the upright bounds
// pdfium gives of the turned cell (`along`: its advance's direction in user
// space): the cell's own width and height where the angle tells them apart,
// else those bounds turned back.
QRectF cellInFrame(const PageSpace& frame, const FS_RECTF& bounds, const QPointF& along) {
  const QRectF upright(QPointF(bounds.left, bounds.bottom), QPointF(bounds.right, bounds.top));
  const double angle = std::atan2(along.y(), along.x());
  const double c = std::abs(std::cos(angle)), s = std::abs(std::sin(angle)), d = c * c - s * s;
  const double wide = upright.width(), high = upright.height();
  const double w = (wide * c - high * s) / d, h = (high * c - wide * s) / d;
  if (std::abs(d) < 0.2 || !(w > 0) || !(h > 0)) return frame.toShown(upright.normalized());
  const QPointF centre = frame.toShown(upright.center());
  return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

// A slanted glyph's box reaches past its advance by its slant: the cell it
// advances through is the box without that reach, along its baseline. The
// baseline runs along an axis of user space (the frame is upright).
QRectF unslanted(const FS_RECTF& loose, const QPointF& origin, const FS_MATRIX& m) {
  const QRectF box = QRectF(QPointF(loose.left, loose.bottom), QPointF(loose.right, loose.top)).normalized();
  const double length = std::hypot(m.a, m.b);
  if (!(length > 0)) return box;
  const QPointF a(m.a / length, m.b / length), up(m.c, m.d);
  QPointF n(-a.y(), a.x());
  if (QPointF::dotProduct(up, n) < 0) n = -n;
  const double height = QPointF::dotProduct(up, n), k = QPointF::dotProduct(up, a) / height;
  if (!(height > 0) || std::abs(k) < 1e-3) return box;
  double p0 = 1e300, p1 = -1e300, q0 = 1e300, q1 = -1e300;
  for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
    const QPointF d = corner - origin;
    p0 = std::min(p0, QPointF::dotProduct(d, a));
    p1 = std::max(p1, QPointF::dotProduct(d, a));
    q0 = std::min(q0, QPointF::dotProduct(d, n));
    q1 = std::max(q1, QPointF::dotProduct(d, n));
  }
  const double from = p0 - std::min(k * q0, k * q1), to = p1 - std::max(k * q0, k * q1);
  if (!(to > from)) return box;
  return QRectF(origin + from * a + q0 * n, origin + to * a + q1 * n).normalized();
}

// A glyph's origin to a thousandth of a unit: characters of one code (a
// ligature read as several letters) share it.
std::pair<qint64, qint64> originKey(const QPointF& origin) {
  return {qRound64(origin.x() * 1000), qRound64(origin.y() * 1000)};
}

}  // namespace

// Every show is numbered here, for the line's cut and for the shows an edit
// takes out in part alike, so both agree on which code is which glyph. The
// place along the show's own advance orders them, whatever way the page
// turns it.
std::map<FPDF_PAGEOBJECT, std::vector<LineGlyphCut::NumberedGlyph>> LineGlyphCut::numberedGlyphs(
    FPDF_TEXTPAGE textPage, const PageSpace& space, const std::function<ShowCodes(FPDF_PAGEOBJECT)>& codesOf) {
  std::map<FPDF_PAGEOBJECT, std::vector<NumberedGlyph>> numbered;
  if (!textPage) return numbered;
  struct Show {
    std::vector<NumberedGlyph> glyphs;
    QPointF advance;  // user space, from its first glyph's matrix
    bool rightToLeft = false;
  };
  std::map<FPDF_PAGEOBJECT, Show> shows;
  std::set<std::tuple<FPDF_PAGEOBJECT, qint64, qint64>> seen;
  const int count = FPDFText_CountChars(textPage);
  for (int i = 0; i < count; ++i) {
    if (FPDFText_IsGenerated(textPage, i) == 1) continue;
    FPDF_PAGEOBJECT object = FPDFText_GetTextObject(textPage, i);
    double l = 0, r = 0, b = 0, t = 0, x = 0, y = 0;
    if (!object || !FPDFText_GetCharBox(textPage, i, &l, &r, &b, &t) || !FPDFText_GetCharOrigin(textPage, i, &x, &y))
      continue;
    Show& show = shows[object];
    show.rightToLeft = show.rightToLeft || readsRightToLeft(lettersOfCode(FPDFText_GetUnicode(textPage, i)));
    const auto [kx, ky] = originKey(QPointF(x, y));
    if (!seen.insert({object, kx, ky}).second) continue;
    if (show.glyphs.empty()) {
      FS_MATRIX m;
      show.advance = drawnMatrix(textPage, i, &m, object) && std::hypot(m.a, m.b) > 0 ? QPointF(m.a, m.b) : QPointF(1, 0);
    }
    show.glyphs.push_back({QPointF(x, y), space.toShown(QPointF((l + r) / 2, (b + t) / 2))});
  }
  for (auto& [object, show] : shows) {
    std::vector<int> order(show.glyphs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    const auto along = [&show](int g) { return QPointF::dotProduct(show.glyphs[size_t(g)].origin, show.advance); };
    if (!numberByPlace(order, along, show.rightToLeft, codesOf(object))) continue;
    std::vector<NumberedGlyph>& out = numbered[object];
    for (const int g : order) out.push_back(show.glyphs[size_t(g)]);
  }
  return numbered;
}

std::optional<ShowCut> LineGlyphCut::keptWhereTheyStand(const std::vector<NumberedGlyph>& glyphs,
                                                        const std::function<bool(int)>& stays) {
  ShowCut cut;
  cut.codes = int(glyphs.size());
  for (int from = 0; from < cut.codes;) {
    int to = from + 1;
    while (to < cut.codes && stays(to) == stays(from)) ++to;
    if (stays(from))
      cut.kept.push_back({from, to, from == 0 ? std::nullopt : std::optional<QPointF>(glyphs[size_t(from)].origin)});
    from = to;
  }
  if (cut.kept.empty()) return std::nullopt;
  return cut;
}

void LineGlyphCut::followDrawingOrder(const std::map<FPDF_PAGEOBJECT, size_t>& drawn) {
  if (!rtl) return;
  // The line's own glyphs from left to right: mostly drawn later, or
  // earlier (by a later show, or a later code of one show).
  std::map<double, std::pair<size_t, int>> orderAt;
  for (const Unit& u : units)
    if (const auto at = drawn.find(u.object); !u.foreign && at != drawn.end())
      orderAt.emplace(u.x, std::pair(at->second, u.code));
  int later = 0, earlier = 0;
  for (auto it = orderAt.begin(); it != orderAt.end() && std::next(it) != orderAt.end(); ++it) {
    const auto now = it->second, next = std::next(it)->second;
    later += next > now;
    earlier += next < now;
  }
  drawnRightToLeft = earlier > later;
}

bool LineGlyphCut::decides(FPDF_PAGEOBJECT show, int code) const {
  const auto own = unitsOf.find(show);
  if (own == unitsOf.end() || code < 0 || size_t(code) >= own->second.size()) return false;
  return state[size_t(own->second[size_t(code)])] != 3;
}

// The steps of `of`, one member each, and what they share: a step that
// returns false finds the line cannot be cut (the caller then writes it anew).
struct LineGlyphCut::Cutting {
  // The line's characters in reading order: each a glyph's, or a blank the
  // reading put between two glyphs.
  struct Char {
    FPDF_PAGEOBJECT object = nullptr;
    QString text;
    QPointF origin;
    QRectF box;  // shown, from the glyph's origin to its advance
    double size = 0;
    bool foreign = false;  // drawn outside the line
    bool upright = true;   // set upright on the shown page, advancing to the right
    double narrowed = 1;   // its width against its height, at most 1
    double slant = 0;      // how far it leans forward
    bool hanging = false;  // mirrored: it hangs under its baseline
  };
  LineGlyphCut& cut;
  FPDF_TEXTPAGE textPage;
  const PageSpace& space;
  const std::function<bool(const QPointF&)>& inLine;
  const QString &oldText, &newText;
  const std::function<ShowCodes(FPDF_PAGEOBJECT)>& codesOf;
  std::vector<Char> chars{};
  std::vector<int> unitOfChar{};  // each character's glyph in cut.units, -1 for a blank the reading put in
  std::vector<Item> items{};
  bool byPlace = false;
  // The items before k and from e on stay; newText from p to q is typed.
  qsizetype p = 0, q = 0;
  size_t k = 0, e = 0, tail = 0;
  // Changes apart: each run's items stay too, as newText holds them (in line order).
  std::vector<KeptBetween> runs{};
  std::optional<double> mixedAnchor{};

  bool readChars();
  bool claimLineGlyphs();
  bool numberUnits();
  bool readByPlace();
  bool readItems();
  void findTyped();
  void splitTyped();
  bool decideWhatStays();
  bool anchorTyped();
  bool anchorPiece(size_t from, size_t to, Piece& piece);
  // A glyph read as nothing (a broken map) is in no text the editor showed:
  // it goes with the letter it follows, or after a blank with what follows it.
  static bool unread(const Item& item) { return item.unit >= 0 && item.text.isEmpty(); }
  // A blank, whether the reading put it there or a glyph draws it (read as
  // a tab or a no-break space), is any one blank of the new text.
  static bool blankItem(const Item& item) { return item.unit < 0 || (!unread(item) && item.text.trimmed().isEmpty()); }
  static qsizetype width(const Item& item) { return blankItem(item) ? qsizetype(1) : item.text.size(); }
};

bool LineGlyphCut::Cutting::readChars() {
  bool previousIn = false;
  const int count = FPDFText_CountChars(textPage);
  for (int i = 0; i < count; ++i) {
    const unsigned int u = FPDFText_GetUnicode(textPage, i);
    if (FPDFText_IsGenerated(textPage, i) == 1) {
      if (previousIn && u == ' ' && !chars.empty() && chars.back().object)
        chars.push_back({nullptr, QStringLiteral(" "), {}, {}, 0, false});
      continue;
    }
    FPDF_PAGEOBJECT object = FPDFText_GetTextObject(textPage, i);
    double l = 0, r = 0, b = 0, t = 0, x = 0, y = 0;
    FS_RECTF loose;
    FS_MATRIX m;
    if (!object || !FPDFText_GetCharBox(textPage, i, &l, &r, &b, &t)) {
      // A blank drawing nothing between a letter and its point (as Qt sets
      // Hebrew) leaves the point its letter's.
      if (u != ' ') previousIn = false;
      continue;
    }
    // A mark stacked over or under its letter may stand outside the line's place: it is its letter's.
    const bool inside = inLine(space.toShown(QPointF((l + r) / 2, (b + t) / 2))) || (previousIn && isCombiningMark(u));
    if (!FPDFText_GetCharOrigin(textPage, i, &x, &y) || !FPDFText_GetLooseCharBox(textPage, i, &loose) ||
        !drawnMatrix(textPage, i, &m, object)) {
      if (inside) return false;
      previousIn = false;
      continue;
    }
    // Only glyphs set upright on the shown page, advancing to the right.
    const QPointF origin(x, y);
    const QPointF along = space.toShown(origin + QPointF(m.a, m.b)) - space.toShown(origin);
    const bool upright = along.x() > 0 && std::abs(along.y()) <= 0.05 * along.x();
    if (inside && !upright) return false;
    const QRectF box = space.isTilted() ? cellInFrame(space, loose, QPointF(m.a, m.b))
                                        : space.toShown(unslanted(loose, origin, m));
    // The size the glyph is drawn at on the page: the typed words take it
    // exactly, so that readers keep them in the word they join.
    float size = 0;
    FPDFTextObj_GetFontSize(object, &size);
    // Glyphs of other words the line's shows draw stay where they are, but
    // count among the shows' codes.
    chars.push_back({object, lettersOfCode(char32_t(u)), origin, box.normalized(), drawnFontSize(m, size), !inside,
                     upright, drawnNarrowing(m), drawnSlant(m), drawnMirrored(m)});
    previousIn = inside;
  }
  return true;
}

bool LineGlyphCut::Cutting::claimLineGlyphs() {
  // The line's place is where its read letters stand: glyphs read as nothing
  // that follow them, and the blanks before those, are the line's too, drawn
  // by its own show or by one of their own that begins where the line ends
  // (as an earlier edit sets them apart).
  for (size_t i = 0; i < chars.size(); ++i) {
    if (!chars[i].foreign || !chars[i].text.isEmpty()) continue;
    size_t j = i;
    while (j > 0 && (chars[j - 1].object == chars[i].object || !chars[j - 1].object) &&
           (chars[j - 1].foreign || !chars[j - 1].object) && isBlank(chars[j - 1].text))
      --j;
    if (j == 0 || !chars[j - 1].object || chars[j - 1].foreign) continue;
    const Char& letter = chars[j - 1];
    if (letter.object != chars[i].object &&
        (!chars[j].object || std::abs(chars[j].box.left() - letter.box.right()) > 0.5 * std::max(letter.size, 1.0)))
      continue;
    for (size_t g = j; g <= i; ++g) {
      if (!chars[g].upright) return false;
      chars[g].foreign = false;
    }
  }
  // Only the line's own shows count; their glyphs elsewhere stay as they are.
  std::set<FPDF_PAGEOBJECT> inLineShows;
  for (const Char& c : chars)
    if (c.object && !c.foreign) inLineShows.insert(c.object);
  chars.erase(std::remove_if(chars.begin(), chars.end(),
                             [&](const Char& c) { return c.foreign && !inLineShows.count(c.object); }),
              chars.end());
  return !inLineShows.empty();
}

bool LineGlyphCut::Cutting::numberUnits() {
  // Each show's glyphs, by where they stand: characters of one code (a
  // ligature read as several letters) share their glyph's origin.
  std::map<FPDF_PAGEOBJECT, std::vector<int>>& unitsOf = cut.unitsOf;
  std::map<std::tuple<FPDF_PAGEOBJECT, qint64, qint64>, int> unitAt;  // by show and origin, to a thousandth
  unitOfChar.assign(chars.size(), -1);
  for (size_t i = 0; i < chars.size(); ++i) {
    const Char& c = chars[i];
    if (!c.object) continue;
    std::vector<int>& own = unitsOf[c.object];
    const auto [kx, ky] = originKey(c.origin);
    const auto key = std::make_tuple(c.object, kx, ky);
    if (const auto same = unitAt.find(key); same != unitAt.end()) {
      Unit& unit = cut.units[size_t(same->second)];
      unit.left = std::min(unit.left, c.box.left());
      unit.right = std::max(unit.right, c.box.right());
      unitOfChar[i] = same->second;
      continue;
    }
    unitAt[key] = int(cut.units.size());
    Unit unit;
    unit.object = c.object;
    unit.origin = c.origin;
    unit.left = c.box.left();
    unit.right = c.box.right();
    const QPointF shown = space.toShown(c.origin);
    unit.x = shown.x();
    unit.baseline = shown.y();
    unit.size = c.size;
    unit.narrowed = c.narrowed;
    unit.slant = c.slant;
    unit.hanging = c.hanging;
    unit.foreign = c.foreign;
    unitOfChar[i] = int(cut.units.size());
    own.push_back(int(cut.units.size()));
    cut.units.push_back(unit);
  }
  const auto numbered = numberedGlyphs(textPage, space, codesOf);
  for (auto& [object, own] : unitsOf) {
    const auto glyphs = numbered.find(object);
    if (glyphs == numbered.end() || glyphs->second.size() != own.size()) {
      // Its codes cannot be told apart by where they stand (pdfium reads no
      // glyph for some of its blanks): the show stays, moves or goes as one,
      // and only if it draws nothing of another line; a blank past the
      // line's place draws nothing of one.
      if (codesOf(object).count == kNotCut) return false;
      for (size_t i = 0; i < chars.size(); ++i)
        if (chars[i].object == object && chars[i].foreign && !isBlank(chars[i].text)) return false;
      const int first = own.front();
      cut.units[size_t(first)].foreign = false;
      for (const int u : own) {
        if (u == first) continue;
        Unit& merged = cut.units[size_t(first)];
        merged.left = std::min(merged.left, cut.units[size_t(u)].left);
        merged.right = std::max(merged.right, cut.units[size_t(u)].right);
        cut.units[size_t(u)].foreign = true;  // stands for nothing of the line now
      }
      for (int& u : unitOfChar)
        if (u >= 0 && cut.units[size_t(u)].object == object) u = first;
      own = {first};
      cut.wholeShows.insert(object);
      cut.lineObjects.insert(object);
      continue;
    }
    std::map<std::pair<qint64, qint64>, int> codeAt;
    for (size_t code = 0; code < glyphs->second.size(); ++code) codeAt[originKey(glyphs->second[code].origin)] = int(code);
    for (const int u : own) {
      const auto code = codeAt.find(originKey(cut.units[size_t(u)].origin));
      if (code == codeAt.end()) return false;
      cut.units[size_t(u)].code = code->second;
    }
    std::sort(own.begin(), own.end(), [&](int a, int b) { return cut.units[size_t(a)].code < cut.units[size_t(b)].code; });
    cut.lineObjects.insert(object);
  }
  return true;
}

  // pdfium reads right-to-left text drawn partly as it stands and partly in
  // reading order (as typed words are written) out of order: such a line is
  // read again from where its glyphs stand, each letter with the marks and
  // unread glyphs after it, the blanks made again from the gaps.
bool LineGlyphCut::Cutting::readByPlace() {
  if (std::none_of(chars.begin(), chars.end(), [](const Char& c) { return readsRightToLeft(c.text); })) return false;
  std::vector<size_t> own;
  std::vector<GlyphPlace> places;
  std::vector<double> sizes;
  for (size_t i = 0; i < chars.size(); ++i) {
    const Char& c = chars[i];
    if (c.foreign || !c.object) continue;
    const bool letter = !c.text.isEmpty() && !isCombiningMark(c.text.toUcs4().value(0));
    own.push_back(i);
    places.push_back({c.box.left(), c.box.right(), letter, !c.text.isEmpty() && !letter});
    if (letter) sizes.push_back(c.size);
  }
  if (sizes.empty()) return false;
  std::nth_element(sizes.begin(), sizes.begin() + std::ptrdiff_t(sizes.size() / 2), sizes.end());
  const std::vector<std::vector<int>> drawn = glyphsByPlace(places, 0.15 * sizes[sizes.size() / 2]);
  QList<QString> texts;
  for (const std::vector<int>& group : drawn)
    texts << (group.empty() ? QStringLiteral(" ") : chars[own[size_t(group.front())]].text);
  const std::vector<int> order = readingOrderOf(texts);
  if (order.empty()) return false;
  std::vector<Char> reordered;
  std::vector<int> units;
  for (const int d : order) {
    if (drawn[size_t(d)].empty()) {
      reordered.push_back({nullptr, QStringLiteral(" "), {}, {}, 0, false});
      units.push_back(-1);
    }
    for (const int g : drawn[size_t(d)]) {
      reordered.push_back(chars[own[size_t(g)]]);
      units.push_back(unitOfChar[own[size_t(g)]]);
    }
  }
  chars = std::move(reordered);
  unitOfChar = std::move(units);
  return true;
}

bool LineGlyphCut::Cutting::readItems() {
  // The reading: one item per glyph, in reading order. Shows of other words
  // drawn over the line's place (an overlay, a stamp) are not the line's:
  // where the line reads as the editor showed it without them, they stay.
  const QString wanted = withoutBlanks(oldText);
  for (const int attempt : {0, 1, 2}) {
    if (attempt == 1 && !(byPlace = readByPlace())) continue;
    const bool withoutOthers = attempt == 2;
    if (withoutOthers) {
      std::map<FPDF_PAGEOBJECT, QString> textOf;
      for (size_t i = 0; i < chars.size(); ++i)
        if (!chars[i].foreign && chars[i].object) textOf[chars[i].object] += chars[i].text;
      std::set<FPDF_PAGEOBJECT> others;
      for (const auto& [object, text] : textOf)
        if (!wanted.contains(withoutBlanks(text))) others.insert(object);
      if (others.empty() || others.size() == textOf.size()) return false;
      cut.over = others;
      for (size_t i = 0; i < chars.size(); ++i)
        if (others.count(chars[i].object)) {
          chars[i].foreign = true;
          if (unitOfChar[i] >= 0) cut.units[size_t(unitOfChar[i])].foreign = true;
        }
    }
    items.clear();
    std::set<int> seen;
    for (size_t i = 0; i < chars.size(); ++i) {
      const int u = unitOfChar[i];
      if (chars[i].foreign) continue;
      // A blank the reading put between the line and a word drawn over it.
      if (u < 0 && (items.empty() || items.back().unit < 0)) continue;
      if (u >= 0 && !items.empty() && items.back().unit == u) {
        items.back().text += chars[i].text;
        continue;
      }
      // A blank the reading put between words of one show kept whole.
      if (u >= 0 && cut.wholeShows.count(chars[i].object) && items.size() >= 2 && items.back().unit < 0 && items[items.size() - 2].unit == u) {
        items.pop_back();
        items.back().text += QLatin1Char(' ') + chars[i].text;
        continue;
      }
      if (u >= 0 && !seen.insert(u).second) return false;  // one glyph read in two places
      items.push_back({u, chars[i].text});
    }
    while (!items.empty() && items.back().unit < 0) items.pop_back();
    QString read;
    for (const Item& item : items) read += item.text;
    // The line must read as the editor showed it, else its glyphs are not what was edited.
    if (withoutBlanks(read) == wanted) break;
    if (withoutOthers) return false;
  }
  // The blanks of the cut's reading are made up otherwise than those of the
  // text the editor showed (from the gaps between glyphs pdfium reads none
  // between, words set glyph by glyph; or around a letter read as a tab):
  // they are made again blank for blank against that text, else the words
  // after the first would not match and be set anew.
  {
    std::vector<Item> spaced;
    spaced.reserve(items.size());
    qsizetype at = 0;
    const auto blankNext = [&] { return at < oldText.size() && oldText.at(at).isSpace(); };
    for (Item& item : items) {
      if (item.unit < 0) {
        if (blankNext()) {
          ++at;
          spaced.push_back(std::move(item));
        }
        continue;
      }
      // Glyphs read as nothing stay with the letter before them.
      if (!item.text.isEmpty() && !isBlank(item.text))
        for (; blankNext(); ++at) spaced.push_back({-1, QStringLiteral(" ")});
      for (const QChar c : item.text)
        if (!c.isSpace() || blankNext()) ++at;
      spaced.push_back(std::move(item));
    }
    items = std::move(spaced);
  }
  for (Item& item : items)
    if (item.unit >= 0) cut.units[size_t(item.unit)].text = item.text;
  return true;
}

void LineGlyphCut::Cutting::findTyped() {
  // What the new text still begins and ends with, glyph by glyph.
  const QString& n = newText;
  q = n.size();
  e = items.size();
  // Such glyphs after the line's last letter, with the blanks among them, end
  // the line whatever is typed: words added at its end go after them.
  tail = items.size();
  while (tail > 0 && (unread(items[tail - 1]) || blankItem(items[tail - 1]))) --tail;
  if (std::none_of(items.begin() + qsizetype(tail), items.end(), unread)) tail = items.size();
  // Whether the unread glyph at i goes with the letter before its run of them.
  const auto gluedBack = [&](size_t i) {
    while (i > 0 && unread(items[i - 1])) --i;
    return i > 0 && !blankItem(items[i - 1]);
  };
  const auto matchesAt = [&](const Item& item, qsizetype at) {
    if (blankItem(item)) return at >= 0 && at < n.size() && n.at(at).isSpace();
    if (at < 0 || at + item.text.size() > n.size()) return false;
    // Blanks inside a show kept whole are any blanks of the new text.
    for (qsizetype c = 0; c < item.text.size(); ++c)
      if (item.text.at(c) != n.at(at + c) && !(item.text.at(c).isSpace() && n.at(at + c).isSpace())) return false;
    return true;
  };
  while (k < tail) {
    if (unread(items[k])) {
      size_t j = k;
      while (j < tail && unread(items[j])) ++j;
      if (gluedBack(k)) {
        k = j;
        continue;
      }
      if (j == tail || !matchesAt(items[j], p)) break;
      k = j;
    }
    if (!matchesAt(items[k], p)) break;
    p += width(items[k++]);
  }
  if (k == tail) {
    k = items.size();
  } else {
    e = tail;
    while (e > k) {
      size_t j = e;
      while (j > k && unread(items[j - 1]) && !gluedBack(j - 1)) --j;  // they go with what follows them
      size_t letter = j;
      while (letter > k && unread(items[letter - 1])) --letter;  // those the letter before them takes along
      const Item* item = letter > k ? &items[letter - 1] : nullptr;
      if (!item || !matchesAt(*item, q - width(*item)) || q - width(*item) < p) {
        e = j;
        break;
      }
      q -= width(*item);
      e = letter - 1;
    }
  }
  // A word is shaped anew whole only where the typed text touches it, not
  // across a blank it begins or ends with. A word holding a glyph read as
  // nothing (a vowel sign of a broken map) cannot be set anew: it keeps its
  // glyphs.
  const QString touching = n.mid(p, q - p);
  if (shapedWithNeighbours(touching) || (k > 0 && shapedWithNeighbours(items[k - 1].text)) ||
      (e < items.size() && shapedWithNeighbours(items[e].text))) {
    size_t from = k, to = e;
    if (touching.isEmpty() || !touching.front().isSpace())
      while (from > 0 && from <= tail && !blankItem(items[from - 1])) --from;
    if (touching.isEmpty() || !touching.back().isSpace())
      while (to < tail && !blankItem(items[to])) ++to;
    if (std::none_of(items.begin() + qsizetype(from), items.begin() + qsizetype(to), unread)) {
      for (; k > from; p -= width(items[--k])) {}
      for (; e < to; q += width(items[e++])) {}
    }
  }
  // Nothing stays when the whole line is typed anew: the new words still
  // take the line's place, font and fill.
  // A line left as it was keeps every glyph (it may still move with its block).
  cut.first.typed = n.mid(p, q - p);
}

void LineGlyphCut::Cutting::splitTyped() {
  // Changes apart keep the words between them too: only in a line of one
  // direction, before and after, none of whose glyphs is read as nothing;
  // words shaped with their neighbours only whole.
  const QString& n = newText;
  const bool rightToLeft = n.isRightToLeft();
  if (e <= k || oldText.isRightToLeft() != rightToLeft || cut.first.typed != n.mid(p, q - p)) return;
  std::vector<LinePiece> pieces;
  for (size_t i = k; i < e; ++i) {
    if (unread(items[i])) return;
    pieces.push_back({items[i].text, blankItem(items[i])});
  }
  std::vector<KeptBetween> found = keptRuns(pieces, n, p, q, shapedWithNeighbours(cut.first.typed));
  if (found.empty()) return;
  // A line of both directions is laid out whole as readers order its new
  // text: the words between its changes are typed with them, which only the
  // line's own font may do.
  if (mixesDirections(oldText, n, rightToLeft)) {
    cut.first.holdsUntouched = true;
    return;
  }
  runs = std::move(found);
  for (KeptBetween& run : runs) run.from += k, run.to += k;
  cut.first.typed = n.mid(p, runs.front().at - p);
}

bool LineGlyphCut::Cutting::decideWhatStays() {
  cut.state.assign(cut.units.size(), 1);
  for (size_t i = k; i < e; ++i)
    if (items[i].unit >= 0) cut.state[size_t(items[i].unit)] = 0;
  for (size_t j = 0; j < runs.size(); ++j)
    for (size_t i = runs[j].from; i < runs[j].to; ++i)
      if (items[i].unit >= 0) cut.state[size_t(items[i].unit)] = kBetween + int(j);
  for (size_t i = e; i < items.size(); ++i)
    if (items[i].unit >= 0) cut.state[size_t(items[i].unit)] = 2;
  for (size_t u = 0; u < cut.units.size(); ++u)
    if (cut.units[u].foreign) cut.state[u] = 3;
  // A line that mixes directions is laid out as readers order its new text:
  // what stays keeps its glyphs, in pieces that stand as that order puts them.
  if (runs.empty()) {
    std::vector<MixedLineGlyph> read;
    for (const Item& item : items) {
      MixedLineGlyph glyph{blankItem(item) ? QStringLiteral(" ") : item.text, item.unit >= 0, 0, 0};
      if (glyph.drawn) glyph.left = cut.units[size_t(item.unit)].left, glyph.right = cut.units[size_t(item.unit)].right;
      read.push_back(glyph);
    }
    if (const auto plan = planMixedLine(read, k, e, newText, p, q, newText.isRightToLeft())) {
      if (plan->refused) return false;
      cut.acrossRun.assign(cut.units.size(), false);
      cut.runShift.assign(cut.units.size(), 0);
      for (size_t i = 0; i < items.size(); ++i)
        if (const int u = items[i].unit; u >= 0 && (i < k || i >= e) && cut.state[size_t(u)] != 3) {
          cut.state[size_t(u)] = plan->side[i];
          cut.acrossRun[size_t(u)] = plan->side[i] != (i < k ? 1 : 2);
          cut.runShift[size_t(u)] = plan->shift[i];
        }
      cut.typedAgainst = plan->typedRightToLeft != newText.isRightToLeft();
      mixedAnchor = plan->typedStart;
    }
  }
  // Read by place, a show may draw its glyphs in reading order, which its
  // codes cannot be told apart by unless it is known where its pen sets
  // each: else it stays, moves or goes whole.
  if (byPlace)
    for (const auto& [object, own] : cut.unitsOf)
      if (const ShowCodes codes = codesOf(object); !codes.steps && codes.pen.empty())
        for (const int u : own)
          if (cut.state[size_t(u)] != cut.state[size_t(own.front())]) return false;
  for (const auto& [object, own] : cut.unitsOf)
    if (std::all_of(own.begin(), own.end(), [&](int u) { return cut.state[size_t(u)] == 0; })) cut.gone.insert(object);
  return true;
}

bool LineGlyphCut::Cutting::anchorTyped() {
  cut.rtl = newText.isRightToLeft();
  if (!anchorPiece(k, runs.empty() ? e : runs.front().from, cut.first)) return false;
  if (mixedAnchor) cut.first.anchor = cut.first.oldEnd = *mixedAnchor;
  for (size_t j = 0; j < runs.size(); ++j) {
    const bool last = j + 1 == runs.size();
    Piece next{newText.mid(runs[j].end, (last ? q : runs[j + 1].at) - runs[j].end)};
    if (!anchorPiece(runs[j].to, last ? e : runs[j + 1].from, next)) return false;
    cut.later.push_back(next);
  }
  return true;
}

// Where the words typed in place of the items from `from` to `to` go, and
// the glyph they follow in size, slant and font.
bool LineGlyphCut::Cutting::anchorPiece(size_t from, size_t to, Piece& piece) {
  const bool rtl = cut.rtl;
  const Unit* before = from > 0 && items[from - 1].unit >= 0 ? &cut.units[size_t(items[from - 1].unit)] : nullptr;
  const Unit* after = nullptr;  // the first glyph after the kept start
  for (size_t i = from; i < items.size() && !after; ++i)
    if (items[i].unit >= 0) after = &cut.units[size_t(items[i].unit)];
  const Unit* lastKept = nullptr;
  for (size_t i = 0; i < from; ++i)
    if (items[i].unit >= 0) lastKept = &cut.units[size_t(items[i].unit)];
  if (before) {
    piece.anchor = cut.typedRightToLeft() ? before->left : before->right;
    // A glyph's box may reach over the next one's (a vowel sign a map reads
    // as a blank, drawn before its letter): the typed words begin where the
    // show drew the glyph after it.
    if (!cut.typedRightToLeft() && after && after->x > before->x &&
        std::abs(after->baseline - before->baseline) < 0.1 * std::max(before->size, 1.0))
      piece.anchor = std::min(piece.anchor, after->x);
  } else if (after) {
    piece.anchor = rtl ? after->right : after->left;
  } else if (lastKept) {
    // Words added after a blank: the blank goes with them.
    piece.anchor = rtl ? lastKept->left : lastKept->right;
    if (!mixedAnchor) piece.typed.prepend(QLatin1Char(' '));
  } else {
    return false;
  }
  // Where a blank the reading put in stands before the typed words of a line
  // of both directions, they follow the glyph before it, in reading order.
  const Unit* neighbour = before ? before : mixedAnchor && lastKept ? lastKept : after ? after : lastKept;
  piece.baseline = neighbour->baseline;
  piece.size = neighbour->size;
  piece.narrowing = neighbour->narrowed;
  piece.slant = neighbour->slant;
  // A Type 3 font's own matrix, which pdfium does not tell, may mirror it back.
  piece.hanging = neighbour->hanging && !isType3(FPDFTextObj_GetFont(neighbour->object));
  piece.neighbour = neighbour->object;
  piece.oldEnd = piece.anchor;
  if (to < items.size() && items[to].unit >= 0) {
    const Unit& first = cut.units[size_t(items[to].unit)];
    piece.oldEnd = rtl ? first.right : first.left;
  } else {
    for (size_t i = from; i < to; ++i)
      if (items[i].unit >= 0) {
        const Unit& gone = cut.units[size_t(items[i].unit)];
        piece.oldEnd = rtl ? std::min(piece.oldEnd, gone.left) : std::max(piece.oldEnd, gone.right);
      }
  }
  return true;
}

LineGlyphCut LineGlyphCut::of(FPDF_TEXTPAGE textPage, const PageSpace& space,
                              const std::function<bool(const QPointF&)>& inLine, const QString& oldText,
                              const QString& newText, const std::function<ShowCodes(FPDF_PAGEOBJECT)>& codesOf) {
  LineGlyphCut cut;
  cut.upright = space;
  if (!textPage) return cut;
  Cutting steps{cut, textPage, space, inLine, oldText, newText, codesOf};
  if (!steps.readChars() || !steps.claimLineGlyphs() || !steps.numberUnits() || !steps.readItems()) return cut;
  steps.findTyped();
  steps.splitTyped();
  if (!steps.decideWhatStays() || !steps.anchorTyped()) return cut;
  cut.ok = true;
  return cut;
}

std::pair<double, double> LineGlyphCut::span() const {
  double left = first.anchor, right = first.anchor;
  for (size_t u = 0; u < units.size(); ++u)
    if (state[u] != 3) left = std::min(left, units[u].left), right = std::max(right, units[u].right);
  return {left, right};
}

bool LineGlyphCut::ruleOfWholeLine(const QRectF& box) const {
  const auto [left, right] = span();
  return isRuleOfLine(upright.toShown(box), left, right, first.baseline, first.size);
}

LineGlyphCut::Moves LineGlyphCut::movesFor(double typedAdvance, Qt::Alignment alignment,
                                            const std::vector<double>& laterAdvances) const {
  Moves moves;
  // How far the glyphs before the typed words (in reading order) and those
  // after them move: the aligned side of the line stays.
  const double grown = typedAdvance - std::abs(first.oldEnd - first.anchor);
  double delta = grown;
  for (size_t j = 0; j < later.size(); ++j) delta += laterAdvances.at(j) - std::abs(later[j].oldEnd - later[j].anchor);
  const double sign = rtl ? -1 : 1;
  if (alignment & Qt::AlignRight) (rtl ? moves.after : moves.before) = -delta;
  else if (alignment & Qt::AlignHCenter) moves.before = -sign * delta / 2, moves.after = sign * delta / 2;
  else (rtl ? moves.before : moves.after) = delta;
  // Glyphs between changes apart (a line of one direction) move with those
  // before them, on along the way the line reads; each later change's typed
  // words stand after them.
  moves.between = {moves.before + sign * grown};
  for (size_t j = 0; j + 1 < later.size(); ++j)
    moves.between.push_back(moves.between.back() +
                            sign * (laterAdvances[j] - std::abs(later[j].oldEnd - later[j].anchor)));
  moves.typedLeft = first.anchor + moves.before - (rtl ? typedAdvance : 0);
  for (size_t j = 0; j < later.size(); ++j)
    moves.laterLefts.push_back(later[j].anchor + moves.between[j] - (rtl ? laterAdvances[j] : 0));
  return moves;
}

LineGlyphCut::Placement LineGlyphCut::place(double typedAdvance, Qt::Alignment alignment, const LineRoom& room,
                                            const QPointF& carried, const std::vector<double>& laterAdvances) const {
  Placement placed;
  if (!ok) return placed;
  const PageSpace& space = upright;
  const Moves moves = movesFor(typedAdvance, alignment, laterAdvances);
  const double before = moves.before;
  // The line's extent before and after.
  const auto shiftOf = [&](size_t u) { return u < runShift.size() ? runShift[u] : 0.0; };
  const auto [wasLeft, wasRight] = span();
  double left = moves.typedLeft, right = moves.typedLeft + typedAdvance;
  for (size_t j = 0; j < later.size(); ++j)
    left = std::min(left, moves.laterLefts[j]), right = std::max(right, moves.laterLefts[j] + laterAdvances[j]);
  for (size_t u = 0; u < units.size(); ++u) {
    if (state[u] == 3 || state[u] == 0) continue;
    const double shift = moves.of(state[u]) + shiftOf(u);
    left = std::min(left, units[u].left + shift);
    right = std::max(right, units[u].right + shift);
  }
  // A line wider than its room is narrowed into it about its aligned side;
  // it never leaves the sheet, nor is it narrowed for room it did not have before.
  const double pivot = alignment & Qt::AlignRight ? right : alignment & Qt::AlignHCenter ? (left + right) / 2 : left;
  const double sheet = space.shownSize().width();
  const double low = std::clamp(std::min(room.left, wasLeft), std::min(0.0, wasLeft), wasLeft);
  const double high = std::clamp(std::max(room.right, wasRight), wasRight, std::max(sheet, wasRight));
  double narrow = 1;
  if (right > high + 0.1) narrow = right > pivot ? std::min(narrow, (high - pivot) / (right - pivot)) : 0;
  if (left < low - 0.1) narrow = left < pivot ? std::min(narrow, (pivot - low) / (pivot - left)) : 0;
  narrow = std::max(narrow, 0.25);
  const auto narrowed = [&](double x) { return pivot + (x - pivot) * narrow; };
  // Even a quarter as wide, it would leave the sheet it stood on.
  placed.offSheet = leavesSheet(narrowed(left), narrowed(right), sheet, wasLeft, wasRight);
  placed.scale = narrow;
  placed.carried = carried;
  placed.left = narrowed(moves.typedLeft) + carried.x();
  const double nowLeft = narrowed(left) + carried.x(), nowRight = narrowed(right) + carried.x();
  if (wasRight - wasLeft > 0.5 && nowRight > nowLeft &&
      (std::abs(nowLeft - wasLeft) > 0.01 || std::abs(nowRight - wasRight) > 0.01 || !carried.isNull())) {
    const QTransform along = QTransform::fromTranslate(-wasLeft, 0) *
                             QTransform::fromScale((nowRight - nowLeft) / (wasRight - wasLeft), 1) *
                             QTransform::fromTranslate(nowLeft, carried.y());
    const QTransform userFromShown = space.userFromShown();
    placed.stretch = userFromShown.inverted() * along * userFromShown;
  }
  for (const double laterLeft : moves.laterLefts) placed.laterLefts.push_back(narrowed(laterLeft) + carried.x());
  for (size_t u = 0; u < units.size(); ++u) {
    const Unit& glyph = units[u];
    if (state[u] == 0) placed.typedOver.emplace_back(glyph.left, glyph.right);
    if (state[u] == 0 || state[u] == 3) continue;
    placed.moved.push_back({glyph.left, glyph.right,
                            narrowed(glyph.left + moves.of(state[u]) + shiftOf(u)) + carried.x() - glyph.left});
  }
  const auto typedAt = [&](const Piece& piece) {
    placed.typedOver.emplace_back(std::min(piece.anchor, piece.oldEnd), std::max(piece.anchor, piece.oldEnd));
  };
  typedAt(first);
  for (const Piece& piece : later) typedAt(piece);

  for (const FPDF_PAGEOBJECT object : lineObjects) {
    if (gone.count(object)) continue;
    const std::vector<int>& ofObject = unitsOf.at(object);  // in the order of their codes
    std::vector<const Unit*> own;
    std::vector<int> kind;
    std::vector<bool> across;
    std::vector<double> extra;
    for (const int u : ofObject) {
      own.push_back(&units[size_t(u)]);
      kind.push_back(state[size_t(u)]);
      across.push_back(size_t(u) < acrossRun.size() && acrossRun[size_t(u)]);
      extra.push_back(shiftOf(size_t(u)));
    }
    const auto stays = [&](size_t i) {
      return kind[i] == 1 && std::abs(before + extra[i]) < 0.005 && narrow == 1.0 && carried.isNull();
    };
    bool still = true;
    for (size_t i = 0; i < kind.size() && still; ++i) still = stays(i);
    if (still || over.count(object)) continue;
    ShowCut& cut = placed.cuts[object];
    cut.codes = int(own.size());
    cut.whole = wholeShows.count(object) > 0;
    for (int from = 0; from < cut.codes;) {
      int to = from + 1;
      while (to < cut.codes && kind[size_t(to)] == kind[size_t(from)] && across[size_t(to)] == across[size_t(from)] &&
             extra[size_t(to)] == extra[size_t(from)])
        ++to;
      const int k = kind[size_t(from)];
      if (k == 1 || k == 2 || k >= kBetween) {
        // Glyphs after the typed words in the order the line is drawn come
        // after them: drawn from its left end, those right of them; else
        // those after them in reading order.
        const bool afterNew =
            k < kBetween && (rtl && !drawnRightToLeft ? k == 1 : (across[size_t(from)] ? 3 - k : k) == 2);
        KeptGlyphs kept{from, to, std::nullopt, afterNew, std::max(0, k - kBetween + 1), -1, narrow};
        const Unit& glyph = *own[size_t(from)];
        if (!stays(size_t(from)) || from > 0 || kept.afterNew || kept.between)
          kept.origin = space.toUser(
              QPointF(narrowed(glyph.x + moves.of(k) + extra[size_t(from)]), glyph.baseline) + carried);
        cut.kept.push_back(kept);
      }
      from = to;
    }
  }
  return placed;
}

bool LineGlyphCut::Placement::holdsLetters(double from, double to) const {
  const auto under = [&](double left, double right) { return (left + right) / 2 >= from && (left + right) / 2 <= to; };
  return std::any_of(moved.begin(), moved.end(), [&](const Moved& g) { return under(g.left, g.right); }) ||
         std::any_of(typedOver.begin(), typedOver.end(), [&](const auto& t) { return under(t.first, t.second); });
}

std::optional<std::pair<double, double>> LineGlyphCut::Placement::carriedSpan(double from, double to) const {
  // Over kept glyphs: its ends go with the first and the last of them.
  const Moved* firstUnder = nullptr;
  const Moved* lastUnder = nullptr;
  const Moved* before = nullptr;
  const Moved* after = nullptr;
  const double middle = (from + to) / 2;
  for (const Moved& glyph : moved) {
    const double centre = (glyph.left + glyph.right) / 2;
    if (centre >= from && centre <= to) {
      if (!firstUnder || glyph.left < firstUnder->left) firstUnder = &glyph;
      if (!lastUnder || glyph.right > lastUnder->right) lastUnder = &glyph;
    } else if (centre < middle && (!before || glyph.right > before->right)) {
      before = &glyph;
    } else if (centre > middle && (!after || glyph.left < after->left)) {
      after = &glyph;
    }
  }
  if (firstUnder) return std::pair{from + firstUnder->by, to + lastUnder->by};
  const auto overTyped = [&](double a, double b) {
    return std::any_of(typedOver.begin(), typedOver.end(), [&](const auto& t) { return t.second > a && t.first < b; });
  };
  // Over typed words alone: it stays where they are set.
  if (std::any_of(typedOver.begin(), typedOver.end(),
                  [&](const auto& t) { return t.second - t.first > 0.01 && t.second > from && t.first < to; }))
    return std::pair{from, to};
  const double left = before ? before->right : -1e9, right = after ? after->left : 1e9;
  const bool typedLeft = overTyped(left - 0.01, middle), typedRight = overTyped(middle, right + 0.01);
  const Moved* with = nullptr;
  if (before && after && std::abs(before->by - after->by) < 0.01) with = before;
  else if (typedLeft && typedRight) return std::nullopt;
  else with = typedLeft ? after : typedRight ? before : before ? before : after;
  if (!with) return std::pair{from, to};
  return std::pair{from + with->by, to + with->by};
}
