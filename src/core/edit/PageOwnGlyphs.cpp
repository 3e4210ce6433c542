#include "core/edit/PageOwnGlyphs.h"

#include "core/edit/ContentClips.h"
#include "core/text/GlyphIdentity.h"
#include "core/edit/PageCharStyle.h"
#include "core/pdf/QpdfInMemory.h"
#include "core/edit/ShowCut.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QChar>
#include <QColor>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// As deep and as many forms as the writer follows.
constexpr int kMostFormDepth = 12;
constexpr size_t kMostForms = 4000;
constexpr size_t kMostOperands = size_t(1) << 16;  // a TJ of many strings
// Content read for the characters of a page's fonts, forms included: past
// it the page is left to installed faces in the preview, not held locked.
constexpr size_t kMostContentBytes = size_t(16) << 20;
// Distinct clips noted for a page's shows; more are not looked at.
constexpr size_t kMostShowClips = 256;

// The codes each font object draws in one content stream, followed through
// the saved states; the forms it draws are noted to be read in turn. Read
// token by token: no object is built for what a page draws.
class CodesDrawn : public QPDFObjectHandle::TokenFilter {
public:
  // `showClips`: where given, every clip in force at a show is added to it.
  CodesDrawn(QPDFObjectHandle resources, std::map<QPDFObjGen, std::set<unsigned>>& codes, size_t& left,
             std::vector<ClipRegion>* showClips = nullptr)
      : fonts(resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull()),
        codes(codes),
        left(left),
        showClips(showClips) {}

  void handleToken(const QPDFTokenizer::Token& token) override {
    if (token.getRawValue().size() >= left) throw std::length_error("content too long");
    left -= token.getRawValue().size();
    const auto type = token.getType();
    if (type == QPDFTokenizer::tt_space || type == QPDFTokenizer::tt_comment) return;
    if (type != QPDFTokenizer::tt_word) {
      if (operands.size() < kMostOperands) operands.push_back(token);
      return;
    }
    const std::string& op = token.getValue();
    if (showClips) clips.follow(op, operands);
    const auto operand = [&](size_t from_end, QPDFTokenizer::token_type_e kind) -> const std::string* {
      return operands.size() > from_end && operands[operands.size() - 1 - from_end].getType() == kind
                 ? &operands[operands.size() - 1 - from_end].getValue()
                 : nullptr;
    };
    if (op == "q" && saved.size() < 4096) {
      saved.push_back(font);
    } else if (op == "Q" && !saved.empty()) {
      font = saved.back();
      saved.pop_back();
    } else if (op == "Tf" && operands.size() == 2 && operand(1, QPDFTokenizer::tt_name)) {
      font = *operand(1, QPDFTokenizer::tt_name);
    } else if (op == "Tj" || op == "'" || op == "\"" || op == "TJ") {
      for (const QPDFTokenizer::Token& t : operands)
        if (t.getType() == QPDFTokenizer::tt_string) take(t.getValue());
      if (showClips && clips.followed())
        for (const ClipRegion& region : clips.regions())
          if (showClips->size() < kMostShowClips &&
              std::none_of(showClips->begin(), showClips->end(), [&](const ClipRegion& known) {
                return known.evenOdd == region.evenOdd && known.shapes == region.shapes;
              }))
            showClips->push_back(region);
    } else if (op == "Do" && operand(0, QPDFTokenizer::tt_name)) {
      forms.push_back(*operand(0, QPDFTokenizer::tt_name));
    } else if (op == "gs" && operand(0, QPDFTokenizer::tt_name)) {
      statesSet.insert(*operand(0, QPDFTokenizer::tt_name));
    }
    operands.clear();
  }

