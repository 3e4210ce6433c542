// Pointer, wheel and keyboard input of the page view: each press, move and
// release becomes one gesture (panning, text or region selection, block
// click or rubber band, frame drag, link, new-block area).
#include "PdfView.h"

#include "BlockEditorFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Points; about a sentence of body text on two lines.
const QSizeF kClickTextBoxSize(200, 40);

QPoint roundedPoint(const QPointF& p) {
  return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

// The pointer shape of a tool other than Select, which shows what lies under it.
Qt::CursorShape toolCursor(EditTool tool) {
  switch (tool) {
    case EditTool::Hand:
      return Qt::OpenHandCursor;
    case EditTool::InsertText:
      return Qt::IBeamCursor;
    default:
      return Qt::CrossCursor;
  }
}

}  // namespace

void PdfView::setEditTool(EditTool tool) {
  // Closes any inline editor whatever tool follows. The image preview survives only a change to
  // InsertImage, and Select gets no fixed cursor because showPointerOver chooses it from what lies
  // under the pointer.
  hideInlineEditor();
  if (tool != EditTool::InsertImage) clearImagePlacementPreview();
  editTool = tool;
  if (tool == EditTool::Select)
    viewport()->unsetCursor();
  else
    viewport()->setCursor(toolCursor(tool));
}

