// The facsimile picker, the name dialog and the placement size dialog.
#include "Facsimiles.h"

#include "SignatureTexts.h"
#include "core/files/AtomicFileWrite.h"
#include "ui/BusyRing.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// The # selectors match object names given in styledLabel, runSmallDialog and the picker. Renaming
// one side alone drops the styling without any error.
const QString kStyle = QStringLiteral(
    "QDialog { background: #eef3f8; color: #172033; }"
    "QLabel#DialogTitle { color: #0f172a; font-size: 17px; font-weight: 700; }"
    "QLabel#DialogHint { color: #64748b; }"
    "QListWidget { background: #f8fbff; border: 1px solid #cbd7e6; border-radius: 10px; padding: 8px; }"
    "QListWidget::item { border: 1px solid transparent; border-radius: 9px; padding: 6px; }"
    "QListWidget::item:hover { background: #e7eef7; border-color: #c7d7eb; }"
    "QListWidget::item:selected { background: #dcecff; border-color: #7fb0ff; color: #0f172a; }"
    "QLineEdit, QComboBox { background: #ffffff; border: 1px solid #cbd7e6; border-radius: 8px; padding: 7px 9px; }"
    "QPushButton { background: #ffffff; border: 1px solid #cbd7e6; border-radius: 8px; padding: 7px 16px; "
    "color: #172033; }"
    "QPushButton:hover { background: #f7fbff; border-color: #9bb8dc; }"
    "QPushButton#PrimaryAction { background: #1473e6; border-color: #1473e6; color: white; font-weight: 600; }");

// These roles carry what a list row stands for: fillPicker writes them, and createGroup and
// selectedFacsimileImageItems read them back. The path role holds paths relative to the facsimile
// folder.
constexpr int kPathRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kGroupItemsRole = Qt::UserRole + 2;

// QDir::filePath returns an absolute path unchanged, so only relative entries are joined to the
// folder.
QString resolved(const QString& folder, const QString& path) { return QDir(folder).filePath(path); }

// Keeps the first appearance of each path, so the order of the rest does not shift. The comparison
// is exact, including case.
QStringList withoutDuplicates(const QStringList& paths) {
  QStringList unique;
  for (const QString& path : paths)
    if (!unique.contains(path)) unique << path;
  return unique;
}

// The role becomes the object name that the style sheet selects by. The label has no parent until
// a layout places it in a dialog.
QLabel* styledLabel(const QString& text, const char* role, bool wrap = false) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromLatin1(role));
  label->setWordWrap(wrap);
  return label;
}

