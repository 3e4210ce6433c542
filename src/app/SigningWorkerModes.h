#pragma once
// The signing side's worker modes. Each prints one compact JSON object on
// standard output and returns the process exit code.

#include <QList>
#include <QString>

// "--ulvo-sign-file <request-json>" (or "-": the request on standard input):
// 0 signed, 2 usage, 3 unreadable request,
// 4 not a JSON object, 5 signing failed.
int runSignatureCli(const QList<QString>& arguments);
// "--ulvo-cert-list": the key files remembered in the settings; with "-",
// those a request on standard input names, opened with its passwords (the
// dialog's fields as they stand). 0, or 3 and 4 when that request is
// unreadable or not a JSON object; an empty list is an answer with an error.
int runCertificateListCli(const QList<QString>& arguments);
// "--ulvo-cert-revocation-check <certificate-id>": 0 passed, 2 usage, 3 failed.
int runCertificateRevocationCheckCli(const QList<QString>& arguments);
