// Writing a page's blocks back into its content. A changed block loses the
// text objects under its old place (covering alone would leave the old words
// searchable and extractable), gets a white box and is written visibly as the
// user sees it; text the page does not already show gets an invisible,
// searchable layer. Everything is prepared before the page is touched, so a
// failure leaves the page as it was.
#include "core/PdfDocument.h"
#include "core/base/CoreText.h"

#include "core/pdf/DocumentLock.h"
#include "core/edit/EditedLines.h"
#include "core/edit/PageChars.h"
#include "core/edit/PageCharStyle.h"
#include "core/edit/PageContentEdit.h"
#include "core/pdf/PdfEncryptionKeeping.h"
#include "core/pdf/PdfFileWriter.h"
#include "core/pdf/PdfObjectStreamPacking.h"
#include "core/pdf/PageObjectWriters.h"
#include "core/pdf/PageSpace.h"
#include "core/edit/TextEditRefusal.h"
#include "core/pdf/TurnedRect.h"
#include "core/pdf/PdfiumHandles.h"
#include "core/edit/ShapedTextPdf.h"
#include "core/WriteBackPlan.h"
#include "core/edit/WrittenRuns.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace {

constexpr double kWhiteMargin = 1.5;

// Text laid out in the block's unturned box is turned with the block, about
// the box's centre on the shown page.
void turnWithBlock(FPDF_PAGEOBJECT object, const TextBlock& b, const PageSpace& space) {
  if (!object || std::abs(b.rotation) < 0.1) return;
  const QTransform userFromShown = space.userFromShown();
  const QTransform m = userFromShown.inverted() * turnAbout(b.rect.center(), b.rotation) * userFromShown;
  FPDFPageObj_Transform(object, m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy());
}

// Over its own object's place an edited picture goes back into the order of
// pixels that object had; elsewhere it stands as the block shows it.
bool placeImage(FPDF_DOCUMENT doc, FPDF_PAGE page, const PlacedImage& placed) {
  if (placed.ownMatrix)
    if (const auto order = shownPixelOrder(*placed.ownMatrix, PageSpace::ofPage(page)))
      return placeImageObject(doc, page, *placed.ownMatrix, reorderedPixels(placed.image, order->inverted()));
  if (placed.rect.width() <= 0.1 || placed.rect.height() <= 0.1) return false;
  return placeImageObject(doc, page, shownImageMatrix(page, placed.rect, placed.rotation), placed.image);
}

// The shaped lines among `writes`, by their writes' numbers, placed as a
// text object of pdfium's would be: a visible line on its baseline at the
// run's horizontal scale, an invisible one stretched over its box, both
// turned with their block.
std::map<int, ShapedPlacement> shapedPlacements(const std::vector<PageWrite>& writes,
                                                const std::vector<TextBlock>& blocks, const PageSpace& space) {
  std::map<int, ShapedPlacement> placed;
  for (size_t w = 0; w < writes.size(); ++w) {
    const auto* text = std::get_if<PlacedText>(&writes[w]);
    if (!text || !text->run.shaped) continue;
    const TextRun& run = text->run;
    const TextBlock& b = blocks[text->block];
    const double size = std::max(run.size, 1.0f);
    const QRectF& rect = run.rect;
    QTransform shown(run.scale > 0.01 ? run.scale : 1.0, 0, run.slant, run.hanging ? -1 : 1, rect.x(),
                     rect.y() + std::max(0.12 * size, 0.0));
    if (text->invisible) {
      const double width = run.shaped->advance(size);
      const double bottom = run.shaped->descent(size), top = run.shaped->ascent(size);
      const double sx = std::clamp(rect.width() / std::max(width, 0.01), 0.05, 20.0);
      const double sy = std::clamp(rect.height() / std::max(top - bottom, 0.01), 0.05, 20.0);
      shown = QTransform(sx, 0, 0, sy, rect.x(), rect.y() - bottom * sy);
    }
    const QTransform userFromShown = space.userFromShown();
    QTransform matrix = shown * run.userFromLine.value_or(userFromShown);
    if (std::abs(b.rotation) >= 0.1 && !run.userFromLine)
      matrix = matrix * (userFromShown.inverted() * turnAbout(b.rect.center(), b.rotation) * userFromShown);
    // Typed words take the fill the page had where they go, unless the user gave them a colour.
    const bool pageFill = run.glyphs && !(run.restyled && !colourAsRead(run, b));
    placed[int(w)] = {run.shaped, matrix, size, run.color, text->invisible, pageFill, run.own};
  }
  return placed;
}

