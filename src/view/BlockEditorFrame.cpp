/*
 * Keeps three things in step while a block is edited: the content rectangle, the text editor
 * inside it and the overlay that paints the chrome. Geometry, angle and mode changes store their
 * value, then pass through layoutEditor and syncChromeOverlay, which derive the rest from it.
 * Mouse input comes from the frame itself, from an event filter on the editor or from the view's
 * external calls; all are judged by hitTest and share one drag state that starts in
 * beginInteraction and lasts while activeHit is not None. A drag is computed from the values saved
 * at the press, not from the previous step, so rounding does not add up.
 */
#include "BlockEditorFrame.h"

#include "BlockEditorChromeOverlay.h"
#include "BlockGeometry.h"
#include "RotatedTextEdit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// Room between the frame's edges and an upright content rectangle. The resize handles reach 4 px
// outside the content and the rotate handle 24 px above it, so both fit within these margins.
constexpr int kMarginLeft = 5;
constexpr int kMarginTop = 31;
constexpr int kMarginRight = 5;
constexpr int kMarginBottom = 5;
constexpr int kMinContentWidth = 50;
constexpr int kMinContentHeight = 52;
// Below this many degrees the frame counts as upright. rotatePoint uses the same limit, so hit
// testing and geometry agree on it.
constexpr double kMinRotation = 0.1;

const QColor kAccent(30, 114, 228);
const QColor kImagePen(200, 50, 50);
const QColor kImageHandleFill(255, 220, 220);
const QColor kImageRotateFill(255, 245, 245);

using Hit = BlockEditorFrame::Hit;

// Tested and painted in this order.
constexpr std::array<Hit, 8> kHandles{Hit::TopLeft,    Hit::Top,        Hit::TopRight, Hit::Left,
                                      Hit::Right,      Hit::BottomLeft, Hit::Bottom,   Hit::BottomRight};

bool isCorner(Hit hit) {
  return hit == Hit::TopLeft || hit == Hit::TopRight || hit == Hit::BottomLeft || hit == Hit::BottomRight;
}

// Hits that belong to the chrome even over the editor; Move is left out because a press on the
// body there is meant for the text.
bool isHandleOrRotate(Hit hit) { return hit != Hit::None && hit != Hit::Move; }

void makeTransparent(QWidget* widget) {
  widget->setAttribute(Qt::WA_TranslucentBackground, true);
  widget->setAttribute(Qt::WA_NoSystemBackground, true);
  widget->setAutoFillBackground(false);
  QPalette palette = widget->palette();
  // All three groups are set so that the widget stays see-through when it loses focus or is
  // disabled.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setBrush(group, QPalette::Base, Qt::transparent);
    palette.setBrush(group, QPalette::Window, Qt::transparent);
  }
  widget->setPalette(palette);
}

// A rectangle drawn with a one-pixel pen covers one pixel more than itself.
QRect lessOnePixel(const QRect& r) { return QRect(r.x(), r.y(), r.width() - 1, r.height() - 1); }

// The rectangle from anchor reaching w by h pixels towards the moving corner.
QRect rectFromAnchor(const QPoint& anchor, const QPoint& moving, int w, int h) {
  // w and h are distances between corner pixels: anchor x 10 and w 50 give a far edge at 60, to
  // the right or, with the pointer on the other side, at -40.
  const int x2 = moving.x() >= anchor.x() ? anchor.x() + w : anchor.x() - w;
  const int y2 = moving.y() >= anchor.y() ? anchor.y() + h : anchor.y() - h;
  // Built from its extremes: QRect::normalized() would shift the edges.
  return QRect(QPoint(std::min(anchor.x(), x2), std::min(anchor.y(), y2)),
               QPoint(std::max(anchor.x(), x2), std::max(anchor.y(), y2)));
}

}  // namespace

