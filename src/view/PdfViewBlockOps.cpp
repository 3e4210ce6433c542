// Operations on the selected blocks of the overlay: stacking order,
// deletion, selection by click and rubber band, a new picture for an image
// block, merging blocks into one and splitting them into words.
#include "PdfView.h"

#include "core/edit/TextEditRefusal.h"

#include "core/pdf/TurnedRect.h"

#include "BlockClipboardText.h"
#include "BlockGeometry.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Lines whose tops differ by less than this share a row when merged lines are sorted, and are then
// ordered left to right: tops of 100 and 102 are one row, 100 and 103 are two.
constexpr double kSameRowTolerance = 3.0;

// Splits at runs of whitespace and drops empty parts, so blank text gives an empty list and the
// callers' size checks count real words.
QStringList wordsOf(const QString& text) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  return text.split(space, Qt::SkipEmptyParts);
}

// A copy of the block reduced to one word at the given place.
TextBlock wordBlock(const TextBlock& source, const QString& word, const QRectF& rect, const TextBlock::Line* line) {
  // Starting from a copy keeps the source's page, rotation and font settings; what describes the
  // whole block is replaced or cleared below.
  TextBlock block = source;
  block.text = word;
  block.rect = rect;
  // The words of a turned block lie in its unturned box: each goes where it
  // shows, turned as the block is.
  if (std::abs(source.rotation) >= 0.1)
    block.rect.moveCenter(turnAbout(source.rect.center(), source.rotation).map(rect.center()));
  // The word's own box becomes its original place instead of the source's, so a removal built from
  // it later covers this word and not the whole block.
  block.originalRect = block.rect;
  block.originalRotation = block.rotation;
  block.lines.clear();
  if (line) {
    TextBlock::Line copy = *line;
    copy.text = word;
    copy.rect = block.rect;
    // The stored words and spans describe the whole line and would no longer match a line holding
    // a single word.
    copy.words.clear();
    copy.spans.clear();
    block.lines.push_back(copy);
  }
  block.richTextHtml.clear();
  block.textEdited = false;
  return block;
}

// Takes word places from the best source there is: the boxes stored with a line, else equal
// columns across the line, else equal columns across the whole block when no line gave a word.
std::vector<TextBlock> wordBlocksOf(const TextBlock& b) {
  std::vector<TextBlock> result;
  for (const TextBlock::Line& line : b.lines) {
    if (!line.words.empty()) {
      for (const TextBlock::Line::Word& word : line.words) {
        if (word.text.trimmed().isEmpty()) continue;
        result.push_back(
            wordBlock(b, word.text, PdfView::ungroupedWordBlockRect(word.rect, line.rect, line.fontSize), &line));
      }
      continue;
    }
    const QStringList words = wordsOf(line.text);
    if (words.size() < 2) continue;
    // Without word boxes the line is shared out evenly, whatever the words' lengths: a line at x
    // 50, 100 wide, with four words gives columns 25 wide starting at 50, 75, 100 and 125.
    const double column = line.rect.width() / words.size();
    for (qsizetype k = 0; k < words.size(); ++k) {
      const QRectF box(line.rect.x() + k * column, line.rect.y(), column, line.rect.height());
      result.push_back(wordBlock(b, words[k], PdfView::ungroupedWordBlockRect(box, line.rect, line.fontSize), &line));
    }
  }
  if (!result.empty()) return result;

  const QStringList words = wordsOf(b.text);
  // Nothing to split: the block comes back as one block with its box and lines, so a block without
  // words, such as a picture, is not lost from the overlay.
  if (words.size() < 2) {
    TextBlock kept = b;
    kept.richTextHtml.clear();
    kept.textEdited = false;
    result.push_back(kept);
    return result;
  }
  const double column = b.rect.width() / words.size();
  for (qsizetype k = 0; k < words.size(); ++k) {
    const QRectF box(b.rect.x() + k * column, b.rect.y(), column, b.rect.height());
    result.push_back(wordBlock(b, words[k], PdfView::ungroupedWordBlockRect(box, b.rect, b.fontSize), nullptr));
  }
  return result;
}

}  // namespace

void PdfView::replaceOverlayBlocks(std::vector<TextBlock> blocks, std::vector<int> groupIds) {
  // Blocks and group ids are parallel lists and must change together. Missing ids are filled with
  // 0, meaning no group, and surplus ones are cut. Indices held in the selection or the active
  // block are not adjusted here: callers have to remap or clear them.
  ocrBlocks = std::move(blocks);
  ocrBlockGroupIds = std::move(groupIds);
  ocrBlockGroupIds.resize(ocrBlocks.size(), 0);
}

