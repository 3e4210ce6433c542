#include "core/edit/OwnFontText.h"

#include "core/text/GlyphIdentity.h"
#include "core/edit/LineGlyphCut.h"
#include "core/edit/PageCharStyle.h"
#include "core/pdf/PageObjectBounds.h"
#include "core/pdf/PageSpace.h"
#include "core/pdf/PdfiumHandles.h"
#include "core/pdf/QpdfInMemory.h"
#include "core/text/PageTextCharacters.h"
#include "core/edit/ShowCut.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

#include <QByteArray>
#include <QChar>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

// A ToUnicode map larger than any font needs is not read: its codes are not taken.
constexpr size_t kMostMapBytes = size_t(4) << 20;
constexpr int kMostMapTokens = 1 << 20;

class BoundedText : public Pipeline {
public:
  BoundedText() : Pipeline("map", nullptr) {}
  void write(unsigned char const* data, size_t length) override {
    if (text.size() + length > kMostMapBytes) throw std::length_error("map too large");
    text.append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}
  std::string text;
};

unsigned int bigEndian(const std::string& bytes) {
  unsigned int value = 0;
  for (const unsigned char b : bytes) value = (value << 8) | b;
  return value;
}

// The one character UTF-16BE `bytes` hold, 0 for none or several.
char32_t singleCharacter(const std::string& bytes) {
  if (bytes.empty() || bytes.size() % 2) return 0;
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(char16_t((static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1])));
  const QList<uint> chars = QString::fromStdU16String(units).toUcs4();
  return chars.size() == 1 ? char32_t(chars.front()) : 0;
}

// What the map reads each of `codes` as: one character, or 0 for several
// or none. A code the map reads twice, as readers then differ, has both.
std::map<unsigned int, std::set<char32_t>> readingsInMap(QPDFObjectHandle map, const std::set<unsigned>& codes) {
  std::map<unsigned int, std::set<char32_t>> found;
  BoundedText out;
  try {
    if (!map.isStream() || !map.pipeStreamData(&out, nullptr, 0, qpdf_dl_generalized, true)) return found;
  } catch (const std::exception&) {
    return found;
  }
  const auto take = [&](unsigned int code, char32_t c) {
    if (codes.count(code)) found[code].insert(c);
  };
  auto input = std::make_shared<BufferInputSource>("map", out.text);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  enum { None, Chars, Ranges } section = None;
  std::vector<QPDFTokenizer::Token> pending;
  bool inArray = false;
  std::vector<std::string> array;
  for (int n = 0; n < kMostMapTokens; ++n) {
    const QPDFTokenizer::Token t = tokenizer.readToken(input, "map", true);
    const auto type = t.getType();
    if (type == QPDFTokenizer::tt_eof || type == QPDFTokenizer::tt_bad) break;
    if (type == QPDFTokenizer::tt_word) {
      const std::string& word = t.getValue();
      section = word == "beginbfchar" ? Chars : word == "beginbfrange" ? Ranges : word.rfind("end", 0) == 0 ? None
                                                                                                          : section;
      pending.clear();
      continue;
    }
    if (section == None) continue;
    if (type == QPDFTokenizer::tt_array_open) {
      inArray = true;
      array.clear();
      continue;
    }
    if (inArray && type == QPDFTokenizer::tt_string) {
      array.push_back(t.getValue());
      continue;
    }
    if (type == QPDFTokenizer::tt_array_close && inArray && section == Ranges && pending.size() == 2) {
      inArray = false;
      // Entries past the range's end are read by some readers only: they count.
      const unsigned int low = bigEndian(pending[0].getValue());
      for (size_t k = 0; k < array.size(); ++k) take(low + unsigned(k), singleCharacter(array[k]));
      pending.clear();
      continue;
    }
    if (type != QPDFTokenizer::tt_string) {
      pending.clear();
      continue;
    }
    pending.push_back(t);
    if (section == Chars && pending.size() == 2) {
      take(bigEndian(pending[0].getValue()), singleCharacter(pending[1].getValue()));
      pending.clear();
    } else if (section == Ranges && pending.size() == 3) {
      const unsigned int low = bigEndian(pending[0].getValue()), high = bigEndian(pending[1].getValue());
      // A range counts up from its first character.
      const char32_t first = singleCharacter(pending[2].getValue());
      for (auto code = codes.lower_bound(low); code != codes.end() && *code <= high; ++code)
        take(*code, first ? first + (*code - low) : 0);
      pending.clear();
    }
  }
  return found;
}