// Offers the press to each possible taker in turn and stops at the first that claims it: menu,
// panning, image placement, inline editor, block frame, block editor. A press nobody claims starts
// a drag, and the selectionMode chosen here decides what mouseMoveEvent and finishSelectionDrag
// make of it.
void PdfView::mousePressEvent(QMouseEvent* event) {
  const QPoint position = roundedPoint(event->position());
  const QPoint global = roundedPoint(event->globalPosition());
  if (event->button() == Qt::RightButton) {
    if (editMode && !ocrBlocks.empty())
      showOcrBlockContextMenu(position, global);
    else
      showDocumentContextMenu(position, global);
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton) return;

  // A press outside the marked area drops it whatever the tool. Page -1 with an empty rectangle
  // tells listeners that no area is marked.
  if (lastRegionIsRegion && !lastSelectionContainsViewportPoint(position)) {
    clearLastRegionSelection();
    emit areaMarked(-1, QRectF());
  }

  if (editTool == EditTool::Hand) {
    panning = true;
    panStart = position;
    // The scroll values at the press are kept so that each move is worked out from the start of
    // the drag, not added to the move before.
    panStartHorizontal = horizontalScrollBar()->value();
    panStartVertical = verticalScrollBar()->value();
    selecting = false;
    if (rubberBand) rubberBand->hide();
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }

  if (editMode && editTool == EditTool::InsertImage && placementActive && !placementImages.isEmpty()) {
    const int page = pageAtPoint(position);
    if (isValidPage(page)) {
      const QSizeF pageSize = document->pageSize(page);
      const double w = std::min(pageSize.width(), placementSize.width());
      const double h = std::min(pageSize.height(), placementSize.height());
      const QPointF centre = viewToPage(page, position).topLeft();
      // The picture is centred on the pointer, then pushed back inside the page. On a page 600 by
      // 800, a 200 by 100 picture clicked at (50, 400) would start at x -50, so x becomes 0, and y
      // is 350.
      const double x = std::clamp(centre.x() - w / 2, 0.0, std::max(pageSize.width() - w, 0.0));
      const double y = std::clamp(centre.y() - h / 2, 0.0, std::max(pageSize.height() - h, 0.0));
      const QRectF rect(x, y, w, h);
      emit selectionRectReady(page, rect);
      emit imageRectReady(page, rect);
      event->accept();
      return;
    }
  }

  // While the inline editor is open, a press on the page only gives it back the focus and starts
  // no drag.
  if (inlineFrame && inlineTextEdit) {
    inlineFrame->raise();
    inlineTextEdit->setFocus(Qt::OtherFocusReason);
    return;
  }

  // A chosen markup tool marks text in edit mode too: blocks and their
  // frames do not take its drag.
  const bool blocksTakePress = editMode && !markupTool;
  // The frame is asked before the block hit test, so a press it claims neither changes the
  // selection nor closes the editor.
  if (blocksTakePress && blockEditorFrame && blockEditorFrame->isVisible() &&
      blockEditorFrame->beginExternalInteraction(position, global)) {
    selecting = false;
    pressedBlock = -1;
    if (rubberBand) rubberBand->hide();
    event->accept();
    return;
  }
  if (blocksTakePress && forwardToActiveEditor(event)) {
    selecting = false;
    event->accept();
    return;
  }

  // Cleared first, so that a block remembered from an earlier press cannot be taken for this
  // one's.
  pressedBlock = -1;
  const bool blocksShown = ocrBlocksPage >= 0 && !ocrBlocks.empty();
  if (blocksTakePress && blocksShown) pressedBlock = hoveredOcrBlock(position);
  if (blocksTakePress && pressedBlock < 0) {
    // A paste goes where the page was last clicked, its text read by then
    // or still being read.
    pastePage = pageAtPoint(position);
    // Off the pages pastePoint keeps its earlier value, so it has a meaning only together with a
    // valid pastePage.
    if (isValidPage(pastePage)) pastePoint = viewToPage(pastePage, position).topLeft();
  }
  if (blocksTakePress && blocksShown) {
    // A press beside the blocks closes the editor and drops the selection at once, without waiting
    // for the release.
    if (pressedBlock < 0) {
      deactivateOcrBlock();
      clearOcrBlockSelection();
    }
    if (editTool == EditTool::Select) {
      // With blocks loaded, Select drags choose blocks, and the other tools that get this far span
      // a region. Text mode is reached only through the branch below.
      selectionMode = SelectionMode::Blocks;
      lastRegionIsRegion = false;
      highlightPage = -1;
      highlightRects.clear();
      selectedText.clear();
    } else {
      selectionMode = SelectionMode::Region;
    }
  } else {
    if (!blocksTakePress && editTool == EditTool::Select) {
      highlightPage = -1;
      highlightRects.clear();
      selectedText.clear();
      viewport()->update();
    }
    readTextUnder(position);
    const int pressedPage = pageAtPoint(position);
    // Asked after readTextUnder, so it is true only when the text is still unread once the read
    // has been requested.
    pressedBeforeTextRead = editTool == EditTool::Select && isValidPage(pressedPage) && !pageTextRead(pressedPage);
    // Starting on selectable text selects letters; starting anywhere else spans a region.
    if (editTool == EditTool::Select && selectableTextAtViewportPoint(position)) {
      selectionMode = SelectionMode::Text;
      lastRegionIsRegion = false;
    } else {
      selectionMode = SelectionMode::Region;
      if (editTool == EditTool::Select) {
        highlightPage = -1;
        highlightRects.clear();
        selectedText.clear();
        clearOcrBlockSelection();
      }
    }
  }

  selectionStart = selectionEnd = position;
  selectionPage = pageAtPoint(position);
  // Any invalid page becomes -1, the value that finishSelectionDrag takes as a drag that began off
  // the pages.
  if (!isValidPage(selectionPage)) selectionPage = -1;
  // The start is kept in page coordinates as well, because a viewport point names another spot
  // once the wheel has scrolled the view during the drag.
  selectionStartOnPage = selectionEndOnPage =
      selectionPage >= 0 ? viewToPage(selectionPage, position).topLeft() : QPointF();
  selecting = true;
  selectionRubberBand()->setGeometry(QRect(position, QSize()));
  if (selectionMode == SelectionMode::Text) {
    selectionRubberBand()->hide();
    viewport()->setCursor(Qt::IBeamCursor);
  } else if (pressedBlock < 0) {
    // The band is shown only for a drag that spans an area. A text drag shows its letters instead,
    // and a press on a block may yet turn out to be a click or a move.
    selectionRubberBand()->show();
  } else {
    selectionRubberBand()->hide();
  }
  event->accept();
}