// A frame step that keeps the frame's pixel size is a move, decided in
// pixels: comparing sizes in points would take the first step, which snaps
// the block's fractional box to whole pixels, for a resize.
bool PdfView::moveBlockWithFrame(TextBlock& block, const QRect& newRect) {
  const QRect previous = blockFrameLastRect;
  // Stored before any return, so that the next step is measured from this one even when this one
  // was a resize.
  blockFrameLastRect = newRect;
  if (!previous.isValid() || newRect.size() != previous.size() || newRect.topLeft() == previous.topLeft())
    return false;
  // Both corners go through the same conversion and only their difference is used, so the block
  // keeps its exact fractional size instead of taking the frame's whole-pixel one.
  const QPointF delta = screenContentRectToPdf(newRect).topLeft() - screenContentRectToPdf(previous).topLeft();
  translateBlock(block, delta);
  return true;
}

// The end of the list is the front. Mode 0 moves the selected blocks one step towards it, mode 1
// one step back, mode 2 to the front, and any other value to the back.
void PdfView::reorderSelectedOcrBlocks(int mode) {
  if (selectedOcrBlocks.isEmpty() || ocrBlocks.empty()) return;
  pushUndoSnapshot(QStringLiteral("Порядок блоков"), true);
  if (activeOcrBlock >= 0) deactivateOcrBlock();

  const int n = static_cast<int>(ocrBlocks.size());
  auto groupOf = [this](int i) {
    return i < static_cast<int>(ocrBlockGroupIds.size()) ? ocrBlockGroupIds[static_cast<std::size_t>(i)] : 0;
  };
  // Swaps two blocks with their group ids, and keeps the selection on the same blocks rather than
  // on the same indices.
  auto swapBlocks = [this](int a, int b) {
    std::swap(ocrBlocks[static_cast<std::size_t>(a)], ocrBlocks[static_cast<std::size_t>(b)]);
    const int groups = static_cast<int>(ocrBlockGroupIds.size());
    if (a < groups && b < groups)
      std::swap(ocrBlockGroupIds[static_cast<std::size_t>(a)], ocrBlockGroupIds[static_cast<std::size_t>(b)]);
    const bool aSelected = selectedOcrBlocks.contains(a);
    // With both or neither selected, the set of selected indices is already right after the swap.
    if (aSelected != selectedOcrBlocks.contains(b)) {
      selectedOcrBlocks.remove(aSelected ? a : b);
      selectedOcrBlocks.insert(aSelected ? b : a);
    }
  };

  if (mode == 0) {
    // Walks from the end so that a moved block is not met again and neighbours keep their order.
    // With four blocks and 1 and 2 selected, 2 goes to 3, then 1 to the freed 2. A selected block
    // already at the end stays, and so does one right behind it.
    for (int i = n - 2; i >= 0; --i)
      if (selectedOcrBlocks.contains(i) && !selectedOcrBlocks.contains(i + 1)) swapBlocks(i, i + 1);
  } else if (mode == 1) {
    // The mirror of the walk above: going up from the start, a block that moved down is already
    // passed.
    for (int i = 1; i < n; ++i)
      if (selectedOcrBlocks.contains(i) && !selectedOcrBlocks.contains(i - 1)) swapBlocks(i, i - 1);
  } else {
    // The list is split in two and joined again, so the order within the selected and within the
    // other blocks is kept.
    std::vector<TextBlock> selected, unselected;
    std::vector<int> selectedGroups, unselectedGroups;
    for (int i = 0; i < n; ++i) {
      const bool isSelected = selectedOcrBlocks.contains(i);
      (isSelected ? selected : unselected).push_back(ocrBlocks[static_cast<std::size_t>(i)]);
      (isSelected ? selectedGroups : unselectedGroups).push_back(groupOf(i));
    }
    const bool toFront = mode == 2;
    std::vector<TextBlock>& first = toFront ? unselected : selected;
    std::vector<int>& firstGroups = toFront ? unselectedGroups : selectedGroups;
    const std::vector<TextBlock>& second = toFront ? selected : unselected;
    const std::vector<int>& secondGroups = toFront ? selectedGroups : unselectedGroups;
    // Both counts are taken before the insert, because first refers to one of the two lists and
    // grows to hold every block. Of five blocks with 1 and 3 selected, bringing to front gives a
    // start of 3 and the new selection 3 and 4.
    const int selectedStart = toFront ? static_cast<int>(unselected.size()) : 0;
    const int selectedCount = static_cast<int>(selected.size());
    first.insert(first.end(), second.begin(), second.end());
    firstGroups.insert(firstGroups.end(), secondGroups.begin(), secondGroups.end());
    replaceOverlayBlocks(std::move(first), std::move(firstGroups));
    selectedOcrBlocks.clear();
    for (int i = 0; i < selectedCount; ++i) selectedOcrBlocks.insert(selectedStart + i);
  }
  markOcrBlocksDirty();
  viewport()->update();
}