// A link annotation's box in user space; none for another annotation.
std::optional<QRectF> linkBox(FPDF_ANNOTATION annotation) {
  FS_RECTF r{};
  if (!annotation || FPDFAnnot_GetSubtype(annotation) != FPDF_ANNOT_LINK || !FPDFAnnot_GetRect(annotation, &r))
    return std::nullopt;
  return QRectF(QPointF(r.left, r.bottom), QPointF(r.right, r.top)).normalized();
}

// A deleted line's link goes with it: a link annotation lying over its old
// place (its box within a few points of it) would lead from blank paper.
bool dropLinksOver(FPDF_PAGE page, const std::vector<QRectF>& deleted) {
  const PageSpace space = PageSpace::ofPage(page);
  bool dropped = false;
  for (int i = FPDFPage_GetAnnotCount(page) - 1; i >= 0; --i) {
    pdfium::Annotation annotation(FPDFPage_GetAnnot(page, i));
    const std::optional<QRectF> box = linkBox(annotation.get());
    if (!box) continue;
    const QRectF link = space.toShown(*box);
    if (std::none_of(deleted.begin(), deleted.end(), [&](const QRectF& place) {
          return place.adjusted(-3, -3, 3, 3).contains(link) && place.contains(link.center());
        }))
      continue;
    annotation.reset();
    dropped = FPDFPage_RemoveAnnot(page, i) || dropped;
  }
  return dropped;
}

// A link's box and quadrilaterals taken through `move` (user space).
bool carryLink(FPDF_ANNOTATION annotation, const QRectF& box, const QTransform& move) {
  const QRectF to = move.mapRect(box);
  const FS_RECTF carried{float(to.left()), float(to.bottom()), float(to.right()), float(to.top())};
  if (!FPDFAnnot_SetRect(annotation, &carried)) return false;
  for (size_t q = 0, quads = FPDFAnnot_CountAttachmentPoints(annotation); q < quads; ++q) {
    FS_QUADPOINTSF p{};
    if (!FPDFAnnot_GetAttachmentPoints(annotation, q, &p)) continue;
    for (auto [x, y] : {std::pair{&p.x1, &p.y1}, {&p.x2, &p.y2}, {&p.x3, &p.y3}, {&p.x4, &p.y4}}) {
      const QPointF at = move.map(QPointF(*x, *y));
      *x = float(at.x()), *y = float(at.y());
    }
    FPDFAnnot_SetAttachmentPoints(annotation, q, &p);
  }
  return true;
}

// A retyped line's link goes with it where it lies over the whole line (its
// middle on the line, its ends within a third of the line's height of the
// line's): its box and quadrilaterals take the line's stretch. A link over
// some of its words goes where they went (`words`: its box, user space).
bool carryLinks(FPDF_PAGE page, const std::vector<std::pair<QRectF, QTransform>>& lines,
                const std::vector<std::pair<QRectF, QTransform>>& words) {
  const PageSpace space = PageSpace::ofPage(page);
  bool moved = false;
  for (int i = 0, count = FPDFPage_GetAnnotCount(page); i < count; ++i) {
    pdfium::Annotation annotation(FPDFPage_GetAnnot(page, i));
    const std::optional<QRectF> box = linkBox(annotation.get());
    if (!box) continue;
    const QRectF link = space.toShown(*box).normalized();
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) {
      const QRectF& place = l.first;
      const double slack = place.height() / 3;
      return place.contains(link.center()) && link.height() <= 2 * place.height() + 6 &&
             std::abs(link.left() - place.left()) <= slack && std::abs(link.right() - place.right()) <= slack;
    });
    const auto word = std::find_if(words.begin(), words.end(), [&](const auto& w) {
      return std::abs(w.first.left() - box->left()) < 0.01 && std::abs(w.first.right() - box->right()) < 0.01 &&
             std::abs(w.first.top() - box->top()) < 0.01 && std::abs(w.first.bottom() - box->bottom()) < 0.01;
    });
    if (word != words.end()) moved = carryLink(annotation.get(), *box, word->second) || moved;
    else if (line != lines.end()) moved = carryLink(annotation.get(), *box, line->second) || moved;
  }
  return moved;
}

}  // namespace