// Whether a glyph's outline encloses any area: a contour that goes out and
// back along a line has points and draws nothing. Under the nonzero rule a
// contour drawn again the other way round takes back what it drew.
bool enclosesInk(FPDF_GLYPHPATH path) {
  const int count = path ? FPDFGlyphPath_CountGlyphSegments(path) : 0;
  double area = 0;
  QPointF start, last;
  for (int i = 0; i < count; ++i) {
    FPDF_PATHSEGMENT segment = FPDFGlyphPath_GetGlyphPathSegment(path, i);
    float x = 0, y = 0;
    if (!segment || !FPDFPathSegment_GetPoint(segment, &x, &y)) return false;
    const QPointF point(x, y);
    // Each contour closes back to its start; control points stand for their curves.
    if (FPDFPathSegment_GetType(segment) == FPDF_SEGMENT_MOVETO) {
      area += last.x() * start.y() - start.x() * last.y();
      start = point;
    } else {
      area += last.x() * point.y() - point.x() * last.y();
    }
    last = point;
  }
  area += last.x() * start.y() - start.x() * last.y();
  // pdfium gives the outline in ems: a full stop spans about a hundredth of one.
  return std::abs(area) / 2 >= 1e-6;
}

std::string hexCode(unsigned int code, int bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    hex += digits[(code >> (shift + 4)) & 15];
    hex += digits[(code >> shift) & 15];
  }
  return hex;
}

}  // namespace

double OwnFontText::advance(double size) const {
  double sum = 0;
  for (const double w : widths) sum += w;
  return sum * size / 1000.0;
}

std::map<FPDF_FONT, DrawnChars> charsDrawnPerFont(FPDF_TEXTPAGE textPage) {
  std::map<FPDF_FONT, DrawnChars> drawn;
  if (!textPage) return drawn;
  const int count = FPDFText_CountChars(textPage);
  const auto originOf = [&](int i) {
    double x = 0, y = 0;
    return FPDFText_GetCharOrigin(textPage, i, &x, &y) ? QPointF(x, y) : QPointF(qQNaN(), qQNaN());
  };
  // Characters of one code (a ligature read as several letters) share their glyph's origin.
  const auto sameGlyph = [&](int a, int b) {
    return b >= 0 && b < count && FPDFText_IsGenerated(textPage, b) != 1 &&
           FPDFText_GetTextObject(textPage, a) == FPDFText_GetTextObject(textPage, b) && originOf(a) == originOf(b);
  };
  for (int i = 0; i < count; ++i) {
    if (FPDFText_IsGenerated(textPage, i) == 1 || sameGlyph(i, i - 1) || sameGlyph(i, i + 1)) continue;
    FPDF_PAGEOBJECT object = FPDFText_GetTextObject(textPage, i);
    const unsigned int u = FPDFText_GetUnicode(textPage, i);
    const int mode = object ? FPDFTextObj_GetTextRenderMode(object) : -1;
    if (!object || u == 0 || u > 0x10FFFF || mode == 3 || mode == 7 || FPDFText_HasUnicodeMapError(textPage, i) == 1)
      continue;
    // The loose box spans the glyph's advance along its matrix.
    double width = std::nan("");
    FS_RECTF loose;
    FS_MATRIX m;
    float size = 0;
    if (FPDFText_GetLooseCharBox(textPage, i, &loose) && drawnMatrix(textPage, i, &m, object) &&
        FPDFTextObj_GetFontSize(object, &size) && size != 0 && m.a > 0 && std::abs(m.b) <= 1e-3 * m.a &&
        std::abs(m.c) <= 1e-3 * std::abs(m.d))
      width = (loose.right - loose.left) * 1000.0 / (std::abs(size) * m.a);
    auto [it, added] = drawn[FPDFTextObj_GetFont(object)].try_emplace(char32_t(u), width);
    if (!added && it->second != kDrawnAtSeveralWidths && !std::isnan(width)) {
      if (std::isnan(it->second)) it->second = width;
      else if (std::abs(it->second - width) > 1.0) it->second = kDrawnAtSeveralWidths;
    }
  }
  return drawn;
}