// Follows the gesture that the press began, in the same order of precedence. With no gesture under
// way it only sets the pointer shape and reads the page's text ahead.
void PdfView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = roundedPoint(event->position());
  if (panning) {
    // The content follows the pointer: with the bar at 100, a press at x 300 and the pointer now
    // at 250, the bar goes to 150.
    horizontalScrollBar()->setValue(panStartHorizontal - (position.x() - panStart.x()));
    verticalScrollBar()->setValue(panStartVertical - (position.y() - panStart.y()));
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  if (forwardToActiveEditor(event)) {
    event->accept();
    return;
  }
  if (editMode && blockEditorFrame && blockEditorFrame->isInteracting()) {
    blockEditorFrame->updateExternalInteraction(roundedPoint(event->globalPosition()), event->modifiers());
    event->accept();
    return;
  }
  if (editMode && editTool == EditTool::InsertImage && placementActive && !placementImages.isEmpty()) {
    // There is no return after this step, so a drag that spans the picture's area is still
    // followed below.
    placementCursor = position;
    viewport()->setCursor(Qt::CrossCursor);
    viewport()->update();
  }
  // Group id 0 means ungrouped, and an index past the end of the ids counts as ungrouped too. A
  // drag that starts on a grouped block stays a selection drag.
  const bool pressedLoneBlock =
      isValidBlockIndex(pressedBlock) &&
      (pressedBlock >= static_cast<int>(ocrBlockGroupIds.size()) || ocrBlockGroupIds[std::size_t(pressedBlock)] == 0);
  if (selecting && editMode && selectionMode == SelectionMode::Blocks && pressedLoneBlock &&
      (position - selectionStart).manhattanLength() >= QApplication::startDragDistance()) {
    // A drag from a block's body moves the block: it is selected and its
    // frame is carried along from the press.
    const int block = pressedBlock;
    // The selection drag is given up before the frame takes over. Later moves and the release then
    // reach the isInteracting branches, and finishSelectionDrag does not run for this press.
    selecting = false;
    pressedBlock = -1;
    selectionMode = SelectionMode::None;
    selectionPage = -1;
    selectionRubberBand()->hide();
    selectOcrBlock(block, false);
    {
      // Set only while the block is being activated; the rollback restores the old value when the
      // scope ends.
      const QScopedValueRollback<bool> pointer(activatingUnderPointer, true);
      activateOcrBlock(block);
    }
    // The interaction starts at the press point, converted to the frame's own coordinates, and is
    // then brought up to the current pointer. Starting at the current point would lose the
    // distance already covered before the drag was recognised.
    if (blockEditorFrame && blockEditorFrame->isVisible() &&
        blockEditorFrame->beginInteraction(selectionStart - blockEditorFrame->pos(),
                                           viewport()->mapToGlobal(selectionStart), true))
      blockEditorFrame->updateExternalInteraction(roundedPoint(event->globalPosition()), event->modifiers());
    event->accept();
    return;
  }
  if (selecting) {
    if (!editMode) viewport()->unsetCursor();
    updateSelectionEndFromViewport(position);
    updateInteractiveSelectionPreview();
    return;
  }

  readTextUnder(position);
  if (editMode && blockEditorFrame && blockEditorFrame->isVisible()) {
    // A handle of the frame shows its own shape whatever the tool. Away from the handles, a tool
    // other than Select keeps the cursor it already has.
    if (blockEditorFrame->externalHandleAt(position))
      viewport()->setCursor(Qt::CrossCursor);
    else if (editTool == EditTool::Select)
      showPointerOver(position);
    return;
  }
  if (editTool == EditTool::Select)
    showPointerOver(position);
  else
    viewport()->setCursor(toolCursor(editTool));
}