WriteBackPlan PdfDocument::planWriteBackUnlocked(int page, FPDF_PAGE p, const std::vector<TextBlock>& blocks,
                                                bool replaceAll, const QByteArray& tag) {
  // The weights the file states, looked up as the page's reading looks them up.
  const auto styles = std::make_shared<FontNameStyles>(statedWeightsUnlocked(page));
  const WriteBackFonts fonts{
      [this](const WriteBackPlan::Font& font) { loadFontUnlocked(font.family, font.bold, font.italic, font.text); },
      [this](const TextRun& run) {
        return writtenAdvanceUnlocked(run.text, run.family, run.size, run.bold, run.italic);
      },
      [styles](FPDF_FONT font) { return styles->fileStatesBold(font); }};
  return planWriteBack(p, blocks, replaceAll, tag, fonts);
}

bool PdfDocument::applyWriteBackUnlocked(FPDF_PAGE p, const std::vector<TextBlock>& blocks,
                                         const WriteBackPlan& plan, const QByteArray& newContentTag) {
  const PageSpace space = PageSpace::ofPage(p);
  for (const WriteBackPlan::Font& font : plan.fonts) loadFontUnlocked(font.family, font.bold, font.italic, font.text);
  // With a tag, each new object is marked with its write's number, so that
  // what pdfium generates for it can be found and nothing else taken over.
  const auto mark = [&](FPDF_PAGEOBJECT object, size_t write) {
    if (newContentTag.isEmpty()) return true;
    FPDF_PAGEOBJECTMARK added = FPDFPageObj_AddMark(object, newContentTag.constData());
    return added && FPDFPageObjMark_SetIntParam(doc, object, added, "K", int(write));
  };
  const auto markLast = [&](int countBefore, size_t write) {
    const int count = FPDFPage_CountObjects(p);
    return count == countBefore || mark(FPDFPage_GetObject(p, count - 1), write);
  };
  const auto refuse = [&] {
    lastErrorMessage = coreText("Не удалось записать изменённый текст на страницу.");
    return false;
  };
  // Everything is made before the page takes any of it, so a failure leaves it as it was.
  std::vector<pdfium::PageObject> texts;
  for (size_t w = 0; w < plan.writes.size(); ++w) {
    const auto* text = std::get_if<PlacedText>(&plan.writes[w]);
    if (!text) continue;
    const TextRun& run = text->run;
    const TextBlock& b = blocks[text->block];
    if (run.shaped) {
      texts.emplace_back();  // set with the page's content, see shapedPlacements
      continue;
    }
    pdfium::PageObject object(text->invisible
                                  ? createTextObjectUnlocked(p, run.text, run.rect, run.family, run.size,
                                                             QColor(0, 0, 0, 0), run.bold, run.italic, true, true)
                                  : createTextObjectUnlocked(p, run.text, run.rect, run.family, run.size, run.color,
                                                             run.bold, run.italic, false, false, run.scale));
    if ((!object && !text->invisible) || (object && !mark(object.get(), w))) return refuse();
    turnWithBlock(object.get(), b, space);
    texts.push_back(std::move(object));
  }
  bool changed = false;
  // Covers first, so that no white box of one block hides new text of another.
  for (const bool covers : {true, false}) {
    size_t nextText = 0;
    for (size_t w = 0; w < plan.writes.size(); ++w) {
      const PageWrite& write = plan.writes[w];
      const int before = FPDFPage_CountObjects(p);
      if (const auto* box = std::get_if<WhiteBox>(&write)) {
        if (!covers) continue;
        insertWhiteRect(p, box->rect, kWhiteMargin);
        changed = true;
      } else if (std::holds_alternative<PlacedText>(write)) {
        pdfium::PageObject& object = texts[nextText++];
        if (covers || !object) continue;
        FPDFPage_InsertObject(p, object.release());
        changed = true;
      } else if (const auto* image = std::get_if<PlacedImage>(&write)) {
        if (image->cover != covers) continue;
        changed = placeImage(doc, p, *image) || changed;
      }
      if (!std::holds_alternative<PlacedText>(write) && !markLast(before, w)) return refuse();
    }
  }
  if (changed) generateContentUnlocked(p);
  return true;
}

