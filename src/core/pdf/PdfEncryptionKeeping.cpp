/*
 * Opens both files in qpdf: the original, unlocked with the password, lends its encryption
 * settings, and the clear one supplies the content that is written. A qpdf exception or an empty
 * result becomes false with a message.
 */
#include "core/pdf/PdfEncryptionKeeping.h"
#include "core/base/CoreText.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <string>

bool encryptLikeOriginal(const QByteArray& original, const QByteArray& password, const QByteArray& plain,
                         bool objectStreams, QByteArray* locked, QString* error) {
  try {
    const std::string secret = password.toStdString();
    QPDF source;
    source.setSuppressWarnings(true);
    source.processMemoryFile("original.pdf", original.constData(), size_t(original.size()), secret.c_str());
    QPDF edited;
    edited.setSuppressWarnings(true);
    edited.processMemoryFile("edited.pdf", plain.constData(), size_t(plain.size()));
    QPDFWriter writer(edited);
    writer.setOutputMemory();
    // The writer works on `edited`, which has no encryption of its own to preserve, so the
    // settings must come from `source` before write().
    writer.copyEncryptionParameters(source);
    // Otherwise qpdf stays in its default mode, which preserves whatever object streams the clear
    // file has.
    if (objectStreams) writer.setObjectStreamMode(qpdf_o_generate);
    writer.setLinearization(false);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    if (!buffer || buffer->getSize() == 0) {
      if (error) *error = coreText("Не удалось зашифровать сохраняемый файл.");
      return false;
    }
    *locked = QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    return true;
  } catch (const std::exception& e) {
    if (error)
      *error = coreText("Не удалось зашифровать сохраняемый файл: %1").arg(QString::fromLocal8Bit(e.what()));
    return false;
  }
}
