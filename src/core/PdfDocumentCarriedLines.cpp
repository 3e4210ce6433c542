// Lines taken to another place or page keep what their page drew: the page
// alone, filtered down to the shows of those lines, goes along with them.

#include "core/PdfDocument.h"
#include "core/pdf/DocumentLock.h"
#include "core/edit/LineGlyphCut.h"
#include "core/edit/LineRoom.h"
#include "core/edit/MarkedPageObjects.h"
#include "core/edit/PageChars.h"
#include "core/edit/PageContentEdit.h"
#include "core/check/PageLoadGuard.h"
#include "core/pdf/PageObjectBounds.h"
#include "core/pdf/PageSpace.h"
#include "core/pdf/PdfFileWriter.h"
#include "core/pdf/PdfiumHandles.h"
#include "core/pdf/PdfiumLock.h"
#include "core/pdf/QpdfInMemory.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The lines drawn at `scale` pixels a point, only where their glyphs are,
// however far the view is zoomed in; kept in `lines` as their picture.
void drawCarriedLinesUnlocked(const CarriedLines& lines, double scale) {
  const QRectF& p = lines.pictured;
  const double height = lines.sheet.height();
  const QRect pixels(QPoint(int(std::floor(p.left() * scale)), int(std::floor((height - p.bottom()) * scale))),
                     QPoint(int(std::ceil(p.right() * scale)) - 1, int(std::ceil((height - p.top()) * scale)) - 1));
  if (pixels.isEmpty() || double(pixels.width()) * pixels.height() > 64e6) return;
  pdfium::Document file(FPDF_LoadMemDocument64(lines.pdf.constData(), size_t(lines.pdf.size()), nullptr));
  pdfium::Page page(file ? FPDF_LoadPage(file.get(), 0) : nullptr);
  QImage image(pixels.size(), QImage::Format_ARGB32);
  pdfium::Bitmap bitmap(page && !image.isNull() ? FPDFBitmap_CreateEx(image.width(), image.height(), FPDFBitmap_BGRA,
                                                                       image.bits(), int(image.bytesPerLine()))
                                                : nullptr);
  if (!bitmap) return;
  FPDFBitmap_FillRect(bitmap.get(), 0, 0, image.width(), image.height(), 0u);
  FPDF_RenderPageBitmap(bitmap.get(), page.get(), -pixels.left(), -pixels.top(),
                        int(std::lround(lines.sheet.width() * scale)), int(std::lround(height * scale)), 0, 0);
  bitmap.reset();
  lines.picture = image;
  lines.pictureScale = scale;
  lines.pictureAt = QRectF(pixels.left() / scale, height - (pixels.bottom() + 1) / scale, pixels.width() / scale,
                           pixels.height() / scale);
}

// The fonts a content shows text in (a font set but never shown in is not).
class FontsShownIn : public QPDFObjectHandle::ParserCallbacks {
public:
  std::set<std::string> used;

  void handleObject(QPDFObjectHandle object, size_t, size_t) override {
    if (!object.isOperator()) return operands.push_back(object);
    const std::string op = object.getOperatorValue();
    if (op == "q") {
      saved.push_back(font);
    } else if (op == "Q" && !saved.empty()) {
      font = saved.back();
      saved.pop_back();
    } else if (op == "Tf" && operands.size() == 2 && operands[0].isName()) {
      font = operands[0].getName();
    } else if ((op == "Tj" || op == "TJ" || op == "'" || op == "\"") && !font.empty()) {
      used.insert(font);
    }
    operands.clear();
  }
  void handleEOF() override {}

private:
  std::vector<QPDFObjectHandle> operands;
  std::string font;
  std::vector<std::string> saved;
};

// Sets no font nothing is shown in: such a Tf is followed by another, or
// by the end of its state, before any show, and its font leaves the page.
class DeadFontsDropped : public QPDFObjectHandle::TokenFilter {
public:
  explicit DeadFontsDropped(const std::set<std::string>& used) : used(used) {}

