// The small floating editor opened over an area drawn with the insert-text
// tool; its text goes to the main window as a new block.
#include "PdfView.h"

#include "core/edit/EditedLineFit.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Opens the editor over `area`, given in points from the page's top-left corner. The frame is a
// child of the viewport, so its position is the page's content offset, less the scroll values,
// plus the area scaled by the zoom.
void PdfView::showInlineEditor(int page, QRectF area) {
  // Closes an editor that is still open and drops its text. It must come before the two
  // assignments, because it resets the page and the area.
  hideInlineEditor();
  inlinePage = page;
  inlineArea = area;

  const QPoint origin = pageOffset(page);
  int x = origin.x() - horizontalScrollBar()->value() + static_cast<int>(area.x() * zoom);
  int y = origin.y() - verticalScrollBar()->value() + static_cast<int>(area.y() * zoom);
  const int w = std::max(static_cast<int>(area.width() * zoom), 220);
  const int h = std::max(static_cast<int>(area.height() * zoom), 70);
  const int vw = viewport()->width();
  const int vh = viewport()->height();
  // Keeps the whole frame in view. The test comes first because std::clamp needs its lower bound
  // not above its upper one: a view 800 wide and a box 220 wide allow x from 2 to 578, while a
  // view 224 wide or less pins x at 2.
  x = vw - w - 2 > 2 ? std::clamp(x, 2, vw - w - 2) : 2;
  y = vh - h - 30 > 2 ? std::clamp(y, 2, vh - h - 30) : 2;

  inlineFrame = new QFrame(viewport());
  inlineFrame->setObjectName(QStringLiteral("InlineEditorFrame"));
  // The extra 28 pixels make room for the button row above the text.
  inlineFrame->setGeometry(x, y, w, h + 28);
  auto* column = new QVBoxLayout(inlineFrame);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  auto* confirm = new QPushButton(QStringLiteral("Вставить"), inlineFrame);
  confirm->setObjectName(QStringLiteral("InlineEditorConfirm"));
  auto* cancel = new QPushButton(QStringLiteral("✕"), inlineFrame);
  cancel->setObjectName(QStringLiteral("InlineEditorCancel"));
  cancel->setFixedWidth(26);
  row->addWidget(confirm, 1);
  row->addWidget(cancel, 0);
  column->addLayout(row);
  inlineTextEdit = new QTextEdit(inlineFrame);
  inlineTextEdit->setObjectName(QStringLiteral("InlineTextEditor"));
  inlineTextEdit->setPlaceholderText(QStringLiteral("Введите текст…"));
  // Pasted text loses its formatting here, as the commit passes on plain text only.
  inlineTextEdit->setAcceptRichText(false);
  // Typed in the face, at the size and in the width the new block is written
  // with, and laid out unhinted as the page is, so that its lines break where
  // the page's will.
  inlineTextEdit->document()->setDocumentMargin(0);
  inlineTextEdit->document()->setUseDesignMetrics(true);
  inlineTextEdit->setLineWrapMode(QTextEdit::FixedPixelWidth);
  inlineTextEdit->setLineWrapColumnOrWidth(
      std::max(1, static_cast<int>(std::lround(wrappedRichTextWidth(area.width()) * zoom))));
  // A new block starts at the interface font's size, until the ribbon changes it.
  const double points = inlineTextEdit->font().pointSizeF() > 0 ? inlineTextEdit->font().pointSizeF() : 12.0;
  // The size above has to be read before this font is set: a font sized in pixels reports no point
  // size. At zoom 1.5, 9 points become 13.5 and round to 14 pixels.
  QFont face(kWrittenTextFamily);
  face.setPixelSize(std::max(1, static_cast<int>(std::lround(points * zoom))));
  inlineTextEdit->setFont(face);
  column->addWidget(inlineTextEdit, 1);
  inlineTextEdit->installEventFilter(this);
  connect(confirm, &QPushButton::clicked, this, &PdfView::commitInlineEditor);
  connect(cancel, &QPushButton::clicked, this, &PdfView::hideInlineEditor);

  inlineTextEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Typing that changes the height of the laid-out text resizes the frame, so the box grows and
  // shrinks with its lines.
  connect(inlineTextEdit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          &PdfView::fitInlineEditor);

  inlineFrame->show();
  inlineFrame->raise();
  fitInlineEditor();
  inlineTextEdit->setFocus(Qt::OtherFocusReason);
  connectActiveTextEditorSignals(inlineTextEdit);
  emitActiveTextFormat();
}

