// The workspace under the ribbon (document tab bar, page view, floating bar)
// and the edit-mode button.
#include "MainWindow.h"

#include "AppZoomPresets.h"
#include "RibbonFactories.h"
#include "core/PdfDocument.h"
#include "view/PageThumbnailPanel.h"
#include "view/PdfView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// Needs view to exist already: it is configured here, and buildFloatingBar reads its zoom. The
// returned widget has no parent, so the caller has to place it in the window; the layout takes the
// tab bar, the view and the floating bar in as its children.
QWidget* MainWindow::buildWorkspace() {
  auto* workspace = new QWidget;
  workspace->setObjectName(QStringLiteral("Workspace"));
  auto* layout = new QVBoxLayout(workspace);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  documentTabs = new QTabBar;
  documentTabs->setObjectName(QStringLiteral("DocumentTabs"));
  documentTabs->setDocumentMode(true);
  documentTabs->setTabsClosable(true);
  documentTabs->setExpanding(false);
  documentTabs->setUsesScrollButtons(true);
  documentTabs->setFixedHeight(36);
  documentTabs->hide();
  layout->addWidget(documentTabs, 0);

  view->setObjectName(QStringLiteral("DocumentScroll"));
  view->viewport()->setObjectName(QStringLiteral("DocumentCanvas"));
  // The only item with a stretch factor, so all spare height goes to the page, while the tab bar
  // stays at 36 pixels and the floating bar at 50.
  layout->addWidget(view, 1);

  floatingBar = buildFloatingBar();
  layout->addWidget(floatingBar, 0, Qt::AlignHCenter);

  // The signal also comes when code selects a tab, and with -1 once no tab is left. The test
  // against activeIndex keeps a tab bar that merely catches up with the active document from
  // activating it a second time.
  connect(documentTabs, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0 && index != activeIndex) activateDocument(index);
  });
  // QTabBar only reports the click on a close button; it does not remove the tab itself.
  connect(documentTabs, &QTabBar::tabCloseRequested, this, [this](int index) { closeDocumentAt(index); });
  return workspace;
}