BlockEditorFrame::BlockEditorFrame(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAttribute(Qt::WA_TranslucentBackground, true);
  setAttribute(Qt::WA_NoSystemBackground, true);
  setAutoFillBackground(false);
  // Without tracking, moves arrive only while a button is down and the cursor could not change on
  // hover.
  setMouseTracking(true);

  editor = new RotatedTextEdit(this);
  editor->setObjectName(QStringLiteral("BlockTextEditor"));
  editor->viewport()->setObjectName(QStringLiteral("BlockTextEditorViewport"));
  editor->setFrameShape(QFrame::NoFrame);
  editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor->setLineWrapMode(QTextEdit::WidgetWidth);
  editor->setMouseTracking(true);
  editor->viewport()->setMouseTracking(true);
  editor->document()->setDocumentMargin(0);
  makeTransparent(editor);
  makeTransparent(editor->viewport());
  // QTextEdit gets its mouse events through the viewport and its focus events on the editor, so
  // both are filtered.
  editor->installEventFilter(this);
  editor->viewport()->installEventFilter(this);

  // With a parent the overlay becomes the frame's sibling and can paint beyond the frame's edges;
  // without one it lives inside the frame. It stays hidden until syncChromeOverlay shows it.
  chromeOverlay = new BlockEditorChromeOverlay(this, parent ? parent : this);
  chromeOverlay->hide();
}

// The overlay usually belongs to the frame's parent and would outlive the frame. The QPointer is
// null if the parent has already destroyed it, and deleting null does nothing.
BlockEditorFrame::~BlockEditorFrame() { delete chromeOverlay.data(); }

// A valid override wins; otherwise the margins decide. A frame of 110 by 136 px gives a content of
// 100 by 100 at (5, 31), and a frame smaller than its margins still gives 1 by 1.
QRect BlockEditorFrame::contentRect() const {
  if (contentRectOverride.isValid()) return contentRectOverride;
  return QRect(kMarginLeft, kMarginTop, std::max(1, width() - kMarginLeft - kMarginRight),
               std::max(1, height() - kMarginTop - kMarginBottom));
}

QRect BlockEditorFrame::contentScreenRect() const { return contentRect().translated(pos()); }

// Sizes the frame around the given content, which is in the parent's coordinates. The current
// angle enters the outer rectangle, so a new angle has to be stored before this call.
void BlockEditorFrame::setContentScreenRect(const QRect& rect) {
  const QRect outer = outerRectForContentRect(rect);
  setGeometry(outer);
  // Stored relative to the new frame origin, so contentScreenRect returns the rectangle passed in.
  // setGeometry may already have run resizeEvent with the former override, which is why the editor
  // is laid out again below.
  contentRectOverride = rect.translated(-outer.topLeft());
  layoutEditor();
  syncChromeOverlay();
  update();
}

// Upright, the margins are simply added: a content of 200 by 50 at (100, 100) needs a frame of 210
// by 86 at (95, 69). Turned, the result is the upright box around the four turned chrome corners.
QRect BlockEditorFrame::outerRectForContentRect(const QRect& c) const {
  if (std::abs(rotationAngle) < kMinRotation)
    return QRect(c.x() - kMarginLeft, c.y() - kMarginTop, c.width() + kMarginLeft + kMarginRight,
                 c.height() + kMarginTop + kMarginBottom);
  // The chrome reaches 8 px beside and 34 px above the content; all of it
  // must stay inside the frame once turned.
  const QRectF chrome(QPointF(c.x() - 8, c.y() - 34), QPointF(c.x() + c.width() + 8, c.y() + c.height() + 8));
  const QPointF centre = QRectF(c).center();
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (const QPointF& corner : {chrome.topLeft(), chrome.topRight(), chrome.bottomLeft(), chrome.bottomRight()}) {
    const QPointF turned = rotatePoint(corner, centre, rotationAngle);
    left = std::min(left, turned.x());
    top = std::min(top, turned.y());
    right = std::max(right, turned.x());
    bottom = std::max(bottom, turned.y());
  }
  const QRectF bounds(QPointF(left, top), QPointF(right, bottom));
  // Three pixels of slack leave room for pen width and handle edges; rounding outwards below keeps
  // fractions from cutting the box short.
  const QRectF grown = bounds.adjusted(-3, -3, 3, 3);
  return QRect(QPoint(static_cast<int>(std::floor(grown.left())), static_cast<int>(std::floor(grown.top()))),
               QPoint(static_cast<int>(std::ceil(grown.right())), static_cast<int>(std::ceil(grown.bottom()))));
}