// Text the page draws as a clip cannot leave it without what shows through
// it changing: refused here, as the writer would refuse it at saving.
bool PdfView::refuseDeletingClipText() {
  // One such block refuses the whole deletion. Only blocks that came from the page count: a pasted
  // one has no drawing there to take out.
  for (const int i : selectedOcrBlocks) {
    if (!isValidBlockIndex(i)) continue;
    const TextBlock& block = ocrBlocks[static_cast<std::size_t>(i)];
    if (blockCameFromPage(block) && std::any_of(block.lines.begin(), block.lines.end(),
                                                [](const TextBlock::Line& line) { return line.drawnAsClip; })) {
      emit textEditRefused(clipTextRefusal());
      return true;
    }
  }
  return false;
}

bool PdfView::deleteSelectedOcrBlocks() {
  // Refusals come before the undo snapshot, so a deletion that does not happen leaves no undo
  // step.
  if (selectedOcrBlocks.isEmpty() || refuseDeletingClipText()) return false;
  pushUndoSnapshot(QStringLiteral("Удаление блоков"), true);
  if (selectedOcrBlocks.contains(activeOcrBlock)) deactivateOcrBlock();
  // Copied before anything is removed: checkDeletion below receives the blocks as they would have
  // been written without this deletion.
  std::vector<TextBlock> before = ocrBlocksToWrite();
  const size_t removedBefore = removedOcrBlocks.size();

  std::vector<TextBlock> kept;
  std::vector<int> keptGroups;
  int activeAfter = -1;
  for (int i = 0; i < static_cast<int>(ocrBlocks.size()); ++i) {
    if (selectedOcrBlocks.contains(i)) {
      rememberRemovedBlock(ocrBlocks[static_cast<std::size_t>(i)]);
      continue;
    }
    // The number of blocks kept so far is the new index: with 0 and 2 deleted, an open block 3
    // becomes 1.
    if (i == activeOcrBlock) activeAfter = static_cast<int>(kept.size());
    kept.push_back(ocrBlocks[static_cast<std::size_t>(i)]);
    keptGroups.push_back(i < static_cast<int>(ocrBlockGroupIds.size()) ? ocrBlockGroupIds[static_cast<std::size_t>(i)]
                                                                        : 0);
  }
  replaceOverlayBlocks(std::move(kept), std::move(keptGroups));
  // An open editor on a block that stays must keep writing into that block,
  // which may have moved down the list.
  if (activeOcrBlock >= 0) {
    // Must be compared before activeOcrBlock takes its new value, or the two would no longer
    // match.
    if (editorUndoBlock == activeOcrBlock) editorUndoBlock = activeAfter;
    activeOcrBlock = activeAfter;
  }
  selectedOcrBlocks.clear();
  markOcrBlocksDirty();
  viewport()->update();
  // Only what the page drew is taken out of it.
  if (removedOcrBlocks.size() > removedBefore) checkDeletion(std::move(before));
  return true;
}

void PdfView::selectOcrBlock(int index, bool additive) {
  // An invalid index leaves the selection as it was, even when it was meant to replace it.
  if (!isValidBlockIndex(index)) return;
  if (!additive) selectedOcrBlocks.clear();
  const int group =
      index < static_cast<int>(ocrBlockGroupIds.size()) ? ocrBlockGroupIds[static_cast<std::size_t>(index)] : 0;
  // A block in a group brings in all of its group; id 0 means it stands alone.
  if (group > 0) {
    for (int i = 0; i < static_cast<int>(ocrBlockGroupIds.size()); ++i)
      if (ocrBlockGroupIds[static_cast<std::size_t>(i)] == group && isValidBlockIndex(i)) selectedOcrBlocks.insert(i);
  } else {
    selectedOcrBlocks.insert(index);
  }
  viewport()->update();
}