  std::vector<std::string> forms;
  std::set<std::string> statesSet;

private:
  void take(const std::string& value) {
    if (!fonts.isDictionary()) return;
    // A direct font no other show can name is left out, as the writer leaves it.
    QPDFObjectHandle dict = fonts.getKey(font);
    const int bytes = dict.isIndirect() ? showCodeBytes(dict) : 0;
    if (bytes <= 0 || value.size() % size_t(bytes)) return;
    std::set<unsigned>& drawn = codes[dict.getObjGen()];
    for (size_t i = 0; i < value.size(); i += size_t(bytes)) drawn.insert(codeAt(value, i, bytes));
  }

  QPDFObjectHandle fonts;
  std::map<QPDFObjGen, std::set<unsigned>>& codes;
  size_t& left;
  std::vector<QPDFTokenizer::Token> operands;
  std::string font;
  std::vector<std::string> saved;
  std::vector<ClipRegion>* showClips;
  ContentClips clips;
};

// The decoded size of the font's program, which tells fonts of one name apart; 0 for none.
size_t programSize(QPDFObjectHandle font) {
  QPDFObjectHandle descriptor = fontDescriptorOf(font);
  if (!descriptor.isDictionary()) return 0;
  for (const char* key : {"/FontFile2", "/FontFile3", "/FontFile"})
    if (QPDFObjectHandle file = descriptor.getKey(key); file.isStream())
      if (const auto data = file.getStreamData(qpdf_dl_generalized)) return data->getSize();
  return 0;
}

}  // namespace

struct PageFontCodes::Font {
  QPDFObjectHandle dict;
  QByteArray name;  // untagged
  std::set<unsigned> drawn;
  std::optional<MapReadings> readings;  // what its map reads `drawn` as, once asked
};

PageFontCodes::PageFontCodes() = default;
PageFontCodes::~PageFontCodes() = default;

void PageFontCodes::clear() {
  reader.reset();
  unreadable = false;
  pages.clear();
  fontFromState.clear();
  clipsAtShows.clear();
}

bool PageFontCodes::pageRead(const QByteArray& pdf, const QByteArray& password, int pageIndex) {
  if (!reader && !unreadable) unreadable = !(reader = openQpdfAsIs(pdf, password));
  if (!reader || pageIndex < 0) return false;
  if (!pages.contains(pageIndex)) readPage(pageIndex);
  return true;
}

std::vector<ClipRegion> PageFontCodes::showClips(const QByteArray& pdf, const QByteArray& password, int pageIndex) {
  return pageRead(pdf, password, pageIndex) ? clipsAtShows.value(pageIndex) : std::vector<ClipRegion>();
}

bool PageFontCodes::setsFontThroughState(const QByteArray& pdf, const QByteArray& password, int pageIndex) {
  return pageRead(pdf, password, pageIndex) && fontFromState.value(pageIndex);
}

void PageFontCodes::readPage(int pageIndex) {
  std::vector<Font>& fonts = pages[pageIndex];
  try {
    QPDFObjectHandle found = qpdfPageAt(*reader, pageIndex);
    if (!found.isDictionary()) return;
    QPDFPageObjectHelper page(found);
    std::map<QPDFObjGen, std::set<unsigned>> codes;
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    size_t left = kMostContentBytes;
    CodesDrawn content(resources, codes, left, &clipsAtShows[pageIndex]);
    Pl_Discard nothing;
    page.filterContents(&content, &nothing);
    fontFromState[pageIndex] = statePicksFont(resources, content.statesSet);
    // Each form once, with its own resources or those of what draws it.
    struct Pending {
      QPDFObjectHandle resources;
      std::vector<std::string> names;
      int depth;
    };
    std::vector<Pending> pending{{resources, content.forms, 1}};
    std::set<QPDFObjGen> seen;
    while (!pending.empty()) {
      Pending next = std::move(pending.back());
      pending.pop_back();
      if (next.depth > kMostFormDepth) continue;
      QPDFObjectHandle forms = next.resources.isDictionary() ? next.resources.getKey("/XObject") : QPDFObjectHandle();
      for (const std::string& name : next.names) {
        QPDFObjectHandle form = forms.isDictionary() ? forms.getKey(name) : QPDFObjectHandle::newNull();
        if (!form.isStream() || !form.isIndirect() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form") ||
            !seen.insert(form.getObjGen()).second)
          continue;
        // The writer refuses a page of more forms: nothing of it is its own then.
        if (seen.size() > kMostForms) return;
        QPDFObjectHandle own = form.getDict().getKey("/Resources");
        QPDFObjectHandle used = own.isDictionary() ? own : next.resources;
        CodesDrawn drawn(used, codes, left);
        form.filterAsContents(&drawn, &nothing);
        fontFromState[pageIndex] = fontFromState[pageIndex] || statePicksFont(used, drawn.statesSet);
        pending.push_back({used, drawn.forms, next.depth + 1});
      }
    }
    for (auto& [id, drawn] : codes) {
      QPDFObjectHandle dict = reader->getObjectByObjGen(id);
      QPDFObjectHandle base = dict.isDictionary() ? dict.getKey("/BaseFont") : QPDFObjectHandle();
      if (base.isName())
        fonts.push_back({dict, untaggedFontName(QByteArray::fromStdString(base.getName().substr(1))).toByteArray(),
                         std::move(drawn), std::nullopt});
    }
  } catch (const std::exception&) {
    // Content qpdf cannot read is refused by the writer too; content past the
    // bound is not read whole.
    fonts.clear();
    clipsAtShows[pageIndex].clear();
  }
}