void BlockEditorFrame::setShownTextScreenRect(const QRect& shown) {
  // Kept as reach past the content, so that it moves with the frame.
  const QRect c = contentScreenRect();
  // A side the text reaches past keeps its handles clear of the letters.
  const auto past = [](int by) { return by > 0 ? by + 6 : 0; };
  // Text ending 12 px right of the content gives a right reach of 12 + 6 = 18, while text ending
  // inside gives 0. Top and bottom take the bare distance. An invalid rectangle clears the reach.
  const QMargins reach = shown.isValid() ? QMargins(past(c.left() - shown.left()), std::max(0, c.top() - shown.top()),
                                                    past(shown.right() - c.right()), std::max(0, shown.bottom() - c.bottom()))
                                         : QMargins();
  // An unchanged reach needs no new overlay geometry or repaint.
  if (reach == textReach) return;
  textReach = reach;
  syncChromeOverlay();
}

// Text reach counts only for an upright text block; in image mode the editor is hidden and the
// content alone is framed.
QRect BlockEditorFrame::chromeRect() const {
  // A turned frame's chrome turns about the content's centre.
  if (imageMode || std::abs(rotationAngle) >= kMinRotation) return contentRect();
  return contentRect().marginsAdded(textReach);
}

// Takes a frame-local rectangle and leaves the frame's own geometry as it is, unlike
// setContentScreenRect. An invalid rectangle brings back the content derived from the margins.
void BlockEditorFrame::setContentRectOverride(const QRect& rect) {
  contentRectOverride = rect;
  layoutEditor();
  syncChromeOverlay();
  update();
}

// In image mode the editor is held at 0 while rotationAngle keeps its value, so leaving the mode
// gives the text its angle back.
void BlockEditorFrame::applyEditorRotation() { editor->setRotationAngle(imageMode ? 0.0 : rotationAngle); }

void BlockEditorFrame::setRotationAngle(double degrees) {
  // 190 degrees is stored as -170, and a value that is not finite as 0. The frame is not resized
  // here; updateInteraction does that next through setContentScreenRect.
  rotationAngle = normalizedAngle(degrees);
  applyEditorRotation();
  layoutEditor();
  syncChromeOverlay();
  update();
}

void BlockEditorFrame::setImageMode(bool on) {
  imageMode = on;
  editor->setVisible(!on);
  editor->setAttribute(Qt::WA_TransparentForMouseEvents, on);
  applyEditorRotation();
  layoutEditor();
  syncChromeOverlay();
  update();
}

// The flag takes effect through layoutEditor. While a text block is turned the editor's painting
// is suppressed whatever the flag says, and the flag applies again once it is upright.
void BlockEditorFrame::setTextPaintingSuppressed(bool suppressed) {
  if (suppressed == textPaintingSuppressed) return;
  textPaintingSuppressed = suppressed;
  layoutEditor();
  update();
}

void BlockEditorFrame::setPlaceholderText(const QString& text) { editor->setPlaceholderText(text); }

void BlockEditorFrame::layoutEditor() {
  const QRect content = contentRect();
  if (!content.isValid()) return;
  // Upright, the editor covers just the content and needs no separate paint rectangle, so the
  // surrounding margin stays with the frame for its own mouse handling.
  if (imageMode || std::abs(rotationAngle) <= kMinRotation) {
    editor->setGeometry(content);
    editor->setPaintContentRect(QRect());
    editor->setPaintingSuppressed(textPaintingSuppressed);
  } else {
    // The turned text needs the whole frame to be painted and clicked in.
    editor->setGeometry(0, 0, width(), height());
    editor->setPaintContentRect(content);
    editor->setPaintingSuppressed(true);
  }
  applyEditorRotation();
  // Raising the editor could put it over an overlay that is a child of this frame, so the overlay
  // is synced, and with that raised, afterwards.
  editor->raise();
  syncChromeOverlay();
}

// Brings the overlay's place, visibility and stacking in line with the frame. It does nothing for
// a frame without a parent or once the overlay is gone, and may be called repeatedly.
void BlockEditorFrame::syncChromeOverlay() {
  if (!chromeOverlay || !parentWidget()) return;
  // Inside the frame the overlay fills it. As a sibling it covers the frame joined with the box
  // needed around chromeRect, since handles moved out by the text reach would otherwise be clipped
  // at its edge.
  if (chromeOverlay->parentWidget() == this)
    chromeOverlay->setGeometry(0, 0, width(), height());
  else
    chromeOverlay->setGeometry(geometry().united(outerRectForContentRect(chromeRect()).translated(pos())));
  chromeOverlay->setVisible(isVisible());
  chromeOverlay->raise();
  chromeOverlay->update();
}