  void handleToken(const QPDFTokenizer::Token& token) override {
    if (token.getType() == QPDFTokenizer::tt_word) {
      if (!(token.getValue() == "Tf" && names.size() == 1 && !used.count(names.front()))) {
        for (const QPDFTokenizer::Token& t : pending) writeToken(t);
        writeToken(token);
      }
      pending.clear();
      names.clear();
      return;
    }
    if (token.getType() == QPDFTokenizer::tt_name) names.push_back(token.getValue());
    pending.push_back(token);
  }
  void handleEOF() override {
    for (const QPDFTokenizer::Token& t : pending) writeToken(t);
  }

private:
  const std::set<std::string>& used;
  std::vector<QPDFTokenizer::Token> pending;
  std::vector<std::string> names;
};

// The filtered page without what it no longer draws: its annotations, and
// the fonts and pictures of the rest of the page.
QByteArray prunedPage(const QByteArray& pdf) {
  try {
    QPDF file;
    std::optional<QPDFPageObjectHelper> page = readQpdfPage(file, pdf, 0);
    if (!page) return {};
    page->removeUnreferencedResources();
    FontsShownIn shown;
    page->parseContents(&shown);
    QPDFObjectHandle resources = page->getAttribute("/Resources", true);
    if (QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
        fonts.isDictionary()) {
      QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
      for (const std::string& name : shown.used)
        if (fonts.hasKey(name)) kept.replaceKey(name, fonts.getKey(name));
      resources.replaceKey("/Font", kept);
      DeadFontsDropped dead(shown.used);
      Pl_Buffer buffer("carried lines");
      page->filterContents(&dead, &buffer);
      const std::unique_ptr<Buffer> data(buffer.getBuffer());
      page->getObjectHandle().replaceKey(
          "/Contents", QPDFObjectHandle::newStream(&file, std::string(reinterpret_cast<const char*>(data->getBuffer()),
                                                                      data->getSize())));
    }
    QPDFObjectHandle dict = page->getObjectHandle();
    for (const char* key : {"/Annots", "/StructParents", "/Thumb", "/B", "/Metadata", "/PieceInfo"}) dict.removeKey(key);
    QByteArray out;
    // The fonts' bytes as the file had them: a page they go to that draws
    // the same fonts keeps one of each.
    return writeQpdfToMemory(file, false, &out, true) ? out : QByteArray();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

namespace {

// What of the marked page `loaded` goes for the lines in `places` (shown) to
// stand alone: every show and picture but theirs, a show that also draws
// other text cut between its glyphs. `pictured` learns where they lie.
// False where they cannot be taken apart (a show in a form, text that clips,
// a show whose codes cannot be counted, nothing seen there).
bool dropsLeavingLines(FPDF_PAGE loaded, const QByteArray& tag, const std::vector<QRectF>& places,
                       ContentDrops& drops, QRectF& pictured) {
  const PageSpace space = PageSpace::ofPage(loaded);
  PageObjects objects;
  std::vector<int> path;
  collectObjects(loaded, nullptr, path, tag, objects);
  const auto inLines = [&](const QPointF& p) {
    return std::any_of(places.begin(), places.end(), [&](const QRectF& r) { return r.adjusted(-1, -1, 1, 1).contains(p); });
  };
  const auto include = [&](const QRectF& r) { pictured = pictured.isNull() ? r : pictured.united(r); };
  std::map<FPDF_PAGEOBJECT, std::pair<bool, bool>> reach;  // a character in the lines, one elsewhere
  bool shown = false;
  for (const PageChar& c : readPageChars(loaded, space)) {
    const bool in = inLines(c.centre);
    (in ? reach[c.object].first : reach[c.object].second) = true;
    shown = shown || (in && !c.hidden);
  }
  if (!shown) return false;
  std::set<FPDF_PAGEOBJECT> kept;
  std::optional<std::map<FPDF_PAGEOBJECT, std::vector<LineGlyphCut::NumberedGlyph>>> numbered;
  for (const auto& [object, where] : reach) {
    if (!where.first) continue;
    const auto key = objects.keys.find(object);
    if (key == objects.keys.end() || !key->second.forms.empty() || clipsText(object)) return false;
    if (!where.second) {
      kept.insert(object);
      continue;
    }
    if (!numbered) {
      pdfium::TextPage text(FPDFText_LoadPage(loaded));
      if (!text) return false;
      numbered = LineGlyphCut::numberedGlyphs(text.get(), space, [&](FPDF_PAGEOBJECT show) {
        return objects.keys.count(show) && !clipsText(show) ? operatorCodes(show, tag) : ShowCodes();
      });
    }
    const auto glyphs = numbered->find(object);
    if (glyphs == numbered->end()) return false;
    const std::optional<ShowCut> cut = LineGlyphCut::keptWhereTheyStand(
        glyphs->second, [&](int code) { return inLines(glyphs->second[size_t(code)].middle); });
    if (!cut) return false;
    drops.cuts[key->second.id] = *cut;
    // Its box holds the rest too: the picture spans the lines and what reaches past them.
    for (const QRectF& line : places) include(line.adjusted(-2, -line.height() / 2, 2, line.height() / 2));
  }
  // A copy drawn again over a line (a bold made so) reads as nothing: it is the line's too.
  for (FPDF_PAGEOBJECT object : objects.topLevel)
    if (FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_TEXT && !reach.count(object) && objects.keys.count(object) &&
        !clipsText(object) && inLines(space.toShown(pageObjectBounds(object, FPDF_PAGEOBJ_TEXT)).normalized().center()))
      kept.insert(object);
  for (const auto& [object, key] : objects.keys)
    if (key.forms.empty() && !kept.count(object) && !drops.cuts.count(key.id)) drops.ids.insert(key.id);
  for (const auto& [object, origin] : firstGlyphOrigins(loaded))
    if (const auto key = objects.keys.find(object); key != objects.keys.end() && key->second.forms.empty())
      drops.origins[key->second.id] = origin;
  for (FPDF_PAGEOBJECT object : kept) include(space.toShown(pageObjectBounds(object, FPDF_PAGEOBJ_TEXT)).normalized());
  return true;
}

}  // namespace

std::shared_ptr<const CarriedLines> PdfDocument::carriedLines(int page, const TextBlock& block,
                                                              const std::vector<QRectF>& places) const {
  if (!isOpen() || loadGuard->refuses(page) || places.empty()) return nullptr;
  DocumentLock lock(mutexAfterCheck(page));
  if (!doc) return nullptr;
  // The page alone, marked, so that its objects name the operators that drew them.
  QByteArray single, marked, written;
  {
    pdfium::Document copy(FPDF_CreateNewDocument());
    const int indices[] = {page};
    if (!copy || !FPDF_ImportPagesByIndex(copy.get(), doc, indices, 1, 0) ||
        !serializePdf(copy.get(), FPDF_NO_INCREMENTAL, &single))
      return nullptr;
  }
  PageContentEdit edit;
  QString error;
  if (!edit.begin(single, 0, false, &marked, &error)) return nullptr;
  ContentDrops drops;
  drops.onlyKept = true;
  auto carried = std::make_shared<CarriedLines>();
  {
    pdfium::Document reading(FPDF_LoadMemDocument64(marked.constData(), size_t(marked.size()), nullptr));
    pdfium::Page loaded(reading ? FPDF_LoadPage(reading.get(), 0) : nullptr);
    if (!loaded || !dropsLeavingLines(loaded.get(), edit.tag(), places, drops, carried->pictured)) return nullptr;
    const PageSpace space = PageSpace::ofPage(loaded.get());
    carried->userFromShown = space.userFromShown();
    carried->sheet = space.shownSize();
  }
  if (!edit.finish(drops, QByteArray(), &written, &error)) return nullptr;
  carried->pdf = prunedPage(written);
  if (carried->pdf.isEmpty()) return nullptr;
  carried->corner = block.originalRect.topLeft();  // where its glyphs stand there
  carried->size = block.rect.size();
  carried->text = block.text;
  carried->pictured = carried->pictured.adjusted(-1, -1, 1, 1).intersected(QRectF(QPointF(0, 0), carried->sheet));
  if (carried->pictured.isEmpty()) return nullptr;
  // Drawn once now: a file pdfium cannot draw is not carried.
  drawCarriedLinesUnlocked(*carried, 4);
  if (carried->picture.isNull()) return nullptr;
  return carried;
}

QImage PdfDocument::carriedLinesPicture(const CarriedLines& lines, double scale, QRectF* at) {
  std::lock_guard<std::mutex> guard(lines.drawing);
  if (std::abs(lines.pictureScale - scale) > 1e-9 || lines.picture.isNull()) {
    PdfiumLock lock;
    drawCarriedLinesUnlocked(lines, scale);
  }
  if (at) *at = lines.pictureAt;
  return lines.picture;
}