// The small dialogs' frame: title, hint, the caller's grid and the two
// buttons; runs it and answers whether it was accepted.
bool runSmallDialog(QDialog& dialog, const QString& title, const QString& hint, QGridLayout* grid,
                    const QString& okText) {
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(okText);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("PrimaryAction"));
  buttons->button(QDialogButtonBox::Cancel)->setText(uiText("Отмена"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Installing the layout on the dialog makes the labels, buttons and the caller's grid widgets
  // its children, so they are destroyed with the caller's dialog.
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  layout->addWidget(styledLabel(title, "DialogTitle"));
  layout->addWidget(styledLabel(hint, "DialogHint", true));
  layout->addLayout(grid);
  layout->addWidget(buttons);
  // exec() blocks until the user answers. The dialog itself lives in the caller, which can
  // therefore still read its fields after this returns.
  return dialog.exec() == QDialog::Accepted;
}

// Pictures as the picker shows them, by their paths in the store.
using Thumbnails = QHash<QString, QImage>;
// Twice the picker's 120 x 75 icon size on each side, so the same proportions with pixels to
// spare.
constexpr QSize kThumbnailSize(240, 150);

// Each picture read and scaled on a worker thread, the busy ring over
// `window` meanwhile: a stored picture may hold tens of megapixels.
Thumbnails readThumbnails(QWidget* window, const QString& folder, const QStringList& pictures) {
  // Holds QImage rather than QPixmap because the reading runs off the GUI thread, where pixmaps
  // are not generally usable.
  Thumbnails read;
  // Every key is inserted before the work starts, so the worker only replaces values and never
  // changes the shape of the hash.
  for (const QString& picture : pictures) read.insert(picture, QImage());
  // The hash is captured by reference and returned right after, so this depends on
  // runWithBusyCover coming back only when the work is done.
  runWithBusyCover(window, uiText("Обрабатываю изображение..."), [&read, folder] {
    for (auto it = read.begin(); it != read.end(); ++it)
      it.value() = readFacsimileThumbnail(resolved(folder, it.key()), kThumbnailSize);
  });
  return read;
}

// Draws a group's icon: a tinted frame with up to three white cards side by side, each holding one
// picture. It needs the thumbnails of the first three pictures already read.
QPixmap groupPreview(const Thumbnails& thumbnails, const QStringList& pictures) {
  QPixmap pixmap(120, 75);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x14, 0x73, 0xe6), 1.4));
  painter.setBrush(QColor(220, 236, 255, 120));
  painter.drawRoundedRect(QRectF(1, 1, 117, 72), 8, 8);
  const int k = std::min<int>(3, pictures.size());
  // Leaves before the division by k below.
  if (k == 0) return pixmap;
  // Shares the width among k cards with 4 pixel gaps. Three cards give (120 - 16) / 3 = 34, placed
  // at x = 4, 42 and 80; a single card is 112 wide.
  const int t = (120 - (4 * k + 4)) / k;
  for (int i = 0; i < k; ++i) {
    const int x = 4 + i * (t + 4);
    painter.setPen(QPen(QColor(0x94, 0xa3, 0xb8), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(x, 8, t, 75 - 16), 5, 5);
    const QImage picture = thumbnails.value(pictures[i]);
    // A picture without a thumbnail keeps its blank card, so the number of cards still matches the
    // group.
    if (picture.isNull()) continue;
    const QImage scaled = picture.scaled(t - 8, 75 - 24, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Centres the picture on its card. With x = 4 and t = 34 the middle is 20, so a picture 26
    // wide starts at 7.
    painter.drawImage((2 * x + t - 1) / 2 - scaled.width() / 2, (75 - 1) / 2 - scaled.height() / 2, scaled);
  }
  return pixmap;
}

// Groups in the order of their files: name, path in the store, pictures.
struct StoredGroup {
  // The file is a bare name inside the group folder; fillPicker puts "groups/" before it.
  QString name, file;
  QStringList pictures;
};

// Reads the groups anew from disk at each call. A missing folder gives an empty list.
QList<StoredGroup> storedGroups(const QString& folder) {
  QList<StoredGroup> found;
  const QDir groups(facsimileGroupDir(folder));
  if (!groups.exists()) return found;
  for (const QString& groupFile : groups.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
    // Malformed JSON yields an empty object, which has no items, so such a file is passed over
    // below like an empty group.
    const QJsonObject object = QJsonDocument::fromJson(readFacsimileGroupFile(groups.filePath(groupFile))).object();
    QStringList kept;
    for (const QJsonValue& value : object.value(QLatin1String("items")).toArray()) {
      const QString path = value.toString().trimmed();
      // A picture that no longer passes as a facsimile file is left out of the group shown; the
      // group's JSON is not rewritten.
      if (!path.isEmpty() && isFacsimileFile(resolved(folder, path))) kept << path;
    }
    kept = withoutDuplicates(kept);
    if (kept.isEmpty()) continue;
    QString name = object.value(QLatin1String("name")).toString().trimmed();
    // A group without a name is shown under its file name without ".json".
    if (name.isEmpty()) name = QFileInfo(groupFile).completeBaseName();
    found.append({name, groupFile, kept});
  }
  return found;
}

// Rebuilds the whole list, pictures first and groups after them. Earlier item pointers become
// invalid, because clear() deletes the items.
void fillPicker(QWidget* window, QListWidget* list, const QStringList& files, const QString& folder,
                bool listGroups) {
  list->clear();
  const QList<StoredGroup> groups = listGroups ? storedGroups(folder) : QList<StoredGroup>();
  QStringList shown = files;
  // groupPreview draws no more than three pictures, so the others are not read. The two limits
  // have to change together.
  for (const StoredGroup& group : groups) shown << group.pictures.mid(0, 3);
  // A picture that is both listed and part of a group is read once and serves both icons.
  const Thumbnails thumbnails = readThumbnails(window, folder, withoutDuplicates(shown));
  for (const QString& entry : files) {
    const QFileInfo info(entry);
    QString text = info.completeBaseName();
    // The subfolder goes on a second line: "a/b.png" shows "b" above "a". For a file directly in
    // the folder path() is ".", and only the name is shown.
    const QString part = QFileInfo(entry).path();
    if (part != QLatin1String(".")) text += QLatin1Char('\n') + part;
    const QImage picture = thumbnails.value(entry);
    // A picture that could not be read still gets a row, without an icon, and can be selected.
    auto* item = new QListWidgetItem(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)), text, list);
    item->setData(kPathRole, entry);
    item->setData(kKindRole, QStringLiteral("image"));
  }
  for (const StoredGroup& group : groups) {
    auto* item = new QListWidgetItem(QIcon(groupPreview(thumbnails, group.pictures)),
                                     uiText("Группа\n%1 (%2)").arg(group.name, QString::number(group.pictures.size())),
                                     list);
    item->setData(kPathRole, QStringLiteral("groups/") + group.file);
    item->setData(kKindRole, QStringLiteral("group"));
    // The full list is kept here, not just the three pictures drawn, so that selecting the group
    // yields all its pictures.
    item->setData(kGroupItemsRole, group.pictures);
  }
  // With a current row, selectedFacsimileImageItems has something to fall back on when nothing is
  // selected.
  if (list->count() > 0) list->setCurrentRow(0);
}

