#include "BlockEditorChromeOverlay.h"

#include "BlockEditorFrame.h"

#include <QPainter>

BlockEditorChromeOverlay::BlockEditorChromeOverlay(BlockEditorFrame* owner, QWidget* parent)
    : QWidget(parent), frame(owner) {
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  setAttribute(Qt::WA_TranslucentBackground, true);
  setAttribute(Qt::WA_NoSystemBackground, true);
  setAutoFillBackground(false);
}

void BlockEditorChromeOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // On the frame's parent the chrome is drawn in the frame's coordinates,
  // shifted by where this widget, which may reach past the frame, begins.
  if (parentWidget() != frame) painter.translate(frame->pos() - pos());
  frame->paintChrome(painter);
}