void PdfView::readTextUnder(const QPoint& position) {
  // Read ahead of a press, whatever the tool; the loaded blocks need no read.
  const int page = pageAtPoint(position);
  // Runs on every hover move, so the pageTextRead test keeps a page that has been read from being
  // asked for again.
  if (document && isValidPage(page) && !(editMode && ocrBlocksPage == page) && !pageTextRead(page))
    readPageText(page);
}

void PdfView::showPointerOver(const QPoint& position) {
  // Blocks are looked up before page text, so a picture block lying over selectable text shows the
  // move shape.
  const int block = hoveredOcrBlock(position);
  if (block >= 0)
    viewport()->setCursor(ocrBlocks[static_cast<std::size_t>(block)].isImage ? Qt::SizeAllCursor : Qt::IBeamCursor);
  else if (selectableTextAtViewportPoint(position))
    viewport()->setCursor(Qt::IBeamCursor);
  else
    viewport()->unsetCursor();
}

void PdfView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint position = roundedPoint(event->position());
  if (panning) {
    panning = false;
    // The tool may have changed during the pan, so the open hand returns only if Hand is still
    // chosen.
    viewport()->setCursor(editTool == EditTool::Hand ? Qt::OpenHandCursor : Qt::ArrowCursor);
    event->accept();
    return;
  }
  if (forwardToActiveEditor(event)) {
    event->accept();
    return;
  }
  if (editMode && blockEditorFrame && blockEditorFrame->isInteracting()) {
    blockEditorFrame->endExternalInteraction(position);
    event->accept();
    return;
  }
  // False when the press was taken by something else or had turned into a block move; there is
  // then no drag to finish.
  if (!selecting) return;
  finishSelectionDrag(position, event->modifiers());
  event->accept();
}

