// The signature dialog's widgets, top to bottom, and their connections.
#include "SignatureDialogState.h"

#include "SignatureTexts.h"
#include "core/signing/SignatureService.h"
#include "ui/BusyRing.h"
#include "ui/CountedText.h"
#include "ui/DialogHelpers.h"
#include "ui/FocusedWheel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Creates the signing dialog's widgets, stores them in the state's fields and connects them to the
// state's operations. The state must already hold the dialog, the source file, the batch lists and
// the revocation mode, because texts, page range and optional widgets are chosen from them once.
// The mode and revocation combos are filled before their signals are connected, so filling them
// starts no search and rewrites no path. Sizing comes after all groups exist, since it measures
// their full height. The small helpers above build give the groups, hints and browse buttons one
// look, and one of them keeps the dialog as wide as its scrolled content needs.
QGroupBox* groupBox(const char* title) {
  auto* box = new QGroupBox(QString::fromUtf8(title));
  box->setObjectName(QStringLiteral("ScanGroupBox"));
  return box;
}

// Wrapping lets a long hint grow in height instead of forcing the dialog wider.
QLabel* wrappedHint(const char* text, const char* role = "DialogHint") {
  QLabel* hint = label(QString::fromUtf8(text), QLatin1String(role));
  hint->setWordWrap(true);
  return hint;
}

// Column 1 holds the fields and takes all spare width; captions in column 0 and buttons in column
// 2 keep their natural size.
QGridLayout* stretchingGrid(QGroupBox* box) {
  auto* grid = new QGridLayout(box);
  grid->setColumnStretch(1, 1);
  return grid;
}

// A "Обзор..." button that hands a file chosen in an open-file dialog to `chosen`.
QPushButton* browseButton(QWidget* dialog, QLineEdit* edit, const char* title, const char* filter,
                          const std::function<void(const QString&)>& chosen) {
  QPushButton* button = dialogButton(QStringLiteral("Обзор..."), QStringLiteral("SecondaryDialogButton"));
  // The lambda keeps title and filter as bare pointers, so they must outlive the button; string
  // literals do.
  QObject::connect(button, &QPushButton::clicked, dialog, [dialog, edit, title, filter, chosen] {
    const QString path = QFileDialog::getOpenFileName(dialog, uiText(title), edit->text(), uiText(filter));
    // A cancelled file dialog returns an empty path, and then nothing changes.
    if (!path.isEmpty()) chosen(path);
  });
  return button;
}

// The groups scroll up and down only, so the dialog is never narrower than
// they need; their texts grow when they are translated after the dialog shows.
class ContentWidthFollower : public QObject {
 public:
  // The scroll area becomes the parent and deletes this object, so no one has to keep a pointer to
  // it. The area must already have its content widget, because the filter is installed on that
  // widget.
  explicit ContentWidthFollower(QScrollArea* scroll) : QObject(scroll), scroll(scroll) {
    scroll->widget()->installEventFilter(this);
    follow();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends LayoutRequest to the content widget when its layout needs redoing, for example
    // after a label got a longer text.
    if (event->type() == QEvent::LayoutRequest) follow();
    // The event is passed on, otherwise the content would miss its own relayout.
    return QObject::eventFilter(watched, event);
  }

 private:
  // Adds the content's minimum width, the vertical scroll bar and both frame edges: 600 + 14 + 2 *
  // 0 gives 614. The bar counts even while hidden, so its appearance does not cut into the groups.
  void follow() {
    const int width = scroll->widget()->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width() +
                      2 * scroll->frameWidth();
    // Sets the width only when it differs, so an unchanged hint causes no further layout pass.
    if (scroll->minimumWidth() != width) scroll->setMinimumWidth(width);
  }

  QScrollArea* scroll;
};

}  // namespace