std::vector<std::optional<unsigned>> PageFontCodes::codes(const QByteArray& pdf, const QByteArray& password,
                                                          int pageIndex, FPDF_FONT font, const OwnFontText& text) {
  std::vector<std::optional<unsigned>> none(text.chars.size());
  if (!font || !pageRead(pdf, password, pageIndex)) return none;
  QByteArray name(256, '\0');
  const size_t length = FPDFFont_GetBaseFontName(font, name.data(), size_t(name.size()));
  if (length == 0 || length > size_t(name.size())) return none;
  name.truncate(qsizetype(length) - 1);
  name = untaggedFontName(name).toByteArray();
  std::vector<Font*> named;
  for (Font& f : pages[pageIndex])
    if (f.name == name) named.push_back(&f);
  // Fonts of one name: the one whose program is pdfium's.
  if (named.size() > 1) {
    size_t size = 0;
    if (!FPDFFont_GetFontData(font, nullptr, 0, &size) || size == 0) return none;
    try {
      named.erase(std::remove_if(named.begin(), named.end(), [&](const Font* f) { return programSize(f->dict) != size; }),
                  named.end());
    } catch (const std::exception&) {
      return none;
    }
  }
  if (named.size() != 1) return none;
  return ownFontCodes(named.front()->dict, text, named.front()->drawn, &named.front()->readings);
}

std::optional<QRectF> wordGapOf(const TextBlock::Line& line) {
  std::vector<QRectF> gaps;
  for (size_t w = 1; w < line.words.size(); ++w) {
    const QRectF &before = line.words[w - 1].rect, &after = line.words[w].rect;
    if (!(after.left() > before.right())) return std::nullopt;
    gaps.emplace_back(before.right(), line.rect.y(), after.left() - before.right(), line.rect.height());
  }
  if (gaps.empty()) return std::nullopt;
  const auto middle = gaps.begin() + qsizetype(gaps.size() - 1) / 2;
  std::nth_element(gaps.begin(), middle, gaps.end(), [](const QRectF& a, const QRectF& b) { return a.width() < b.width(); });
  return *middle;
}

double wordGapWidth(const TextBlock::Line& line) {
  const std::optional<QRectF> gap = wordGapOf(line);
  const double across = double(line.fontSize) * std::clamp(double(line.narrowed), 0.05, 1.0);
  return gap && across > 0.5 ? gap->width() / across * 1000 : 0;
}