std::map<FPDF_FONT, std::set<char32_t>> charsInSight(FPDF_PAGE page, FPDF_TEXTPAGE textPage, const PageSpace& space,
                                                     std::vector<bool>* each) {
  std::map<FPDF_FONT, std::set<char32_t>> seen;
  if (!page || !textPage) return seen;
  if (each) each->assign(size_t(std::max(FPDFText_CountChars(textPage), 0)), false);
  // The page's top-level objects in the order it draws them, and where what is not text paints.
  std::map<FPDF_PAGEOBJECT, int> order;
  std::vector<std::pair<int, QRectF>> paint;
  for (int i = 0, count = FPDFPage_CountObjects(page); i < count; ++i) {
    FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
    const int type = object ? FPDFPageObj_GetType(object) : FPDF_PAGEOBJ_UNKNOWN;
    if (!object) continue;
    order[object] = i;
    if (type != FPDF_PAGEOBJ_TEXT)
      if (const QRectF box = pageObjectBounds(object, type); !box.isEmpty()) paint.emplace_back(i, box.normalized());
  }
  const QRectF sheet(QPointF(0, 0), space.shownSize());
  for (int i = 0, count = FPDFText_CountChars(textPage); i < count; ++i) {
    FPDF_PAGEOBJECT object = FPDFText_GetTextObject(textPage, i);
    const auto at = object ? order.find(object) : order.end();
    const unsigned int u = FPDFText_GetUnicode(textPage, i);
    unsigned int r = 0, g = 0, b = 0, a = 0;
    double left = 0, right = 0, bottom = 0, top = 0;
    if (at == order.end() || u == 0 || u > 0x10FFFF || FPDFText_IsGenerated(textPage, i) == 1 ||
        FPDFTextObj_GetTextRenderMode(object) != FPDF_TEXTRENDERMODE_FILL ||
        !FPDFText_GetFillColor(textPage, i, &r, &g, &b, &a) || a <= 8 || (r >= 245 && g >= 245 && b >= 245) ||
        !FPDFText_GetCharBox(textPage, i, &left, &right, &bottom, &top))
      continue;
    const QRectF glyph = QRectF(QPointF(left, bottom), QPointF(right, top)).normalized();
    if (!sheet.adjusted(-0.5, -0.5, 0.5, 0.5).contains(space.toShown(glyph).normalized())) continue;
    const std::optional<std::vector<QRectF>> clips = clipBoxes(object);
    const bool clipped = !clips || std::any_of(clips->begin(), clips->end(), [&](const QRectF& box) {
                           return !box.adjusted(-1, -1, 1, 1).contains(glyph);
                         });
    if (clipped || std::any_of(paint.begin(), paint.end(), [&](const auto& later) {
          return later.first > at->second && later.second.contains(glyph.center());
        }))
      continue;
    seen[FPDFTextObj_GetFont(object)].insert(char32_t(u));
    if (each && size_t(i) < each->size()) (*each)[size_t(i)] = true;
  }
  return seen;
}

QString programFamily(FPDF_FONT font) {
  char name[256] = {};
  const size_t length = FPDFFont_GetFamilyName(font, name, sizeof name);
  return length > 1 && length <= sizeof name ? QString::fromUtf8(name) : QString();
}

OwnFontText ownFontText(FPDF_FONT font, const QString& typed, const DrawnChars& drawn, bool rightToLeft,
                        double blankGap) {
  OwnFontText own;
  // A Type 3 font's glyphs are drawings at its own matrix, not set at a size.
  size_t program = 0;
  if (!font || FPDFFont_GetIsEmbedded(font) != 1 || !FPDFFont_GetFontData(font, nullptr, 0, &program) ||
      program == 0 || !settableCodeByCode(typed, rightToLeft))
    return own;
  const QList<uint> chars = typed.toUcs4();
  // Right-to-left letters stand in the reverse of their order.
  own.rightToLeft = readsRightToLeft(typed);
  for (const char32_t c : chars) {
    float width = 0;
    if (QChar::isSpace(c)) {
      // The font's blank where the page draws one of a blank's width: a
      // subset's map may name a blank its program lacks. Where the page
      // draws none in the font, its words stand apart by gaps alone, and so
      // do typed ones; readers read those gaps as they read the line's.
      const bool gap = !drawn.count(' ');
      if (gap ? !(blankGap >= 100 && blankGap <= 1000) || own.rightToLeft
              : !FPDFFont_GetGlyphWidth(font, ' ', 1000, &width) || width < 100 || width > 600)
        return {};
      own.chars.push_back(U' ');
      own.widths.push_back(gap ? blankGap : width);
      own.gaps.resize(own.chars.size());
      own.gaps.back() = gap;
      continue;
    }
    const auto seen = drawn.find(c);
    if (seen == drawn.end() || seen->second == kDrawnAtSeveralWidths) return {};
    if (!std::isnan(seen->second))
      width = float(seen->second);
    else if (!FPDFFont_GetGlyphWidth(font, c, 1000, &width))
      return {};
    if (!(width > 0)) return {};
    FPDF_GLYPHPATH glyph = FPDFFont_GetGlyphPath(font, c, 1000);
    if (!enclosesInk(glyph)) return {};
    own.chars.push_back(c);
    own.widths.push_back(width);
  }
  if (!own.gaps.empty()) own.gaps.resize(own.chars.size());
  own.judgeCode = [font, family = programFamily(font), chars = own.chars](size_t i, unsigned code) {
    return i < chars.size() && codeReadsAs(font, code, chars[i], family);
  };
  return own;
}