void createGroup(QDialog* dialog, QListWidget* list, const std::function<void()>& refill, const QString& folder) {
  // Selected groups are opened into their pictures and duplicates dropped before counting, so one
  // group of two pictures is already enough.
  const QStringList pictures = selectedFacsimileImageItems(list, folder);
  if (pictures.size() < 2) {
    QMessageBox::information(dialog, uiText("Группа факсимиле"),
                             uiText("Выберите минимум две картинки для создания группы."));
    return;
  }
  QString name;
  if (!requestFacsimileName(dialog, uiText("Новая группа факсимиле"), uiText("группа факсимиле"), &name)) return;
  // The name serves as the label, the file name and the key for finding the new row, so all three
  // must use this normalized form.
  name = normalizeFacsimileName(name);
  const QString groupFolder = facsimileGroupDir(folder);
  QDir().mkpath(groupFolder);
  QJsonObject object{{QStringLiteral("name"), name}, {QStringLiteral("items"), QJsonArray::fromStringList(pictures)}};
  // Replaced whole, so a failed write never leaves half a group.
  if (!writeFileAtomically(QDir(groupFolder).filePath(name + QStringLiteral(".json")),
                           QJsonDocument(object).toJson(QJsonDocument::Indented), nullptr,
                           AtomicFileAccess::AsTarget, AtomicFileLinks::Refuse)) {
    QMessageBox::warning(dialog, uiText("Ошибка"), uiText("Не удалось сохранить группу."));
    return;
  }
  // The refill replaces every item, so the new group has to be searched for among the fresh rows.
  refill();
  for (int row = 0; row < list->count(); ++row) {
    QListWidgetItem* item = list->item(row);
    // Only the last suffix is cut, so a group named "a.b", stored as "a.b.json", is still found.
    if (item->data(kKindRole).toString() == QLatin1String("group") &&
        QFileInfo(item->data(kPathRole).toString()).completeBaseName() == name) {
      list->setCurrentItem(item);
      // Extended selection may still hold other rows; clearing it leaves the new group as the sole
      // choice.
      list->clearSelection();
      item->setSelected(true);
      break;
    }
  }
}

}  // namespace