// Ends a drag in one of three ways: as a click, as a drag that began off the pages, or as a real
// span whose result depends on the tool and selectionMode. The last region fields are set only for
// a real span.
void PdfView::finishSelectionDrag(const QPoint& position, Qt::KeyboardModifiers modifiers) {
  updateSelectionEndFromViewport(position);
  // Both rectangles are taken while the drag's state is still whole, before selecting is cleared
  // and endDrag resets the page and mode.
  const QRect viewRect = currentSelectionViewportRect();
  const QRectF pageRect = currentSelectionPageTopRect();
  selecting = false;
  const QRect spanned = QRect(selectionStart, selectionEnd).normalized();
  // Every way out of this method goes through this call, so no page or mode is left over for the
  // next press.
  auto endDrag = [this] {
    selectionPage = -1;
    selectionMode = SelectionMode::None;
  };

  // A click: at most a pixel or two of travel.
  if (spanned.right() - spanned.left() <= 1 && spanned.bottom() - spanned.top() <= 1) {
    selectionRubberBand()->hide();
    selectionMode = SelectionMode::None;
    if (editMode && editTool == EditTool::InsertText && selectionPage >= 0 && document) {
      // A click with the text tool asks for a box of the default size there.
      const int page = selectionPage;
      pressedBlock = -1;
      // The page was copied out beforehand because this resets selectionPage.
      endDrag();
      const QSizeF pageSize = document->pageSize(page);
      QRectF area(selectionStartOnPage, kClickTextBoxSize);
      // Moves the box back inside the page. On a page 600 by 800, a click at (500, 790) gives a
      // 200 by 40 box at (400, 760).
      area.moveLeft(std::clamp(area.left(), 0.0, std::max(pageSize.width() - area.width(), 0.0)));
      area.moveTop(std::clamp(area.top(), 0.0, std::max(pageSize.height() - area.height(), 0.0)));
      // On a page smaller than the box, the clamps put it at 0 and this cuts it to the page.
      area = area.intersected(QRectF(QPointF(0, 0), pageSize));
      editTool = EditTool::Select;
      viewport()->unsetCursor();
      showInlineEditor(page, area);
      return;
    }
    if (!editMode) {
      // Outside edit mode a plain click follows a link, if one is there.
      activateLinkAtViewportPoint(position);
    } else if (pressedBlock >= 0) {
      const int clicked = pressedBlock;
      selectOcrBlock(clicked, modifiers & Qt::ControlModifier);
      // The editor opens only for a lone selected block; with several selected, any open editor is
      // closed.
      if (selectedOcrBlocks.size() == 1) {
        const QScopedValueRollback<bool> pointer(activatingUnderPointer, true);
        activateOcrBlock(clicked);
      } else {
        deactivateOcrBlock();
      }
    }
    pressedBlock = -1;
    endDrag();
    return;
  }
  if (selectionPage < 0 || !document) {
    pressedBlock = -1;
    selectionRubberBand()->hide();
    endDrag();
    // Nothing is marked now: a copy never takes an area marked before.
    emit selectionRectReady(-1, QRectF());
    return;
  }

  const int page = selectionPage;
  pressedBlock = -1;
  selectionRubberBand()->hide();
  // A level drag that starts beside a line selects the letters it crosses:
  // as a region it would span no height and mark nothing.
  if (selectionMode == SelectionMode::Region && editTool == EditTool::Select && levelDragCrossesText(page))
    selectionMode = SelectionMode::Text;
  lastRegionPage = page;
  lastRegionRect = pageRect;
  // A first answer only: the branches below may withdraw it, and the last step emits areaMarked
  // from what remains.
  lastRegionIsRegion = selectionMode == SelectionMode::Region;
  // The text a drag selected, taken before anything hears of the selection:
  // marks follow the selected letters, not the rectangle the pointer spanned.
  QList<QRectF> textSpans;
  QString draggedText;
  QList<QRectF> textRects;
  const bool textDrag = selectionMode == SelectionMode::Text &&
                        !(editMode && (editTool == EditTool::InsertText || editTool == EditTool::InsertImage));
  if (textDrag) {
    // Drag points measure y from the page top, the text lookup from the bottom. On a page 800
    // high, y 100 is passed as 700, and a returned span at y 680 and 20 high is turned back to 800
    // - 700 = 100.
    const double height = document->pageSize(page).height();
    textRects = collectTextSelectionHighlights(
        page, QPointF(selectionStartOnPage.x(), height - selectionStartOnPage.y()),
        QPointF(selectionEndOnPage.x(), height - selectionEndOnPage.y()), &draggedText, &textSpans);
    for (QRectF& span : textSpans) span = QRectF(span.x(), height - span.bottom(), span.width(), span.height());
  }
  emit selectionRectReady(page, pageRect);
  if (textDrag && !draggedText.isEmpty() && !textSpans.isEmpty()) emit textSpansSelected(page, textSpans);
  // A markup drag ends here, so it leaves the clipboard and the selected text alone. The state is
  // reset before the signal, and listeners find no drag under way.
  if (markupTool) {
    endDrag();
    emit markupDragFinished(page);
    viewport()->update();
    return;
  }

  if (editMode && (editTool == EditTool::InsertText || editTool == EditTool::InsertImage)) {
    // Remembered because editTool goes back to Select before the choice below is made, so one drag
    // uses up the tool.
    const EditTool used = editTool;
    hideInlineEditor();
    clearImagePlacementPreview();
    editTool = EditTool::Select;
    viewport()->unsetCursor();
    // The spanned box was a place for new content, not a marked area, so areaMarked is not emitted
    // for it.
    lastRegionIsRegion = false;
    if (used == EditTool::InsertText)
      showInlineEditor(page, pageRect);
    else
      emit imageRectReady(page, pageRect);
  } else if (selectionMode == SelectionMode::Region) {
    // A region replaces any earlier selection of text or blocks. lastRegionIsRegion stays true, so
    // areaMarked follows at the end.
    highlightPage = -1;
    highlightRects.clear();
    selectedText.clear();
    clearOcrBlockSelection();
    viewport()->update();
  } else if (selectionMode == SelectionMode::Blocks && editTool == EditTool::Select && ocrBlocksPage == page &&
             !ocrBlocks.empty()) {
    selectOcrBlocksInRect(viewRect);
    if (!selectedOcrBlocks.isEmpty()) selectedText.clear();
    // Over no block the drag marked an area, which Copy takes: it is drawn.
    lastRegionIsRegion = selectedOcrBlocks.isEmpty();
    viewport()->update();
  } else if (selectionMode == SelectionMode::Text) {
    selectedText = draggedText;
    if (!selectedText.isEmpty()) {
      lastRegionIsRegion = false;
      highlightPage = page;
      highlightRects = textRects;
      // The clipboard and the signal get the text without surrounding blanks, while selectedText
      // keeps it as dragged.
      const QString trimmed = selectedText.trimmed();
      QGuiApplication::clipboard()->setText(trimmed, QClipboard::Clipboard);
      emit textSelected(trimmed);
    } else {
      highlightPage = -1;
      highlightRects.clear();
    }
    viewport()->update();
  }
  if (lastRegionIsRegion) emit areaMarked(page, pageRect);
  endDrag();
}