namespace {
// QRect's right and bottom are the last pixels inside, so left 5 and right 104 give 109 / 2 = 54.
QPoint middleOf(const QRect& c) { return QPoint((c.left() + c.right()) / 2, (c.top() + c.bottom()) / 2); }
}  // namespace

// The pivot for hit tests and pointer angles. It equals chromeCentre whenever the frame is turned,
// because chromeRect then falls back to the content, so painting and hit testing turn about the
// same point.
QPoint BlockEditorFrame::contentCentre() const { return middleOf(contentRect()); }

QPoint BlockEditorFrame::chromeCentre() const { return middleOf(chromeRect()); }

// Each handle is 8 by 8 px across its edge or corner in the unturned layout. On a left edge at 5
// it spans 1 to 8; on right and bottom edges the offsets are mirrored. None, Move and Rotate give
// a null rectangle.
QRect BlockEditorFrame::handleRect(Hit hit) const {
  const QRect c = chromeRect();
  const int x1 = c.left(), y1 = c.top(), x2 = c.right(), y2 = c.bottom();
  const QPoint m = chromeCentre();
  auto span = [](int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); };
  switch (hit) {
    case Hit::Top:
      return span(m.x() - 4, y1 - 4, m.x() + 3, y1 + 3);
    case Hit::Bottom:
      return span(m.x() - 4, y2 - 3, m.x() + 3, y2 + 4);
    case Hit::Right:
      return span(x2 - 3, m.y() - 4, x2 + 4, m.y() + 3);
    case Hit::Left:
      return span(x1 - 4, m.y() - 4, x1 + 3, m.y() + 3);
    case Hit::TopRight:
      return span(x2 - 3, y1 - 4, x2 + 4, y1 + 3);
    case Hit::TopLeft:
      return span(x1 - 4, y1 - 4, x1 + 3, y1 + 3);
    case Hit::BottomRight:
      return span(x2 - 3, y2 - 3, x2 + 4, y2 + 4);
    case Hit::BottomLeft:
      return span(x1 - 4, y2 - 3, x1 + 3, y2 + 4);
    default:
      return QRect();
  }
}

// A 12 by 12 px box centred over the chrome, its lowest row 13 px above the top edge, where the
// connecting line of paintChrome starts.
QRect BlockEditorFrame::rotationHandleRect() const {
  const int y1 = chromeRect().top();
  const QPoint m = chromeCentre();
  return QRect(QPoint(m.x() - 6, y1 - 24), QPoint(m.x() + 5, y1 - 13));
}

// The order decides overlaps: the rotate handle first, then the inner body, the resize handles and
// last a band of 4 px around the content that also moves the block.
BlockEditorFrame::Hit BlockEditorFrame::hitTest(const QPoint& local) const {
  const QPoint m = contentCentre();
  QPoint p = local;
  // The chrome is tested in its unturned layout.
  if (std::abs(rotationAngle) >= kMinRotation) p = rotatePoint(QPointF(local), QPointF(m), -rotationAngle).toPoint();
  if (rotationHandleRect().adjusted(-3, -3, 3, 3).contains(p)) return Hit::Rotate;
  // The handles reach 6 px into the content; on a short or narrow block they
  // would cover much of its body, which must stay the block's to move. There
  // they keep only an eighth of the content inside each edge.
  const QRect c = contentRect();
  // A content 24 px high gives 24 / 8 = 3, so its middle 18 rows move the block; from 48 px on the
  // full 6 apply.
  const int gripX = std::min(6, c.width() / 8);
  const int gripY = std::min(6, c.height() / 8);
  if (c.adjusted(gripX, gripY, -gripX, -gripY).contains(p)) return Hit::Move;
  // Two extra pixels on each side make a handle easier to catch. Where grown handles overlap on a
  // small block, the first in kHandles wins.
  for (Hit hit : kHandles) {
    if (handleRect(hit).adjusted(-2, -2, 2, 2).contains(p)) return hit;
  }
  if (contentRect().adjusted(-4, -4, 4, 4).contains(p)) return Hit::Move;
  return Hit::None;
}

