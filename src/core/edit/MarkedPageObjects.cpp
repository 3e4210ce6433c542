#include "core/edit/MarkedPageObjects.h"

#include "core/edit/CarriedPicture.h"
#include "core/edit/LineGlyphCut.h"
#include "core/pdf/PageObjectBounds.h"
#include "core/pdf/PageSpace.h"
#include "core/pdf/PdfiumHandles.h"

#include <QString>

#include <algorithm>
#include <optional>

namespace {

// Our tag's mark on `object`, if any.
FPDF_PAGEOBJECTMARK ourMark(FPDF_PAGEOBJECT object, const QByteArray& tag) {
  for (int i = 0; !tag.isEmpty() && i < FPDFPageObj_CountMarks(object); ++i) {
    FPDF_PAGEOBJECTMARK mark = FPDFPageObj_GetMark(object, (unsigned long)i);
    char16_t name[64] = {};
    unsigned long length = 0;
    if (mark && FPDFPageObjMark_GetName(mark, name, sizeof name - 2, &length) &&
        QString::fromUtf16(name) == QLatin1String(tag))
      return mark;
  }
  return nullptr;
}

}  // namespace

int markNumber(FPDF_PAGEOBJECT object, const QByteArray& tag, const char* key) {
  int value = -1;
  FPDF_PAGEOBJECTMARK mark = ourMark(object, tag);
  return mark && FPDFPageObjMark_GetParamIntValue(mark, key, &value) ? value : -1;
}

// The 32-bit numbers of our mark's blob `key`; none where it has none or
// its length is no multiple of four.
std::optional<std::vector<int32_t>> markWords(FPDF_PAGEOBJECTMARK mark, const char* key) {
  unsigned long length = 0;
  if (!mark || !FPDFPageObjMark_GetParamBlobValue(mark, key, nullptr, 0, &length) || length % 4) return std::nullopt;
  std::string bytes(length, '\0');
  if (!FPDFPageObjMark_GetParamBlobValue(mark, key, bytes.data(), length, &length)) return std::nullopt;
  std::vector<int32_t> words;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) words.push_back(int32_t(codeAt(bytes, i, 4)));
  return words;
}

ShowCodes operatorCodes(FPDF_PAGEOBJECT object, const QByteArray& tag) {
  FPDF_PAGEOBJECTMARK mark = ourMark(object, tag);
  int count = -1, steps = 0;
  if (!mark || !FPDFPageObjMark_GetParamIntValue(mark, "N", &count)) return {};
  FPDFPageObjMark_GetParamIntValue(mark, "S", &steps);
  ShowCodes codes(count, steps == 1 ? 1 : steps == 2 ? -1 : 0);
  if (count < 2) return codes;
  if (const auto pen = markWords(mark, "P"); pen && pen->size() == size_t(count)) codes.pen = *pen;
  return codes;
}

MarkedClips markedClips(FPDF_PAGEOBJECT object, const QByteArray& tag) {
  MarkedClips clips;
  FPDF_PAGEOBJECTMARK mark = ourMark(object, tag);
  unsigned long length = 0;
  if (!mark || !FPDFPageObjMark_GetParamBlobValue(mark, "C", nullptr, 0, &length)) return clips;
  const std::optional<std::vector<int32_t>> words = markWords(mark, "C");
  clips.followed = false;
  if (!words) return clips;
  const std::vector<int32_t>& values = *words;
  size_t at = 0;
  // Each count is checked against what is left, so no read strays past the end.
  const auto count = [&](size_t each) -> std::optional<size_t> {
    if (at >= values.size() || values[at] < 0 || size_t(values[at]) * each > values.size() - at - 1) return std::nullopt;
    return size_t(values[at++]);
  };
  const std::optional<size_t> regions = count(1);
  if (!regions) return clips;
  for (size_t r = 0; r < *regions; ++r) {
    if (at >= values.size()) return clips;
    ClipRegion region{values[at++] == 1, {}};
    const std::optional<size_t> shapes = count(1);
    if (!shapes) return clips;
    for (size_t k = 0; k < *shapes; ++k) {
      const std::optional<size_t> points = count(2);
      if (!points) return clips;
      QPolygonF shape;
      for (size_t p = 0; p < *points; ++p, at += 2) shape << QPointF(values[at] / 64.0, values[at + 1] / 64.0);
      region.shapes.push_back(shape);
    }
    clips.regions.push_back(std::move(region));
  }
  clips.followed = true;
  return clips;
}

