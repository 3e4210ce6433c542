// The signature dialog as the user meets it: choosing the file, the widgets,
// the shared operations of its state and its busy state.
#include "SignatureDialogState.h"

#include "SignatureStampRendering.h"
#include "SignatureStampStorage.h"
#include "SignatureTexts.h"
#include "core/files/MemoryOnlyFile.h"
#include "core/signing/OpensslChainCheck.h"
#include "core/files/OwnedTemporaryFolder.h"
#include "core/PdfDocument.h"
#include "core/signing/SignatureChildProcess.h"
#include "core/signing/SignatureRequestFile.h"
#include "core/signing/SignatureService.h"
#include "ui/BusyRing.h"
#include "ui/DialogHelpers.h"
#include "ui/UniqueSiblingPath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Opens the modal signing dialog for one file, or for a batch led by one, and carries the state
// behind it. The state lives on the stack of runSignatureDialog: it gets its paths first, build
// then creates the widgets, and only after that may the certificate search, the output path and
// the mode visibility touch them. The mode combo drives the proposed output name and the groups
// shown, while the busy flag locks the dialog against closing. Workers are separate processes:
// prepareSigningWorker configures one before startSigningWorker launches it and feeds it the
// request.
QString programOverride;

bool isExistingFile(const QString& path) { return !path.trimmed().isEmpty() && QFileInfo(path).isFile(); }

}  // namespace

// Without an override the worker is this same executable started again.
QString signingWorkerProgram() {
  return programOverride.isEmpty() ? QCoreApplication::applicationFilePath() : programOverride;
}

void setSigningWorkerProgram(const QString& program) { programOverride = program; }

// Only configures the process and starts nothing, so a caller can still adjust it before
// startSigningWorker.
void prepareSigningWorker(QProcess* process, const QStringList& arguments, const QString& environmentFlag,
                          int inheritedDescriptor) {
  process->setProgram(signingWorkerProgram());
  QStringList all = arguments;
  // The worker reads and remembers the key files in this edition's settings,
  // not in the editor's.
  const QString application = QCoreApplication::applicationName();
  if (application == QLatin1String("ulvo-ecp")) all << QStringLiteral("--ulvo-product=ecp");
  else if (application == QLatin1String("ulvo-pdf-viewer")) all << QStringLiteral("--ulvo-product=viewer");
  process->setArguments(all);
  // setProcessEnvironment replaces the whole environment, so it starts from a copy of this
  // process's own; otherwise the child would see nothing but the flag.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(environmentFlag, QStringLiteral("1"));
  // Only a dialog decides this for its worker (startCertificateSearch).
  environment.remove(QString::fromLatin1(kRevocationModeVariable));
  process->setProcessEnvironment(environment);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  tieChildToThisProcess(process, inheritedDescriptor);
}

// Blocks the caller for up to 30 seconds for the start and as long again for the write. The
// process must already have its program and arguments from prepareSigningWorker.
void startSigningWorker(QProcess* process, const SignatureRequest& request) {
  // The passwords go through the pipe, so no file ever holds them. The
  // worker reads to the end: the few kilobytes fit the pipe at once, and the
  // pipe is closed before anything else can run.
  process->start(QIODevice::ReadWrite);
  if (!process->waitForStarted(30000)) return;  // its error is reported as any failure to start
  process->write(SignatureRequestFile::toBytes(request));
  // QProcess buffers writes, so this pushes the request into the pipe before the channel is
  // closed.
  process->waitForBytesWritten(30000);
  // The end of input is what lets a worker that reads to the end go on. Its output channels stay
  // open.
  process->closeWriteChannel();
}

// Escape and the window's close button arrive here as well as Cancel, so this one test keeps the
// dialog open during work. The first half allows for isBusy not being set before build.
void SignatureDialogWindow::reject() {
  if (isBusy && isBusy()) return;
  QDialog::reject();
}

AsyncSignResult::AsyncSignResult() = default;
AsyncSignResult::~AsyncSignResult() = default;

void AsyncSignResult::removeTemporaryFiles() {
  temporarySource.reset();
  sourceInMemory.reset();
}

// The path is cleared even when the removal fails, so a second call does nothing.
void AsyncSignResult::removeUnsignedStampedCopy() {
  if (!stampedPdfPath.isEmpty()) QFile::remove(stampedPdfPath);
  stampedPdfPath.clear();
}