std::vector<std::optional<unsigned>> ownFontCodes(QPDFObjectHandle font, const OwnFontText& text,
                                                  const std::set<unsigned>& drawn,
                                                  std::optional<MapReadings>* mapReadings) {
  std::vector<std::optional<unsigned>> found(text.chars.size());
  const int bytes = showCodeBytes(font);
  if (bytes <= 0 || text.chars.size() != text.widths.size()) return found;
  // Only a code the page draws and every reader reads as the character alone
  // draws it as the page does: a map may read a code as one character while
  // its glyph is another's. Of two such codes, which one draws the letter
  // the user sees cannot be told.
  std::map<unsigned, std::set<char32_t>> readings;
  std::map<char32_t, unsigned int> codes;
  std::set<char32_t> twice;
  try {
    QPDFObjectHandle map = font.getKey("/ToUnicode");
    if (map.isStream()) {
      // A page's lines in one font read its map once.
      if (mapReadings && !*mapReadings) *mapReadings = readingsInMap(map, drawn);
      readings = mapReadings ? **mapReadings : readingsInMap(map, drawn);
    } else if (bytes == 1) {
      // A simple font of a standard encoding, which readers read without a map.
      QPDFObjectHandle encoding = font.getKey("/Encoding");
      const bool win = encoding.isNameAndEquals("/WinAnsiEncoding"), mac = encoding.isNameAndEquals("/MacRomanEncoding");
      for (const char32_t c : text.chars) {
        std::string encoded;
        const std::string utf8 = QString::fromUcs4(&c, 1).toStdString();
        if ((win && QUtil::utf8_to_win_ansi(utf8, encoded)) || (mac && QUtil::utf8_to_mac_roman(utf8, encoded)))
          if (encoded.size() == 1 && drawn.count(static_cast<unsigned char>(encoded[0])))
            readings[static_cast<unsigned char>(encoded[0])].insert(c);
      }
    }
    for (const auto& [code, read] : readings)
      if (read.size() == 1 && *read.begin() != 0 && !codes.emplace(*read.begin(), code).second)
        twice.insert(*read.begin());
    // What the dictionary gives each code as its width, where it says.
    const std::function<double(unsigned)> widths = codeWidths(font);
    GlyphNames names(font);
    for (size_t i = 0; i < text.chars.size(); ++i) {
      if (text.isGap(i)) {
        found[i] = 0;  // no code: the show moves its pen on
        continue;
      }
      const auto code = twice.count(text.chars[i]) ? codes.end() : codes.find(text.chars[i]);
      if (code == codes.end() || code->second >= (1u << (8 * bytes))) continue;
      // Neither the map nor the glyph's name says what the code draws, only
      // the glyph itself; a name that is another character's refuses it.
      const char32_t named = characterOfGlyphName(names.of(code->second));
      if ((named && !sameCharacter(named, text.chars[i])) || !text.judgeCode || !text.judgeCode(i, code->second))
        continue;
      // Where the dictionary states no width, readers take the program's, which was measured.
      // A blank of no glyph would be a gap, which not every reader reads as a blank.
      if (const double width = widths ? widths(code->second) : -1; width < 0 || std::abs(width - text.widths[i]) <= 1.0)
        found[i] = code->second;
    }
  } catch (const std::exception&) {
    return std::vector<std::optional<unsigned>>(text.chars.size());
  }
  return found;
}

