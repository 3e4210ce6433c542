/*
 * Runs signing, certificate listing and revocation checking as command-line workers that answer
 * through standard output. A request, where the mode takes one, is read under a size limit, parsed
 * as JSON and turned into a SignatureRequest by readRequest; SignatureService then does the work.
 * The outcome is packed into JSON and printed by printReply, which also passes the exit code back
 * to the mode. A helper that fails has already printed the reply, so its caller must return the
 * code and print nothing more.
 */
#include "SigningWorkerModes.h"
#include "ui/UiLanguage.h"

#include "core/files/MemoryOnlyFile.h"
#include "core/signing/SignatureRequestFile.h"
#include "core/files/RegularFileRead.h"
#include "core/signing/SignatureService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Applies to both request sources, the named file and standard input.
constexpr qint64 kLargestRequestFile = 4 * 1024 * 1024;

// Standard input up to its end, refused when longer than `maxBytes`.
FileReadFailure readStandardInput(qint64 maxBytes, QByteArray* content, QString* reason) {
  // The loop below appends, so anything the caller left in the buffer would end up in front of the
  // request.
  content->clear();
  char chunk[65536];
  while (const size_t got = std::fread(chunk, 1, sizeof chunk, stdin)) {
    // Checked before appending, so the buffer does not grow past the limit. Exactly maxBytes is
    // accepted: with 4194304, 64 full chunks of 65536 bytes fit, and one byte more empties the
    // buffer and ends in TooLarge.
    if (content->size() + qint64(got) > maxBytes) {
      content->clear();
      *reason = QStringLiteral("> %1 B").arg(maxBytes);
      return FileReadFailure::TooLarge;
    }
    content->append(chunk, qsizetype(got));
  }
  // fread returns 0 both at the end of input and on an error; only ferror tells them apart.
  // Without this test a broken pipe read would pass for a complete request.
  if (std::ferror(stdin)) {
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return FileReadFailure::Read;
  }
  return FileReadFailure::None;
}

// Hands exitCode back unchanged, so a caller can reply and return in one statement. Compact JSON
// has no line breaks of its own, which makes the newline the end of the reply.
int printReply(const QJsonObject& object, int exitCode) {
  std::fprintf(stdout, "%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
  // Output to a pipe is usually held in a buffer; flushing sends the reply now instead of at
  // process exit.
  std::fflush(stdout);
  return exitCode;
}

int printError(const QString& error, int exitCode) {
  return printReply({{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}}, exitCode);
}

// The key names and value forms here are what the reading side depends on. The size goes out as
// decimal text, because many JSON readers hold numbers as doubles, exact only up to 2^53. The
// digest is lower-case hex, and the mode is its integer value, so renumbering the modes changes
// the reply.
QJsonObject resultJson(const SignatureResult& result) {
  return {{QStringLiteral("ok"), result.ok},
          {QStringLiteral("error"), result.error},
          {QStringLiteral("outputPath"), result.outputPath},
          {QStringLiteral("outputSize"), QString::number(result.outputSize)},
          {QStringLiteral("documentSha256"), QString::fromLatin1(result.documentSha256.toHex())},
          {QStringLiteral("signer"), result.signer},
          {QStringLiteral("signedAt"), result.signedAt.toString(Qt::ISODate)},
          {QStringLiteral("mode"), int(result.mode)}};
}

// Dates are written in ISO form; an invalid date becomes an empty string, so the reader must
// accept empty validFrom and validTo.
QJsonObject certificateJson(const SigningCertificate& certificate) {
  return {{QStringLiteral("id"), certificate.id},
          {QStringLiteral("subject"), certificate.subject},
          {QStringLiteral("issuer"), certificate.issuer},
          {QStringLiteral("serial"), certificate.serial},
          {QStringLiteral("thumbprint"), certificate.thumbprint},
          {QStringLiteral("providerName"), certificate.providerName},
          {QStringLiteral("containerName"), certificate.containerName},
          {QStringLiteral("storeName"), certificate.storeName},
          {QStringLiteral("publicKeyAlgorithm"), certificate.publicKeyAlgorithm},
          {QStringLiteral("validFrom"), certificate.validFrom.toString(Qt::ISODate)},
          {QStringLiteral("validTo"), certificate.validTo.toString(Qt::ISODate)},
          {QStringLiteral("hasPrivateKey"), certificate.hasPrivateKey},
          {QStringLiteral("privateKeyUsable"), certificate.privateKeyUsable},
          {QStringLiteral("validNow"), certificate.validNow},
          {QStringLiteral("digitalSignatureAllowed"), certificate.digitalSignatureAllowed},
          {QStringLiteral("revocationChecked"), certificate.revocationChecked},
          {QStringLiteral("revoked"), certificate.revoked},
          {QStringLiteral("available"), certificate.available},
          {QStringLiteral("unavailableReason"), certificate.unavailableReason},
          {QStringLiteral("validationStatus"), certificate.validationStatus}};
}

// The request the worker was started with: a named small file, or "-" for
// standard input (the window's way: its passwords never lie in a file); a
// pipe or device named is not waited on. False with the exit code printed.
bool readRequest(const QString& source, SignatureRequest* request, int* exitCode) {
  QByteArray content;
  QString reason;
  const FileReadFailure readFailure = source == QLatin1String("-")
                                          ? readStandardInput(kLargestRequestFile, &content, &reason)
                                          : readRegularFile(source, kLargestRequestFile, &content, &reason);
  // Exit code 3 means the bytes could not be obtained, including a request over the limit; the two
  // checks below use 4 for bytes that arrived but make no usable request.
  if (readFailure != FileReadFailure::None) {
    *exitCode = printError(uiTranslate(QStringLiteral("Не удалось открыть параметры подписи: %1")).arg(reason), 3);
    return false;
  }
  const QJsonDocument document = QJsonDocument::fromJson(content);
  // Malformed or empty text gives a null document, which is not an object either, so this one test
  // covers syntax errors as well as a top-level array.
  if (!document.isObject()) {
    *exitCode = printError(QStringLiteral("Некорректные параметры подписи."), 4);
    return false;
  }
  QString requestError;
  if (!SignatureRequestFile::fromJson(document.object(), request, &requestError)) {
    *exitCode = printError(requestError, 4);
    return false;
  }
  return true;
}

}  // namespace