bool PdfDocument::overlayOcrText(int page, const std::vector<TextBlock>& blocks, bool replaceAll) {
  DocumentLock lock(mutexAfterCheck(page));
  if (!doc || blocks.empty()) return false;
  {
    pdfium::Page loaded(loadPageUnlocked(page));
    if (!loaded) return false;
    const WriteBackPlan plan = planWriteBackUnlocked(page, loaded.get(), blocks, replaceAll, QByteArray());
    if (!plan.refusal.isEmpty()) {
      lastErrorMessage = plan.refusal;
      return false;
    }
    // Nothing of the page goes: pdfium appends the new objects in a stream
    // of their own and leaves the page's content as it is.
    if (!plan.needsOperators && !plan.shaped) {
      if (!applyWriteBackUnlocked(loaded.get(), blocks, plan)) return false;
      if (!plan.writes.empty()) modified = true;
      return true;
    }
  }

  // Something the page draws goes: its operators are taken out by number
  // from a marked copy, which pdfium reads to tell which ones. The new
  // objects are made in that copy too, and what pdfium generates for them is
  // taken over into the page, each line where its old one was drawn.
  QByteArray edited;
  std::vector<std::pair<QRectF, QTransform>> stretched, carriedLinks;
  const bool planned = planOnMarkedCopyUnlocked(
      page, blocks, replaceAll, &lastErrorMessage,
      [&](PageContentEdit& edit, FPDF_DOCUMENT reading, FPDF_PAGE loaded, int index, const WriteBackPlan& plan) {
        if (!plan.refusal.isEmpty()) {
          lastErrorMessage = plan.refusal;
          return false;
        }
        stretched = plan.stretchedLines;
        carriedLinks = plan.carriedLinks;
        return writeMarkedUnlocked(edit, reading, loaded, index, blocks, plan, &edited, &lastErrorMessage);
      });
  if (!planned) return false;
  if (FPDF_GetSecurityHandlerRevision(doc) >= 0) {
    QByteArray locked;
    if (!encryptLikeOriginal(fileData, openPassword, edited, usesObjectStreams(fileData), &locked, &lastErrorMessage))
      return false;
    edited = std::move(locked);
  }
  if (!continueOnRewriteUnlocked(std::move(edited))) {
    lastErrorMessage = coreText("Страницу нельзя изменить: файл повреждён.");
    return false;
  }
  if (const std::vector<QRectF> deleted = deletedTextPlaces(blocks); !deleted.empty() || !stretched.empty() || !carriedLinks.empty()) {
    pdfium::Page loaded(loadPageUnlocked(page));
    if (loaded && dropLinksOver(loaded.get(), deleted)) modified = true;
    if (loaded && carryLinks(loaded.get(), stretched, carriedLinks)) modified = true;
  }
  return true;
}

