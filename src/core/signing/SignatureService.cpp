/*
 * Signs one document with OpenSSL and writes either a CMS file or a PDF that carries its signature
 * inside. signFile reads the document once, refuses an output path that would overwrite a file in
 * use, and passes the embedded mode to signEmbeddedPdf. Both routes get their signature from
 * signedCms, which loads the keys, checks the certificate and only then signs. A failure travels
 * as a message in the result, whose ok turns true only after the output has been written.
 */
#include "core/signing/SignatureService.h"
#include "core/base/CoreText.h"

#include "core/files/ForeignFileNames.h"

#include "core/files/AtomicFileWrite.h"
#include "core/signing/OpensslChainCheck.h"
#include "core/signing/OpensslHandles.h"
#include "core/signing/OpensslKeys.h"
#include "core/signing/PdfSignatureShell.h"
#include "core/files/RegularFileRead.h"
#include "core/signing/SignatureJournal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <sys/stat.h>

namespace {

// 2147483647 bytes, the largest 32-bit signed int, because cmsSignature gives OpenSSL the length
// as an int.
constexpr qint64 kLargestSignableFile = 0x7FFFFFFF;

// Holds the certificate and key while signedCms runs. fromPkcs12 tells which source they came
// from, so that rememberKeyFiles stores the matching paths.
struct SigningKeys {
  openssl::Certificate certificate;
  openssl::Key key;
  bool fromPkcs12 = false;
};

// Leaves ok false, so an early return needs only an error text. The embedded mode calls this a
// second time, so its signedAt is taken after the document was read.
SignatureResult startResult(const SignatureRequest& request) {
  SignatureResult result;
  result.outputPath = request.outputPath;
  result.mode = request.mode;
  result.signedAt = QDateTime::currentDateTime();
  return result;
}

// A container that is not blank wins over the PEM paths, and PEM needs both of its paths. `keys`
// receives the objects only after everything has loaded.
bool loadSigningKeys(const SignatureRequest& request, SigningKeys* keys, QString* error) {
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  if (!request.pkcs12Path.trimmed().isEmpty()) {
    if (!loadPkcs12(request.pkcs12Path, request.pkcs12Password, &certificate, &key, error)) return false;
    keys->fromPkcs12 = true;
  } else if (!request.certificatePath.trimmed().isEmpty() && !request.privateKeyPath.trimmed().isEmpty()) {
    if (!loadPemCertificate(request.certificatePath, &certificate, error)) return false;
    if (!loadPemPrivateKey(request.privateKeyPath, request.keyPassword, &key, error)) {
      // No handle owns the certificate yet, so it has to be freed by hand when the key fails to
      // load.
      X509_free(certificate);
      return false;
    }
  } else {
    *error = coreText("Для Linux укажите PEM-сертификат и закрытый ключ либо P12/PFX контейнер.");
    return false;
  }
  keys->certificate.reset(certificate);
  keys->key.reset(key);
  return true;
}

// A path with its folder resolved; the last component is kept as written.
QString resolvedPath(const QString& path) {
  const QFileInfo info(path);
  // canonicalFilePath() is empty for a folder that does not exist; the absolute path stands in for
  // it then. The file itself may not exist yet, which is why only its folder is resolved.
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName());
}

// The same file reached by another name (a link, a hard link, another
// spelling of the folder) counts as the same file.
bool isSameFile(const QString& first, const QString& second) {
  // Key paths the request does not use are blank, and a blank path matches nothing.
  if (first.trimmed().isEmpty() || second.trimmed().isEmpty()) return false;
  struct stat a {};
  struct stat b {};
  // When both files exist, device and inode decide, and stat follows links. Otherwise the paths
  // are compared: if /tmp/link points to /tmp/docs, then /tmp/link/a.sig and /tmp/docs/a.sig count
  // as the same file before either is created.
  if (::stat(QFile::encodeName(first).constData(), &a) == 0 && ::stat(QFile::encodeName(second).constData(), &b) == 0)
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  return resolvedPath(first) == resolvedPath(second);
}

