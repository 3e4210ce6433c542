// The ribbon's format commands on the active text editor, each one undo
// step, the editor's change reaction, and the report of the format at the
// cursor. Sizes inside the block editor are pixels; reported sizes points.
#include "PdfView.h"

#include "BlockEditorDocument.h"
#include "BlockEditorFrame.h"
#include "BlockTextRenderer.h"
#include "EditedTextDocument.h"
#include "RotatedTextEdit.h"
#include "core/base/CoreText.h"
#include "core/edit/EditedLineFit.h"
#include "core/edit/TextEditRefusal.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cmath>

namespace {

const QString kCharacterFormatLabel = QStringLiteral("Форматирование текста");

// Qt scrolls a text edit by itself to keep the cursor visible, which would shift the text inside
// the editor, so both bars are set back to 0 after cursor moves and text changes.
void scrollEditorToTop(QTextEdit* editor) {
  editor->horizontalScrollBar()->setValue(0);
  editor->verticalScrollBar()->setValue(0);
}

}  // namespace

// Folds the editor into the active block after a command changed it.
// Whether the open block's text cannot be changed; the user is told why.
bool PdfView::refuseActiveBlockEdit() {
  // False here means no objection was found, not that a block is open: callers look for the editor
  // themselves.
  if (!isValidBlockIndex(activeOcrBlock)) return false;
  const QString why = textEditRefusal(ocrBlocks[static_cast<std::size_t>(activeOcrBlock)]);
  if (!why.isEmpty()) emit textEditRefused(why);
  return !why.isEmpty();
}

// A selection restyled in a line the page draws must hold only what was
// typed into it, or the whole line: its other words keep their glyphs, which
// take no other style.
bool PdfView::refusePartlyRestyledLine(const QTextEdit* editor) {
  const QTextCursor cursor = editor->textCursor();
  if (!cursor.hasSelection() || !isValidBlockIndex(activeOcrBlock)) return false;
  const TextBlock& block = ocrBlocks[static_cast<std::size_t>(activeOcrBlock)];
  if (!blockCameFromPage(block) || block.lines.empty()) return false;
  // One entry per editor paragraph against one per stored line. storedLineSources matches the two
  // lists, and a negative number marks a paragraph that has no stored line and may be restyled
  // freely.
  QStringList now, was;
  for (QTextBlock paragraph = editor->document()->begin(); paragraph.isValid(); paragraph = paragraph.next())
    now << paragraph.text();
  for (const TextBlock::Line& line : block.lines) was << line.text;
  const std::vector<int> sources = storedLineSources(now, was);
  // Selection start and end come in document order, whichever way the user dragged.
  const int start = cursor.selectionStart(), end = cursor.selectionEnd();
  for (QTextBlock paragraph = editor->document()->findBlock(start); paragraph.isValid() && paragraph.position() <= end;
       paragraph = paragraph.next()) {
    const auto number = static_cast<std::size_t>(paragraph.blockNumber());
    const int source = number < sources.size() ? sources[number] : -1;
    if (source < 0) continue;
    const TextBlock::Line& stored = block.lines[static_cast<std::size_t>(source)];
    if (std::isnan(stored.baselineAbove) || stored.transparentText) continue;  // no glyphs the page shows
    const QString text = paragraph.text(), old = stored.text;
    // The selection is clipped to this paragraph and counted from its first character. With a
    // paragraph at position 20 holding 10 characters and a selection of 25 to 40, from is 5 and to
    // is min(20, 10) = 10.
    const qsizetype from = std::max(start - paragraph.position(), 0);
    const qsizetype to = std::min(qsizetype(end - paragraph.position()), text.size());
    // Nothing to object to when the selection merely touches the paragraph, such as one ending at
    // its very start (to is 0), or when it covers the whole line.
    if (from >= to || (from == 0 && to == text.size())) continue;
    // What was typed lies between what the line still begins and ends with.
    qsizetype prefix = 0, suffix = 0;
    while (prefix < text.size() && prefix < old.size() && text.at(prefix) == old.at(prefix)) ++prefix;
    // The suffix may not reach back into the prefix, or repeated letters would count twice: for
    // "aa" turned into "aaa" the prefix is 2 and the suffix stays 0, leaving the last letter as
    // the typed one.
    while (suffix < text.size() - prefix && suffix < old.size() - prefix &&
           text.at(text.size() - 1 - suffix) == old.at(old.size() - 1 - suffix))
      ++suffix;
    // For a stored "red car" now reading "red big car", the prefix is 4 and the suffix 3, so
    // characters 4 to 8 count as typed. Restyling "big" (4 to 7) passes; restyling "car" (8 to 11)
    // is refused.
    if (from >= prefix && to <= text.size() - suffix) continue;
    emit textEditRefused(coreText("Часть строки страницы нельзя оформить иначе: остальные её слова пришлось бы "
                                  "набрать заново, и они выглядели бы иначе. Выделите строку целиком или "
                                  "оформите набранный текст."));
    return true;
  }
  return false;
}