// Also runs after the early returns of runSignatureDialog and after its own stopWorkers call, so
// stopWorkers has to cope with no workers and with being called twice.
SignatureDialogState::~SignatureDialogState() { stopWorkers(); }

// Keeps the first occurrence of each path, in order. In the folder /docs an existing "a.pdf" and
// "/docs/a.pdf" both become "/docs/a.pdf" and count once. A path that does not exist is kept as
// given, only trimmed; blank ones are dropped.
QStringList uniqueExistingPaths(const QStringList& paths) {
  QStringList result;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    const QString cleaned = (info.exists() ? info.absoluteFilePath() : path).trimmed();
    if (!cleaned.isEmpty() && !result.contains(cleaned)) result << cleaned;
  }
  return result;
}

// Folds a missing window, a missing callback and a closed document into null, so callers need one
// test.
PdfDocument* SignatureDialogState::openActiveDocument() const {
  if (!link.window || !link.activeDocument) return nullptr;
  PdfDocument* document = link.activeDocument();
  return document && document->isOpen() ? document : nullptr;
}

// Falls back to 0 when the combo does not exist yet or its entry holds no number.
int SignatureDialogState::currentSignatureMode() const {
  bool ok = false;
  const int mode = modeCombo ? modeCombo->currentData().toInt(&ok) : 0;
  return ok ? mode : 0;
}

// At least 1 in every case, because the result is the upper end of a spin range that starts at 1.
// A document already open in the window answers directly, which spares opening the file again.
int SignatureDialogState::stampPageCount() const {
  const QFileInfo source(sourcePath);
  if (!source.exists()) return 1;
  if (PdfDocument* active = openActiveDocument();
      active && QFileInfo(active->filePath()).absoluteFilePath() == source.absoluteFilePath())
    return std::max(1, active->pageCount());
  if (source.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) return 1;
  PdfDocument probe;
  return probe.open(sourcePath) ? std::max(1, probe.pageCount()) : 1;
}

// For the stamped mode the inner call settles the name of the stamped PDF, then ".sig" is added
// and the outer call applies the same rule to the signature's name.
QString SignatureDialogState::proposedOutputPath() const {
  const SignatureMode mode = SignatureMode(currentSignatureMode());
  // The detached signature of the stamped copy is named after that copy, the
  // file it signs.
  if (mode == SignatureMode::StampedPdfDetached && !sourcePath.isEmpty())
    return uniqueSiblingPathLikeChrome(
        uniqueSiblingPathLikeChrome(stampedPdfPathForSignature(sourcePath, sourcePath)) + QStringLiteral(".sig"));
  return uniqueSiblingPathLikeChrome(SignatureService::defaultOutputPath(sourcePath, mode));
}

// Replaces whatever the output field holds, a typed path included.
void SignatureDialogState::refreshOutputPath() {
  if (!sourcePath.isEmpty()) outputEdit->setText(proposedOutputPath());
}

void SignatureDialogState::applyModeVisibility() {
  const int mode = currentSignatureMode();
  tsaGroup->setVisible(mode == 2);
  tsaGroup->setEnabled(mode == 2);
  stampGroup->setVisible(mode == 3);
  stampGroup->setEnabled(mode == 3);
  if (mode == 3) {
    // Counted only when the stamp group is shown, since it may have to open the PDF.
    const int count = stampPageCount();
    stampPageSpin->setRange(1, count);
    // A page beyond the end falls back to the last one: with 3 pages and the spin at 7 it becomes
    // 3.
    stampPageSpin->setValue(std::max(std::min(stampPageSpin->value(), count), 1));
  }
}

// Selects the given id, or else the one selected before the refill. An id no longer in the list
// leaves the index at 0, the first template.
void SignatureDialogState::reloadStampTemplates(const QString& selectId) {
  QString wanted = selectId.trimmed();
  if (wanted.isEmpty()) wanted = stampTemplateCombo->currentData().toString();
  QStringList problems;
  const QList<SignatureStampTemplate> templates = loadSignatureStampTemplates(&problems);
  {
    // Clearing and refilling change the current index along the way; the blocker keeps those steps
    // from being signalled.
    const QSignalBlocker blocker(stampTemplateCombo);
    stampTemplateCombo->clear();
    int index = 0;
    for (const SignatureStampTemplate& stamp : templates) {
      stampTemplateCombo->addItem(QIcon(stampTemplatePreviewPixmap(stamp, QSize(150, 60), -1)),
                                  stampTemplateDisplayName(stamp), stamp.id);
      if (stamp.id == wanted) index = stampTemplateCombo->count() - 1;
    }
    stampTemplateCombo->setCurrentIndex(std::clamp(index, 0, stampTemplateCombo->count() - 1));
  }
  // Reported after the dialog is up, so the message has its parent on screen.
  if (!problems.isEmpty())
    QTimer::singleShot(0, dialog, [this, text = problems.join(QLatin1Char('\n'))] {
      // The dialog is the timer's context, so the call is dropped if the dialog goes first, and
      // the state outlives the dialog.
      if (dialog) appInfo(dialog, uiText("Шаблоны штампа"), text);
    });
}