void PdfView::selectOcrBlocksInRect(const QRect& viewportRect) {
  selectedOcrBlocks.clear();
  if (ocrBlocksPage < 0 || ocrBlocks.empty()) return;
  const QRectF band = QRectF(viewportRect).normalized();
  for (int i = 0; i < static_cast<int>(ocrBlocks.size()); ++i) {
    const QRectF r = QRectF(ocrBlockScreenRect(i));
    // Edges included: QRectF::contains would take a shared edge as outside.
    const bool inside = r.left() >= band.left() && r.right() <= band.right() && r.top() >= band.top() &&
                        r.bottom() <= band.bottom();
    // Additive, since the selection was cleared above. One block inside the band also selects the
    // rest of its group, even members lying outside it.
    if (inside) selectOcrBlock(i, true);
  }
  // The editor may stay open only when exactly one block ends up selected.
  if (selectedOcrBlocks.size() != 1) deactivateOcrBlock();
  viewport()->update();
}

bool PdfView::updateSelectedImageBlock(const QImage& image) {
  // Needs a real picture and exactly one selected block, which must be an image. All this is
  // checked before the undo snapshot is pushed.
  if (image.isNull() || selectedOcrBlocks.size() != 1) return false;
  const int index = *selectedOcrBlocks.begin();
  if (!isValidBlockIndex(index) || !ocrBlocks[static_cast<std::size_t>(index)].isImage) return false;
  pushUndoSnapshot(QStringLiteral("Редактирование изображения"), true);
  ocrBlocks[static_cast<std::size_t>(index)].image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ocrBlocks[static_cast<std::size_t>(index)].imageEdited = true;
  markOcrBlocksDirty();
  viewport()->update();
  return true;
}

void PdfView::groupSelectedOcrBlocks() {
  if (selectedOcrBlocks.size() < 2) return;
  QList<int> indices;
  for (int i : selectedOcrBlocks)
    if (isValidBlockIndex(i)) indices.append(i);
  // Sorted because list order decides which block lends its settings, where the merged block goes
  // and how the texts follow one another.
  std::sort(indices.begin(), indices.end());
  for (int i : indices)
    if (ocrBlocks[static_cast<std::size_t>(i)].isImage) return;
  if (indices.size() < 2) return;

  pushUndoSnapshot(QStringLiteral("Группировка блоков"), true);
  if (activeOcrBlock >= 0) deactivateOcrBlock();

  TextBlock merged = ocrBlocks[static_cast<std::size_t>(indices.first())];
  merged.text.clear();
  merged.richTextHtml.clear();
  // Uniting an empty rect with the first block's gives that block's rect, so the merged box does
  // not stretch to the page's origin.
  merged.rect = QRectF();
  merged.originalRect = QRectF();
  merged.lines.clear();
  merged.textEdited = false;
  merged.isTable = false;
  merged.isImage = false;
  merged.rotation = 0;
  merged.originalRotation = 0;
  QStringList pieces;
  for (int i : indices) {
    const TextBlock& block = ocrBlocks[static_cast<std::size_t>(i)];
    merged.rect = merged.rect.united(block.rect);
    for (TextBlock::Line line : block.lines) {
      if (line.text.trimmed().isEmpty()) line.text = block.text;
      merged.lines.push_back(line);
    }
    const QString piece = ocrBlockTextForClipboard(block);
    if (!piece.isEmpty()) pieces.append(piece);
  }

  const double pageHeight = document && ocrBlocksPage >= 0 ? document->pageSize(ocrBlocksPage).height() : 0.0;
  // Page y grows upwards, so the distance from the page's top is used: on a page 800 high, a line
  // at y 700 with height 12 has its top at 88. Without a page height, the plain y serves instead.
  auto topOf = [pageHeight](const TextBlock::Line& line) {
    return pageHeight > 0 ? pageHeight - line.rect.y() - line.rect.height() : line.rect.y();
  };
  std::stable_sort(merged.lines.begin(), merged.lines.end(),
                   [&topOf](const TextBlock::Line& a, const TextBlock::Line& b) {
                     const double ta = topOf(a), tb = topOf(b);
                     if (std::abs(ta - tb) < kSameRowTolerance) return a.rect.left() < b.rect.left();
                     return ta < tb;
                   });
  merged.originalRect = merged.rect;
  // The text follows the blocks' list order, not the row order the lines were just sorted into.
  // Line texts are used only when no block gave any text.
  merged.text = pieces.join(QLatin1Char('\n'));
  if (merged.text.isEmpty()) {
    QStringList lineTexts;
    for (const TextBlock::Line& line : merged.lines)
      if (!line.text.trimmed().isEmpty()) lineTexts.append(line.text.trimmed());
    merged.text = lineTexts.join(QLatin1Char('\n'));
  }

  std::vector<TextBlock> rebuilt;
  // The merged block takes the slot of its first member: merging 1 and 3 of five blocks leaves 0,
  // merged, 2, 4, with the merged one at index 1.
  int mergedIndex = -1;
  for (int i = 0; i < static_cast<int>(ocrBlocks.size()); ++i) {
    if (i == indices.first()) {
      mergedIndex = static_cast<int>(rebuilt.size());
      rebuilt.push_back(merged);
    } else if (!indices.contains(i)) {
      rebuilt.push_back(ocrBlocks[static_cast<std::size_t>(i)]);
    }
  }
  // Merging resets the group ids of the whole overlay, including those of blocks that were not
  // selected.
  std::vector<int> noGroups(rebuilt.size(), 0);
  replaceOverlayBlocks(std::move(rebuilt), std::move(noGroups));

  selectedText.clear();
  highlightPage = -1;
  highlightRects.clear();
  lastRegionPage = -1;
  lastRegionRect = QRectF();
  lastRegionIsRegion = false;

  // The old indices no longer fit the rebuilt list, so the selection is replaced before the merged
  // block is opened.
  selectedOcrBlocks = {mergedIndex};
  activateOcrBlock(mergedIndex);
  markOcrBlocksDirty();
  viewport()->update();
}