void PdfView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    const double factor = event->angleDelta().y() > 0 ? 1.1 : 1.0 / 1.1;
    // One step up and one step down cancel out: 1.0 goes to 1.1 and back to 1.0.
    setZoomAround(zoom * factor, roundedPoint(event->position()));
    event->accept();
    return;
  }
  // The base class scrolls first. The pointer has not moved but the page under it has, so the
  // drag's end is worked out again afterwards.
  QAbstractScrollArea::wheelEvent(event);
  if (selecting) {
    updateSelectionEndFromViewport(roundedPoint(event->position()));
    updateInteractiveSelectionPreview();
  }
  event->accept();
}

// Activates the next or previous text block, wrapping round and skipping pictures. With three text
// blocks, forward from 2 gives 0 and backward from 0 gives 2.
void PdfView::activateNeighbourTextBlock(bool forward) {
  const int n = static_cast<int>(ocrBlocks.size());
  int index = activeOcrBlock;
  // With no active block, forward starts just before the first block and backward just past the
  // last, so the first step lands on an end of the list.
  if (forward && !isValidBlockIndex(index)) index = -1;
  if (!forward && (!isValidBlockIndex(index) || index == 0)) index = n;
  // At most one full round, so a page of pictures alone activates nothing. With no blocks the loop
  // does not run and the modulo by zero is not reached.
  for (int step = 0; step < n; ++step) {
    index = forward ? (index + 1) % n : (index - 1 + n) % n;
    if (!ocrBlocks[static_cast<std::size_t>(index)].isImage) {
      activateOcrBlock(index);
      return;
    }
  }
}

// Does not check the page number; callers pass one between 0 and the page count less one.
void PdfView::goToPageByKey(int page) {
  currentPage = page;
  ensurePageVisible(page);
  emit pageChanged(page);
}

