// The right-button menus of the page view, the hit test that finds the block
// under the pointer, and copying selected blocks to the clipboard.
#include "PdfView.h"

#include "BlockClipboardText.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTransform>

#include <algorithm>
#include <cmath>

// Returns the index of the block under a viewport point, or -1. Blocks later in ocrBlocks count as
// lying on top, so both passes run from the end. The first pass tests block boxes; the second,
// reached only when no box was hit, tests text drawn outside them.
int PdfView::hoveredOcrBlock(QPointF viewportPos) const {
  if (ocrBlocks.empty() || ocrBlocksPage < 0) return -1;
  const QPoint rounded(static_cast<int>(std::lround(viewportPos.x())), static_cast<int>(std::lround(viewportPos.y())));
  if (pageAtPoint(rounded) != ocrBlocksPage) return -1;
  // The topmost picture and text under the point; of the two, the smaller
  // box is the one meant: a word over a chart is the word, and a picture
  // under a paragraph's box is still reachable.
  int hit[2] = {-1, -1};
  double area[2] = {0, 0};
  for (int i = static_cast<int>(ocrBlocks.size()) - 1; i >= 0; --i) {
    const TextBlock& block = ocrBlocks[static_cast<std::size_t>(i)];
    const int kind = block.isImage ? 1 : 0;
    // The topmost hit of this kind is already known, so lower blocks of the same kind cannot
    // replace it.
    if (hit[kind] >= 0) continue;
    const QRectF r = QRectF(ocrBlockScreenRect(i));
    if (r.width() < 0 || r.height() < 0) continue;
    const QRectF grown = r.adjusted(-3, -3, 3, 3);
    QPointF p = viewportPos;
    if (std::abs(block.rotation) >= 0.1) {
      const QPointF c = grown.center();
      // The point is turned back about the box centre instead of turning the box. With an 80 by 20
      // box centred at (100, 100) and a rotation of 90, the point (100, 130) maps to (130, 100),
      // which is inside, though the unturned point lies below the box.
      p = QTransform().translate(c.x(), c.y()).rotate(-block.rotation).translate(-c.x(), -c.y()).map(p);
    }
    if (!grown.contains(p)) continue;
    hit[kind] = i;
    area[kind] = grown.width() * grown.height();
  }
  // Equal areas go to the text block, since the picture must be strictly smaller to win.
  if (hit[0] >= 0 && hit[1] >= 0) return area[1] < area[0] ? hit[1] : hit[0];
  // One of the two is still -1 here, so the larger is the index that was hit.
  if (hit[0] >= 0 || hit[1] >= 0) return std::max(hit[0], hit[1]);
  // Typed words the preview draws past their block's box are the block's
  // too; they stay on its lines, so only blocks level with the point are laid out.
  for (int i = static_cast<int>(ocrBlocks.size()) - 1; i >= 0; --i) {
    const TextBlock& block = ocrBlocks[static_cast<std::size_t>(i)];
    const QRect box = ocrBlockScreenRect(i);
    if (block.isImage || viewportPos.y() < box.top() - 3 || viewportPos.y() > box.bottom() + 3) continue;
    // The cheap tests come first, so shownTextScreenRect is not called for a block that is neither
    // active nor edited.
    if ((i == activeOcrBlock || blockTextEdited(block)) && shownTextScreenRect(i).adjusted(-3, -3, 3, 3).contains(viewportPos))
      return i;
  }
  return -1;
}

// The menus open from mousePressEvent on the right button. Accepting this event without acting
// keeps it from travelling on to a parent widget.
void PdfView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

QRectF PdfView::ocrGroupScreenRect(int groupId) const { return groupScreenRect(groupId); }

void PdfView::showDocumentContextMenu(const QPoint& viewportPos, const QPoint& globalPos) {
  if (!lastSelectionContainsViewportPoint(viewportPos)) return;
  QMenu menu(this);
  QAction* recognise = menu.addAction(tr("Распознать текст"));
  if (menu.exec(globalPos) != recognise) return;
  // The area is checked after exec returns, because the menu runs its own event loop while it is
  // open.
  if (lastRegionPage >= 0 && lastRegionRect.width() > 0 && lastRegionRect.height() > 0)
    emit ocrRegionRequested(lastRegionPage, lastRegionRect);
}