// Either sentence can stand alone, and with both lists empty the result is empty. The count gets
// three noun forms because Russian needs them, for example for 1, 2 and 5 files.
QString SignatureDialogState::batchHintText() const {
  QStringList parts;
  if (!remainingFiles.isEmpty())
    parts << uiText("После первого файла можно будет подписать ещё %1 теми же настройками.")
                 .arg(countedText(int(remainingFiles.size()), QStringLiteral("%1 файл"), QStringLiteral("%1 файла"),
                                  QStringLiteral("%1 файлов")));
  if (!skippedFiles.isEmpty()) parts << uiText("Непохожие на PDF файлы будут пропущены: %1.").arg(skippedFiles.size());
  return parts.join(QLatin1Char(' '));
}

// The widgets become children of the dialog through the layouts, so Qt deletes them with it and
// the state's pointers are good only while the dialog lives.
void SignatureDialogState::build() {
  SignatureDialogWindow* d = dialog;
  // This is what SignatureDialogWindow::reject asks before it lets the dialog close.
  d->isBusy = [this] { return busy; };
  d->setObjectName(QStringLiteral("AppDialog"));
  d->setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
  d->setWindowTitle(QStringLiteral("Подписание документа"));
  d->setModal(true);
  // A first size only; the height is settled near the end, once the groups can be measured.
  d->resize(780, 620);
  auto* layout = new QVBoxLayout(d);
  layout->setContentsMargins(20, 14, 20, 14);
  layout->setSpacing(8);
  layout->addWidget(label(QStringLiteral("Подписание документа"), QStringLiteral("DialogTitle")));

  subtitleLabel = label(QString(), QStringLiteral("DialogSubtitle"));
  keepUserText(subtitleLabel);
  // The tooltip has the full name, since the label itself may show it shortened.
  subtitleLabel->setToolTip(plainToolTip(sourceFileName));
  subtitleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  layout->addWidget(subtitleLabel);
  // Shortens the name in the middle, so its beginning and its extension stay visible. The floor of
  // 120 pixels keeps some of the name when the label is still very narrow.
  const auto elideSubtitle = [this] {
    const int width = std::max(120, subtitleLabel->width());
    subtitleLabel->setText(
        uiText("Файл: %1").arg(subtitleLabel->fontMetrics().elidedText(sourceFileName, Qt::ElideMiddle, width)));
  };
  // Delayed to the event loop, because the label has no final width before the dialog is laid out.
  QTimer::singleShot(0, d, elideSubtitle);
  auto* subtitleTimer = new QTimer(d);
  QObject::connect(subtitleTimer, &QTimer::timeout, d, elideSubtitle);
  // Repeating four times a second makes the text follow each change of the label's width. The
  // timer is a child of the dialog and ends with it.
  subtitleTimer->start(250);

  layout->addWidget(wrappedHint("Закрытый ключ остаётся на компьютере или токене. Программа получает только готовую "
                                "подпись и метаданные для журнала.",
                                "DialogSubtitle"));
  if (!remainingFiles.isEmpty() || !skippedFiles.isEmpty()) {
    // Created only when there is a batch or something skipped, so signing a single file has no
    // such label.
    batchHint = label(batchHintText(), QStringLiteral("DialogHint"));
    batchHint->setWordWrap(true);
    layout->addWidget(batchHint);
  }

  // The groups scroll when the screen is lower than the dialog (a laptop, or
  // the stamp group shown), so the buttons below them stay reachable.
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the groups take the full width of the scroll area instead of staying at their own size
  // hint.
  scroll->setWidgetResizable(true);
  // No sideways scrolling is possible, which is why ContentWidthFollower has to keep the area wide
  // enough.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* groups = new QWidget;
  auto* groupsLayout = new QVBoxLayout(groups);
  groupsLayout->setContentsMargins(0, 0, 0, 0);
  groupsLayout->setSpacing(8);
  scroll->setWidget(groups);
  // The stretch gives the scroll area all spare height, while the title and the buttons keep
  // theirs.
  layout->addWidget(scroll, 1);

  fileGroup = groupBox("Файл");
  auto* fileGrid = stretchingGrid(fileGroup);
  // Stays empty here; runSignatureDialog fills it through refreshOutputPath after build.
  outputEdit = dialogLineEdit();
  outputBrowseButton = dialogButton(QStringLiteral("Куда сохранить..."), QStringLiteral("SecondaryDialogButton"));
  fileGrid->addWidget(label(QStringLiteral("Результат:"), QStringLiteral("DialogHint")), 0, 0);
  fileGrid->addWidget(outputEdit, 0, 1);
  fileGrid->addWidget(outputBrowseButton, 0, 2);
  groupsLayout->addWidget(fileGroup);

  certificateGroup = groupBox("Сертификат");
  auto* certificateLayout = new QVBoxLayout(certificateGroup);
  // Only the "search" choice checks revocation while listing, so it has its own text; the other
  // choices share the second one.
  certificateLayout->addWidget(
      revocationMode == QLatin1String("search")
          ? wrappedHint("Доступные сертификаты показаны сверху. Отзыв проверяется при построении списка в "
                        "изолированном процессе, поэтому сбой криптопровайдера не должен закрывать программу.")
          : wrappedHint("Доступные сертификаты показаны сверху. Недоступные можно показать ниже: там указана "
                        "причина, почему ими нельзя подписать документ."));
  auto* filterRow = new QHBoxLayout;
  certificateFilterEdit = dialogLineEdit();
  certificateFilterEdit->setPlaceholderText(
      QStringLiteral("Поиск по владельцу, издателю, провайдеру, контейнеру..."));
  showUnavailableCheck = new QCheckBox(QStringLiteral("Показывать недоступные"));
  showUnavailableCheck->setObjectName(QStringLiteral("ScanCheckBox"));
  // Set before the toggled signal is connected, so it does not refresh a list that is not there
  // yet.
  showUnavailableCheck->setChecked(true);
  filterRow->addWidget(certificateFilterEdit, 1);
  filterRow->addWidget(showUnavailableCheck);
  certificateLayout->addLayout(filterRow);
  // The list and the loading page share one place, so switching between them does not shift the
  // groups below.
  certificateStack = new QStackedWidget;
  certificateStack->setObjectName(QStringLiteral("SignatureCertificateStack"));
  certificateList = new QListWidget;
  keepUserText(certificateList);  // certificate fields; its own lines come translated
  certificateList->setObjectName(QStringLiteral("OpenRecentList"));
  certificateList->setSelectionMode(QAbstractItemView::SingleSelection);
  certificateList->setMinimumHeight(160);
  certificateLoadingPage = new QWidget;
  certificateLoadingPage->setObjectName(QStringLiteral("SignatureCertificateLoading"));
  auto* loadingLayout = new QVBoxLayout(certificateLoadingPage);
  loadingLayout->setContentsMargins(0, 18, 0, 18);
  // This stretch and the equal one after the text centre the ring and its caption vertically.
  loadingLayout->addStretch(1);
  certificateBusyRing = new BusyRing;
  loadingLayout->addWidget(certificateBusyRing, 0, Qt::AlignHCenter);
  loadingLayout->addWidget(
      label(revocationMode == QLatin1String("search")
                ? QStringLiteral("Анализирую сертификаты, токены и отзывы. При большом количестве ЭЦП это может "
                                 "занять несколько минут...")
                : QStringLiteral("Проверяю сертификаты и токены..."),
            QStringLiteral("DialogHint")),
      0, Qt::AlignHCenter);
  loadingLayout->addStretch(1);
  certificateStack->addWidget(certificateList);
  certificateStack->addWidget(certificateLoadingPage);
  // The dialog starts on the list with the ring at rest, as the search is only started after
  // build.
  certificateStack->setCurrentWidget(certificateList);
  certificateBusyRing->stop();
  certificateLayout->addWidget(certificateStack, 1);
  refreshCertificatesButton =
      dialogButton(QStringLiteral("Обновить сертификаты"), QStringLiteral("SecondaryDialogButton"));
  if (QCoreApplication::applicationName() == QLatin1String("ulvo-ecp")) {
    // The e-signature edition has no settings window: the revocation choice
    // that its refusals point to is here.
    auto* row = new QHBoxLayout;
    row->addWidget(refreshCertificatesButton);
    row->addStretch(1);
    row->addWidget(label(QStringLiteral("Проверка отзыва:"), QStringLiteral("DialogHint")));
    // Exists in this edition only, hence the test before its signal is connected below.
    revocationCombo = new QComboBox;
    revocationCombo->setObjectName(QStringLiteral("ScanCombo"));
    revocationCombo->addItem(QStringLiteral("Проверять при поиске сертификатов (экспериментально)"),
                             QStringLiteral("search"));
    revocationCombo->addItem(QStringLiteral("Проверять при подписании документа"), QStringLiteral("sign"));
    revocationCombo->addItem(QStringLiteral("Не проверять"), QStringLiteral("never"));
    const int stored = revocationCombo->findData(revocationMode);
    // findData returns -1 for a stored value that is none of the three, and the combo then shows
    // index 1, "sign", which is also the default when nothing is stored.
    revocationCombo->setCurrentIndex(stored < 0 ? 1 : stored);
    row->addWidget(revocationCombo);
    certificateLayout->addLayout(row);
  } else {
    certificateLayout->addWidget(refreshCertificatesButton, 0, Qt::AlignLeft);
  }
  groupsLayout->addWidget(certificateGroup, 1);

  modeGroup = groupBox("Режим подписи");
  auto* modeGrid = stretchingGrid(modeGroup);
  modeCombo = new QComboBox;
  modeCombo->setObjectName(QStringLiteral("ScanCombo"));
  // The number goes into the entry's data, where currentSignatureMode reads it back. The first
  // entry added becomes the current one by itself, so the dialog opens in mode 0.
  for (int mode = 0; mode <= 4; ++mode) {
    modeCombo->addItem(SignatureService::modeDisplayName(SignatureMode(mode)), mode);
    // A mode this platform cannot sign in is shown, marked and not chosen:
    // asking for its settings first would only lead to a refusal.
    const QString reason = SignatureService::modeUnavailableReason(SignatureMode(mode));
    if (reason.isEmpty()) continue;
    // The entry was just appended, so it is the last one.
    const int index = modeCombo->count() - 1;
    modeCombo->setItemText(index, uiText("%1 — недоступно в Linux").arg(modeCombo->itemText(index)));
    modeCombo->setItemData(index, uiTranslate(reason), Qt::ToolTipRole);
    // Single entries can be disabled only through the item model, which is a QStandardItemModel by
    // default. With another model the cast gives null and the entry is marked but stays
    // selectable.
    if (auto* model = qobject_cast<QStandardItemModel*>(modeCombo->model()))
      if (QStandardItem* item = model->item(index)) item->setEnabled(false);
  }
  modeGrid->addWidget(label(QStringLiteral("Тип:"), QStringLiteral("DialogHint")), 0, 0);
  modeGrid->addWidget(modeCombo, 0, 1);
  modeGrid->addWidget(wrappedHint("Доступны CMS/CAdES-BES, PDF с видимым штампом + отделённая подпись и встроенная "
                                  "PDF-подпись. CAdES-T со штампом времени в Linux недоступна: для неё нужен "
                                  "провайдер CryptoPro CSP с CAdESCOM."),
                      1, 0, 1, 2);
  groupsLayout->addWidget(modeGroup);

  QSettings settings;
  // This group and the stamp group are made whatever the mode is; applyModeVisibility hides the
  // ones that do not apply.
  tsaGroup = groupBox("Штамп времени TSA");
  auto* tsaGrid = stretchingGrid(tsaGroup);
  tsaEdit = dialogLineEdit(settings.value(QStringLiteral("signing/tsaUrl")).toString());
  tsaGrid->addWidget(label(QStringLiteral("TSA URL:"), QStringLiteral("DialogHint")), 0, 0);
  tsaGrid->addWidget(tsaEdit, 0, 1);
  tsaGrid->addWidget(wrappedHint("Для CAdES-T нужен RFC 3161 TSA-сервер. Адрес будет сохранён в настройках подписи."),
                     1, 0, 1, 2);
  groupsLayout->addWidget(tsaGroup);

  stampGroup = groupBox("Видимый штамп PDF");
  auto* stampGrid = stretchingGrid(stampGroup);
  const int pages = stampPageCount();
  stampPageSpin = new QSpinBox;
  stampPageSpin->setObjectName(QStringLiteral("ScanSpin"));
  stampPageSpin->setRange(1, pages);
  // The stamp goes on the last page unless the user picks another: a 12-page PDF gives the range 1
  // to 12 and the value 12.
  stampPageSpin->setValue(pages);
  stampPositionCombo = new QComboBox;
  stampPositionCombo->setObjectName(QStringLiteral("ScanCombo"));
  // The first text is what the user sees, the second is a key kept as the entry's data, so the
  // choice does not depend on the language shown.
  const std::pair<const char*, const char*> positions[] = {{"Справа внизу", "bottom-right"},
                                                           {"Слева внизу", "bottom-left"},
                                                           {"Справа вверху", "top-right"},
                                                           {"Слева вверху", "top-left"},
                                                           {"По центру", "center"}};
  for (const auto& [text, key] : positions) stampPositionCombo->addItem(QString::fromUtf8(text), QString::fromLatin1(key));
  // The range is set before the value, because a spin box cuts a value to the range it has at that
  // moment.
  const auto millimetres = [](double low, double high, double value) {
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(QStringLiteral("ScanSpin"));
    spin->setRange(low, high);
    spin->setDecimals(1);
    spin->setSuffix(QStringLiteral(" мм"));
    spin->setValue(value);
    return spin;
  };
  stampWidthSpin = millimetres(35.0, kStampMaxWidthMm, 82.0);
  stampHeightSpin = millimetres(18.0, kStampMaxHeightMm, 34.0);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(stampWidthSpin);
  sizeRow->addWidget(stampHeightSpin);
  sizeRow->addStretch(1);
  stampTemplateCombo = new QComboBox;
  keepUserText(stampTemplateCombo);  // template names as their makers typed them
  stampTemplateCombo->setObjectName(QStringLiteral("ScanCombo"));
  // Previews come at 150 by 60 from reloadStampTemplates and are scaled down to fit here.
  stampTemplateCombo->setIconSize(QSize(118, 48));
  stampTemplateCombo->setMinimumWidth(320);
  editTemplateButton = dialogButton(QStringLiteral("Настроить шаблон..."), QStringLiteral("SecondaryDialogButton"));
  auto* templateRow = new QHBoxLayout;
  templateRow->addWidget(stampTemplateCombo, 1);
  templateRow->addWidget(editTemplateButton);
  stampGrid->addWidget(label(QStringLiteral("Страница:"), QStringLiteral("DialogHint")), 0, 0);
  stampGrid->addWidget(stampPageSpin, 0, 1);
  stampGrid->addWidget(label(QStringLiteral("Положение:"), QStringLiteral("DialogHint")), 1, 0);
  stampGrid->addWidget(stampPositionCombo, 1, 1);
  stampGrid->addWidget(label(QStringLiteral("Размер:"), QStringLiteral("DialogHint")), 2, 0);
  stampGrid->addLayout(sizeRow, 2, 1);
  stampGrid->addWidget(label(QStringLiteral("Шаблон:"), QStringLiteral("DialogHint")), 3, 0);
  stampGrid->addLayout(templateRow, 3, 1);
  stampGrid->addWidget(
      wrappedHint("Будет создан PDF со штампом, а отделённая подпись (*.sig) будет рассчитана уже от этого PDF."), 4, 0,
      1, 2);
  groupsLayout->addWidget(stampGroup);
  // The empty id asks for no particular template, and as the combo is still empty too, the index
  // falls to the first one.
  reloadStampTemplates(QString());

  keyFilesGroup = groupBox("Linux / OpenSSL");
  auto* keyGrid = stretchingGrid(keyFilesGroup);
  // Supplies the three paths only; both password fields start empty in every new dialog.
  const SignatureRequest remembered = SignatureService::rememberedKeys();
  certificatePathEdit = dialogLineEdit(remembered.certificatePath);
  privateKeyPathEdit = dialogLineEdit(remembered.privateKeyPath);
  pkcs12PathEdit = dialogLineEdit(remembered.pkcs12Path);
  keyPasswordEdit = dialogLineEdit();
  keyPasswordEdit->setEchoMode(QLineEdit::Password);
  pkcs12PasswordEdit = dialogLineEdit();
  pkcs12PasswordEdit->setEchoMode(QLineEdit::Password);
  struct KeyRow {
    const char* caption;
    QLineEdit* edit;
    const char* browseTitle;  // null: a password, typed only
    const char* browseFilter;
  };
  // The position in this table is also the grid row, 0 to 4. The hint below sits in row 5, so
  // another entry here means moving it down.
  const KeyRow keyRows[] = {
      {"PEM/CRT сертификат:", certificatePathEdit, "Выберите сертификат",
       "Сертификаты (*.pem *.crt *.cer);;Все файлы (*)"},
      {"PEM закрытый ключ:", privateKeyPathEdit, "Выберите закрытый ключ", "Ключи (*.pem *.key);;Все файлы (*)"},
      {"Пароль ключа:", keyPasswordEdit, nullptr, nullptr},
      {"P12/PFX контейнер:", pkcs12PathEdit, "Выберите P12/PFX контейнер", "PKCS#12 (*.p12 *.pfx);;Все файлы (*)"},
      {"Пароль P12/PFX:", pkcs12PasswordEdit, nullptr, nullptr},
  };
  for (int row = 0; row < int(std::size(keyRows)); ++row) {
    const KeyRow& key = keyRows[row];
    keyGrid->addWidget(label(QString::fromUtf8(key.caption), QStringLiteral("DialogHint")), row, 0);
    keyGrid->addWidget(key.edit, row, 1);
    // The lambda copies the field's pointer, because the table it comes from is gone once build
    // returns.
    if (key.browseTitle)
      keyGrid->addWidget(browseButton(d, key.edit, key.browseTitle, key.browseFilter,
                                      [this, edit = key.edit](const QString& path) { chooseKeyFile(edit, path); }),
                         row, 2);
    // The list follows what the fields name once the user is done with one.
    QObject::connect(key.edit, &QLineEdit::editingFinished, d, [this] { followKeyFields(); });
  }
  keyGrid->addWidget(wrappedHint("Если указан P12/PFX, он используется вместо пары из PEM-сертификата и ключа."), 5, 0, 1, 3);
  groupsLayout->addWidget(keyFilesGroup);

  auto* buttons = new QHBoxLayout;
  // The option to open the result is offered only when the dialog was started from a shell action.
  if (fromShellAction) {
    openResultCheck = new QCheckBox(QStringLiteral("Открыть результат после подписания"));
    openResultCheck->setObjectName(QStringLiteral("ScanCheckBox"));
    buttons->addWidget(openResultCheck);
  }
  diagnosticsButton = dialogButton(QStringLiteral("Диагностика"), QStringLiteral("SecondaryDialogButton"));
  cancelButton = dialogButton(QStringLiteral("Отмена"), QStringLiteral("SecondaryDialogButton"));
  signButton = dialogButton(QStringLiteral("Подписать"), QStringLiteral("PrimaryDialogButton"));
  buttons->addWidget(diagnosticsButton);
  // The stretch keeps diagnostics on the left and the two closing choices on the right.
  buttons->addStretch(1);
  buttons->addWidget(cancelButton);
  buttons->addWidget(signButton);
  layout->addLayout(buttons);

  // The overlay belongs to no layout row: setBusy sizes it, brings it to the front and replaces
  // this text.
  const BusyOverlay overlay =
      buildBusyOverlay(d, QStringLiteral("SignatureBusyOverlay"), 218, QStringLiteral("Подписываю документ..."));
  busyOverlay = overlay.frame;
  overlayRing = overlay.ring;
  overlayLabel = overlay.text;

  // Made once the groups are filled, so its first measurement already covers them. The scroll area
  // owns it.
  new ContentWidthFollower(scroll);
  // Runs after the last combo and spin box are in the dialog, since findChildren sees only those
  // already there. Scrolling the groups with the pointer over such a field should not change its
  // value.
  for (QComboBox* combo : d->findChildren<QComboBox*>()) takeWheelOnlyWhenFocused(combo);
  for (QAbstractSpinBox* spin : d->findChildren<QAbstractSpinBox*>()) takeWheelOnlyWhenFocused(spin);

  // Tall enough to show every group without scrolling where the screen allows.
  const int wanted = layout->sizeHint().height() - scroll->sizeHint().height() + groups->sizeHint().height();
  const QScreen* screen = d->screen();
  // Leaves 60 pixels of the screen free; without a known screen the wanted height is the limit.
  const int available = screen ? screen->availableGeometry().height() - 60 : wanted;
  // The screen caps the height, but 620 stays the floor. With 1300 wanted, 1020 available gives
  // 1020, while 580 available still gives 620.
  d->resize(780, std::max(620, std::min(wanted, available)));

  QObject::connect(outputBrowseButton, &QPushButton::clicked, d, [this] {
    // The file dialog opens at the path in the field, or at a fresh proposal when the field is
    // blank.
    const QString start = outputEdit->text().trimmed().isEmpty() ? proposedOutputPath() : outputEdit->text().trimmed();
    const QString chosen = QFileDialog::getSaveFileName(
        dialog, uiText("Сохранить подпись"), start, uiText("Файлы подписи (*.sig *.p7m *.p7b);;PDF (*.pdf);;Все файлы (*)"));
    if (!chosen.isEmpty()) outputEdit->setText(chosen);
  });
  // Each mode has its own result name and its own groups, so both are renewed together.
  QObject::connect(modeCombo, &QComboBox::currentIndexChanged, d, [this] {
    refreshOutputPath();
    applyModeVisibility();
  });
  QObject::connect(editTemplateButton, &QPushButton::clicked, d, [this] {
    // The editor returns the id of the saved template, which is then selected in the reloaded
    // combo. An empty id leaves the combo alone.
    const QString saved = editSignatureStampTemplate(dialog, stampTemplateCombo->currentData().toString());
    if (!saved.isEmpty()) reloadStampTemplates(saved);
  });
  QObject::connect(refreshCertificatesButton, &QPushButton::clicked, d, [this] { startCertificateSearch(); });
  if (revocationCombo)
    QObject::connect(revocationCombo, &QComboBox::currentIndexChanged, d, [this] {
      const QString chosen = revocationCombo->currentData().toString();
      // Kept only when the user signs with it (startSigningRun); the list
      // made meanwhile is asked for with this choice.
      const bool listChecks = chosen == QLatin1String("search") || revocationMode == QLatin1String("search");
      // Set before the search starts, so the new search runs with the new choice.
      revocationMode = chosen;
      // Checking while listing, or no longer, changes what the list says.
      if (listChecks) startCertificateSearch();
    });
  // Typing and the check box go to refreshCertificateList, while a new search is left to the
  // refresh button and the revocation choice.
  QObject::connect(certificateFilterEdit, &QLineEdit::textChanged, d, [this] { refreshCertificateList(); });
  QObject::connect(showUnavailableCheck, &QCheckBox::toggled, d, [this] { refreshCertificateList(); });
  // Each list entry carries its certificate's key as UserRole data, which is what links a click to
  // a certificate.
  QObject::connect(certificateList, &QListWidget::itemClicked, d, [this](QListWidgetItem* item) {
    useListedCertificate(item ? item->data(Qt::UserRole).toString() : QString());
  });
  QObject::connect(diagnosticsButton, &QPushButton::clicked, d, [this] { showSigningDiagnostics(); });
  // reject is virtual, so Cancel reaches the override in SignatureDialogWindow and is ignored
  // while the dialog is busy.
  QObject::connect(cancelButton, &QPushButton::clicked, d, &QDialog::reject);
  QObject::connect(signButton, &QPushButton::clicked, d, [this] { startSigningRun(); });
}

