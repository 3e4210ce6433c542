#include "core/text/GlyphIdentity.h"

#include "core/base/HandleOwner.h"
#include "core/pdf/PdfiumHandles.h"
#include "core/pdf/PdfiumLock.h"
#include "core/pdf/QpdfInMemory.h"
#include "core/text/ShapedText.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>

#include <hb-ot.h>
#include <hb.h>

#include <QChar>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace {

// Font programs past this size are not read for names: no font needs it.
constexpr size_t kMostProgramBytes = size_t(32) << 20;
// An outline reads as a character when it is this much like an installed
// drawing of it, and no look-alike is more like it by the margin.
constexpr double kLeastLikeness = 0.85;
constexpr double kLookAlikeMargin = 0.05;
// A code's glyph is drawn at this many pixels to the em to be judged.
constexpr double kJudgedEm = 64;
// Stems of text faces, in ems: a regular face's and a bold one's (Helvetica's
// and Times' stems are 0.084 to 0.088 em, their bold faces' 0.139 to 0.140).
constexpr double kRegularStem = 0.086, kBoldStem = 0.14;
constexpr int kStemGlyphs = 48;  // glyphs a font's stems are measured on

// Adobe's names of the Latin glyphs of the standard encodings; other
// names read as a character only by their uniXXXX or uXXXX form.
const std::unordered_map<std::string_view, char32_t>& latinNames() {
  static const std::unordered_map<std::string_view, char32_t> names = {
      {"space", 0x20}, {"exclam", 0x21}, {"quotedbl", 0x22}, {"numbersign", 0x23}, {"dollar", 0x24},
      {"percent", 0x25}, {"ampersand", 0x26}, {"quotesingle", 0x27}, {"parenleft", 0x28}, {"parenright", 0x29},
      {"asterisk", 0x2A}, {"plus", 0x2B}, {"comma", 0x2C}, {"hyphen", 0x2D}, {"period", 0x2E}, {"slash", 0x2F},
      {"zero", 0x30}, {"one", 0x31}, {"two", 0x32}, {"three", 0x33}, {"four", 0x34}, {"five", 0x35},
      {"six", 0x36}, {"seven", 0x37}, {"eight", 0x38}, {"nine", 0x39}, {"colon", 0x3A}, {"semicolon", 0x3B},
      {"less", 0x3C}, {"equal", 0x3D}, {"greater", 0x3E}, {"question", 0x3F}, {"at", 0x40},
      {"bracketleft", 0x5B}, {"backslash", 0x5C}, {"bracketright", 0x5D}, {"asciicircum", 0x5E},
      {"underscore", 0x5F}, {"grave", 0x60}, {"braceleft", 0x7B}, {"bar", 0x7C}, {"braceright", 0x7D},
      {"asciitilde", 0x7E}, {"nbspace", 0xA0}, {"exclamdown", 0xA1}, {"cent", 0xA2}, {"sterling", 0xA3},
      {"currency", 0xA4}, {"yen", 0xA5}, {"brokenbar", 0xA6}, {"section", 0xA7}, {"dieresis", 0xA8},
      {"copyright", 0xA9}, {"ordfeminine", 0xAA}, {"guillemotleft", 0xAB}, {"logicalnot", 0xAC},
      {"sfthyphen", 0xAD}, {"registered", 0xAE}, {"macron", 0xAF}, {"degree", 0xB0}, {"plusminus", 0xB1},
      {"twosuperior", 0xB2}, {"threesuperior", 0xB3}, {"acute", 0xB4}, {"mu", 0xB5}, {"paragraph", 0xB6},
      {"periodcentered", 0xB7}, {"cedilla", 0xB8}, {"onesuperior", 0xB9}, {"ordmasculine", 0xBA},
      {"guillemotright", 0xBB}, {"onequarter", 0xBC}, {"onehalf", 0xBD}, {"threequarters", 0xBE},
      {"questiondown", 0xBF}, {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acircumflex", 0xC2}, {"Atilde", 0xC3},
      {"Adieresis", 0xC4}, {"Aring", 0xC5}, {"AE", 0xC6}, {"Ccedilla", 0xC7}, {"Egrave", 0xC8},
      {"Eacute", 0xC9}, {"Ecircumflex", 0xCA}, {"Edieresis", 0xCB}, {"Igrave", 0xCC}, {"Iacute", 0xCD},
      {"Icircumflex", 0xCE}, {"Idieresis", 0xCF}, {"Eth", 0xD0}, {"Ntilde", 0xD1}, {"Ograve", 0xD2},
      {"Oacute", 0xD3}, {"Ocircumflex", 0xD4}, {"Otilde", 0xD5}, {"Odieresis", 0xD6}, {"multiply", 0xD7},
      {"Oslash", 0xD8}, {"Ugrave", 0xD9}, {"Uacute", 0xDA}, {"Ucircumflex", 0xDB}, {"Udieresis", 0xDC},
      {"Yacute", 0xDD}, {"Thorn", 0xDE}, {"germandbls", 0xDF}, {"agrave", 0xE0}, {"aacute", 0xE1},
      {"acircumflex", 0xE2}, {"atilde", 0xE3}, {"adieresis", 0xE4}, {"aring", 0xE5}, {"ae", 0xE6},
      {"ccedilla", 0xE7}, {"egrave", 0xE8}, {"eacute", 0xE9}, {"ecircumflex", 0xEA}, {"edieresis", 0xEB},
      {"igrave", 0xEC}, {"iacute", 0xED}, {"icircumflex", 0xEE}, {"idieresis", 0xEF}, {"eth", 0xF0},
      {"ntilde", 0xF1}, {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocircumflex", 0xF4}, {"otilde", 0xF5},
      {"odieresis", 0xF6}, {"divide", 0xF7}, {"oslash", 0xF8}, {"ugrave", 0xF9}, {"uacute", 0xFA},
      {"ucircumflex", 0xFB}, {"udieresis", 0xFC}, {"yacute", 0xFD}, {"thorn", 0xFE}, {"ydieresis", 0xFF},
      {"dotlessi", 0x131}, {"Lslash", 0x141}, {"lslash", 0x142}, {"OE", 0x152}, {"oe", 0x153},
      {"Scaron", 0x160}, {"scaron", 0x161}, {"Ydieresis", 0x178}, {"Zcaron", 0x17D}, {"zcaron", 0x17E},
      {"florin", 0x192}, {"dotlessj", 0x237}, {"circumflex", 0x2C6}, {"caron", 0x2C7}, {"breve", 0x2D8},
      {"dotaccent", 0x2D9}, {"ring", 0x2DA}, {"ogonek", 0x2DB}, {"tilde", 0x2DC}, {"hungarumlaut", 0x2DD},
      {"endash", 0x2013}, {"emdash", 0x2014}, {"quoteleft", 0x2018}, {"quoteright", 0x2019},
      {"quotesinglbase", 0x201A}, {"quotedblleft", 0x201C}, {"quotedblright", 0x201D}, {"quotedblbase", 0x201E},
      {"dagger", 0x2020}, {"daggerdbl", 0x2021}, {"bullet", 0x2022}, {"ellipsis", 0x2026},
      {"perthousand", 0x2030}, {"guilsinglleft", 0x2039}, {"guilsinglright", 0x203A}, {"fraction", 0x2044},
      {"Euro", 0x20AC}, {"trademark", 0x2122}, {"minus", 0x2212}, {"fi", 0xFB01}, {"fl", 0xFB02}};
  return names;
}

std::optional<char32_t> hexValue(std::string_view digits) {
  char32_t value = 0;
  for (const char d : digits) {
    if (d >= '0' && d <= '9') value = value * 16 + char32_t(d - '0');
    else if (d >= 'A' && d <= 'F') value = value * 16 + char32_t(d - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

bool scalarValue(char32_t c) { return c > 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

using Blob = HandleOwner<hb_blob_t, hb_blob_destroy>;
using Face = HandleOwner<hb_face_t, hb_face_destroy>;
using Font = HandleOwner<hb_font_t, hb_font_destroy>;
using DrawFuncs = HandleOwner<hb_draw_funcs_t, hb_draw_funcs_destroy>;

// A glyph's ink on a small grid (a row a word), fitted into it whole, with
// the ink grown by one cell, and where the ink lies in the em (its box, in
// ems, y up): the grid alone would tell a full stop from an o by shape only.
constexpr int kGrid = 32;
using Ink = std::array<uint32_t, kGrid>;
struct Drawing {
  Ink ink{}, grown{};
  QRectF box;
};

int cells(const Ink& ink) {
  int n = 0;
  for (const uint32_t row : ink) n += std::popcount(row);
  return n;
}

int cellsOn(const Ink& ink, const Ink& area) {
  int n = 0;
  for (int y = 0; y < kGrid; ++y) n += std::popcount(ink[size_t(y)] & area[size_t(y)]);
  return n;
}

// The grid's ink (cells over half lit) and that ink grown by one cell.
Drawing drawingOfGrid(const QImage& image) {
  Drawing drawing;
  for (int y = 0; y < kGrid; ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < kGrid; ++x)
      if (row[x] > 127) drawing.ink[size_t(y)] |= uint32_t(1) << x;
  }
  for (int y = 0; y < kGrid; ++y) {
    uint32_t row = 0;
    for (int dy = -1; dy <= 1; ++dy)
      if (y + dy >= 0 && y + dy < kGrid) row |= drawing.ink[size_t(y + dy)];
    drawing.grown[size_t(y)] = row | (row << 1) | (row >> 1);
  }
  return drawing;
}

std::optional<Drawing> drawingOf(const QPainterPath& path, double em) {
  const QRectF box = path.boundingRect();
  if (box.isEmpty() || !(em > 0)) return std::nullopt;
  const double scale = (kGrid - 4) / std::max(box.width(), box.height());
  QImage image(kGrid, kGrid, QImage::Format_Grayscale8);
  image.fill(0);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Centred, y down.
    painter.translate(kGrid / 2.0, kGrid / 2.0);
    painter.scale(scale, -scale);
    painter.translate(-box.center());
    painter.fillPath(path, Qt::white);
  }
  Drawing drawing = drawingOfGrid(image);
  if (cells(drawing.ink) == 0) return std::nullopt;
  drawing.box = QRectF(box.left() / em, box.top() / em, box.width() / em, box.height() / em);
  return drawing;
}

// How alike two drawings are, 0 to 1: the ink of each that falls on or next
// to the other's, so that a heavier or lighter stroke still matches. A
// drawing of another size or height in the em is another character.
double likeness(const Drawing& a, const Drawing& b) {
  const double tall = std::max(a.box.height(), b.box.height());
  if (tall <= 0 || std::min(a.box.height(), b.box.height()) / tall < 0.5 ||
      std::abs(a.box.center().y() - b.box.center().y()) > 0.25 * std::max(tall, 0.4))
    return 0;
  return double(cellsOn(a.ink, b.grown) + cellsOn(b.ink, a.grown)) / double(cells(a.ink) + cells(b.ink));
}

struct PathPen {
  QPainterPath path;
};

hb_draw_funcs_t* pathFuncs() {
  static DrawFuncs funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f, [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float x, float y, void*) {
          static_cast<PathPen*>(pen)->path.moveTo(x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f, [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float x, float y, void*) {
          static_cast<PathPen*>(pen)->path.lineTo(x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f, [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
          static_cast<PathPen*>(pen)->path.quadTo(cx, cy, x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f,
        [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
           float y, void*) { static_cast<PathPen*>(pen)->path.cubicTo(c1x, c1y, c2x, c2y, x, y); },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, void*) { static_cast<PathPen*>(pen)->path.closeSubpath(); },
        nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return DrawFuncs(f);
  }();
  return funcs.get();
}

// The drawings installed faces give a character: the face fontconfig takes
// for the font's family, and a sans and a serif face, each upright and
// bold. Read once per character and family for the process.
std::vector<Drawing> installedDrawings(char32_t c, const QString& family) {
  static std::mutex lock;
  static std::map<std::pair<char32_t, QString>, std::vector<Drawing>> known;
  std::lock_guard<std::mutex> guard(lock);
  if (const auto it = known.find({c, family}); it != known.end()) return it->second;
  struct Kind {
    QString family;
    bool serif;
  };
  std::vector<Kind> kinds = {{QString(), false}, {QString(), true}};
  if (!family.isEmpty()) kinds.insert(kinds.begin(), {family, false});
  std::vector<Drawing> drawings;
  const QString text = QString::fromUcs4(&c, 1);
  for (const Kind& kind : kinds)
    for (const bool bold : {false, true}) {
      const auto face = OutlineFace::load(closestInstalledFace(kind.family, bold, false, kind.serif, false, text));
      hb_codepoint_t glyph = 0;
      if (!face || !hb_font_get_nominal_glyph(static_cast<hb_font_t*>(face->hbFont()), c, &glyph) || glyph == 0)
        continue;
      PathPen pen;
      hb_font_get_glyph_shape(static_cast<hb_font_t*>(face->hbFont()), glyph, pathFuncs(), &pen);
      pen.path.setFillRule(Qt::WindingFill);
      if (auto drawing = drawingOf(pen.path, face->upem)) drawings.push_back(*drawing);
    }
  // Typed characters are few; the table stays small.
  if (known.size() > 4096) known.clear();
  return known[{c, family}] = std::move(drawings);
}

double likenessTo(const Drawing& drawing, char32_t c, const QString& family) {
  double best = 0;
  for (const Drawing& installed : installedDrawings(c, family)) best = std::max(best, likeness(drawing, installed));
  return best;
}

// Characters a glyph drawn for another might be taken for.
const std::vector<char32_t>& lookAlikes() {
  static const std::vector<char32_t> chars = [] {
    std::vector<char32_t> all;
    for (const char c : std::string_view("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$%&?@#+=<>/"))
      all.push_back(char32_t(c));
    return all;
  }();
  return chars;
}

// The ink of a glyph drawn in `alpha` (its coverage), fitted into the grid
// as an outline's would be; the glyph's origin at pixel `origin`, y down,
// `em` pixels to the em.
std::optional<Drawing> drawingOf(const QImage& alpha, const QPointF& origin, double em) {
  int x0 = alpha.width(), y0 = alpha.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < alpha.height(); ++y)
    for (int x = 0; x < alpha.width(); ++x)
      if (alpha.constScanLine(y)[x] > 127) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return std::nullopt;
  const QRectF ink(x0, y0, x1 + 1 - x0, y1 + 1 - y0);
  QImage image(kGrid, kGrid, QImage::Format_Grayscale8);
  image.fill(0);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(kGrid / 2.0, kGrid / 2.0);
    const double scale = (kGrid - 4) / std::max(ink.width(), ink.height());
    painter.scale(scale, scale);
    painter.translate(-ink.center());
    painter.drawImage(ink.topLeft(), alpha, ink);
  }
  Drawing drawing = drawingOfGrid(image);
  if (cells(drawing.ink) == 0) return std::nullopt;
  drawing.box =
      QRectF((ink.left() - origin.x()) / em, (origin.y() - ink.bottom()) / em, ink.width() / em, ink.height() / em);
  return drawing;
}

// Whether a drawing reads as `c`: like the installed drawings of it, and no
// look-alike more so. A font draws the same glyphs line after line: each is
// judged once.
bool drawingReadsAs(const Drawing& drawing, char32_t c, const QString& family) {
  std::string key(reinterpret_cast<const char*>(drawing.ink.data()), sizeof drawing.ink);
  for (const double edge : {drawing.box.left(), drawing.box.top(), drawing.box.width(), drawing.box.height()}) {
    const std::int32_t at = std::int32_t(std::lround(edge * 1000));
    key.append(reinterpret_cast<const char*>(&at), sizeof at);
  }
  key.append(reinterpret_cast<const char*>(&c), sizeof c);
  key += family.toStdString();
  static std::mutex lock;
  static std::unordered_map<std::string, bool> judged;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (const auto it = judged.find(key); it != judged.end()) return it->second;
  }
  const double own = likenessTo(drawing, c, family);
  bool reads = own >= kLeastLikeness;
  for (const char32_t other : lookAlikes())
    if (reads && !sameCharacter(other, c) && likenessTo(drawing, other, family) > own + kLookAlikeMargin) reads = false;
  std::lock_guard<std::mutex> guard(lock);
  if (judged.size() > 65536) judged.clear();
  return judged[key] = reads;
}

}  // namespace

char32_t characterOfGlyphName(std::string_view name) {
  if (const size_t period = name.find('.'); period != std::string_view::npos) name = name.substr(0, period);
  if (name.empty() || name.find('_') != std::string_view::npos) return 0;
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) return char32_t(name[0]);
  if (const auto it = latinNames().find(name); it != latinNames().end()) return it->second;
  if (name.size() == 7 && name.substr(0, 3) == "uni")
    if (const auto c = hexValue(name.substr(3)); c && scalarValue(*c)) return *c;
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u')
    if (const auto c = hexValue(name.substr(1)); c && scalarValue(*c)) return *c;
  return 0;
}

bool sameCharacter(char32_t a, char32_t b) {
  if (a == b) return true;
  if (QChar::isSpace(a) && QChar::isSpace(b)) return true;
  return QString::fromUcs4(&a, 1).normalized(QString::NormalizationForm_KC) ==
         QString::fromUcs4(&b, 1).normalized(QString::NormalizationForm_KC);
}

struct GlyphNames::Program {
  Blob blob;
  Face face;
  Font font;
};

GlyphNames::GlyphNames(QPDFObjectHandle f) : font(std::make_unique<QPDFObjectHandle>(f)) {
  try {
    QPDFObjectHandle encoding = f.getKey("/Encoding");
    if (f.getKey("/Subtype").isNameAndEquals("/Type0") || !encoding.isDictionary()) return;
    QPDFObjectHandle list = encoding.getKey("/Differences");
    if (!list.isArray()) return;
    // The last name given a code is the one readers take.
    long long at = -1;
    for (int i = 0, n = list.getArrayNItems(); i < n; ++i) {
      QPDFObjectHandle item = list.getArrayItem(i);
      if (item.isInteger()) {
        at = item.getIntValue();
      } else if (item.isName() && at >= 0) {
        if (at < 256) differences[unsigned(at)] = item.getName().substr(1);
        ++at;
      }
    }
  } catch (const std::exception&) {
    differences.clear();
  }
}
GlyphNames::~GlyphNames() = default;

std::string GlyphNames::of(unsigned code) {
  try {
    const bool composite = font->getKey("/Subtype").isNameAndEquals("/Type0");
    QPDFObjectHandle encoding = font->getKey("/Encoding");
    if (const auto named = differences.find(code); named != differences.end() && !named->second.empty())
      return named->second;
    if (!programRead) {
      programRead = true;
      // Only programs that carry their glyphs' names as tables: TrueType,
      // and OpenType around either outline.
      QPDFObjectHandle descriptor = fontDescriptorOf(*font);
      QPDFObjectHandle file = descriptor.isDictionary() ? descriptor.getKey("/FontFile2") : QPDFObjectHandle();
      if (descriptor.isDictionary() && !file.isStream())
        if (QPDFObjectHandle three = descriptor.getKey("/FontFile3");
            three.isStream() && three.getDict().getKey("/Subtype").isNameAndEquals("/OpenType"))
          file = three;
      if (file.isStream()) {
        const auto data = file.getStreamData(qpdf_dl_generalized);
        if (data && data->getSize() > 0 && data->getSize() <= kMostProgramBytes) {
          auto p = std::make_unique<Program>();
          p->blob.reset(hb_blob_create(reinterpret_cast<const char*>(data->getBuffer()), unsigned(data->getSize()),
                                       HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr));
          p->face.reset(hb_face_create(p->blob.get(), 0));
          if (hb_face_get_glyph_count(p->face.get()) > 0) {
            p->font.reset(hb_font_create(p->face.get()));
            program = std::move(p);
          }
        }
      }
    }
    if (!program) return {};
    hb_codepoint_t glyph = 0;
    if (composite) {
      // Only where a code is its CID, and the CID's glyph is told by the dictionary.
      if (!encoding.isNameAndEquals("/Identity-H") && !encoding.isNameAndEquals("/Identity-V")) return {};
      QPDFObjectHandle descendant = font->getKey("/DescendantFonts").getArrayItem(0);
      if (!descendant.getKey("/Subtype").isNameAndEquals("/CIDFontType2")) return {};
      QPDFObjectHandle map = descendant.getKey("/CIDToGIDMap");
      glyph = code;
      if (map.isStream()) {
        const auto bytes = map.getStreamData(qpdf_dl_generalized);
        if (!bytes || size_t(code) * 2 + 1 >= bytes->getSize()) return {};
        glyph = (hb_codepoint_t(bytes->getBuffer()[code * 2]) << 8) | bytes->getBuffer()[code * 2 + 1];
      }
    } else {
      // A symbolic TrueType font draws a code by its own map's entry for
      // it; another by the entry for the character its encoding names.
      QPDFObjectHandle descriptor = fontDescriptorOf(*font);
      const bool symbolic = descriptor.getKey("/Flags").isInteger() && (descriptor.getKey("/Flags").getIntValue() & 4);
      char32_t c = code;
      if (!symbolic) {
        if (code > 0xFF) return {};
        const std::string byte(1, char(code));
        const std::string utf8 = encoding.isNameAndEquals("/MacRomanEncoding") ? QUtil::mac_roman_to_utf8(byte)
                                                                              : QUtil::win_ansi_to_utf8(byte);
        const QList<uint> chars = QString::fromStdString(utf8).toUcs4();
        if (chars.size() != 1) return {};
        c = chars.front();
      }
      if (!hb_font_get_nominal_glyph(program->font.get(), c, &glyph)) return {};
    }
    std::array<char, 128> name{};
    if (glyph == 0 || !hb_font_get_glyph_name(program->font.get(), glyph, name.data(), unsigned(name.size())))
      return {};
    return std::string(name.data());
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

// The coverage of the glyph `code` draws in `font` at `em` pixels to the em,
// and the pixel its origin stands at (y down); an empty image where it draws
// nothing. None where pdfium does not draw it, or draws it far past its em.
std::optional<std::pair<QImage, QPointF>> glyphCoverage(FPDF_FONT font, unsigned code, double em) {
  // Drawn apart, in a document of its own: what pdfium keeps to draw the
  // glyph (a Type 3 procedure's drawing) goes with that document.
  pdfium::Document scratch(font ? FPDF_CreateNewDocument() : nullptr);
  pdfium::PageObject text(scratch ? FPDFPageObj_CreateTextObj(scratch.get(), font, float(em)) : nullptr);
  const uint32_t codes[] = {code};
  float left = 0, bottom = 0, right = 0, top = 0;
  if (!text || !FPDFText_SetCharcodes(text.get(), codes, 1) ||
      !FPDFPageObj_GetBounds(text.get(), &left, &bottom, &right, &top))
    return std::nullopt;
  if (!(right - left < 4 * em && top - bottom < 4 * em)) return std::nullopt;
  pdfium::Bitmap bitmap(FPDFTextObj_GetRenderedBitmap(scratch.get(), nullptr, text.get(), 1));
  if (bitmap ? FPDFBitmap_GetFormat(bitmap.get()) != FPDFBitmap_BGRA : right - left >= 1 && top - bottom >= 1)
    return std::nullopt;
  const int width = bitmap ? FPDFBitmap_GetWidth(bitmap.get()) : 0;
  const int height = bitmap ? FPDFBitmap_GetHeight(bitmap.get()) : 0;
  QImage alpha(std::max(width, 1), std::max(height, 1), QImage::Format_Grayscale8);
  alpha.fill(0);
  for (int y = 0; y < height; ++y) {
    const auto* row =
        static_cast<const uchar*>(FPDFBitmap_GetBuffer(bitmap.get())) + y * FPDFBitmap_GetStride(bitmap.get());
    for (int x = 0; x < width; ++x) alpha.scanLine(y)[x] = row[4 * x + 3];
  }
  // The bitmap's corner stands at the whole points outside the glyph's box.
  return std::pair(alpha, QPointF(-std::floor(left), std::ceil(top)));
}

}  // namespace

bool codeReadsAs(FPDF_FONT font, unsigned code, char32_t c, const QString& family) {
  PdfiumLock::assertHeld();
  // A glyph far past its em, or one pdfium does not draw, is not judged at
  // all: a check that did not finish never says yes.
  const auto coverage = glyphCoverage(font, code, kJudgedEm);
  if (!coverage) return false;
  const std::optional<Drawing> drawing = drawingOf(coverage->first, coverage->second, kJudgedEm);
  if (QChar::isSpace(c)) return !drawing;
  return drawing && drawingReadsAs(*drawing, c, family);
}

int weightOfStems(FPDF_FONT font) {
  PdfiumLock::assertHeld();
  // Across a row of a glyph, a run of ink is mostly a stem crossed: the
  // middle run of a few dozen glyphs is the font's stem, in ems.
  std::vector<int> runs;
  int glyphs = 0;
  for (unsigned code = 33; code < 256 && glyphs < kStemGlyphs; ++code) {
    const auto coverage = glyphCoverage(font, code, kJudgedEm);
    if (!coverage || coverage->first.width() < 2) continue;
    ++glyphs;
    const QImage& alpha = coverage->first;
    for (int y = 0; y < alpha.height(); ++y) {
      int run = 0;
      for (int x = 0; x <= alpha.width(); ++x) {
        if (x < alpha.width() && alpha.constScanLine(y)[x] >= 128) ++run;
        else if (run > 0) runs.push_back(std::exchange(run, 0));
      }
    }
  }
  if (glyphs < kStemGlyphs / 4 || runs.empty()) return 0;
  std::nth_element(runs.begin(), runs.begin() + qsizetype(runs.size() / 2), runs.end());
  const double stem = runs[runs.size() / 2] / kJudgedEm;
  return std::clamp(int(std::lround((400 + (stem - kRegularStem) * 300 / (kBoldStem - kRegularStem)) / 100)) * 100,
                    100, 900);
}