std::string ownFontShow(QPDFObjectHandle font, const OwnFontText& text, const std::set<unsigned>& drawn,
                        WrittenOwnShow* written) {
  if (text.chars.empty()) return {};
  const int bytes = showCodeBytes(font);
  const std::vector<std::optional<unsigned>> codes = ownFontCodes(font, text, drawn);
  if (std::any_of(codes.begin(), codes.end(), [](const auto& code) { return !code; })) return {};
  if (written) {
    try {
      QPDFObjectHandle base = font.getKey("/BaseFont");
      *written = {base.isName() ? base.getName().substr(1) : std::string(), {}, {}};
    } catch (const std::exception&) {
      *written = {};
    }
    for (size_t i = 0; i < text.chars.size(); ++i)
      if (!text.isGap(i)) {
        written->chars.push_back(text.chars[i]);
        written->codes.push_back(*codes[i]);
      }
  }
  std::string show = "[";
  bool inString = false;
  // Right to left, each code from its place counted from the right end:
  // the pen goes back over the glyph before and this one.
  const double whole = text.advance(1000);
  for (size_t i = 0; i < text.chars.size(); ++i) {
    if (const double back = i == 0 ? text.widths[0] - whole : text.widths[i - 1] + text.widths[i];
        text.rightToLeft && std::abs(back) > 1e-3) {
      show += std::string(inString ? ">" : "") + " " + QByteArray::number(back, 'g', 10).toStdString() + " ";
      inString = false;
    }
    if (text.isGap(i)) {
      show += std::string(inString ? ">" : "") + " " + QByteArray::number(-text.widths[i], 'g', 10).toStdString() + " ";
      inString = false;
      continue;
    }
    if (!inString) show += "<";
    inString = true;
    show += hexCode(*codes[i], bytes);
  }
  return show + (inString ? ">" : "") + "] TJ";
}

namespace {

// As deep as the edit reads forms.
constexpr int kMostFormDepth = 12;

}  // namespace

bool ownShowsDrawnAsTyped(FPDF_PAGE page, const std::vector<WrittenOwnShow>& shows) {
  if (shows.empty()) return true;
  pdfium::TextPage textPage(page ? FPDFText_LoadPage(page) : nullptr);
  if (!textPage) return false;
  // Known by its characters in any order: a right-to-left show reads back reordered.
  const auto letters = [](const QString& text) {
    QList<uint> all = withoutBlanks(text).toUcs4();
    std::sort(all.begin(), all.end());
    return all;
  };
  std::vector<QList<uint>> wanted;
  for (const WrittenOwnShow& show : shows)
    wanted.push_back(letters(QString::fromUcs4(show.chars.data(), qsizetype(show.chars.size()))));
  std::vector<bool> found(shows.size());
  const auto judged = [&](FPDF_PAGEOBJECT text) {
    FPDF_FONT font = FPDFTextObj_GetFont(text);
    QByteArray name(256, '\0');
    const size_t named = font ? FPDFFont_GetBaseFontName(font, name.data(), size_t(name.size())) : 0;
    name.truncate(named > 0 && named <= size_t(name.size()) ? qsizetype(named) - 1 : 0);
    const unsigned long length = FPDFTextObj_GetText(text, textPage.get(), nullptr, 0);
    std::vector<FPDF_WCHAR> units(length + 1);
    if (length > 0) FPDFTextObj_GetText(text, textPage.get(), units.data(), length);
    const QList<uint> drawn = letters(QString::fromUtf16(reinterpret_cast<const char16_t*>(units.data())));
    for (size_t s = 0; s < shows.size(); ++s) {
      const WrittenOwnShow& show = shows[s];
      // pdfium names a subset without its tag: every subset of the name that draws the text is judged.
      if (name.isEmpty() || untaggedFontName(QByteArray::fromStdString(show.baseFont)) != untaggedFontName(name) ||
          show.chars.size() != show.codes.size() ||
          drawn != wanted[s])
        continue;
      found[s] = true;
      const QString family = programFamily(font);
      for (size_t k = 0; k < show.chars.size(); ++k)
        if (!codeReadsAs(font, show.codes[k], show.chars[k], family)) return false;
    }
    return true;
  };
  // Typed words go where their line was drawn, a form's content included.
  const auto visit = [&](const auto& self, FPDF_PAGEOBJECT object, int depth) -> bool {
    const int type = FPDFPageObj_GetType(object);
    if (type == FPDF_PAGEOBJ_TEXT) return judged(object);
    if (type != FPDF_PAGEOBJ_FORM || depth > kMostFormDepth) return true;
    for (int i = 0, n = FPDFFormObj_CountObjects(object); i < n; ++i)
      if (!self(self, FPDFFormObj_GetObject(object, static_cast<unsigned long>(i)), depth + 1)) return false;
    return true;
  };
  for (int i = 0, n = FPDFPage_CountObjects(page); i < n; ++i)
    if (!visit(visit, FPDFPage_GetObject(page, i), 0)) return false;
  return std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}
