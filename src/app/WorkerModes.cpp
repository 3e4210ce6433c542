/*
 * Compares the first argument exactly with five switches and hands the whole list to the matching
 * worker; its exit code ends the program in main before a window is built, while nullopt lets the
 * normal start continue.
 */
#include "WorkerModes.h"

#include "CompressionWorkerModes.h"
#include "SigningWorkerModes.h"

std::optional<int> runWorkerMode(const QStringList& args) {
  if (args.size() < 2) return std::nullopt;
  const QString& mode = args.at(1);
  if (mode == QLatin1String("--ulvo-compression-estimate")) return runCompressionEstimateCli(args);
  if (mode == QLatin1String("--ulvo-compression-fit")) return runCompressionFitCli(args);
  if (mode == QLatin1String("--ulvo-cert-revocation-check")) return runCertificateRevocationCheckCli(args);
  if (mode == QLatin1String("--ulvo-cert-list")) return runCertificateListCli(args);
  if (mode == QLatin1String("--ulvo-sign-file")) return runSignatureCli(args);
  return std::nullopt;
}