// The output replaces whatever it names, so it must not name a file the
// signing reads or the journal keeps.
bool outputPathAllowed(const SignatureRequest& request, QString* error) {
  if (isSameFile(request.outputPath, request.inputPath)) {
    *error = coreText("Файл подписи не может совпадать с исходным файлом.");
    return false;
  }
  // All three paths are compared, including those loadSigningKeys would pass over for this
  // request.
  for (const QString& key : {request.pkcs12Path, request.certificatePath, request.privateKeyPath}) {
    if (isSameFile(request.outputPath, key)) {
      *error = coreText("Файл подписи не может совпадать с файлом ключа или сертификата.");
      return false;
    }
  }
  // This also holds before the first journal exists, since isSameFile then compares the paths.
  if (isSameFile(request.outputPath, signatureJournalPath())) {
    *error = coreText("Файл подписи не может совпадать с журналом подписей.");
    return false;
  }
  return true;
}

QByteArray cmsSignature(const SigningKeys& keys, const QByteArray& data, bool detached, QString* error) {
  // The BIO reads `data` in place without a copy, so the buffer must stay alive and unchanged
  // until CMS_sign has consumed it.
  openssl::Bio input(BIO_new_mem_buf(data.constData(), int(data.size())));
  if (!input) {
    *error = coreText("OpenSSL не смог подготовить данные для подписи: %1").arg(opensslErrorText());
    return {};
  }
  // Without CMS_BINARY, OpenSSL would treat the content as text and convert line endings, and the
  // digest would no longer match the bytes of the file. CMS_DETACHED leaves the content out of the
  // structure.
  const unsigned int flags = detached ? (CMS_DETACHED | CMS_BINARY) : CMS_BINARY;
  openssl::Cms cms(CMS_sign(keys.certificate.get(), keys.key.get(), nullptr, input.get(), flags));
  if (!cms) {
    *error = coreText("OpenSSL не смог создать CMS подпись: %1").arg(opensslErrorText());
    return {};
  }
  openssl::Bio output(BIO_new(BIO_s_mem()));
  if (!output || i2d_CMS_bio(output.get(), cms.get()) != 1) {
    *error = coreText("OpenSSL не смог сериализовать CMS подпись: %1").arg(opensslErrorText());
    return {};
  }
  char* der = nullptr;
  // The pointer is lent by the BIO and dies with it, so the bytes are copied into the returned
  // array.
  const long length = BIO_get_mem_data(output.get(), &der);
  if (length <= 0) {
    *error = coreText("OpenSSL вернул пустую подпись.");
    return {};
  }
  return QByteArray(der, int(length));
}

// The certificate as people call it: its common name, in letters.
QString commonName(X509* certificate) {
  X509_NAME* name = X509_get_subject_name(certificate);
  // -1 starts the search before the first entry, so the first common name is used when a subject
  // has several.
  const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (index < 0) return x509NameToString(name);
  unsigned char* utf8 = nullptr;
  // OpenSSL allocates the UTF-8 buffer on success, and it must be released with OPENSSL_free. A
  // failed conversion has its error cleared, so that a later message does not pick it up.
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  if (length < 0) {
    ERR_clear_error();
    return x509NameToString(name);
  }
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
  OPENSSL_free(utf8);
  return text;
}