void SignatureDialogState::setBusy(bool on, const QString& text) {
  busy = on;
  const int mode = currentSignatureMode();
  for (QWidget* widget : std::initializer_list<QWidget*>{fileGroup, certificateGroup, modeGroup, diagnosticsButton,
                                                          cancelButton, signButton, refreshCertificatesButton,
                                                          certificateFilterEdit, showUnavailableCheck})
    widget->setEnabled(!on);
  // These two depend on the mode as well, so leaving the busy state does not enable a group the
  // mode has switched off.
  tsaGroup->setEnabled(!on && mode == 2);
  stampGroup->setEnabled(!on && mode == 3);
  if (on) {
    overlayLabel->setText(text.isEmpty() ? uiText("Подписываю документ...") : text);
    // The overlay is in no layout, so it is placed by hand with a 10 pixel margin: a 780 by 620
    // dialog gives it 760 by 600.
    busyOverlay->setGeometry(10, 10, dialog->width() - 20, dialog->height() - 20);
    busyOverlay->raise();
    busyOverlay->show();
    overlayRing->start(45);
  } else {
    overlayRing->stop();
    busyOverlay->hide();
    applyModeVisibility();
  }
}

void runSignatureDialog(const SignatureWindowLink& link, bool fromShellAction, const QStringList& batchFiles,
                        const QStringList& skippedFiles, const QString& path) {
  QWidget* parent = link.window;
  if (!link.allowSignatures) {
    appInfo(parent, uiText("Подписание документа"), uiText("Подписание ЭЦП недоступно в этой версии программы."));
    return;
  }
  SignatureDialogState state;
  state.link = link;
  state.fromShellAction = fromShellAction;
  // An existing path wins over the active document, and only then is explicitPath set.
  if (isExistingFile(path)) {
    state.explicitPath = state.sourcePath = QFileInfo(path).absoluteFilePath();
  } else {
    PdfDocument* active = state.openActiveDocument();
    if (!active || active->filePath().trimmed().isEmpty()) {
      appInfo(parent, uiText("Подписание документа"), uiText("Откройте документ, который нужно подписать."));
      return;
    }
    state.sourcePath = QFileInfo(active->filePath()).absoluteFilePath();
  }
  state.sourceFileName = QFileInfo(state.sourcePath).fileName();

  for (const QString& file : batchFiles)
    if (isExistingFile(file) && !state.signingFiles.contains(QFileInfo(file).absoluteFilePath()))
      state.signingFiles << QFileInfo(file).absoluteFilePath();
  // The source is always in the list, put first when the batch lacks it. A batch of a, b, c with
  // source b stays as it is and leaves a and c remaining; with source d it becomes d, a, b, c and
  // leaves a, b, c.
  if (!state.signingFiles.contains(state.sourcePath)) state.signingFiles.prepend(state.sourcePath);
  for (const QString& file : state.signingFiles)
    if (QFileInfo(file).absoluteFilePath() != state.sourcePath) state.remainingFiles << file;
  state.skippedFiles = uniqueExistingPaths(skippedFiles);
  state.revocationMode = QSettings().value(QStringLiteral("signing/revocationMode"), QStringLiteral("sign")).toString();

  // Declared after the state and so destroyed before it, which keeps the state valid for the
  // lambdas that capture it.
  SignatureDialogWindow dialog(parent);
  state.dialog = &dialog;
  state.build();
  state.startCertificateSearch();
  state.refreshOutputPath();
  state.applyModeVisibility();
  dialog.exec();
  // Stops the workers while the widgets still exist; the destructor's call comes after the dialog
  // is gone.
  state.stopWorkers();
}