void PdfView::fitInlineEditor() {
  // A size change can still arrive after the editor was closed, while the frame waits for its
  // deletion.
  if (!inlineFrame || !inlineTextEdit) return;
  // Wide enough for the lines as they wrap on the page, with the cursor
  // beside the longest; tall enough for every line, up to the view's height,
  // where the box scrolls rather than leave the screen.
  inlineFrame->layout()->activate();
  const int chrome = 2 * inlineTextEdit->frameWidth();
  // Everything in the frame but the text box: buttons, spacing and margins. The layout is
  // activated first so that both heights are current.
  const int aroundEditor = inlineFrame->height() - inlineTextEdit->height();
  const int lines = static_cast<int>(std::ceil(inlineTextEdit->document()->size().height())) + chrome;
  const int least = std::max(static_cast<int>(inlineArea.height() * zoom), 70) + 28;
  const int wanted = std::max(least, lines + aroundEditor);
  const int vw = viewport()->width();
  const int vh = viewport()->height();
  // With 34 pixels around the editor and 150 of text, 184 are wanted. A view 600 high grants them;
  // one 160 high gives 156, and the box scrolls.
  const int height = std::min(wanted, std::max(vh - 4, aroundEditor + 40));
  const bool scrolls = height < wanted;
  inlineTextEdit->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  const QMargins margins = inlineFrame->layout()->contentsMargins();
  const int bar = scrolls ? inlineTextEdit->verticalScrollBar()->sizeHint().width() : 0;
  // Built on the fixed wrap width and not on the text typed so far, so the box keeps its width
  // while lines are added, except for the scroll bar's share.
  const int width = std::max({220, static_cast<int>(inlineArea.width() * zoom),
                              inlineTextEdit->lineWrapColumnOrWidth() + chrome + bar + 2 + margins.left() + margins.right()});
  // A frame that has grown past an edge is pushed back: at y 500 in a view 600 high, a height of
  // 184 moves it up to 414. The inner std::max keeps the bounds in order in a small view.
  const int x = std::clamp(inlineFrame->x(), 2, std::max(2, vw - width - 2));
  const int y = std::clamp(inlineFrame->y(), 2, std::max(2, vh - height - 2));
  inlineFrame->setGeometry(x, y, width, height);
}

// Closes the editor without inserting anything. Does nothing when none is open, so it can be
// called freely.
void PdfView::hideInlineEditor() {
  if (!inlineFrame) return;
  const bool hadEditor = inlineTextEdit != nullptr;
  if (inlineTextEdit) inlineTextEdit->removeEventFilter(this);
  inlineFrame->hide();
  // Deletion is deferred because this runs inside a click of the frame's own button or a key event
  // of its editor, and that object must outlive the call.
  inlineFrame->deleteLater();
  inlineFrame = nullptr;
  inlineTextEdit = nullptr;
  inlinePage = -1;
  inlineArea = QRectF();
  if (hadEditor) emit activeTextEditorAvailable(activeTextEditor() != nullptr);
}

void PdfView::commitInlineEditor() {
  if (!inlineTextEdit || inlinePage < 0) return;
  const QString text = inlineTextEdit->toPlainText().trimmed();
  // Page and area are copied first, since closing the editor resets both. Text of nothing but
  // white space closes it without a signal.
  const int page = inlinePage;
  const QRectF area = inlineArea;
  hideInlineEditor();
  if (!text.isEmpty()) emit textInserted(page, area, text);
}

bool PdfView::eventFilter(QObject* watched, QEvent* event) {
  if (handleActiveEditorEvent(watched, event)) return true;
  if (inlineTextEdit && watched == inlineTextEdit && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      hideInlineEditor();
      // The key is swallowed, so the editor just closed doesn't handle it as well. Ctrl+Return
      // commits in the same way, while a plain Return goes on to the editor as a line break.
      return true;
    }
    if (key->key() == Qt::Key_Return && (key->modifiers() & Qt::ControlModifier)) {
      commitInlineEditor();
      return true;
    }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}
