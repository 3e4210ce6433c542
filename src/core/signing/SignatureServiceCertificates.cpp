// The signing service's answers before anything is signed: the configured
// certificates, the revocation check and the provider diagnostics.
#include "core/signing/SignatureService.h"
#include "core/base/CoreText.h"

#include "core/signing/OpensslChainCheck.h"
#include "core/signing/OpensslHandles.h"
#include "core/signing/OpensslKeys.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <openssl/err.h>

namespace {

// True for a directory as well as a file, since only existence is tested; a path that turns out
// unreadable is left for the loaders to reject.
bool fileConfigured(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

// Why the certificate itself cannot sign (out of its validity period, or not
// meant for documents); empty when it can.
QString certificateRefusal(const SigningCertificate& info, X509* certificate) {
  // Validity is tested first, so an expired certificate that is also not meant for documents
  // reports only the expiry.
  if (!info.validNow) return coreText("сертификат просрочен или ещё не начал действовать");
  if (!info.digitalSignatureAllowed)
    return coreText("сертификат не предназначен для подписи документов: %1").arg(documentSigningRefusal(certificate));
  return QString();
}

// Borrows both handles: the caller owns them and must keep them alive for the call. The outcome is
// one text, the first refusal found, and both availability and status are derived from it.
SigningCertificate describe(X509* certificate, EVP_PKEY* key, const QString& path, bool searchMode) {
  SigningCertificate info = certificateInfoFromX509(certificate, path);
  info.privateKeyUsable = X509_check_private_key(certificate, key) == 1;
  // A mismatched key leaves its reason in OpenSSL's error queue, where a later call could take it
  // for its own.
  ERR_clear_error();
  QString checkStatus;
  bool checkFailed = false;
  // The chain and revocation check runs only in the "search" mode and only for a certificate
  // within its validity period. Here `revoked` means that the check did not pass, whatever the
  // cause, and the cause itself is in `checkStatus`.
  if (searchMode && info.validNow) {
    info.revocationChecked = linuxCertificateTrustAndRevocationOk(certificate, &checkStatus);
    info.revoked = !info.revocationChecked;
    checkFailed = !info.revocationChecked;
  } else if (searchMode) {
    info.revoked = true;
  }
  // A key mismatch outranks what the certificate says: an expired certificate with a foreign key
  // reports the key. A failed revocation check comes last and fills the text only when nothing
  // else did.
  info.unavailableReason = info.privateKeyUsable ? certificateRefusal(info, certificate)
                                                 : coreText("закрытый ключ не соответствует сертификату");
  if (info.unavailableReason.isEmpty() && checkFailed) info.unavailableReason = checkStatus;
  // Availability follows from the text alone, so a reason blocks the certificate only if it is not
  // empty.
  info.available = info.unavailableReason.isEmpty();
  info.validationStatus = info.unavailableReason;
  return info;
}

// Listed so the user sees it and knows what is missing; it signs once its
// password (`typed`: a wrong one was given) is typed in the dialog.
SigningCertificate lockedPkcs12(const QString& path, bool typed) {
  // Nothing inside the container can be read yet, so the file name stands in for the subject, and
  // the validity and key flags keep their false defaults. It still counts as available, with the
  // request for a password in the status and not in `unavailableReason`.
  SigningCertificate info;
  info.id = QStringLiteral("linux-file|") + path;
  info.subject = QFileInfo(path).fileName();
  info.providerName = QStringLiteral("OpenSSL CMS");
  info.storeName = QStringLiteral("Файл");  // a key the dialog recognises, not a text
  info.containerName = path;
  info.hasPrivateKey = true;
  info.available = true;
  info.validationStatus = typed ? coreText("Пароль контейнера не подходит: проверьте поле «Пароль P12/PFX».")
                                : coreText("Нужен пароль контейнера: введите его в поле «Пароль P12/PFX».");
  return info;
}

QString foundOnPath(const QString& program) {
  return QStandardPaths::findExecutable(program);
}

QString pkcs11Modules() {
  // A filter has to match the whole file name, so "libx-pkcs11.so" is found and "libx-pkcs11.so.1"
  // is not.
  const QStringList patterns = {QStringLiteral("*pkcs11*.so"), QStringLiteral("librtpkcs11*.so"),
                                QStringLiteral("libjcPKCS11*.so")};
  QStringList found;
  for (const QString& root : {QStringLiteral("/usr/lib"), QStringLiteral("/usr/lib64"), QStringLiteral("/usr/local/lib"),
                              QStringLiteral("/opt")}) {
    // Without QDir::CaseSensitive the name filters ignore letter case.
    QDirIterator it(root, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // Compares path text only: one library reachable by two different paths is listed twice.
      if (!found.contains(path)) found << path;
    }
  }
  return found.isEmpty() ? coreText("не найдены") : found.join(QStringLiteral("; "));
}

}  // namespace

// A setting never saved reads as an empty string, which the listing takes as not configured. The
// password fields stay as constructed, so a protected key is listed with a request for its
// password.
SignatureRequest SignatureService::rememberedKeys() {
  QSettings settings;
  settings.beginGroup(QStringLiteral("signing/linux"));
  SignatureRequest remembered;
  remembered.certificatePath = settings.value(QStringLiteral("certificatePath")).toString();
  remembered.privateKeyPath = settings.value(QStringLiteral("privateKeyPath")).toString();
  remembered.pkcs12Path = settings.value(QStringLiteral("pkcs12Path")).toString();
  return remembered;
}

QList<SigningCertificate> SignatureService::availableCertificates(QString* errorText) {
  return availableCertificates(rememberedKeys(), errorText);
}

// Yields at most two entries, the PKCS#12 container before the PEM pair. The two sources are tried
// independently, so a failure of one does not hide the other.
QList<SigningCertificate> SignatureService::availableCertificates(const SignatureRequest& keys, QString* errorText) {
  ensureOpensslProviders();
  // Cleared up front, so that a text from an earlier call does not survive a successful one.
  if (errorText) errorText->clear();
  QList<SigningCertificate> certificates;
  const bool searchMode = signingRevocationMode() == QLatin1String("search");
  const QString certificatePath = keys.certificatePath.trimmed();
  const QString privateKeyPath = keys.privateKeyPath.trimmed();
  const QString pkcs12Path = keys.pkcs12Path.trimmed();

  if (fileConfigured(pkcs12Path)) {
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    if (loadPkcs12(pkcs12Path, keys.pkcs12Password, &certificate, &key, nullptr)) {
      // From here the owners free both handles at the end of the block; `describe` only reads
      // them.
      const openssl::Certificate ownedCertificate(certificate);
      const openssl::Key ownedKey(key);
      certificates << describe(certificate, key, pkcs12Path, searchMode);
    } else if (pkcs12NeedsPassword(pkcs12Path)) {
      // Only a container that needs a password is listed as locked. One that fails for another
      // reason adds no entry and shows up only through the error text at the end, if the list
      // stays empty.
      certificates << lockedPkcs12(pkcs12Path, !keys.pkcs12Password.isEmpty());
    }
  }
  if (fileConfigured(certificatePath) && fileConfigured(privateKeyPath)) {
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    if (loadPemCertificate(certificatePath, &certificate, nullptr)) {
      // Owned before the key is tried, so the certificate is freed on each of the paths below,
      // including the one where the key cannot be read.
      const openssl::Certificate ownedCertificate(certificate);
      if (loadPemPrivateKey(privateKeyPath, keys.keyPassword, &key, nullptr)) {
        const openssl::Key ownedKey(key);
        certificates << describe(certificate, key, certificatePath, searchMode);
      } else if (pemKeyNeedsPassword(privateKeyPath)) {
        // The certificate reads without the key's pass phrase: listed with
        // what it says, and with what it still needs.
        ERR_clear_error();
        // Without the key `describe` cannot run, so neither the key match nor revocation is
        // checked here; availability rests on the certificate's own validity and purpose.
        SigningCertificate info = certificateInfoFromX509(certificate, certificatePath);
        info.unavailableReason = certificateRefusal(info, certificate);
        info.available = info.unavailableReason.isEmpty();
        // The certificate's refusal comes before any word on the password: with an expired
        // certificate and a locked key the user reads about the expiry, as no password would help.
        if (!info.available)
          info.validationStatus = info.unavailableReason;
        else if (keys.keyPassword.isEmpty())
          info.validationStatus = coreText("Нужен пароль ключа: введите его в поле «Пароль ключа».");
        else
          info.validationStatus = coreText("Пароль ключа не подходит: проверьте поле «Пароль ключа».");
        certificates << info;
      }
    }
  }
  // Set only when nothing at all is listed. One existing file is enough for the first text: a
  // certificate whose key file is missing asks to check the paths, not to choose files.
  if (certificates.isEmpty() && errorText)
    *errorText = fileConfigured(pkcs12Path) || fileConfigured(certificatePath)
                     ? QStringLiteral("Выбранные файлы ключей не удалось прочитать. Проверьте пути к PEM-сертификату и "
                                      "ключу или к P12/PFX контейнеру ниже.")
                     : QStringLiteral("Файлы ключей ещё не выбраны: укажите ниже PEM-сертификат и закрытый ключ или "
                                      "P12/PFX контейнер.");
  return certificates;
}

// A container path decides alone: if the container does not open, the PEM certificate is not tried
// instead. `signer` must not be null and is written only on success.
bool SignatureService::describeSigner(const SignatureRequest& request, SigningCertificate* signer) {
  ensureOpensslProviders();
  X509* certificate = nullptr;
  QString path = request.pkcs12Path.trimmed();
  if (!path.isEmpty()) {
    EVP_PKEY* key = nullptr;
    if (!loadPkcs12(request.pkcs12Path, request.pkcs12Password, &certificate, &key, nullptr)) {
      ERR_clear_error();
      return false;
    }
    // Opening the container also yields the private key, which is not needed here and is freed at
    // the end of this block, while the certificate lives on.
    const openssl::Key ownedKey(key);
  } else {
    path = request.certificatePath.trimmed();
    if (path.isEmpty() || !loadPemCertificate(request.certificatePath, &certificate, nullptr)) {
      ERR_clear_error();
      return false;
    }
  }
  const openssl::Certificate owned(certificate);
  *signer = certificateInfoFromX509(certificate, path);
  return true;
}

// The false result means that nothing was checked, not that the certificate is revoked; the
// identifier is ignored.
bool SignatureService::checkCertificateRevocation(const QString& /*certificateId*/, QString* status) {
  if (status)
    *status = QCoreApplication::translate("SignatureService",
                                          "изолированная проверка отзыва используется только на Windows");
  return false;
}

bool SignatureService::isNativeSigningAvailable() { return true; }

// Searches whole directory trees for modules on each call, so it can take noticeable time and
// blocks its caller.
QStringList SignatureService::linuxProviderDiagnostics() {
  const QString notFound = coreText("не найден");
  const QString pkcs11Tool = foundOnPath(QStringLiteral("pkcs11-tool"));
  QString cryptoPro = foundOnPath(QStringLiteral("cryptcp"));
  // The second tool is looked up only when the first is absent, so the line shows one path even
  // where both are installed.
  if (cryptoPro.isEmpty()) cryptoPro = foundOnPath(QStringLiteral("csptest"));
  const QString vipnet = foundOnPath(QStringLiteral("vipnet-csp"));
  return {
      QStringLiteral("OpenSSL CMS: %1")
          .arg(QFileInfo::exists(QStringLiteral("/usr/bin/openssl")) ? coreText("доступно")
                                                                    : coreText("не найдено в /usr/bin/openssl")),
      QStringLiteral("OpenSC pkcs11-tool: %1").arg(pkcs11Tool.isEmpty() ? notFound : pkcs11Tool),
      QStringLiteral("CryptoPro CSP cryptcp/csptest: %1").arg(cryptoPro.isEmpty() ? notFound : cryptoPro),
      QStringLiteral("ViPNet CSP CLI: %1").arg(vipnet.isEmpty() ? notFound : vipnet),
      coreText("PKCS#11 модули: %1").arg(pkcs11Modules()),
  };
}