void PdfView::showOcrBlockContextMenu(const QPoint& viewportPos, const QPoint& globalPos) {
  if (!editMode || ocrBlocks.empty()) {
    showDocumentContextMenu(viewportPos, globalPos);
    return;
  }
  // A block under the pointer takes precedence. A right click inside an existing selection keeps
  // it, so the command acts on all of it, while one on another block selects that block instead.
  // Off the blocks, a remaining selection still gets the block menu unless the click is inside the
  // last marked area.
  const int hit = hoveredOcrBlock(viewportPos);
  if (hit >= 0) {
    if (!selectedOcrBlocks.contains(hit)) selectOcrBlock(hit, false);
  } else if (lastSelectionContainsViewportPoint(viewportPos) || selectedOcrBlocks.isEmpty()) {
    showDocumentContextMenu(viewportPos, globalPos);
    return;
  }

  int imageCount = 0;
  int imageIndex = -1;
  for (int i : selectedOcrBlocks) {
    if (isValidBlockIndex(i) && ocrBlocks[static_cast<std::size_t>(i)].isImage) {
      ++imageCount;
      imageIndex = i;
    }
  }
  // imageIndex may be used as an index only when this is true; otherwise it can still be -1.
  const bool oneImage = selectedOcrBlocks.size() == 1 && imageCount == 1;

  QMenu menu(this);
  menu.setToolTipsVisible(true);
  QAction* edit = menu.addAction(tr("Редактировать"));
  edit->setEnabled(oneImage && !ocrBlocks[static_cast<std::size_t>(imageIndex)].image.isNull());
  // The image editor is for pictures; text is typed into its own block.
  if (selectedOcrBlocks.size() == 1 && imageCount == 0)
    edit->setToolTip(tr("Текст правится прямо в блоке: щёлкните по нему"));
  QAction* recognise = menu.addAction(tr("Распознать текст"));
  recognise->setEnabled(oneImage);
  menu.addSeparator();
  QAction* cut = menu.addAction(tr("Вырезать"));
  QAction* copy = menu.addAction(tr("Копировать"));
  QAction* remove = menu.addAction(tr("Удалить"));
  menu.addSeparator();
  QMenu* order = menu.addMenu(tr("Порядок"));
  QAction* forward = order->addAction(tr("Вперёд"));
  QAction* backward = order->addAction(tr("Назад"));
  QAction* front = order->addAction(tr("На передний план"));
  QAction* back = order->addAction(tr("На задний план"));
  menu.addSeparator();
  QAction* group = menu.addAction(tr("Группировать"));
  // Two text blocks can be grouped; a text block with a picture cannot.
  group->setEnabled(selectedOcrBlocks.size() >= 2 && imageCount == 0);
  QAction* ungroup = menu.addAction(tr("Расгруппировать по словам"));
  ungroup->setEnabled(!selectedOcrBlocks.isEmpty());

  QAction* chosen = menu.exec(globalPos);
  if (!chosen) return;
  if (chosen == edit) {
    // A disabled action cannot be chosen, so oneImage held and imageIndex is valid. The listener
    // gets a deep copy of the picture.
    emit imageBlockEditRequested(ocrBlocks[static_cast<std::size_t>(imageIndex)].image.copy());
  } else if (chosen == recognise) {
    if (!document || ocrBlocksPage < 0) return;
    const QRectF r = ocrBlocks[static_cast<std::size_t>(imageIndex)].rect;
    const double height = document->pageSize(ocrBlocksPage).height();
    // Block rectangles measure y from the page bottom, while the area is wanted from the top. On a
    // page 800 high, a block at y 700 and 50 high starts at 800 - 700 - 50 = 50.
    const QRectF top = QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height()).normalized();
    markArea(ocrBlocksPage, top);
    emit ocrRegionRequested(ocrBlocksPage, top);
  } else if (chosen == cut) {
    cutSelectedOcrBlocks();
  } else if (chosen == copy) {
    copySelectedOcrBlocksToClipboard();
  } else if (chosen == remove) {
    deleteSelectedOcrBlocks();
  } else if (chosen == forward) {
    reorderSelectedOcrBlocks(0);
  } else if (chosen == backward) {
    reorderSelectedOcrBlocks(1);
  } else if (chosen == front) {
    reorderSelectedOcrBlocks(2);
  } else if (chosen == back) {
    reorderSelectedOcrBlocks(3);
  } else if (chosen == group) {
    groupSelectedOcrBlocks();
  } else if (chosen == ungroup) {
    ungroupSelectedOcrBlocksToWords();
  }
}

// Fills both the system clipboard and blockClipboard, and returns the text that was placed, or an
// empty string when there was none.
QString PdfView::storeSelectedOcrBlocks() {
  QList<int> indices(selectedOcrBlocks.begin(), selectedOcrBlocks.end());
  // Texts are joined in block order, whatever order the selection yields.
  std::sort(indices.begin(), indices.end());
  QStringList texts;
  QImage image;
  for (int i : indices) {
    if (!isValidBlockIndex(i)) continue;
    const TextBlock& block = ocrBlocks[static_cast<std::size_t>(i)];
    if (block.isImage && image.isNull() && !block.image.isNull()) image = block.image;
    const QString text = ocrBlockTextForClipboard(block);
    if (!text.isEmpty()) texts.append(text);
  }
  // The blocks themselves are kept for a paste while the clipboard holds
  // what went with them.
  blockClipboard.clear();
  blockClipboardText.clear();
  // Taken with the open editor folded in, so what is being typed goes into the kept blocks.
  const std::vector<TextBlock> current = ocrBlocksWithEdits();
  if (!texts.isEmpty() || !image.isNull()) {
    for (int i : indices) {
      if (!isValidBlockIndex(i)) continue;
      blockClipboard.push_back(current[static_cast<std::size_t>(i)]);
      keepBaselinesForAnotherPlace(blockClipboard.back(), ocrBlocksPage);
    }
  }
  // Text wins over a picture on the system clipboard; a picture selected with text is still kept
  // in blockClipboard.
  if (!texts.isEmpty()) {
    const QString joined = texts.join(QLatin1Char('\n'));
    blockClipboardText = joined;
    QGuiApplication::clipboard()->setText(joined, QClipboard::Clipboard);
    return joined;
  }
  if (!image.isNull()) QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
  return QString();
}

void PdfView::copySelectedOcrBlocksToClipboard() {
  const QString text = storeSelectedOcrBlocks();
  if (!text.isEmpty()) emit textSelected(text);
}

void PdfView::cutSelectedOcrBlocks() {
  const int count = static_cast<int>(selectedOcrBlocks.size());
  if (count == 0) return;
  // Must run before the deletion, since it reads the blocks that are about to go.
  storeSelectedOcrBlocks();
  // Said after the removal, which reports the first change of the page.
  if (deleteSelectedOcrBlocks()) emit ocrBlocksCut(count);
}