// The format commands call this themselves because they block the editor's signals, so
// onActiveEditorTextChanged never hears of their change. The true marks the block as edited even
// when its characters are the same and just their style differs. An active editor other than the
// block frame's has no block to fold into and is left alone.
void PdfView::markActiveBlockEdited() {
  QTextEdit* editor = activeTextEditor();
  if (!editor || !blockEditorFrame || editor != blockEditorFrame->textEditor()) return;
  applyEditedTextDocument(ocrBlocks[static_cast<std::size_t>(activeOcrBlock)], editor, true, zoom);
  markOcrBlocksDirty();
}

// The character setters below and clearActiveTextFormatting all end here, so refusal, undo,
// folding and the format report are handled in one place. The given format should hold just the
// properties to change, since merging leaves the others as they are.
void PdfView::mergeActiveTextFormat(const QTextCharFormat& format) {
  QTextEdit* editor = activeTextEditor();
  if (!editor) return;
  // Checked before the undo step is pushed, so a refused command leaves no empty step behind. The
  // short circuit also keeps the user from being told two reasons at once.
  if (refuseActiveBlockEdit() || refusePartlyRestyledLine(editor)) {
    emitActiveTextFormat();  // a toggled button shows the format that stayed
    return;
  }
  pushEditorCommandUndo(kCharacterFormatLabel);
  // The flag and the blocked signals both keep the changes below from running
  // onActiveEditorTextChanged halfway; the block is folded once, when the editor is finished.
  editorSyncInProgress = true;
  const bool wasBlocked = editor->blockSignals(true);
  const bool fixed = activeBlockUsesFixedLineLayout();
  QTextCursor cursor = editor->textCursor();
  // A fixed line layout keeps its paragraph formats and wrapping untouched. Other blocks are
  // normalised and get zero margins and 100% line height in the paragraphs the cursor or selection
  // covers.
  if (!fixed) {
    normalizeEditorTextLayout(editor);
    wrapEditorAsWritten(editor, activeBlockWraps());
    QTextBlockFormat paragraph;
    paragraph.setTopMargin(0);
    paragraph.setBottomMargin(0);
    paragraph.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(paragraph);
  }
  cursor.mergeCharFormat(format);
  editor->setTextCursor(cursor);
  // textCursor() returns a copy, so the changed cursor had to be set back first. With nothing
  // selected, this merge gives the format to the text typed next.
  editor->mergeCurrentCharFormat(format);
  editor->verticalScrollBar()->setValue(0);
  // The earlier state is restored rather than plain false, so a caller that had already blocked
  // the signals keeps them blocked.
  editor->blockSignals(wasBlocked);
  editorSyncInProgress = false;
  markActiveBlockEdited();
  emitActiveTextFormat();
  if (!fixed) scheduleActiveBlockFit();
  viewport()->update();
}

// A blank name changes nothing. The name is trimmed for this test alone and passed on as given.
void PdfView::setActiveTextFontFamily(const QString& family) {
  if (!activeTextEditor() || family.trimmed().isEmpty()) return;
  QTextCharFormat format;
  format.setFontFamilies(QStringList{family});
  mergeActiveTextFormat(format);
}

// Takes points and turns them into the editor's pixels: 12 points at zoom 1.5 become 18 pixels in
// the block and inline editors, and emitActiveTextFormat divides by the zoom again to report 12.
// Any other editor gets the number unscaled.
void PdfView::setActiveTextFontSize(int points) {
  QTextEdit* editor = activeTextEditor();
  if (!editor) return;
  const int size = std::clamp(points, 1, 300);
  const bool zoomed = (blockEditorFrame && editor == blockEditorFrame->textEditor()) || editor == inlineTextEdit;
  // Only the size: the selection keeps its own weight, slant and face.
  QFont sized;
  sized.setPixelSize(zoomed ? std::clamp(static_cast<int>(std::lround(size * std::max(zoom, 0.001))), 1, 1000) : size);
  QTextCharFormat format;
  // The default mode of setFont would copy the fresh QFont's other properties too and so reset
  // bold or italic text.
  format.setFont(sized, QTextCharFormat::FontPropertiesSpecifiedOnly);
  mergeActiveTextFormat(format);
}