void collectObjects(FPDF_PAGE page, FPDF_PAGEOBJECT form, std::vector<int>& path, const QByteArray& tag,
                    PageObjects& found) {
  const int count = form ? FPDFFormObj_CountObjects(form) : FPDFPage_CountObjects(page);
  int forms = 0;
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = form ? FPDFFormObj_GetObject(form, (unsigned long)i) : FPDFPage_GetObject(page, i);
    if (!object) continue;
    if (!form) found.topLevel.push_back(object);
    found.drawn.emplace(object, found.drawn.size());
    const int type = FPDFPageObj_GetType(object);
    if (type == FPDF_PAGEOBJ_FORM) {
      path.push_back(forms++);
      if (path.size() <= 12) collectObjects(page, object, path, tag, found);
      path.pop_back();
      continue;
    }
    if (type == FPDF_PAGEOBJ_TEXT) found.text.push_back(object);
    if (const long id = operatorId(object, tag); id >= 0) found.keys[object] = {path, id};
  }
}

bool showsMoveWhereDrawn(const std::vector<FPDF_PAGEOBJECT>& shows, const QRectF& was, const QPointF& carried,
                         const PageObjects& objects, const PageSpace& space, const QByteArray& tag) {
  if (carried.isNull()) return true;
  const QRectF to = was.translated(carried);
  for (FPDF_PAGEOBJECT object : shows) {
    // Inside a form, what clips and covers it lies in the form's own space.
    const auto key = objects.keys.find(object);
    if (tag.isEmpty() ? std::find(objects.topLevel.begin(), objects.topLevel.end(), object) == objects.topLevel.end()
                      : key == objects.keys.end() || !key->second.forms.empty())
      return false;
    if (!clipHolds(object, space.toUser(to), markNumber(object, tag, "W") == 1)) return false;
    const size_t order = objects.drawn.at(object);
    for (FPDF_PAGEOBJECT other : objects.topLevel) {
      const int type = FPDFPageObj_GetType(other);
      if (type == FPDF_PAGEOBJ_TEXT || objects.drawn.at(other) <= order) continue;
      const QRectF box = space.toShown(pageObjectBounds(other, type)).normalized();
      if (box.intersects(to) && !box.intersects(was)) return false;
    }
  }
  return true;
}

bool movesWhereDrawn(const LineGlyphCut& line, const QRectF& was, const QPointF& carried, const PageObjects& objects,
                     const PageSpace& space, const QByteArray& tag) {
  std::vector<FPDF_PAGEOBJECT> kept;
  for (FPDF_PAGEOBJECT object : line.shows())
    if (!line.removed().count(object)) kept.push_back(object);
  return showsMoveWhereDrawn(kept, was, carried, objects, space, tag);
}

ContentDrops& dropsAt(ContentDrops& root, const std::vector<int>& forms) {
  ContentDrops* node = &root;
  for (const int index : forms) node = &node->forms[index];
  return *node;
}

std::map<FPDF_PAGEOBJECT, QPointF> firstGlyphOrigins(FPDF_PAGE page) {
  std::map<FPDF_PAGEOBJECT, QPointF> origins;
  pdfium::TextPage textPage(FPDFText_LoadPage(page));
  if (!textPage) return origins;
  const int count = FPDFText_CountChars(textPage.get());
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = FPDFText_GetTextObject(textPage.get(), i);
    double x = 0, y = 0;
    if (object && !origins.count(object) && FPDFText_GetCharOrigin(textPage.get(), i, &x, &y))
      origins.emplace(object, QPointF(x, y));
  }
  return origins;
}

