// The overlay's own undo history: every editing step stores a snapshot of
// the whole overlay before it changes anything, and undo and redo swap whole
// snapshots.
#include "PdfView.h"

#include "BlockEditorFrame.h"
#include "EditedTextDocument.h"
#include "RotatedTextEdit.h"

#include <algorithm>

PdfView::EditSnapshot PdfView::makeEditSnapshot(const QString& label, bool includeActiveEditor) const {
  EditSnapshot s;
  s.blocks = ocrBlocks;
  s.groupIds = ocrBlockGroupIds;
  s.removed = removedOcrBlocks;
  s.selectedBlocks = selectedOcrBlocks;
  s.label = label;
  s.page = ocrBlocksPage;
  s.activeBlock = activeOcrBlock;
  s.nextGroupId = nextOcrGroupId;
  s.edited = ocrBlocksDirty;
  // The text being typed sits in the editor, not yet in ocrBlocks. It is folded into the
  // snapshot's copy of the active block only, so taking a snapshot never alters the live overlay.
  // Image blocks are passed over.
  if (includeActiveEditor && blockEditorFrame && isValidBlockIndex(activeOcrBlock)) {
    TextBlock& active = s.blocks[static_cast<std::size_t>(activeOcrBlock)];
    if (!active.isImage) applyEditedTextDocument(active, blockEditorFrame->textEditor(), active.textEdited, zoom);
  }
  return s;
}

void PdfView::pushUndoSnapshot(const QString& label, bool includeActiveEditor) {
  // A push made while restoreEditSnapshot closes the editor is dropped here. Otherwise undoing
  // would record a step of its own and clear the redo stack.
  if (restoringSnapshot) return;
  ++blockChanges;
  undoStack.push_back(makeEditSnapshot(label, includeActiveEditor));
  if (undoStack.size() > kMaxUndoSteps) undoStack.erase(undoStack.begin());
  // The redo snapshots followed from a state that this new edit leaves behind.
  redoStack.clear();
  emit undoRedoAvailabilityChanged(!undoStack.empty(), !redoStack.empty());
}

void PdfView::captureActiveEditorUndoIfNeeded(const QString& label, bool includeActiveEditor) {
  if (restoringSnapshot || editorSyncInProgress || !isValidBlockIndex(activeOcrBlock)) return;
  // One snapshot covers a whole run of changes to the same block, so later calls return here until
  // the flag is cleared or another block becomes active.
  if (editorUndoCaptured && editorUndoBlock == activeOcrBlock) return;
  pushUndoSnapshot(label, includeActiveEditor);
  editorUndoCaptured = true;
  editorUndoBlock = activeOcrBlock;
}

void PdfView::pushEditorCommandUndo(const QString& label) {
  if (restoringSnapshot || editorSyncInProgress || !isValidBlockIndex(activeOcrBlock)) return;
  pushUndoSnapshot(label, true);
  // With the flag left clear, typing after the command takes its own snapshot and can be undone
  // without undoing the command.
  editorUndoCaptured = false;
  editorUndoBlock = activeOcrBlock;
}

void PdfView::captureBlockInteractionUndoIfNeeded(const QString& label) {
  if (restoringSnapshot || blockInteractionUndoCaptured || !isValidBlockIndex(activeOcrBlock)) return;
  pushUndoSnapshot(label, true);
  blockInteractionUndoCaptured = true;
}

void PdfView::restoreEditSnapshot(const EditSnapshot& s) {
  // The editor is closed without folding its text in: the blocks it would
  // write into are about to be replaced.
  restoringSnapshot = true;
  deactivateOcrBlock();
  restoringSnapshot = false;

  ocrBlocks = s.blocks;
  ocrBlockGroupIds = s.groupIds;
  removedOcrBlocks = s.removed;
  // Group ids run parallel to the blocks by index. If the sizes differ, each block falls back to
  // 0.
  if (ocrBlockGroupIds.size() != ocrBlocks.size()) ocrBlockGroupIds.assign(ocrBlocks.size(), 0);
  selectedOcrBlocks.clear();
  // The indices are checked against the restored blocks, so this has to come after ocrBlocks is
  // replaced.
  for (int index : s.selectedBlocks) {
    if (isValidBlockIndex(index)) selectedOcrBlocks.insert(index);
  }
  ocrBlocksPage = s.page;
  nextOcrGroupId = std::max(s.nextGroupId, 1);
  ocrBlocksDirty = s.edited;
  editorUndoCaptured = false;
  blockInteractionUndoCaptured = false;
  editorUndoBlock = -1;

  if (editMode && isValidBlockIndex(s.activeBlock)) {
    activateOcrBlock(s.activeBlock);
  } else {
    activeOcrBlock = -1;
    emit activeTextEditorAvailable(false);
  }
  viewport()->update();
}

// The label goes with the snapshot of the present, which lands on the redo stack, hence the word
// for redo; redo() mirrors this.
void PdfView::undo() { stepHistory(undoStack, redoStack, QStringLiteral("Повторить")); }

void PdfView::redo() { stepHistory(redoStack, undoStack, QStringLiteral("Отменить")); }

void PdfView::stepHistory(std::vector<EditSnapshot>& from, std::vector<EditSnapshot>& to, const QString& label) {
  if (from.empty()) return;
  ++blockChanges;
  // The present goes onto the other stack; the two together stay within
  // the limit because one snapshot leaves for each that arrives.
  EditSnapshot current = makeEditSnapshot(label, true);
  const EditSnapshot taken = std::move(from.back());
  from.pop_back();
  to.push_back(std::move(current));
  restoreEditSnapshot(taken);
  emit undoRedoAvailabilityChanged(!undoStack.empty(), !redoStack.empty());
  emit ocrBlocksEdited();
  // The restored state carries its own dirty flag. Going back to a snapshot taken before the first
  // edit therefore reports that no edits are left.
  if (!ocrBlocksDirty) emit ocrEditsReverted();
}

void PdfView::clearUndoHistory() {
  undoStack.clear();
  redoStack.clear();
  editorUndoCaptured = false;
  blockInteractionUndoCaptured = false;
  editorUndoBlock = -1;
  emit undoRedoAvailabilityChanged(false, false);
}

void PdfView::emitUndoRedoAvailability() { emit undoRedoAvailabilityChanged(canUndo(), canRedo()); }
