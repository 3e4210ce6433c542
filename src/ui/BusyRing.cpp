/*
 * Keeps a window drawing while long work runs, and turns input away from it. A timer turns the
 * ring, which sits in a translucent cover built hidden. runWithBusyCover() moves the work to a
 * thread and runs a local event loop, so that timer and repaints go on, then joins the thread and
 * deletes the cover. InputRefusedWhileBusy works apart from this, as an application-wide event
 * filter that lasts as long as the object.
 */
#include "BusyRing.h"

#include "DialogHelpers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

BusyRing::BusyRing(QWidget* parent) : QWidget(parent) {
  setFixedSize(54, 54);
  connect(&timer, &QTimer::timeout, this, [this] {
    // Twelve steps make a turn: at the 45 ms used by runWithBusyCover() that is 540 ms.
    angle = (angle + 30) % 360;
    update();
  });
}

void BusyRing::start(int stepMs) {
  timer.start(stepMs);
  show();
}

void BusyRing::stop() {
  timer.stop();
  hide();
}

void BusyRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset leaves room for the pen, which reaches 2.5 pixels beyond the arc's line.
  const QRectF ring(7, 7, width() - 14, height() - 14);
  painter.setPen(QPen(QColor(203, 213, 225, 150), 5.0, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(ring, 0, 5760);
  painter.setPen(QPen(QColor(37, 99, 235), 5.0, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, counter-clockwise from 3 o'clock.
  painter.drawArc(ring, angle * 16, 1840);
}

BusyOverlay buildBusyOverlay(QWidget* parent, const QString& objectName, int alpha, const QString& text) {
  BusyOverlay overlay;
  overlay.frame = new QFrame(parent);
  overlay.frame->setObjectName(objectName);
  overlay.frame->setStyleSheet(
      QStringLiteral("QFrame#%1 {background: rgba(248, 250, 252, %2);border-radius: 14px;}").arg(objectName).arg(alpha));
  auto* layout = new QVBoxLayout(overlay.frame);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  layout->addStretch(1);
  overlay.ring = new BusyRing(overlay.frame);
  layout->addWidget(overlay.ring, 0, Qt::AlignCenter);
  overlay.text = label(text, QStringLiteral("DialogTitle"));
  overlay.text->setAlignment(Qt::AlignCenter);
  overlay.text->setWordWrap(true);
  layout->addWidget(overlay.text);
  layout->addStretch(1);
  overlay.frame->hide();
  return overlay;
}

void runWithBusyCover(QWidget* window, const QString& text, const std::function<void()>& work, int showAfterMs) {
  const std::unique_ptr<QThread> thread(QThread::create(work));
  QEventLoop loop;
  QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
  BusyOverlay cover;
  if (window) {
    cover = buildBusyOverlay(window, QStringLiteral("PictureBusyOverlay"), 214, text);
    const auto show = [window, cover] {
      cover.frame->setGeometry(window->rect());
      cover.frame->show();
      cover.frame->raise();
      cover.ring->start(45);
    };
    // The frame is the timer's context object, so deleting it when the work ends early also
    // cancels the pending show.
    if (showAfterMs > 0)
      QTimer::singleShot(showAfterMs, cover.frame, show);
    else
      show();
  }
  thread->start();
  // A finish before the loop runs is queued to it all the same.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // finished() is emitted just before the thread really ends, and a QThread must not be destroyed
  // while still running.
  thread->wait();
  // Takes the ring and the text along as children; without a window the pointer is null and
  // nothing happens.
  delete cover.frame;
}

InputRefusedWhileBusy::InputRefusedWhileBusy(QWidget* window, std::function<void()> refused)
    : window(window), refused(std::move(refused)) {
  QCoreApplication::instance()->installEventFilter(this);
}

InputRefusedWhileBusy::~InputRefusedWhileBusy() { QCoreApplication::instance()->removeEventFilter(this); }

bool InputRefusedWhileBusy::isOurs(const QObject* watched) const {
  // Input reaches the native window first, then its widgets: each is asked
  // whether it is this window's.
  const auto* widget = qobject_cast<const QWidget*>(watched);
  const auto* native = qobject_cast<const QWindow*>(watched);
  // A dialog opened over the window is a window of its own, so its input passes.
  return widget ? widget->window() == window : native && native == window->windowHandle();
}

bool InputRefusedWhileBusy::eventFilter(QObject* watched, QEvent* event) {
  bool press = false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::Drop:
      press = true;
      break;
    case QEvent::ShortcutOverride:
      // Claimed for the window, so that no shortcut runs: the key press
      // then comes as a key and is refused like any other.
      if (isOurs(watched)) {
        event->accept();
        return true;
      }
      return false;
    // Swallowed without calling refused, so that one click or key stroke is reported once, at its
    // press.
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
      break;
    default:
      return false;
  }
  if (!isOurs(watched)) return false;
  // The native window's press is refused once; its widget never sees it.
  if (press && refused) refused();
  return true;
}