void PdfView::ungroupSelectedOcrBlocksToWords() {
  if (selectedOcrBlocks.isEmpty()) return;
  pushUndoSnapshot(QStringLiteral("Расгруппировка блоков"), true);
  // The editor is closed first, because splitting one block shifts the index of every block after
  // it.
  deactivateOcrBlock();

  std::vector<TextBlock> blocks;
  std::vector<int> groups;
  for (int i = 0; i < static_cast<int>(ocrBlocks.size()); ++i) {
    const TextBlock& block = ocrBlocks[static_cast<std::size_t>(i)];
    if (!selectedOcrBlocks.contains(i)) {
      blocks.push_back(block);
      groups.push_back(i < static_cast<int>(ocrBlockGroupIds.size()) ? ocrBlockGroupIds[static_cast<std::size_t>(i)]
                                                                      : 0);
      continue;
    }
    // The words take their block's place in the list, so the stacking order towards the other
    // blocks stays, and they start outside any group.
    for (TextBlock& word : wordBlocksOf(block)) {
      blocks.push_back(std::move(word));
      groups.push_back(0);
    }
  }
  replaceOverlayBlocks(std::move(blocks), std::move(groups));
  // These indices still refer to the list before the split.
  selectedOcrBlocks.clear();
  markOcrBlocksDirty();
  viewport()->update();
}

// Pads a word's box for use as a block of its own. A word without a size falls back to the line's
// box; if that has none either, it is returned unchanged.
QRectF PdfView::ungroupedWordBlockRect(const QRectF& wordRect, const QRectF& lineRect, double fontSize) {
  const bool lineSized = lineRect.width() > 0 && lineRect.height() > 0;
  QRectF base;
  if (wordRect.width() > 0 && wordRect.height() > 0)
    base = wordRect;
  else if (lineSized)
    base = lineRect;
  else
    return lineRect;
  // The tallest of several candidates, never under 7. For font size 10, a line at y 100 with
  // height 10 and a word at x 50 measuring 30 by 8, this gives 11.8; with a margin of 1 the result
  // is x 49, y 99.1, 32 by 11.8.
  const double height = std::max({1.18 * fontSize, 7.0, lineRect.height(), base.height()});
  // Centred on the line where it has a size, so that words of different heights in one line stay
  // level.
  const double centre = lineSized ? lineRect.y() + lineRect.height() / 2 : base.y() + base.height() / 2;
  // The floor of 0.8 takes over for font sizes below 8.
  const double margin = std::max(0.1 * fontSize, 0.8);
  return QRectF(base.x() - margin, centre - height / 2, base.width() + 2 * margin, height).normalized();
}
