#include "ImageSizeLimit.h"

#include "core/pictures/ImageFormatProbe.h"
#include "ui/UiLanguage.h"

QString editorImageSizeProblem(const QSize& size) {
  const qint64 pixels = qint64(size.width()) * qint64(size.height());
  if (size.width() <= kMaxEditorImageSide && size.height() <= kMaxEditorImageSide && pixels <= kMaxEditorImagePixels)
    return QString();
  return uiTranslate(QStringLiteral("Изображение слишком большое для редактора: %1 × %2 пикселей. "
                                    "Редактор открывает изображения не больше %3 пикселей по стороне и не больше %4 мегапикселей."))
      .arg(size.width())
      .arg(size.height())
      .arg(kMaxEditorImageSide)
      .arg(kMaxEditorImagePixels >> 20);
}

QImage readEditorImage(const QString& path, QString* problem) {
  if (problem) problem->clear();
  // Read as every imported picture is: its format told by its signature and
  // its size bound from its header, so a refusal always says why.
  QString why;
  QImage image = readImportedPicture(path, &why);
  const QString refusal = image.isNull() ? uiTranslate(QStringLiteral("Не удалось прочитать изображение: %1")).arg(why)
                                         : editorImageSizeProblem(image.size());
  if (refusal.isEmpty()) return image;
  if (problem) *problem = refusal;
  return QImage();
}
