/*
 * Appends one incremental update to a PDF so that a detached signature can be filled in
 * afterwards. The structure reader checks the input and supplies free object numbers and the
 * objects to rewrite, the update writer turns them into bytes, and the real byte range is then
 * patched over a placeholder. Whatever changes the file's length has to come before the offsets
 * are taken. The finished file is read back before the caller's shell is filled.
 */
#include "core/signing/PdfSignatureShell.h"
#include "core/base/CoreText.h"

#include "core/signing/PdfSignatureStructure.h"
#include "core/pdf/PdfUpdateWriter.h"

#include <QDateTime>

namespace {

// Two hex digits make one byte, so this reserves 65536 bytes for the signature.
constexpr qint64 kContentsHexDigits = 131072;

bool fail(QString* error, const QString& message) {
  if (error) *error = message;
  return false;
}

// Zero padding to 20 characters holds the 19 digits of the largest qint64, so a real offset can
// replace the placeholder without moving a byte.
QByteArray fixedPdfNumber(qint64 value) { return QByteArray::number(value).rightJustified(20, '0'); }

QByteArray byteRangePlaceholder() {
  const QByteArray zero = fixedPdfNumber(0);
  return "[" + zero + ' ' + zero + ' ' + zero + ' ' + zero + "]";
}

QByteArray pdfLiteralString(QString text) {
  // Backslashes go first, or the ones added before parentheses would be doubled.
  text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  text.replace(QLatin1Char('('), QStringLiteral("\\("));
  text.replace(QLatin1Char(')'), QStringLiteral("\\)"));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return "(" + text.toUtf8() + ")";
}

// A text string readers decode correctly: PDFDocEncoding is only safe for
// ASCII, anything else is written as UTF-16BE with its byte order mark.
QByteArray pdfTextString(QString text) {
  bool ascii = true;
  for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
  if (ascii) return pdfLiteralString(text);
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  QByteArray utf16 = "\xFE\xFF";
  // Each UTF-16 unit is written high byte first, surrogates included: U+041F gives <FEFF041F>.
  for (QChar c : text) {
    utf16.append(char(c.unicode() >> 8));
    utf16.append(char(c.unicode() & 0xFF));
  }
  return "<" + utf16.toHex().toUpper() + ">";
}

}  // namespace

bool preparePdfSignatureShell(const QByteArray& pdf, const QString& signerName, PdfSignatureShell* shell,
                              QString* error) {
  // The update has to start on a new line, so its offsets count from base, which can be one byte
  // longer than pdf.
  QByteArray base = pdf;
  if (base.isEmpty() || base.back() != '\n') base.append('\n');

  PdfSignatureStructure structure;
  if (!structure.read(pdf, error)) return false;
  const int signatureNumber = structure.nextObjectNumber();
  const int fieldNumber = signatureNumber + 1;
  QList<PdfObjectVersion> listing;
  if (!structure.objectsListingField(fieldNumber, &listing, error)) return false;

  const QString signer = signerName.isEmpty() ? coreText("Подписант") : signerName;
  const QByteArray signature =
      "<< /Type /Sig\n/Filter /Adobe.PPKLite\n/SubFilter /adbe.pkcs7.detached\n/ByteRange " +
      byteRangePlaceholder() + "\n/Contents <" + QByteArray(kContentsHexDigits, '0') + ">\n/M " +
      pdfLiteralString(QStringLiteral("D:") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))) +
      "\n/Name " + pdfTextString(signer) + "\n/Reason " +
      pdfTextString(coreText("Документ подписан в ulvo PDF Reader")) + "\n>>";
  // An invisible widget (no area, printed, locked) on the first page: readers
  // list signatures by their widgets.
  const QByteArray page = structure.widgetPageReference();
  const QByteArray field =
      "<< /FT /Sig /T " + pdfTextString(structure.unusedFieldName(QStringLiteral("UlvoSignature%1").arg(signatureNumber))) +
      " /V " + QByteArray::number(signatureNumber) + " 0 R /Ff 0 /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132" +
      (page.isEmpty() ? QByteArray() : " /P " + page) + " >>";

  PdfUpdateWriter update(base.size());
  update.writeObject({signatureNumber, 0, signature});
  update.writeObject({fieldNumber, 0, field});
  for (const PdfObjectVersion& object : listing) update.writeObject(object);
  // A cross-reference stream is itself an object and needs a number: with field 11 it takes 12 and
  // the size is 13, while a table leaves the size at 12.
  if (structure.crossReferenceIsStream())
    update.finishWithStream(fieldNumber + 1, structure.trailerEntries(), structure.previousCrossReference(),
                            fieldNumber + 2);
  else
    update.finishWithTable(structure.trailerEntries(), structure.previousCrossReference(), fieldNumber + 1);

  QByteArray file = base + update.bytes();
  const QByteArray placeholder = byteRangePlaceholder();
  // Searching from base.size() passes over signatures already in the input.
  const qsizetype byteRange = file.indexOf(placeholder, base.size());
  const qsizetype contents = file.indexOf("/Contents <", base.size());
  if (byteRange < 0 || contents < 0)
    return fail(error, coreText("Не удалось подготовить ByteRange для PDF-подписи."));
  const qint64 contentsOffset = contents + 11;
  if (contentsOffset + kContentsHexDigits >= file.size() || file.at(contents + 10) != '<')
    return fail(error, coreText("Не удалось найти резерв подписи в PDF."));
  const qint64 afterContents = contentsOffset + kContentsHexDigits + 1;
  // The gap covers the digits and both angle brackets. With contents at 1000, "<" is at 1010, the
  // digits start at 1011, ">" is at 132083, and the second range starts at 132084.
  const QByteArray finalRange = "[" + fixedPdfNumber(0) + ' ' + fixedPdfNumber(contents + 10) + ' ' +
                                fixedPdfNumber(afterContents) + ' ' + fixedPdfNumber(file.size() - afterContents) +
                                "]";
  file.replace(byteRange, placeholder.size(), finalRange);

  if (!preparedSignatureReadsBack(file, signatureNumber, fieldNumber, error)) return false;

  // Cut only after the range is patched in, because the /ByteRange text is itself among the signed
  // bytes.
  shell->signedBytes = file.left(contents + 10) + file.mid(afterContents);
  shell->pdf = file;
  shell->contentsOffset = contentsOffset;
  shell->contentsLength = kContentsHexDigits;
  return true;
}