// The chain check speaks in the verifier's words and escapes letters outside
// ASCII; the user is told what happened in plain words instead.
QString revocationReason(const QString& status) {
  // The order of the tests matters, from narrow to broad. "CRL has expired" contains both "crl"
  // and "has expired": tested later, an outdated list would be reported as an unreachable list or
  // as an expired certificate.
  const QString text = status.toLower();
  if (text.contains(QLatin1String("certificate revoked"))) return coreText("сертификат отозван удостоверяющим центром");
  // Compared with the original text because the phrase has capital letters, which the lowered copy
  // has lost. It also contains "CRL", so it must come before the general test for that word.
  if (status.contains(QStringLiteral("таймаут проверки CRL/портала УЦ")))
    return coreText("сведения об отзыве недоступны: адрес списка отзыва (CRL) не ответил вовремя");
  if (text.contains(QLatin1String("crl has expired")) || text.contains(QLatin1String("crl is not yet valid")))
    return coreText("список отзыва (CRL) устарел или ещё не действует");
  if (text.contains(QLatin1String("crl"))) return coreText("сведения об отзыве недоступны: список отзыва (CRL) не удалось получить");
  // OpenSSL releases spell this both with and without the hyphen.
  if (text.contains(QLatin1String("issuer certificate")) || text.contains(QLatin1String("self-signed")) ||
      text.contains(QLatin1String("self signed")))
    return coreText("цепочка не доверена: корневой сертификат удостоверяющего центра не найден среди доверенных");
  if (text.contains(QLatin1String("has expired")) || text.contains(QLatin1String("not yet valid")))
    return coreText("срок действия сертификата в цепочке истёк или ещё не начался");
  if (text.contains(QLatin1String("openssl cli"))) return coreText("не найдена программа openssl для проверки отзыва");
  return coreText("цепочка сертификатов или сведения об отзыве не прошли проверку");
}

QString revocationRefusalText(X509* certificate, const QString& status) {
  // Each edition keeps its own settings under its own name; the e-signature
  // edition has no settings window, and its signature dialog holds the choice.
  const bool signatureEdition = QCoreApplication::applicationName() == QLatin1String("ulvo-ecp");
  const QString text =
      signatureEdition
          ? coreText("Сертификат «%1» не прошёл проверку отзыва: %2.\n\nПроверку отзыва можно перенести на поиск "
                     "сертификатов или отключить в окне подписи: «Проверка отзыва».")
          : coreText("Сертификат «%1» не прошёл проверку отзыва: %2.\n\nПроверку отзыва можно перенести на поиск "
                     "сертификатов или отключить: Настройки → Подпись → «Проверка отзыва».");
  // Both markers are filled in one call, so a "%2" inside the certificate's name is not taken for
  // a marker.
  return text.arg(commonName(certificate), revocationReason(status));
}

// Stores paths only, not passwords. The paths of the other source are removed, so the settings
// name just the source used last.
void rememberKeyFiles(const SignatureRequest& request, bool fromPkcs12) {
  QSettings settings;
  settings.beginGroup(QStringLiteral("signing/linux"));
  if (fromPkcs12) {
    settings.setValue(QStringLiteral("pkcs12Path"), request.pkcs12Path);
    settings.remove(QStringLiteral("certificatePath"));
    settings.remove(QStringLiteral("privateKeyPath"));
  } else {
    settings.setValue(QStringLiteral("certificatePath"), request.certificatePath);
    settings.setValue(QStringLiteral("privateKeyPath"), request.privateKeyPath);
    settings.remove(QStringLiteral("pkcs12Path"));
  }
}

// The CMS signature of `data` with the request's keys, after every check of
// the certificate; empty with `result->error` set when refused. Sets the
// signer's name. Nothing is written anywhere.
QByteArray signedCms(const SignatureRequest& request, const QByteArray& data, bool detached, SignatureResult* result,
                     bool* fromPkcs12) {
  SigningKeys keys;
  if (!loadSigningKeys(request, &keys, &result->error)) return {};
  if (!certificateValidNow(keys.certificate.get())) {
    result->error = coreText("Сертификат просрочен или ещё не начал действовать.");
    return {};
  }
  // In the PEM case the certificate and key come from separate files, and loadSigningKeys does not
  // compare them.
  if (X509_check_private_key(keys.certificate.get(), keys.key.get()) != 1) {
    result->error = coreText("Закрытый ключ не соответствует сертификату: %1").arg(opensslErrorText());
    return {};
  }
  const QString usageRefusal = documentSigningRefusal(keys.certificate.get());
  if (!usageRefusal.isEmpty()) {
    result->error = coreText("Сертификат не предназначен для подписи документов: %1").arg(usageRefusal);
    return {};
  }
  // The chain and revocation check belongs to signing only when the setting is "sign"; with
  // another value signing goes on without it.
  if (signingRevocationMode() == QLatin1String("sign")) {
    QString status;
    if (!linuxCertificateTrustAndRevocationOk(keys.certificate.get(), &status)) {
      result->error = revocationRefusalText(keys.certificate.get(), status);
      return {};
    }
  }
  // Set before the mode is refused, so a CadesT result names the signer although it carries an
  // error.
  result->signer = x509NameToString(X509_get_subject_name(keys.certificate.get()));
  if (request.mode == SignatureMode::CadesT) {
    result->error = SignatureService::modeUnavailableReason(request.mode);
    return {};
  }

  *fromPkcs12 = keys.fromPkcs12;
  // By now `fromPkcs12` has been set for the caller; on the refusals above it keeps its old value,
  // so callers use it only after a signature that is not empty.
  return cmsSignature(keys, data, detached, &result->error);
}