// The copy, cut and paste keys are the page's while it has something to copy
// or blocks to paste; otherwise the window's commands answer them.
bool PdfView::event(QEvent* event) {
  // Qt asks this before it tries shortcuts. Accepting makes the key arrive as an ordinary press in
  // keyPressEvent, so a key claimed here needs a branch there that handles it.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool blocksSelected = editMode && !selectedOcrBlocks.isEmpty();
    const bool pastable = editMode && hasPastableBlocks();
    if ((key->matches(QKeySequence::Copy) && (blocksSelected || !selectedText.trimmed().isEmpty())) ||
        (key->matches(QKeySequence::Cut) && blocksSelected) || (key->matches(QKeySequence::Paste) && pastable)) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

// Tests run from the most specific use of a key to the most general, and the first match takes it.
// What no branch handles goes to the base class.
void PdfView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    const QString trimmed = selectedText.trimmed();
    // Selected text is copied in preference to selected blocks. A selection of blanks alone falls
    // through to the block copy further down.
    if (!trimmed.isEmpty()) {
      QGuiApplication::clipboard()->setText(trimmed, QClipboard::Clipboard);
      emit textSelected(trimmed);
      event->accept();
      return;
    }
  }
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool blocksLoaded = editMode && ocrBlocksPage >= 0 && !ocrBlocks.empty();
  const int key = event->key();
  if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && blocksLoaded) {
    // Shift+Tab may arrive as Backtab or as Tab with Shift held; both go backward.
    activateNeighbourTextBlock(key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
    event->accept();
    return;
  }
  if (key == Qt::Key_Escape && lastRegionIsRegion) {
    clearLastRegionSelection();
    // Whoever named or kept the area hears it is gone.
    emit selectionRectReady(-1, QRectF());
    emit areaMarked(-1, QRectF());
    // One Escape drops the area and closes the open block editor together. The branch below serves
    // an open editor with no marked area.
    if (editMode && activeOcrBlock >= 0) deactivateOcrBlock();
    event->accept();
    return;
  }
  if (key == Qt::Key_Escape && editMode && activeOcrBlock >= 0) {
    deactivateOcrBlock();
    event->accept();
    return;
  }
  if (key == Qt::Key_Delete && editMode && !selectedOcrBlocks.isEmpty()) {
    deleteSelectedOcrBlocks();
    event->accept();
    return;
  }
  if (editMode && event->matches(QKeySequence::Cut) && !selectedOcrBlocks.isEmpty()) {
    cutSelectedOcrBlocks();
    event->accept();
    return;
  }
  if (editMode && event->matches(QKeySequence::Copy) && !selectedOcrBlocks.isEmpty()) {
    copySelectedOcrBlocksToClipboard();
    event->accept();
    return;
  }
  // When nothing was pasted the key is not accepted here and goes on to the later tests.
  if (editMode && event->matches(QKeySequence::Paste) && pasteOcrBlocks()) {
    event->accept();
    return;
  }
  const int pages = pageCountOrZero();
  if ((key == Qt::Key_Home || key == Qt::Key_End) && pages > 0) {
    goToPageByKey(key == Qt::Key_Home ? 0 : pages - 1);
    event->accept();
    return;
  }
  if (viewMode == ViewMode::SinglePage && pages > 0) {
    const bool back = key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_PageUp;
    const bool ahead = key == Qt::Key_Right || key == Qt::Key_Down || key == Qt::Key_PageDown;
    if (back || ahead) {
      const int target = currentPage + (ahead ? 1 : -1);
      // At either end the page stays: with five pages, going on from page 4 gives 5, which is
      // refused. The key is still accepted, so it does not scroll the view instead.
      if (target >= 0 && target < pages) goToPageByKey(target);
      event->accept();
      return;
    }
  }
  // Equal counts as Plus, because on many keyboards plus is the shifted form of that key. Without
  // Ctrl these keys are accepted but change nothing.
  if (key == Qt::Key_0 || key == Qt::Key_Plus || key == Qt::Key_Equal || key == Qt::Key_Minus) {
    if (ctrl) {
      if (key == Qt::Key_0)
        zoomFit();
      else if (key == Qt::Key_Minus)
        setZoom(zoom / 1.25);
      else
        setZoom(zoom * 1.25);
    }
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

bool PdfView::focusNextPrevChild(bool next) {
  // Returning false stops Qt from moving the focus, so Tab reaches keyPressEvent and walks through
  // the blocks. The condition matches blocksLoaded there, and the two must change together.
  if (editMode && ocrBlocksPage >= 0 && !ocrBlocks.empty()) return false;
  return QAbstractScrollArea::focusNextPrevChild(next);
}