void BlockEditorFrame::updateCursorForHit(Hit hit) {
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (hit) {
    case Hit::None:
      shape = Qt::ArrowCursor;
      break;
    case Hit::Move:
      shape = Qt::SizeAllCursor;
      break;
    case Hit::Rotate:
      shape = Qt::CrossCursor;
      break;
    case Hit::Top:
    case Hit::Bottom:
      shape = Qt::SizeVerCursor;
      break;
    case Hit::Left:
    case Hit::Right:
      shape = Qt::SizeHorCursor;
      break;
    case Hit::TopRight:
    case Hit::BottomLeft:
      shape = Qt::SizeBDiagCursor;
      break;
    case Hit::TopLeft:
    case Hit::BottomRight:
      shape = Qt::SizeFDiagCursor;
      break;
  }
  setCursor(shape);
  // The editor and its viewport lie over the frame and show their own cursors, so a handle's shape
  // is set on them too. Elsewhere the viewport returns to the text cursor, as a press there goes
  // to the text.
  if (hit == Hit::None || hit == Hit::Move) {
    editor->unsetCursor();
    editor->viewport()->setCursor(Qt::IBeamCursor);
  } else {
    editor->setCursor(shape);
    editor->viewport()->setCursor(shape);
  }
}

// With y pointing down the angle grows clockwise, as QPainter's rotation does: right of the centre
// is 0, straight below it 90.
double BlockEditorFrame::pointerAngleDegrees(const QPoint& global) const {
  const QPoint centre = mapToGlobal(contentCentre());
  return std::atan2(global.y() - centre.y(), global.x() - centre.x()) * 180.0 / std::numbers::pi;
}

// Records everything a drag is measured against. If nothing was hit, or the body was hit and
// moving is not allowed, it returns false and leaves the state untouched, so the caller can pass
// the press on.
bool BlockEditorFrame::beginInteraction(const QPoint& local, const QPoint& global, bool allowMove) {
  const Hit hit = hitTest(local);
  if (hit == Hit::None || (hit == Hit::Move && !allowMove)) return false;
  pressGlobalPos = global;
  activeHit = hit;
  startContentScreenRect = contentScreenRect();
  // A dragged edge starts where its handle stands, round the text shown past the box.
  const QRect chrome = chromeRect().translated(pos());
  // With the content's right edge at 204 and a reach of 10, a right-hand drag starts at 214, so
  // the first small movement does not make the edge jump back.
  if (hit == Hit::Left || hit == Hit::TopLeft || hit == Hit::BottomLeft) startContentScreenRect.setLeft(chrome.left());
  if (hit == Hit::Right || hit == Hit::TopRight || hit == Hit::BottomRight) startContentScreenRect.setRight(chrome.right());
  if (hit == Hit::Top || hit == Hit::TopLeft || hit == Hit::TopRight) startContentScreenRect.setTop(chrome.top());
  if (hit == Hit::Bottom || hit == Hit::BottomLeft || hit == Hit::BottomRight)
    startContentScreenRect.setBottom(chrome.bottom());
  startRotationAngle = rotationAngle;
  startPointerAngle = pointerAngleDegrees(global);
  updateCursorForHit(hit);
  // Raising the frame also puts it above its sibling overlay; the sync after it brings the chrome
  // back on top.
  raise();
  syncChromeOverlay();
  emit interactionStarted();
  return true;
}