// Works in two steps: a complete PDF is prepared with a reserved field for the signature, then the
// bytes around that field are signed and the result is put into it as hex. The digest of the input
// stays in the result if a step fails.
SignatureResult signEmbeddedPdf(const SignatureRequest& request, const QByteArray& data) {
  SignatureResult result = startResult(request);
  result.documentSha256 = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
  if (QFileInfo(request.inputPath).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) {
    result.error = coreText("Встроенная подпись доступна только для PDF.");
    return result;
  }
  PdfSignatureShell shell;
  if (!preparePdfSignatureShell(data, QString(), &shell, &result.error)) return result;

  // The signed byte range is signed in memory: it holds the whole document,
  // which must not be left in a temporary file.
  bool fromPkcs12 = false;
  // Detached, because the PDF itself carries the content and the CMS only fills the field left out
  // of the signed range.
  const QByteArray der = signedCms(request, shell.signedBytes, true, &result, &fromPkcs12);
  if (der.isEmpty()) return result;
  rememberKeyFiles(request, fromPkcs12);
  const QByteArray hex = der.toHex().toUpper();
  // Each DER byte takes two hex digits: 3000 bytes need 6000 characters, and a field of 8192 would
  // get 2192 zeros after them. The field cannot grow, since that would shift the bytes already
  // signed.
  if (hex.size() > shell.contentsLength) {
    result.error = coreText("CMS-подпись слишком большая для зарезервированного поля PDF.");
    return result;
  }
  QByteArray signedPdf = shell.pdf;
  // Exactly contentsLength characters are replaced, so offsets in the file stay valid. The padding
  // does no harm to a reader, as DER states its own length.
  signedPdf.replace(shell.contentsOffset, shell.contentsLength,
                    hex + QByteArray(shell.contentsLength - hex.size(), '0'));
  QString writeError;
  if (!writeFileAtomically(request.outputPath, signedPdf, &writeError)) {
    result.error = coreText("Не удалось записать PDF со встроенной подписью: %1").arg(writeError);
    return result;
  }
  result.ok = true;
  result.outputSize = QFileInfo(request.outputPath).size();
  // On success the digest of the input gives way to that of the signed PDF.
  result.documentSha256 = QCryptographicHash::hash(signedPdf, QCryptographicHash::Sha256);
  return result;
}

}  // namespace

QString SignatureService::modeDisplayName(SignatureMode mode) {
  // The general word stays for a number outside the named modes. The literals are also the lookup
  // keys for translation, so changing one detaches it from its translated text.
  const char* text = "Подпись";
  switch (mode) {
    case SignatureMode::DetachedCms: text = "Отделённая CMS/CAdES-BES (*.sig)"; break;
    case SignatureMode::AttachedCms: text = "Присоединённая CMS/CAdES-BES (*.p7m)"; break;
    case SignatureMode::CadesT: text = "CAdES-T со штампом времени"; break;
    case SignatureMode::StampedPdfDetached: text = "PDF со штампом + отделённая подпись"; break;
    case SignatureMode::EmbeddedPdf: text = "PDF со встроенной подписью"; break;
  }
  return QCoreApplication::translate("SignatureService", text);
}

