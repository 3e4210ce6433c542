// Opening files: the plain file dialog and the open dialog with the recent
// files, a folder's PDFs, the scanner and clearing the list.
#include "MainWindow.h"

#include "RecentFiles.h"
#include "core/files/ForeignFileNames.h"
#include "ui/DialogHelpers.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Two semicolons separate the filters, and the dialog starts with the first.
const QString kPdfFilter = QStringLiteral("PDF файлы (*.pdf);;Все файлы (*)");

// A disabled line that carries no path, so it can never be opened.
void addPlaceholder(QListWidget* list, const QString& text) {
  // Passing the list to the constructor both appends the item and makes the list its owner.
  auto* item = new QListWidgetItem(text, list);
  item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
}

// Replaces whatever the list showed, for recent files and for a chosen folder alike. The result
// may have fewer rows than there are paths, since files that no longer exist are skipped.
void fillFileList(QListWidget* list, const QStringList& paths) {
  list->clear();
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (!info.exists()) continue;
    // A file reached through a link of ours shows the real file's folder.
    auto* item = new QListWidgetItem(QStringLiteral("%1    %2").arg(info.fileName(), folderBeside(path)), list);
    // The row's text is only for reading; opening uses this absolute path, so the text can change
    // without affecting it.
    item->setData(Qt::UserRole, info.absoluteFilePath());
  }
  // Selecting the first row lets the Open button work at once, without a click in the list.
  if (list->count() > 0)
    list->setCurrentRow(0);
  else
    addPlaceholder(list, QStringLiteral("Недавних файлов пока нет"));
}

}  // namespace

void MainWindow::onOpen() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть PDF"), QString(), kPdfFilter);
  // An empty path means the user cancelled.
  if (!path.isEmpty()) openFile(path);
}

void MainWindow::showOpenPdfDialog() {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("AppDialog"));
  // The dialog is shown with show(), so this method returns while it is still open. It deletes
  // itself on closing, and the handlers below capture by value because the locals are gone by the
  // time they run.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Открыть PDF"));
  dialog->resize(720, 470);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  layout->addWidget(label(QStringLiteral("Открытие PDF"), QStringLiteral("DialogTitle")));
  layout->addWidget(label(QStringLiteral("Выберите файл или вернитесь к одному из последних документов."),
                          QStringLiteral("DialogSubtitle")));

  auto* middle = new QHBoxLayout;
  middle->setSpacing(14);
  auto* recentBox = new QGroupBox(QStringLiteral("Недавние файлы"));
  auto* recentLayout = new QVBoxLayout(recentBox);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("RecentFilesList"));
  recentLayout->addWidget(list);
  // The stretch gives spare width to the list, while the button column keeps its natural width.
  middle->addWidget(recentBox, 1);

  auto* openBox = new QGroupBox(QStringLiteral("Открыть"));
  auto* openLayout = new QVBoxLayout(openBox);
  QPushButton* choose = dialogButton(QStringLiteral("Выбрать PDF..."), QStringLiteral("PrimaryDialogButton"));
  QPushButton* folder = dialogButton(QStringLiteral("Открыть папку"), QStringLiteral("SecondaryDialogButton"));
  QPushButton* scanner = dialogButton(QStringLiteral("Сканер"), QStringLiteral("SecondaryDialogButton"));
  QPushButton* clear = dialogButton(QStringLiteral("Очистить список"), QStringLiteral("SecondaryDialogButton"));
  for (QPushButton* button : {choose, folder, scanner, clear}) openLayout->addWidget(button);
  openLayout->addStretch(1);
  QLabel* hint = label(QStringLiteral("Поддерживаются PDF, защищённые PDF и документы с формами."),
                       QStringLiteral("DialogHint"));
  hint->setWordWrap(true);
  openLayout->addWidget(hint);
  middle->addWidget(openBox);
  layout->addLayout(middle, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  QPushButton* cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("SecondaryDialogButton"));
  QPushButton* open = dialogButton(QStringLiteral("Открыть"), QStringLiteral("PrimaryDialogButton"));
  bottom->addWidget(cancel);
  bottom->addWidget(open);
  layout->addLayout(bottom);

  // With recent files turned off there is nothing to clear, but the folder button stays enabled
  // and can still fill the list.
  if (recentFilesEnabled()) {
    fillFileList(list, recentFilePaths());
  } else {
    addPlaceholder(list, QStringLiteral("Недавние файлы отключены в настройках"));
    clear->setEnabled(false);
  }

  // Shared by a double click on a row and the Open button. It works from the current row, so the
  // item that the double click signal carries isn't needed.
  const auto openCurrent = [this, dialog, list] {
    QListWidgetItem* item = list->currentItem();
    const QString path = item ? item->data(Qt::UserRole).toString() : QString();
    // A placeholder row has no stored path and yields an empty string, as does having no current
    // row; the dialog then stays open.
    if (path.isEmpty()) return;
    // The path is already copied out of the item, so it doesn't depend on the list once the dialog
    // closes.
    dialog->close();
    openFile(path);
  };
  connect(list, &QListWidget::itemDoubleClicked, dialog, openCurrent);
  connect(open, &QPushButton::clicked, dialog, openCurrent);
  connect(choose, &QPushButton::clicked, dialog, [this, dialog] {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть PDF"), QString(), kPdfFilter);
    // Cancelling the file dialog returns to this one, which closes only once a file is chosen.
    if (path.isEmpty()) return;
    dialog->close();
    openFile(path);
  });
  // Choosing a folder opens no document: it only swaps the list's rows for that folder's files,
  // and the user then picks one.
  connect(folder, &QPushButton::clicked, dialog, [this, list] {
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Открыть папку с PDF"), QString(),
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return;
    QStringList paths;
    const QDir dir(chosen);
    // Only files directly in the folder are listed, not those in subfolders. Name filters ignore
    // case by default, so "SCAN.PDF" matches too.
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files | QDir::Readable, QDir::Name))
      paths << info.absoluteFilePath();
    fillFileList(list, paths);
  });
  connect(scanner, &QPushButton::clicked, dialog, [this, dialog] {
    dialog->close();
    showScanDialog();
  });
  // Clears the stored recent files as well as the rows, even when the rows currently show a
  // folder's files.
  connect(clear, &QPushButton::clicked, dialog, [list] {
    clearRecentFiles();
    list->clear();
    addPlaceholder(list, QStringLiteral("Недавних файлов пока нет"));
  });
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);

  // Centres the dialog on the window by moving its top left corner back by half its size. At 720
  // by 470 the rect's centre is (359, 234), so a window centred at (960, 540) puts the corner at
  // (601, 306).
  dialog->move(frameGeometry().center() - dialog->rect().center());
  dialog->show();
}