// Builds the picker without running it. The caller executes the dialog, then reads the list
// through the "listWidget" property and checks "createNew".
QDialog* buildFacsimilePickerDialog(const QString& facsimileFolder, const QStringList& files, QWidget* parent,
                                    bool listGroups, bool multiSelect, bool offerCreateGroup, bool offerCreateNew) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(uiText("Выбрать факсимиле"));
  dialog->setModal(true);
  dialog->setStyleSheet(kStyle);

  auto* list = new QListWidget(dialog);
  keepUserText(list);  // facsimile and group names are the user's
  list->setViewMode(QListView::IconMode);
  list->setIconSize(QSize(120, 75));
  list->setSpacing(8);
  list->setResizeMode(QListView::Adjust);
  list->setMinimumSize(480, 260);
  list->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  // Filled before the dialog shows, under the window; filled again over the dialog.
  fillPicker(parent, list, files, facsimileFolder, listGroups);
  // Captures by value, because the parameters are gone when a button is clicked later. The picture
  // list is therefore the one given at the start, while groups are read from disk again.
  auto refill = [dialog, list, files, facsimileFolder, listGroups] {
    fillPicker(dialog, list, files, facsimileFolder, listGroups);
  };

  auto* row = new QHBoxLayout;
  if (offerCreateGroup) {
    auto* button = new QPushButton(uiText("Создать группу"));
    QObject::connect(button, &QPushButton::clicked, dialog,
                     [dialog, list, refill, facsimileFolder] { createGroup(dialog, list, refill, facsimileFolder); });
    row->addWidget(button);
  }
  if (offerCreateNew) {
    auto* button = new QPushButton(uiText("Создать новое"));
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog] {
      // This button accepts the dialog just as OK does; the property is what tells the two answers
      // apart.
      dialog->setProperty("createNew", true);
      dialog->accept();
    });
    row->addWidget(button);
  }
  row->addStretch(1);
  auto* ok = new QPushButton(uiText("ОК"));
  ok->setObjectName(QStringLiteral("PrimaryAction"));
  auto* cancel = new QPushButton(uiText("Отмена"));
  row->addWidget(ok);
  row->addWidget(cancel);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  // A double click counts as choosing the row and pressing OK.
  QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);

  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);
  layout->addWidget(styledLabel(uiText("Факсимиле"), "DialogTitle"));
  layout->addWidget(styledLabel(
      multiSelect ? uiText("Выберите одно факсимиле, готовую группу или несколько картинок для вставки/создания группы.")
                  : uiText("Выберите сохранённое факсимиле."),
      "DialogHint", true));
  layout->addWidget(list);
  layout->addLayout(row);
  // Stored as a QObject pointer, so a reader has to cast it back to a list widget. The dialog owns
  // the list, and the pointer is valid only while the dialog lives.
  dialog->setProperty("listWidget", QVariant::fromValue<QObject*>(list));
  return dialog;
}

// Turns the selection into picture paths relative to the folder. A null list gives an empty
// result.
QStringList selectedFacsimileImageItems(QListWidget* list, const QString& facsimileFolder) {
  if (!list) return {};
  QList<QListWidgetItem*> items = list->selectedItems();
  // The view's order, not the order of clicking.
  std::sort(items.begin(), items.end(),
            [list](QListWidgetItem* a, QListWidgetItem* b) { return list->row(a) < list->row(b); });
  // Without a selection the current row counts as chosen.
  if (items.isEmpty() && list->currentItem()) items << list->currentItem();
  QStringList paths;
  for (QListWidgetItem* item : items) {
    // A group is replaced by its pictures at its own place in the order: rows "a", a group of "b"
    // and "c", then "d" give a, b, c, d.
    if (item->data(kKindRole).toString() == QLatin1String("group"))
      paths << item->data(kGroupItemsRole).toStringList();
    else if (!item->data(kPathRole).toString().isEmpty())
      paths << item->data(kPathRole).toString();
  }
  QStringList existing;
  // Duplicates are dropped after groups are opened, so a picture chosen both alone and within a
  // group comes out once. Files that have gone since the list was filled are left out.
  for (const QString& path : withoutDuplicates(paths))
    if (isFacsimileFile(resolved(facsimileFolder, path))) existing << path;
  return existing;
}

// Writes the normalized name only when the dialog is accepted; on cancel the caller's string stays
// as it was. The name pointer must not be null.
bool requestFacsimileName(QWidget* parent, const QString& title, const QString& initialName, QString* name) {
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.setModal(true);
  dialog.setStyleSheet(kStyle);
  auto* grid = new QGridLayout;
  auto* edit = new QLineEdit(initialName);
  grid->addWidget(new QLabel(uiText("Имя:")), 0, 0);
  grid->addWidget(edit, 0, 1);
  if (!runSmallDialog(dialog, title, uiText("Укажите имя факсимиле."), grid, uiText("Сохранить"))) return false;
  *name = normalizeFacsimileName(edit->text());
  return true;
}

// Keeps the picture's proportions: 1000 x 400 pixels at 45 mm wide give 18 mm. An empty size has
// no proportions, so the result is a square. Starting with the double keeps the division from
// being an integer one.
double facsimileHeightForWidthMm(const QSize& pixels, double widthMm) {
  if (pixels.width() <= 0 || pixels.height() <= 0) return widthMm;
  return widthMm * pixels.height() / pixels.width();
}