int runSignatureCli(const QList<QString>& arguments) {
  // Set before any other work, so that code called from here sees the mark and child processes
  // started later inherit it.
  qputenv("ULVO_SIGN_WORKER", "1");
  // The request is the entry at index 2, so a shorter list cannot be read further.
  if (arguments.size() < 3) return printError(QStringLiteral("Usage: --ulvo-sign-file <request-json>"), 2);
  SignatureRequest request;
  if (int exitCode = 0; !readRequest(arguments.at(2), &request, &exitCode)) return exitCode;
  // The open document's copy, when it came as a memory-only file, goes no
  // further than this worker: not to the revocation check it may start.
  adoptInheritedMemoryFile(request.inputPath);

  // A failed signing still prints the full result object, with "ok" false and its error text; only
  // the exit code moves from 0 to 5.
  const SignatureResult result = SignatureService::signFile(request);
  return printReply(resultJson(result), result.ok ? 0 : 5);
}

int runCertificateListCli(const QList<QString>& arguments) {
  qputenv("ULVO_CERT_ENUM_WORKER", "1");
  // The dialog hands over the key files its fields name now, with their
  // passwords, through the pipe; without it the remembered ones are listed.
  SignatureRequest keys;
  // Any other third argument is ignored and gives the remembered list.
  const bool fromDialog = arguments.size() > 2 && arguments.at(2) == QLatin1String("-");
  // The && keeps readRequest from running without "-"; otherwise the plain listing would wait for
  // standard input to end.
  if (int exitCode = 0; fromDialog && !readRequest(QStringLiteral("-"), &keys, &exitCode)) return exitCode;
  QString error;
  const QList<SigningCertificate> certificates = fromDialog ? SignatureService::availableCertificates(keys, &error)
                                                            : SignatureService::availableCertificates(&error);
  // "ok" below follows the error text and not the list, so a reply can carry certificates and
  // still have "ok" false when an error was reported with them.
  QJsonArray list;
  for (const SigningCertificate& certificate : certificates) list.append(certificateJson(certificate));
  // An empty list is an answer, not a failure: its "error" says why (nothing
  // configured yet, files unreadable) and the dialog shows that.
  return printReply({{QStringLiteral("ok"), error.isEmpty()},
                     {QStringLiteral("error"), error},
                     {QStringLiteral("certificates"), list}},
                    0);
}

int runCertificateRevocationCheckCli(const QList<QString>& arguments) {
  // This mode puts its message under "status" in both replies, so the usage text goes there too
  // and printError, which writes "error", is not used.
  if (arguments.size() < 3)
    return printReply({{QStringLiteral("ok"), false},
                       {QStringLiteral("status"), QStringLiteral("Usage: --ulvo-cert-revocation-check <certificate-id>")}},
                      2);
  QString status;
  // Exit code 3 here stands for a check that did not pass, unlike the other two modes, where it
  // means an unreadable request.
  const bool ok = SignatureService::checkCertificateRevocation(arguments.at(2), &status);
  return printReply({{QStringLiteral("ok"), ok}, {QStringLiteral("status"), status}}, ok ? 0 : 3);
}