// Off is written as an explicit Normal weight, because a merge overrides just the properties the
// format carries: an empty format would leave bold text bold. The other on/off setters follow the
// same rule.
void PdfView::setActiveTextBold(bool on) {
  QTextCharFormat format;
  format.setFontWeight(on ? QFont::Bold : QFont::Normal);
  mergeActiveTextFormat(format);
}

void PdfView::setActiveTextItalic(bool on) {
  QTextCharFormat format;
  format.setFontItalic(on);
  mergeActiveTextFormat(format);
}

void PdfView::setActiveTextUnderline(bool on) {
  QTextCharFormat format;
  format.setUnderlineStyle(on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
  mergeActiveTextFormat(format);
}

void PdfView::setActiveTextStrikeOut(bool on) {
  QTextCharFormat format;
  format.setFontStrikeOut(on);
  mergeActiveTextFormat(format);
}

// Superscript and subscript share one property, the vertical alignment. Turning one on therefore
// replaces the other, and turning either off returns the text to the normal line.
void PdfView::setActiveTextSuperscript(bool on) {
  QTextCharFormat format;
  format.setVerticalAlignment(on ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignNormal);
  mergeActiveTextFormat(format);
}

void PdfView::setActiveTextSubscript(bool on) {
  QTextCharFormat format;
  format.setVerticalAlignment(on ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignNormal);
  mergeActiveTextFormat(format);
}

// An invalid colour is ignored, not taken as a request to reset the colour.
void PdfView::setActiveTextColor(const QColor& color) {
  if (!color.isValid()) return;
  QTextCharFormat format;
  format.setForeground(QBrush(color));
  mergeActiveTextFormat(format);
}

void PdfView::setActiveTextBackgroundColor(const QColor& color) {
  if (!color.isValid()) return;
  QTextCharFormat format;
  format.setBackground(QBrush(color));
  mergeActiveTextFormat(format);
}

// Font family and size are not in this format, so they survive. It is a single merge, which makes
// the whole reset one undo step.
void PdfView::clearActiveTextFormatting() {
  QTextCharFormat format;
  format.setFontWeight(QFont::Normal);
  format.setFontItalic(false);
  format.setFontUnderline(false);
  format.setFontStrikeOut(false);
  format.setVerticalAlignment(QTextCharFormat::AlignNormal);
  format.setForeground(QBrush(Qt::black));
  format.setBackground(Qt::NoBrush);
  mergeActiveTextFormat(format);
}

// The paragraph counterpart of mergeActiveTextFormat: it reaches each paragraph the selection
// touches, or the cursor's own without one. It asks for no refusal, does not normalise the layout,
// and schedules the fit for fixed layouts as well.
void PdfView::mergeActiveBlockFormat(const QTextBlockFormat& format) {
  QTextEdit* editor = activeTextEditor();
  if (!editor) return;
  pushEditorCommandUndo(QStringLiteral("Форматирование абзаца"));
  editorSyncInProgress = true;
  const bool wasBlocked = editor->blockSignals(true);
  QTextCursor cursor = editor->textCursor();
  cursor.mergeBlockFormat(format);
  editor->setTextCursor(cursor);
  editor->verticalScrollBar()->setValue(0);
  editor->blockSignals(wasBlocked);
  editorSyncInProgress = false;
  markActiveBlockEdited();
  emitActiveTextFormat();
  scheduleActiveBlockFit();
  viewport()->update();
}

void PdfView::setActiveTextAlignment(Qt::Alignment alignment) {
  QTextBlockFormat format;
  format.setAlignment(alignment);
  mergeActiveBlockFormat(format);
}

// The new margin is worked out from the cursor's paragraph and merged as an absolute value, so
// selected paragraphs with different indents end up with the same one. It stops at zero: a margin
// of 20 with a delta of -30 gives 0.
void PdfView::adjustActiveTextIndent(int delta) {
  QTextEdit* editor = activeTextEditor();
  if (!editor) return;
  QTextBlockFormat format;
  format.setLeftMargin(std::max(0.0, editor->textCursor().blockFormat().leftMargin() + delta));
  mergeActiveBlockFormat(format);
}

void PdfView::runListCommand(const QString& label, QTextListFormat::Style style) {
  QTextEdit* editor = activeTextEditor();
  if (!editor) return;
  pushEditorCommandUndo(label);
  editorSyncInProgress = true;
  const bool wasBlocked = editor->blockSignals(true);
  QTextCursor cursor = editor->textCursor();
  QTextListFormat list;
  list.setStyle(style);
  list.setIndent(1);
  // createList puts the selected paragraphs, or the cursor's own, into a newly made list on each
  // call; it does not toggle an existing one off.
  cursor.createList(list);
  editor->setTextCursor(cursor);
  editor->blockSignals(wasBlocked);
  editorSyncInProgress = false;
  markActiveBlockEdited();
  emitActiveTextFormat();
  viewport()->update();
}

void PdfView::setActiveTextBulletedList() {
  runListCommand(QStringLiteral("Маркированный список"), QTextListFormat::ListDisc);
}

void PdfView::setActiveTextNumberedList() {
  runListCommand(QStringLiteral("Нумерованный список"), QTextListFormat::ListDecimal);
}

// Signals stay live here, unlike in the format commands: in the block editor the insertion raises
// textChanged, and onActiveEditorTextChanged folds the text into the block and schedules the fit.
// A selection is replaced by the inserted text. False means nothing was inserted.
bool PdfView::insertTextIntoActiveEditor(const QString& text) {
  QTextEdit* editor = activeTextEditor();
  if (text.isEmpty() || !editor || refuseActiveBlockEdit()) return false;
  pushEditorCommandUndo(QStringLiteral("Вставка текста"));
  editor->setFocus(Qt::OtherFocusReason);
  QTextCursor cursor = editor->textCursor();
  cursor.insertText(text);
  editor->setTextCursor(cursor);
  emitActiveTextFormat();
  viewport()->update();
  return true;
}

// Replaces the block's whole text and drops its rich text and edited flag, so the result does not
// count as typed by the user. The snapshot comes first, while the block still holds what undo must
// bring back.
void PdfView::updateActiveBlockText(const QString& text) {
  if (!blockEditorFrame || !isValidBlockIndex(activeOcrBlock)) return;
  pushUndoSnapshot(QStringLiteral("OCR блока"), true);
  TextBlock& block = ocrBlocks[static_cast<std::size_t>(activeOcrBlock)];
  block.text = text;
  block.textEdited = false;
  block.richTextHtml.clear();
  blockEditorFrame->setPlaceholderText(QString());
  RotatedTextEdit* editor = blockEditorFrame->textEditor();
  // This cuts each connection from the editor to the view, and connectActiveTextEditorSignals
  // restores just its own. A connection made elsewhere would be lost here, so new ones belong in
  // that method.
  disconnect(editor, nullptr, this, nullptr);
  const bool wasBlocked = editor->blockSignals(true);
  editorSyncInProgress = true;
  editor->setPlainText(text);
  normalizeEditorTextLayout(editor);
  setEditorRotatedPresentation(editor);
  editorSyncInProgress = false;
  editor->blockSignals(wasBlocked);
  connectActiveTextEditorSignals(editor);
  emitActiveTextFormat();
  markOcrBlocksDirty();
  viewport()->update();
}

void PdfView::connectActiveTextEditorSignals(QTextEdit* editor) {
  if (!editor) return;
  // Dropping the old connections first lets this be called again for the same editor without its
  // handlers running twice.
  disconnect(editor, nullptr, this, nullptr);
  connect(editor, &QTextEdit::currentCharFormatChanged, this, [this] {
    emitActiveTextFormat();
    viewport()->update();
  });
  connect(editor, &QTextEdit::cursorPositionChanged, this, [this, editor] {
    scrollEditorToTop(editor);
    emitActiveTextFormat();
    viewport()->update();
  });
  connect(editor, &QTextEdit::selectionChanged, this, [this] {
    emitActiveTextFormat();
    viewport()->update();
  });
  connect(editor, &QTextEdit::textChanged, this, &PdfView::onActiveEditorTextChanged);
}

void PdfView::onActiveEditorTextChanged() {
  if (editorSyncInProgress || !blockEditorFrame || !isValidBlockIndex(activeOcrBlock)) return;
  RotatedTextEdit* editor = blockEditorFrame->textEditor();
  // sender() is null on a direct call, which is let through; a signal from an object other than
  // the current block editor is ignored.
  if (sender() && sender() != editor) return;
  // Comes before the folding below, while the block still holds its text from before this change.
  captureActiveEditorUndoIfNeeded(QStringLiteral("Редактирование текста"), false);
  const bool fixed = activeBlockUsesFixedLineLayout();
  // Signals are blocked just around the normalising, so this flag is what stops a textChanged
  // raised by the wrapping or folding from entering here again.
  editorSyncInProgress = true;
  TextBlock& block = ocrBlocks[static_cast<std::size_t>(activeOcrBlock)];
  if (!fixed) {
    const bool wasBlocked = editor->blockSignals(true);
    normalizeEditorTextLayout(editor);
    editor->blockSignals(wasBlocked);
  }
  wrapEditorAsWritten(editor, activeBlockWraps());
  // The block takes the new text under the flag it already has, because the blockTextEdited test
  // below has to see that text.
  applyEditedTextDocument(block, editor, block.textEdited, zoom);
  // Typed text that no longer matches the stored lines is kept as the
  // editor shows it: the preview draws it and the write-back replaces the
  // page's glyphs with it, instead of writing the old lines again.
  if (!block.textEdited && blockTextEdited(block)) applyEditedTextDocument(block, editor, true, zoom);
  editorSyncInProgress = false;
  scrollEditorToTop(editor);
  markOcrBlocksDirty();
  viewport()->update();
  // A fixed layout grows only by the lines typed below its own.
  scheduleActiveBlockFit();
}

// Reports the state to listeners and changes nothing. Without an editor it announces just that,
// and no format follows.
void PdfView::emitActiveTextFormat() {
  QTextEdit* editor = activeTextEditor();
  if (!editor) {
    emit activeTextEditorAvailable(false);
    return;
  }
  const QTextCursor cursor = editor->textCursor();
  QTextCharFormat format = cursor.charFormat();
  if (cursor.hasSelection()) {
    // The selected text speaks, whichever end the cursor stands at.
    QTextCursor first(editor->document());
    // charFormat() describes the character before the position, hence the + 1: for a selection of
    // 5 to 9 it asks at 6 and gets character 5, not the one ahead of the selection. A mixed
    // selection is reported by its first character.
    first.setPosition(cursor.selectionStart() + 1);
    format = first.charFormat();
  }
  QFont font = format.font();
  QString family = font.family().trimmed();
  if (family.isEmpty()) {
    font = editor->currentFont();
    family = font.family().trimmed();
  }
  if (family.isEmpty()) family = QStringLiteral("Times New Roman");

  // pixelSize() is -1 for a font set in points, so the point size in the format, then the font's
  // own, then 12 stand in, each tried when the one before is below 1.
  double size = font.pixelSize();
  if (size < 1) size = std::round(format.doubleProperty(QTextFormat::FontPointSize));
  if (size < 1) size = font.pointSizeF();
  if (size < 1) size = 12;
  const bool blockEditor = blockEditorFrame && editor == blockEditorFrame->textEditor();
  // Both editors show their text at the page's zoom; the ribbon speaks points.
  if (blockEditor || editor == inlineTextEdit) size = std::max(1.0, std::round(size / std::max(zoom, 0.001)));
  // Capped at the same 300 that setActiveTextFontSize accepts.
  const int reported = std::min(static_cast<int>(std::lround(size)), 300);

  // The limit lets 700 count as bold but not 600. The format's own weight can only add bold, not
  // take it away.
  bool bold = font.weight() > 699;
  if (format.hasProperty(QTextFormat::FontWeight) && format.intProperty(QTextFormat::FontWeight) > 699) bold = true;
  bool italic = format.boolProperty(QTextFormat::FontItalic) || font.style() != QFont::StyleNormal;
  // For an untouched block from the page, the first stored line's slant replaces the editor's
  // answer either way, wherever the cursor stands.
  if (blockEditor && isValidBlockIndex(activeOcrBlock)) {
    const TextBlock& block = ocrBlocks[static_cast<std::size_t>(activeOcrBlock)];
    // The line's own style speaks only until the user has styled the text.
    if (!block.textEdited && !editor->document()->isModified() && !block.lines.empty() &&
        !block.lines.front().transparentText && isNativePdfLine(block.lines.front()))
      italic = effectiveLineItalic(block.lines.front(), block);
  }
  const bool underline = format.fontUnderline() || font.underline();
  const bool strikeOut = format.boolProperty(QTextFormat::FontStrikeOut) || font.strikeOut();
  const bool superscript = format.verticalAlignment() == QTextCharFormat::AlignSuperScript;
  const bool subscript = format.verticalAlignment() == QTextCharFormat::AlignSubScript;
  Qt::Alignment alignment = cursor.blockFormat().alignment();
  if (alignment == Qt::Alignment()) alignment = Qt::AlignLeft;
  emit activeTextEditorAvailable(true);
  emit activeTextFormatChanged(family, reported, bold, italic, underline, strikeOut, superscript, subscript,
                               alignment);
}