// Asks for a size in millimetres and writes it only on acceptance. Type and numbers drive each
// other: a type fills both numbers, and editing a number turns the type into the custom one.
bool requestFacsimilePlacementSize(QWidget* parent, const QList<QImage>& images, QSizeF* sizeMm) {
  struct Kind {
    const char* text;
    QSizeF size;
  };
  // The order matters, as the starting type below is picked by index: 0, 1 or 3. The texts go
  // through uiText at each use, since this table is built only once.
  static const Kind kinds[] = {{"Подпись", {45, 18}}, {"Печать", {40, 40}}, {"Надпись", {60, 12}},
                               {"Группа", {85, 32}}};
  const QString custom = uiText("Свой размер");

  QDialog dialog(parent);
  dialog.setWindowTitle(uiText("Размер факсимиле"));
  dialog.setModal(true);
  dialog.setStyleSheet(kStyle);
  auto* kind = new QComboBox;
  for (const Kind& k : kinds) kind->addItem(uiText(k.text));
  kind->addItem(custom);
  const auto spin = [] {
    auto* box = new QDoubleSpinBox;
    // The range must be set before any value, because a spin box clamps to the range it has at
    // that moment.
    box->setRange(2.0, 300.0);
    box->setDecimals(1);
    box->setSingleStep(1.0);
    box->setSuffix(uiText(" мм"));
    return box;
  };
  QDoubleSpinBox* width = spin();
  QDoubleSpinBox* height = spin();
  const QSizeF proposed = defaultFacsimileSizeMm(images);
  width->setValue(proposed.width());
  height->setValue(proposed.height());

  // One picture keeps its proportions: a type sets the width and the height
  // follows, so the picture is never placed squashed. A group is laid out
  // inside the type's box by the page view.
  const QImage* single = images.size() == 1 && !images.first().isNull() ? &images.first() : nullptr;
  // Copies the widget pointers and the picture pointer. That picture belongs to the caller's list,
  // which outlives the dialog run inside this call. Text that matches no type changes nothing.
  const auto applyKind = [=](const QString& text) {
    for (const Kind& k : kinds)
      if (uiText(k.text) == text) {
        // Without the blockers, setting the numbers would run toCustom and the type just chosen
        // would jump to the custom one.
        const QSignalBlocker blockWidth(width), blockHeight(height);
        width->setValue(k.size.width());
        // For one picture only the type's width counts: at 40 mm wide, a 1000 x 500 picture
        // becomes 20 mm high instead of 40.
        height->setValue(single ? facsimileHeightForWidthMm(single->size(), k.size.width()) : k.size.height());
      }
  };
  // Several pictures start as a group. Otherwise a proposal whose sides differ by less than 2 mm
  // starts with the square type and any other with the first one; 40 x 39 is taken as square, 45 x
  // 18 is not.
  const int initial = images.size() > 1 ? 3 : std::abs(proposed.width() - proposed.height()) < 2.0 ? 1 : 0;
  kind->setCurrentIndex(initial);
  // Called directly because the combo box is not connected yet; the type's size replaces the
  // proposed numbers.
  applyKind(kind->currentText());
  // Choosing the custom type leaves the present numbers as a starting point.
  QObject::connect(kind, &QComboBox::currentTextChanged, &dialog, [=](const QString& text) {
    if (text != custom) applyKind(text);
  });
  // The check skips the switch when the type is already custom, as on each further edit.
  const auto toCustom = [=] {
    if (kind->currentText() != custom) {
      const QSignalBlocker block(kind);
      kind->setCurrentText(custom);
    }
  };
  // Connected after the first values are set, so filling the dialog does not count as an edit by
  // hand.
  QObject::connect(width, &QDoubleSpinBox::valueChanged, &dialog, toCustom);
  QObject::connect(height, &QDoubleSpinBox::valueChanged, &dialog, toCustom);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(uiText("Тип:")), 0, 0);
  grid->addWidget(kind, 0, 1, 1, 2);
  grid->addWidget(new QLabel(uiText("Ширина:")), 1, 0);
  grid->addWidget(width, 1, 1);
  grid->addWidget(new QLabel(uiText("Высота:")), 2, 0);
  grid->addWidget(height, 2, 1);
  if (!runSmallDialog(dialog, uiText("Размер вставки"),
                      uiText("Укажите реальный размер на листе. Масштаб просмотра не влияет на итоговый размер."), grid,
                      uiText("Установить")))
    return false;
  *sizeMm = QSizeF(width->value(), height->value());
  return true;
}