QString SignatureService::modeUnavailableReason(SignatureMode mode) {
  // Empty for each mode but CadesT, also for unknown numbers, so an empty answer does not prove
  // that signFile accepts the mode.
  if (mode != SignatureMode::CadesT) return QString();
  return QStringLiteral(
      "CAdES-T на Linux требует CryptoPro CSP/утилиту CAdESCOM-совместимого провайдера. Сейчас Linux-ветка умеет "
      "CMS/CAdES-BES через OpenSSL.");
}

QString SignatureService::defaultOutputPath(const QString& inputPath, SignatureMode mode) {
  const QFileInfo input(inputPath);
  const QString folder = inputPath.isEmpty() ? QDir::homePath() : folderBeside(inputPath);
  // Only the last suffix is dropped: "act.v2.pdf" gives "act.v2.p7m" or "act.v2.signed.pdf", while
  // the other modes keep the whole name, "act.v2.pdf.sig". A name such as ".pdf" has an empty base
  // and falls back to "document".
  QString base = input.completeBaseName();
  if (base.isEmpty()) base = QStringLiteral("document");
  QString name;
  if (mode == SignatureMode::AttachedCms) name = base + QStringLiteral(".p7m");
  else if (mode == SignatureMode::EmbeddedPdf) name = base + QStringLiteral(".signed.pdf");
  else name = input.fileName() + QStringLiteral(".sig");
  return folder + QLatin1Char('/') + name;
}

SignatureResult SignatureService::signFile(const SignatureRequest& request) {
  ensureOpensslProviders();
  // OpenSSL's error queue outlives single calls; leftovers from earlier work on this thread could
  // otherwise appear in the messages of this signing.
  ERR_clear_error();
  SignatureResult result = startResult(request);

  // One read: the bytes hashed are the bytes signed, and a pipe or device
  // never stands in for the document.
  QByteArray data;
  QString reason;
  switch (readRegularFile(request.inputPath, kLargestSignableFile, &data, &reason)) {
    case FileReadFailure::None: break;
    case FileReadFailure::TooLarge:
      result.error = coreText("Файл слишком большой для текущего режима подписи в памяти.");
      return result;
    case FileReadFailure::Read:
      result.error = coreText("Не удалось прочитать исходный файл: %1").arg(reason);
      return result;
    case FileReadFailure::Open:
    case FileReadFailure::NotRegular:
      result.error = coreText("Не удалось открыть исходный файл: %1").arg(reason);
      return result;
  }
  result.documentSha256 = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
  // Comes before the keys are loaded and before anything is written, in both the embedded and the
  // CMS route.
  if (!outputPathAllowed(request, &result.error)) return result;

  if (request.mode == SignatureMode::EmbeddedPdf) return signEmbeddedPdf(request, data);
  // The cast folds both ends of the range into one test: -1 becomes 4294967295 and is refused like
  // 5. EmbeddedPdf has already left above, and CadesT passes here to be refused in signedCms.
  if (unsigned(request.mode) > 3u) {
    result.error = QStringLiteral(
        "Этот режим подписи будет включён следующим этапом. Сейчас доступны отделённая и присоединённая CMS/CAdES-BES.");
    return result;
  }

  // StampedPdfDetached is signed like DetachedCms: the input is taken as it is, and no stamp is
  // drawn here.
  const bool detached = request.mode != SignatureMode::AttachedCms;
  bool fromPkcs12 = false;
  const QByteArray der = signedCms(request, data, detached, &result, &fromPkcs12);
  // Empty means refused or failed, with the message already in the result.
  if (der.isEmpty()) return result;
  QString writeError;
  if (!writeFileAtomically(request.outputPath, der, &writeError)) {
    result.error = coreText("Не удалось записать подпись: %1").arg(writeError);
    return result;
  }
  // Comes after the write, so a signature that could not be saved leaves the remembered paths as
  // they were.
  rememberKeyFiles(request, fromPkcs12);
  result.ok = true;
  result.outputSize = QFileInfo(request.outputPath).size();
  return result;
}