void findOwnGlyphs(FPDF_PAGE page, FPDF_TEXTPAGE textPage, const PageSpace& space, std::vector<TextBlock>& blocks,
                   const std::vector<FPDF_FONT>& fonts, const OwnCodes& codes) {
  if (!textPage || fonts.size() != blocks.size()) return;
  std::set<FPDF_FONT> wanted;
  for (size_t i = 0; i < blocks.size(); ++i)
    if (fonts[i] && std::abs(blocks[i].rotation) < 0.1 && !blocks[i].vertical) wanted.insert(fonts[i]);
  if (wanted.empty()) return;
  // The characters the writer would set in each of those fonts.
  const std::map<FPDF_FONT, DrawnChars> drawnPerFont = charsDrawnPerFont(textPage);
  std::map<FPDF_FONT, std::set<char32_t>> writable;
  for (FPDF_FONT font : wanted) {
    const auto drawn = drawnPerFont.find(font);
    if (drawn == drawnPerFont.end()) continue;
    // Each character alone as the writer measures it, then every code asked at once.
    // Each code is judged by the glyph it draws, as the writer judges it.
    OwnFontText all;
    for (const auto& [c, width] : drawn->second) {
      const OwnFontText one =
          ownFontText(font, QString::fromUcs4(&c, 1), drawn->second, QChar::direction(c) == QChar::DirR);
      if (one.chars.size() != 1) continue;
      all.chars.push_back(one.chars.front());
      all.widths.push_back(one.widths.front());
    }
    const QString family = programFamily(font);
    all.judgeCode = [&](size_t k, unsigned code) { return codeReadsAs(font, code, all.chars[k], family); };
    const std::vector<std::optional<unsigned>> taken = codes(font, all);
    for (size_t k = 0; k < all.chars.size() && k < taken.size(); ++k)
      if (taken[k]) writable[font].insert(all.chars[k]);
  }
  if (writable.empty()) return;

  // A drawing out of sight may draw another glyph than its map reads: only
  // those in sight, or on a line of the page, are taken.
  std::vector<bool> inSight;
  charsInSight(page, textPage, space, &inSight);
  const auto onALine = [&](const QRectF& box) {
    for (const TextBlock& block : blocks)
      for (const TextBlock::Line& line : block.lines)
        if (line.rect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box.center())) return true;
    return false;
  };
  // Where the page draws each of them upright, per font and fill, from low to high.
  using Key = std::pair<FPDF_FONT, QRgb>;
  std::map<Key, std::map<char32_t, std::vector<TextBlock::Line::OwnGlyph>>> placed;
  const int count = FPDFText_CountChars(textPage);
  std::vector<QPointF> origins(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    double x = 0, y = 0;
    origins[size_t(i)] = FPDFText_GetCharOrigin(textPage, i, &x, &y) ? QPointF(x, y) : QPointF(qQNaN(), qQNaN());
  }
  // A glyph read as several characters (a ligature) draws none of them alone.
  const auto sameGlyph = [&](int a, int b) {
    return b >= 0 && b < count && FPDFText_IsGenerated(textPage, b) != 1 &&
           FPDFText_GetTextObject(textPage, a) == FPDFText_GetTextObject(textPage, b) &&
           origins[size_t(a)] == origins[size_t(b)];
  };
  // What a show gives all its characters: font, fill, size, and whether it stands upright.
  struct Show {
    FPDF_PAGEOBJECT object = nullptr;
    const std::set<char32_t>* chars = nullptr;
    FPDF_FONT font = nullptr;
    QRgb fill = 0;
    double size = 0;
  } show;
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = FPDFText_GetTextObject(textPage, i);
    if (!object) continue;
    if (object != show.object) {
      show = {object};
      FPDF_FONT font = FPDFTextObj_GetFont(object);
      const auto chars = writable.find(font);
      unsigned int r = 0, g = 0, b = 0, a = 0;
      FS_MATRIX m;
      float size = 0;
      if (chars == writable.end() || !FPDFText_GetFillColor(textPage, i, &r, &g, &b, &a) ||
          !drawnMatrix(textPage, i, &m, object) || !FPDFTextObj_GetFontSize(object, &size) || size == 0)
        continue;
      // Upright or a quarter turned, which the page's turn may set upright; unslanted.
      const bool square = (std::abs(m.b) < 1e-3 * std::abs(m.a) && std::abs(m.c) < 1e-3 * std::abs(m.d) && m.a > 0) ||
                          (std::abs(m.a) < 1e-3 * std::abs(m.b) && std::abs(m.d) < 1e-3 * std::abs(m.c));
      if (!square) continue;
      show = {object, &chars->second, font, qRgba(int(r), int(g), int(b), int(a)), std::abs(size) * std::hypot(m.c, m.d)};
    }
    if (!show.chars) continue;
    const unsigned int u = FPDFText_GetUnicode(textPage, i);
    FS_RECTF loose;
    if (u == 0 || !show.chars->count(char32_t(u)) || FPDFText_IsGenerated(textPage, i) == 1 || sameGlyph(i, i - 1) ||
        sameGlyph(i, i + 1) || !FPDFText_GetLooseCharBox(textPage, i, &loose))
      continue;
    const QRectF box = space.toShown(QRectF(QPointF(loose.left, loose.bottom), QPointF(loose.right, loose.top)).normalized());
    const QPointF origin = space.toShown(origins[size_t(i)]);
    // Upright as shown: the origin on the box's lower part, within it across.
    if (box.width() <= 0 || box.height() <= 0 || !(origin.y() >= box.top() && origin.y() <= box.bottom()) ||
        !(std::abs(origin.x() - box.left()) <= 0.01 * box.width() + 0.01))
      continue;
    if ((size_t(i) >= inSight.size() || !inSight[size_t(i)]) && !onALine(box)) continue;
    placed[{show.font, show.fill}][char32_t(u)].push_back({char32_t(u), box, float(origin.y()), float(show.size)});
  }
  for (auto& [key, chars] : placed)
    for (auto& [c, drawings] : chars)
      std::sort(drawings.begin(), drawings.end(), [](const auto& a, const auto& b) { return a.box.center().y() < b.box.center().y(); });

  const auto drawsBlank = [&](FPDF_FONT font) {
    const auto drawn = drawnPerFont.find(font);
    return drawn == drawnPerFont.end() || drawn->second.count(U' ');
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!wanted.count(fonts[i])) continue;
    for (TextBlock::Line& line : blocks[i].lines) {
      const auto at = placed.find({fonts[i], line.color.rgba()});
      if (at == placed.end()) continue;
      // The drawing nearest the line, on the ground the line stands on where
      // it can be; of two as near, the larger, which loses least when drawn smaller.
      const double middle = line.rect.center().y();
      auto found = std::make_shared<std::vector<TextBlock::Line::OwnGlyph>>();
      for (const auto& [c, drawings] : at->second) {
        const auto from = std::lower_bound(drawings.begin(), drawings.end(), middle,
                                           [](const auto& g, double y) { return g.box.center().y() < y; });
        const TextBlock::Line::OwnGlyph* best = nullptr;
        double bestGap = 0;
        const auto consider = [&](const TextBlock::Line::OwnGlyph& g) {
          const double gap = std::abs(g.box.center().y() - middle);
          if (!best || gap < bestGap - 0.5 || (gap <= bestGap + 0.5 && g.size > best->size)) best = &g, bestGap = gap;
          return gap <= bestGap + 0.5;
        };
        for (auto g = from; g != drawings.end() && consider(*g);) ++g;
        for (auto g = from; g != drawings.begin() && consider(*std::prev(g));) --g;
        if (best) found->push_back(*best);
      }
      // A font the page draws no blank in sets its words apart by gaps: a
      // typed blank is the gap the line's words stand apart by.
      if (const std::optional<QRectF> gap = wordGapOf(line);
          gap && !found->empty() && !drawsBlank(fonts[i]) && line.fontSize > 0.5)
        found->push_back({U' ', *gap, float(gap->bottom()), line.fontSize});
      if (!found->empty()) line.ownGlyphs = std::move(found);
    }
  }
}