// Applies the whole way from the press to the given position, and does nothing when no drag is
// running.
void BlockEditorFrame::updateInteraction(const QPoint& global, Qt::KeyboardModifiers modifiers) {
  if (activeHit == Hit::None) return;
  if (activeHit == Hit::Rotate) {
    // The content stays where it is; the frame grows around the turned chrome.
    const QRect kept = contentScreenRect();
    // Only the pointer's turn since the press counts: pressed at 10 degrees, now at 40, with a
    // block that stood at 5, gives 35. The block does not snap towards the pointer.
    setRotationAngle(pointerAngleDegrees(global) - startPointerAngle + startRotationAngle);
    setContentScreenRect(kept);
    emit rotationChanged(rotationAngle);
    return;
  }

  const QPoint delta = global - pressGlobalPos;
  const QRect start = startContentScreenRect;
  int x1 = start.left(), y1 = start.top(), x2 = start.right(), y2 = start.bottom();
  if (activeHit == Hit::Move) {
    x1 += delta.x();
    x2 += delta.x();
    y1 += delta.y();
    y2 += delta.y();
  } else {
    if (activeHit == Hit::Left || activeHit == Hit::TopLeft || activeHit == Hit::BottomLeft) x1 += delta.x();
    if (activeHit == Hit::Right || activeHit == Hit::TopRight || activeHit == Hit::BottomRight) x2 += delta.x();
    if (activeHit == Hit::Top || activeHit == Hit::TopLeft || activeHit == Hit::TopRight) y1 += delta.y();
    if (activeHit == Hit::Bottom || activeHit == Hit::BottomLeft || activeHit == Hit::BottomRight) y2 += delta.y();

    // Shift on a corner keeps the proportions the block had at the press; the opposite corner is
    // the fixed anchor.
    if (isCorner(activeHit) && (modifiers & Qt::ShiftModifier)) {
      const bool left = activeHit == Hit::TopLeft || activeHit == Hit::BottomLeft;
      const bool top = activeHit == Hit::TopLeft || activeHit == Hit::TopRight;
      const QPoint anchor(left ? start.right() : start.left(), top ? start.bottom() : start.top());
      const QPoint moving(left ? x1 : x2, top ? y1 : y2);
      // The inner maximum avoids a division by zero, and the floor of 0.05 keeps h * ratio and w /
      // ratio usable for very narrow blocks.
      const double ratio = std::max(static_cast<double>(start.width()) / std::max(start.height(), 1), 0.05);
      int w = std::max(std::abs(anchor.x() - moving.x()), kMinContentWidth);
      int h = std::max(std::abs(anchor.y() - moving.y()), kMinContentHeight);
      // The side pulled further leads and the other grows to match. At ratio 2, distances of 300
      // by 120 give 2.5, so the height becomes 150; 220 by 120 gives 1.83, so the width becomes
      // 240. The minimum sizes come before the ratio.
      if (static_cast<double>(w) / h > ratio)
        h = std::max(static_cast<int>(std::lround(w / ratio)), kMinContentHeight);
      else
        w = std::max(static_cast<int>(std::lround(h * ratio)), kMinContentWidth);
      const QRect kept = rectFromAnchor(anchor, moving, w, h);
      x1 = kept.left();
      y1 = kept.top();
      x2 = kept.right();
      y2 = kept.bottom();
    }
    // Corners are inclusive, so 50 px from x1 = 100 end at 149. The right and bottom edges give
    // way to reach the minimum. A plain move skips this, so a smaller block keeps its size when
    // moved.
    if (x2 - x1 < kMinContentWidth - 1) x2 = x1 + kMinContentWidth - 1;
    if (y2 - y1 < kMinContentHeight - 1) y2 = y1 + kMinContentHeight - 1;
  }
  const QRect rect(QPoint(x1, y1), QPoint(x2, y2));
  // The geometry is applied before the signal, so a receiver that asks contentScreenRect gets the
  // same rectangle.
  setContentScreenRect(rect);
  emit rectChanged(rect);
}

void BlockEditorFrame::endInteraction(const QPoint& local) {
  const bool wasRunning = activeHit != Hit::None;
  // Cleared before the signal, so isInteracting is already false for its receivers. Without a
  // running drag just the cursor is refreshed.
  activeHit = Hit::None;
  updateCursorForHit(hitTest(local));
  if (wasRunning) emit interactionFinished();
}

bool BlockEditorFrame::externalHandleAt(const QPoint& parentPos) const {
  return isHandleOrRotate(hitTest(parentPos - pos()));
}

bool BlockEditorFrame::beginExternalInteraction(const QPoint& parentPos, const QPoint& global) {
  // The body is refused here, which leaves a press on it to the caller.
  return beginInteraction(parentPos - pos(), global, false);
}

void BlockEditorFrame::updateExternalInteraction(const QPoint& global, Qt::KeyboardModifiers modifiers) {
  updateInteraction(global, modifiers);
}

void BlockEditorFrame::endExternalInteraction(const QPoint& parentPos) {
  // An end without a begin is ignored, cursor included.
  if (activeHit != Hit::None) endInteraction(parentPos - pos());
}