bool PdfDocument::writeMarkedUnlocked(PageContentEdit& edit, FPDF_DOCUMENT reading, FPDF_PAGE loaded, int index,
                                      const std::vector<TextBlock>& blocks, const WriteBackPlan& plan,
                                      QByteArray* edited, QString* error) {
  const std::map<int, ShapedPlacement> shaped = shapedPlacements(plan.writes, blocks, PageSpace::ofPage(loaded));
  QByteArray generated;
  if (!plan.writes.empty() && !writeIntoUnlocked(reading, [&] {
        return applyWriteBackUnlocked(loaded, blocks, plan, edit.newContentTag()) &&
               serializePdf(reading, FPDF_NO_INCREMENTAL, &generated);
      })) {
    *error = lastErrorMessage.isEmpty() ? pdfiumErrorString() : lastErrorMessage;
    return false;
  }
  const QTransform userFromShown = PageSpace::ofPage(loaded).userFromShown();
  for (const PageWrite& write : plan.writes)
    if (const auto* lines = std::get_if<PlacedLines>(&write))
      edit.drawOnTop(lines->lines->pdf, lines->lines->userFromShown.inverted() *
                                            QTransform::fromTranslate(lines->shift.x(), lines->shift.y()) * userFromShown);
  if (!edit.finish(plan.drops, generated, shaped, edited, error)) return false;
  if (!plan.watched && edit.ownShowsWritten().empty()) return true;
  pdfium::Document written(FPDF_LoadMemDocument64(edited->constData(), size_t(edited->size()), nullptr));
  pdfium::Page page(written ? FPDF_LoadPage(written.get(), index) : nullptr);
  if (!page) {
    *error = coreText("Страницу нельзя изменить: файл повреждён.");
    return false;
  }
  // Whatever the writer took a code for, the page draws the typed character.
  if (!ownShowsDrawnAsTyped(page.get(), edit.ownShowsWritten())) {
    *error = typedGlyphRefusal();
    return false;
  }
  if (!plan.watched) return true;
  const std::vector<PageChar> drawn = readPageChars(page.get(), PageSpace::ofPage(page.get()));
  constexpr double reach = 0.75;  // a kept glyph is set again to a thousandth of a point
  const std::vector<bool> stayed = stillDrawn(drawn, plan.staying, reach);
  if (std::find(stayed.begin(), stayed.end(), false) != stayed.end()) {
    *error = lostBesideRefusal();
    return false;
  }
  const std::vector<bool> left = stillDrawn(drawn, plan.going, reach);
  if (std::find(left.begin(), left.end(), true) != left.end()) {
    *error = deletedStaysRefusal();
    return false;
  }
  return true;
}

bool PdfDocument::fileDataCurrentUnlocked() const {
  return fileDataMarks == modified.marks && FPDF_GetSecurityHandlerRevision(doc) < 0;
}