// Creates the controls and connects them first, then lays them out in one loop at the end. The
// zoom box, the page buttons, the page spin box and the total are kept in members so that they can
// be updated after this returns; the other buttons live only as children of the bar.
QWidget* MainWindow::buildFloatingBar() {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("FloatingBar"));
  bar->setFixedHeight(50);
  bar->setMinimumWidth(650);
  auto* shadow = new QGraphicsDropShadowEffect(bar);
  shadow->setBlurRadius(28);
  shadow->setOffset(0, 8);
  shadow->setColor(QColor(17, 24, 39, 50));
  bar->setGraphicsEffect(shadow);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(6);

  QToolButton* select = floatingIconButton(QStringLiteral("select"), QStringLiteral("Выбор"), true);
  // setChecked does not emit clicked, so this only marks the button; the view's tool is not set
  // here.
  select->setChecked(true);
  setShortcutHint(select, QStringLiteral("Выбор"), QKeySequence(QStringLiteral("Ctrl+Alt+V")));
  QToolButton* hand = floatingIconButton(QStringLiteral("hand"), QStringLiteral("Рука"), true);
  setShortcutHint(hand, QStringLiteral("Рука"), QKeySequence(QStringLiteral("Ctrl+Alt+H")));
  auto* tools = new QButtonGroup(bar);
  // Checking one tool unchecks the other, and a click on the checked one leaves it checked, so one
  // of the two is always shown as chosen.
  tools->setExclusive(true);
  tools->addButton(select);
  tools->addButton(hand);
  connect(select, &QToolButton::clicked, this, [this] { view->setEditTool(EditTool::Select); });
  connect(hand, &QToolButton::clicked, this, [this] { view->setEditTool(EditTool::Hand); });

  QToolButton* zoomOut = floatingIconButton(QStringLiteral("zoom-out"), QStringLiteral("Уменьшить"));
  setShortcutHint(zoomOut, QStringLiteral("Уменьшить"), QKeySequence(QKeySequence::ZoomOut));
  connect(zoomOut, &QToolButton::clicked, this, &MainWindow::onZoomOut);

  floatingZoomCombo = new QComboBox;
  floatingZoomCombo->setObjectName(QStringLiteral("FloatingZoom"));
  floatingZoomCombo->setEditable(true);
  // Without this, Enter in the editable box would add the typed text to the list of presets.
  floatingZoomCombo->setInsertPolicy(QComboBox::NoInsert);
  floatingZoomCombo->setFixedWidth(88);
  floatingZoomCombo->addItems(ZOOM_PRESETS);
  // Whole percents only: a zoom of 1.256 shows as 126%. The text is set before the handlers below
  // are connected.
  floatingZoomCombo->setEditText(QStringLiteral("%1%").arg(std::lround(view->zoomFactor() * 100.0)));
  // A typed value counts once it is complete (Enter or leaving the box), so
  // typing "135" never passes through 1% and 13%; a preset counts when chosen.
  connect(floatingZoomCombo->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { onZoomComboChanged(floatingZoomCombo->currentText()); });
  // textActivated comes only from a choice by the user, not from setEditText, so zoom text written
  // by the program is not taken as a new request.
  connect(floatingZoomCombo, &QComboBox::textActivated, this, &MainWindow::onZoomComboChanged);
  QComboBox* combo = floatingZoomCombo;
  // The way back from the view to the box. The combo box is the connection's context, so the
  // connection ends with it and the captured pointer is not used after its deletion.
  connect(view, &PdfView::zoomChanged, combo, [combo](double zoom) {
    // The new text is only a display of a zoom already applied; the combo box must not announce it
    // as a change.
    const QSignalBlocker blocker(combo);
    combo->setEditText(QStringLiteral("%1%").arg(std::lround(zoom * 100.0)));
  });

  QToolButton* zoomIn = floatingIconButton(QStringLiteral("zoom-in"), QStringLiteral("Увеличить"));
  setShortcutHint(zoomIn, QStringLiteral("Увеличить"), QKeySequence(QKeySequence::ZoomIn));
  connect(zoomIn, &QToolButton::clicked, this, &MainWindow::onZoomIn);
  QToolButton* fitWidth = floatingIconButton(QStringLiteral("fit-width"), QStringLiteral("По ширине"));
  setShortcutHint(fitWidth, QStringLiteral("По ширине"), QKeySequence(QStringLiteral("Ctrl+2")));
  connect(fitWidth, &QToolButton::clicked, this, &MainWindow::onZoomFitWidth);

  auto* separator = new QFrame;
  separator->setObjectName(QStringLiteral("FloatingSeparator"));
  separator->setFrameShape(QFrame::VLine);

  firstPageButton = floatingIconButton(QStringLiteral("first-page"), QStringLiteral("В начало"));
  connect(firstPageButton, &QToolButton::clicked, this, &MainWindow::onFirstPage);
  prevPageButton = floatingIconButton(QStringLiteral("prev-page"), QStringLiteral("Назад"));
  connect(prevPageButton, &QToolButton::clicked, this, &MainWindow::onPrevPage);
  pageSpin = new QSpinBox;
  pageSpin->setObjectName(QStringLiteral("FloatingPageSpin"));
  // Pages are counted from 1 here. Setting the range lifts the spin box's initial 0 to 1, which
  // emits valueChanged; the connection is made later, so onPageSpinChanged does not run while the
  // bar is being built.
  pageSpin->setRange(1, 1);
  pageSpin->setFixedWidth(72);
  pageSpin->setAlignment(Qt::AlignCenter);
  // A page number is taken whole, on Enter: typing "2350" must not go to
  // page 2 first (a page left with edits is written before it changes).
  pageSpin->setKeyboardTracking(false);
  connect(pageSpin, &QSpinBox::valueChanged, this, &MainWindow::onPageSpinChanged);
  pageTotalLabel = new QLabel(QStringLiteral(" / 0"));
  pageTotalLabel->setObjectName(QStringLiteral("FloatingPageTotal"));
  nextPageButton = floatingIconButton(QStringLiteral("next-page"), QStringLiteral("Вперёд"));
  connect(nextPageButton, &QToolButton::clicked, this, &MainWindow::onNextPage);
  lastPageButton = floatingIconButton(QStringLiteral("last-page"), QStringLiteral("В конец"));
  connect(lastPageButton, &QToolButton::clicked, this, &MainWindow::onLastPage);
  QToolButton* print = floatingIconButton(QStringLiteral("print"), QStringLiteral("Печать"));
  connect(print, &QToolButton::clicked, this, &MainWindow::showPrintDialog);
  QToolButton* fullScreen = floatingIconButton(QStringLiteral("fullscreen"), QStringLiteral("Полный экран"));
  connect(fullScreen, &QToolButton::clicked, this, &MainWindow::toggleFullScreen);

  // The order of this list is the order on screen from left to right. The casts give the braced
  // list a single element type, which mixed widget pointers would not allow. A new control has to
  // be added here too, or it gets no place in the layout.
  for (QWidget* widget : {static_cast<QWidget*>(select), static_cast<QWidget*>(hand),
                          static_cast<QWidget*>(zoomOut), static_cast<QWidget*>(floatingZoomCombo),
                          static_cast<QWidget*>(zoomIn), static_cast<QWidget*>(fitWidth),
                          static_cast<QWidget*>(separator), static_cast<QWidget*>(firstPageButton),
                          static_cast<QWidget*>(prevPageButton), static_cast<QWidget*>(pageSpin),
                          static_cast<QWidget*>(pageTotalLabel), static_cast<QWidget*>(nextPageButton),
                          static_cast<QWidget*>(lastPageButton), static_cast<QWidget*>(print),
                          static_cast<QWidget*>(fullScreen)})
    layout->addWidget(widget);
  return bar;
}

// The window's own state decides, so no separate flag can drift from it. showNormal also clears
// the maximized state.
void MainWindow::toggleFullScreen() {
  if (isFullScreen())
    showNormal();
  else
    showFullScreen();
}

// Copies editMode and the state of the document onto the button and changes neither, so it has to
// be called after either of them changes. It returns early while the button has not been created.
void MainWindow::updateEditModeUi() {
  if (!editModeButton) return;
  // setChecked would otherwise emit toggled, and bringing the button up to date would look like a
  // request to switch modes.
  const QSignalBlocker blocker(editModeButton);
  editModeButton->setChecked(editMode);
  // Icon, text and hint name the mode a click leads to, not the current one: while editing, the
  // button offers reading.
  editModeButton->setIcon(commandIcon(editMode ? QStringLiteral("read-mode") : QStringLiteral("edit-mode")));
  editModeButton->setText(editMode ? tr("Чтение") : tr("Редакт."));
  setShortcutHint(editModeButton, editMode ? tr("Перейти в режим чтения") : tr("Редактировать документ"),
                  QKeySequence(QStringLiteral("F2")));
  // currentDocument is used without a null check, so it must point to a document object even when
  // no file is open.
  editModeButton->setEnabled(currentDocument->isOpen());
}