// Sees the editor's mouse events before the editor does. Returning true keeps an event from it,
// which is how chrome lying over the text can be dragged.
bool BlockEditorFrame::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!editor || !widget || (widget != editor && widget != editor->viewport()))
    return QWidget::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type == QEvent::FocusIn) syncChromeOverlay();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
    return QWidget::eventFilter(watched, event);

  syncChromeOverlay();
  auto* mouse = static_cast<QMouseEvent*>(event);
  // The editor's origin changes between upright and turned layout, so positions are mapped to the
  // frame before testing.
  const QPoint local = widget->mapTo(this, mouse->position().toPoint());
  const QPoint global = mouse->globalPosition().toPoint();
  const Hit hit = hitTest(local);
  if (type == QEvent::MouseButtonPress) {
    // A press on the body does not start a move here; it falls through to the editor, which can
    // place its cursor.
    if (isHandleOrRotate(hit) && beginInteraction(local, global, false)) {
      event->accept();
      return true;
    }
  } else if (type == QEvent::MouseMove) {
    // A running drag takes all moves, even when the pointer has left the handle and is over text.
    if (activeHit != Hit::None) {
      updateInteraction(global, mouse->modifiers());
      event->accept();
      return true;
    }
    updateCursorForHit(hit);
    // Hovering over a handle is kept from the editor, so the handle's cursor stays.
    if (isHandleOrRotate(hit)) return true;
  } else if (activeHit != Hit::None) {
    // The hit was tested before this reset, so the cursor fits what lies under the pointer at the
    // release.
    activeHit = Hit::None;
    updateCursorForHit(hit);
    emit interactionFinished();
    event->accept();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Reached where the editor does not take the press: the margin around upright text, or the whole
// content in image mode. Here the body may be moved too.
void BlockEditorFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton &&
      beginInteraction(event->position().toPoint(), event->globalPosition().toPoint(), true)) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void BlockEditorFrame::mouseMoveEvent(QMouseEvent* event) {
  if (activeHit != Hit::None) {
    updateInteraction(event->globalPosition().toPoint(), event->modifiers());
    event->accept();
    return;
  }
  // No drag is running, so this is plain hovering.
  updateCursorForHit(hitTest(event->position().toPoint()));
}

void BlockEditorFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && activeHit != Hit::None) {
    endInteraction(event->position().toPoint());
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void BlockEditorFrame::paintEvent(QPaintEvent*) {
  // The overlay does the painting; the frame draws its own chrome just when the overlay no longer
  // exists.
  if (chromeOverlay) return;
  QPainter painter(this);
  paintChrome(painter);
}

void BlockEditorFrame::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // A sibling does not move along with the frame, so it has to be placed again.
  syncChromeOverlay();
}

void BlockEditorFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // layoutEditor ends in syncChromeOverlay, so the overlay follows the new size as well.
  layoutEditor();
}

void BlockEditorFrame::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  syncChromeOverlay();
}

void BlockEditorFrame::hideEvent(QHideEvent* event) {
  // Hiding the frame does not hide a sibling, and the chrome would otherwise stay on screen alone.
  if (chromeOverlay) chromeOverlay->hide();
  QWidget::hideEvent(event);
}

// Expects a painter in frame coordinates, which the overlay sets up by translating first. The
// painter's state is restored at the end.
void BlockEditorFrame::paintChrome(QPainter& painter) const {
  const QRect c = chromeRect();
  const QPoint m = chromeCentre();
  const bool turned = std::abs(rotationAngle) > kMinRotation;
  painter.save();
  if (turned) {
    // Moving the centre to the origin, turning and moving back rotates about m, so the parts below
    // can use their unturned rectangles, the same ones hitTest checks.
    painter.translate(m);
    painter.rotate(rotationAngle);
    painter.translate(-m);
  }
  const QColor penColor = imageMode ? kImagePen : kAccent;
  if (!imageMode) {
    painter.setPen(QPen(kAccent, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(lessOnePixel(c));
  }
  const QPen solid(penColor, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  painter.setPen(solid);
  painter.setBrush(imageMode ? kImageHandleFill : QColor(Qt::white));
  for (Hit hit : kHandles) painter.drawRect(lessOnePixel(handleRect(hit)));
  QColor connector = penColor;
  if (turned && !imageMode) connector.setAlpha(120);
  painter.setPen(QPen(connector, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  // Drawn before the ellipse, so the rotate handle covers the line's upper end.
  painter.drawLine(QPoint(m.x(), c.top() - 13), QPoint(m.x(), c.top()));
  painter.setPen(solid);
  painter.setBrush(imageMode ? kImageRotateFill : QColor(Qt::white));
  painter.drawEllipse(lessOnePixel(rotationHandleRect()));
  painter.restore();
}