bool PdfDocument::planOnMarkedCopyUnlocked(
    int page, const std::vector<TextBlock>& blocks, bool replaceAll, QString* error,
    const std::function<bool(PageContentEdit&, FPDF_DOCUMENT, FPDF_PAGE, int, const WriteBackPlan&)>& then,
    bool pageAlone) {
  const bool encrypted = FPDF_GetSecurityHandlerRevision(doc) >= 0;
  const bool packed = !encrypted && usesObjectStreams(fileData);
  // qpdf reads the bytes where they lie: they outlive the edit.
  QByteArray current, marked;
  std::optional<PageContentEdit> edit;
  const auto mark = [&](const QByteArray& pdf, int index, bool single, QString* why) {
    edit.emplace();
    return edit->begin(pdf, index, packed, &marked, why, single);
  };
  // A check reads the page alone: from pdfium's copy of the page alone, in
  // memory, which it writes as the save would; else from the file as it
  // stands, read but not written. Where both fail, and for a save, the
  // whole document is written again and marked.
  bool copied = false;
  if (pageAlone) {
    pdfium::Document single(FPDF_CreateNewDocument());
    const int indices[] = {page};
    QString unread;
    copied = single && FPDF_ImportPagesByIndex(single.get(), doc, indices, 1, 0) &&
             serializePdf(single.get(), FPDF_NO_INCREMENTAL, &current) && mark(current, 0, false, &unread);
  }
  const bool alone = pageAlone && !copied && fileDataCurrentUnlocked() && mark(fileData, page, true, error);
  if (!alone && !copied) {
    if (!serializePdf(doc, encrypted ? FPDF_REMOVE_SECURITY : FPDF_NO_INCREMENTAL, &current)) {
      *error = pdfiumErrorString();
      return false;
    }
    if (!mark(current, page, false, error)) return false;
  }
  pdfium::Document reading(FPDF_LoadMemDocument64(marked.constData(), size_t(marked.size()), nullptr));
  const int index = copied ? 0 : alone ? -1 : page;
  pdfium::Page loaded(reading ? FPDF_LoadPage(reading.get(), std::max(index, 0)) : nullptr);
  if (!loaded) {
    *error = coreText("Страницу нельзя изменить: файл повреждён.");
    return false;
  }
  // The page's reading never says so itself: blocks from elsewhere are refused alike.
  std::vector<TextBlock> flagged;
  if (edit->setsFontThroughState()) {
    flagged = blocks;
    for (TextBlock& block : flagged)
      for (TextBlock::Line& line : block.lines) line.fontFromState = true;
  }
  const WriteBackPlan plan =
      planWriteBackUnlocked(page, loaded.get(), flagged.empty() ? blocks : flagged, replaceAll, edit->tag());
  return then(*edit, reading.get(), loaded.get(), index, plan);
}

QString PdfDocument::writeBackRefusal(int page, const std::vector<TextBlock>& blocks) {
  DocumentLock lock(mutexAfterCheck(page));
  if (!doc || blocks.empty()) return {};
  {
    pdfium::Page loaded(loadPageUnlocked(page));
    if (!loaded) return {};  // the save says why
    const WriteBackPlan plan = planWriteBackUnlocked(page, loaded.get(), blocks, false, QByteArray());
    if (!plan.refusal.isEmpty() || (!plan.needsOperators && !plan.shaped)) return plan.refusal;
  }
  // A page the save could not mark (its content damaged) is refused alike,
  // and so is one whose writing would lose or keep what it should not: the
  // copy is written as the save writes it.
  QString refusal;
  const QString lastError = lastErrorMessage;
  if (!planOnMarkedCopyUnlocked(
          page, blocks, false, &refusal,
          [&](PageContentEdit& edit, FPDF_DOCUMENT reading, FPDF_PAGE loaded, int index, const WriteBackPlan& plan) {
            refusal = plan.refusal;
            QByteArray written;
            return !refusal.isEmpty() || index < 0 ||
                   writeMarkedUnlocked(edit, reading, loaded, index, blocks, plan, &written, &refusal);
          },
          true) &&
      refusal.isEmpty())
    refusal = coreText("Страницу нельзя изменить: файл повреждён.");
  lastErrorMessage = lastError;
  return refusal;
}

bool PdfDocument::writeIntoUnlocked(FPDF_DOCUMENT other, const std::function<bool()>& write) {
  // Fonts belong to the document they were loaded into: the other one gets
  // its own, closed before it is.
  std::map<QString, LoadedFont> ownFonts;
  std::swap(doc, other);
  std::swap(loadedFonts, ownFonts);
  const bool written = write();
  closeLoadedFontsUnlocked();
  std::swap(loadedFonts, ownFonts);
  std::swap(doc, other);
  return written;
}

std::vector<double> PdfDocument::textBaselines(int page, const std::vector<QRectF>& rects) const {
  std::vector<double> baselines(rects.size(), std::nan(""));
  DocumentLock lock(mutexAfterCheck(page));
  if (!doc) return baselines;
  pdfium::Page loaded(loadPageUnlocked(page));
  if (!loaded) return baselines;
  const std::vector<PageChar> chars = readPageChars(loaded.get(), PageSpace::ofPage(loaded.get()));
  for (size_t i = 0; i < rects.size(); ++i) baselines[i] = baselineIn(chars, rects[i]);
  return baselines;
}
