// The signature journal, short signer names and the private request file.
#include "TestSupport.h"
#include "core/signing/SignatureJournal.h"
#include "core/signing/SignatureRequestFile.h"
#include "core/signing/SignatureService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

// Points XDG_DATA_HOME at a temporary folder, so that the journal functions, which take no path,
// write there instead of into the user's data. Tests append through appendSignatureJournalRecord
// and read the file back with records(), independently of the journal's own reader.
class SignatureJournalTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    // Asked for only after the variable is set, since Qt derives the location from it.
    journal = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/signature-journal.json";
    // Stops the test before anything is written if the journal would lie outside the temporary
    // folder.
    ASSERT_TRUE(journal.startsWith(data.path()));
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", savedDataHome); }

  // A missing file, broken JSON and JSON that is no array all give an empty list, so tests compare
  // the size before they look at a record.
  QJsonArray records() const {
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).array();
  }

  // The size is the one value that varies, which lets a test tell its records apart.
  static SignatureResult success(qint64 size) {
    SignatureResult result;
    result.ok = true;
    result.outputPath = "report.pdf.sig";
    result.outputSize = size;
    result.documentSha256 = QByteArray(32, '\xAB');
    result.signer = "CN=Signer";
    result.signedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    return result;
  }

  QTemporaryDir data;
  QByteArray savedDataHome;
  QString journal;
};

}  // namespace

TEST_F(SignatureJournalTest, OneRecordPerSuccessfulSignature) {
  SignatureRequest request;
  request.inputPath = "report.pdf";  // relative: resolved against the current folder
  request.mode = SignatureMode::AttachedCms;
  SigningCertificate certificate;
  certificate.subject = "CN=Signer,O=Example";
  certificate.issuer = "CN=CA";
  certificate.thumbprint = "AA:BB";
  certificate.providerName = "OpenSSL CMS";

  // Differs from a success in the flag alone, so the flag must be what keeps it out of the
  // journal.
  SignatureResult failed = success(10);
  failed.ok = false;
  appendSignatureJournalRecord(request, failed, certificate);
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(journal).path())) << "a failure creates no folder";

  appendSignatureJournalRecord(request, success(2048), certificate);
  appendSignatureJournalRecord(request, success(4096), certificate);
  // The failure is repeated now that the journal exists; the count of 2 below shows it added
  // nothing.
  appendSignatureJournalRecord(request, failed, certificate);
  const QJsonArray list = records();
  ASSERT_EQ(list.size(), 2);
  const QJsonObject first = list.at(0).toObject();
  // The total guards against fields added or dropped unnoticed; twelve of the thirteen are
  // compared by name below.
  EXPECT_EQ(first.size(), 13);
  EXPECT_EQ(first.value("fileName").toString(), "report.pdf");
  EXPECT_EQ(first.value("filePath").toString(), QDir::current().absoluteFilePath("report.pdf"));
  EXPECT_EQ(first.value("signaturePath").toString(), QDir::current().absoluteFilePath("report.pdf.sig"));
  // Thirty-two equal bytes become 64 lower-case hex digits.
  EXPECT_EQ(first.value("sha256").toString(), QString("ab").repeated(32));
  EXPECT_EQ(first.value("mode").toString(), "Присоединённая CMS/CAdES-BES (*.p7m)");
  EXPECT_EQ(first.value("signer").toString(), "CN=Signer");
  EXPECT_EQ(first.value("certificateSubject").toString(), "CN=Signer,O=Example");
  EXPECT_EQ(first.value("certificateIssuer").toString(), "CN=CA");
  EXPECT_EQ(first.value("certificateThumbprint").toString(), "AA:BB");
  EXPECT_EQ(first.value("certificateProvider").toString(), "OpenSSL CMS");
  EXPECT_EQ(first.value("signedAt").toString(), "2026-03-04T05:06:07");
  // Kept as text because a JSON number is commonly read as a double, which is exact only up to
  // 2^53.
  EXPECT_TRUE(first.value("signatureSize").isString());
  EXPECT_EQ(first.value("signatureSize").toString(), "2048");
  // New records go to the end, so the list runs from oldest to newest.
  EXPECT_EQ(list.at(1).toObject().value("signatureSize").toString(), "4096");
}

// Damages the journal twice and appends after each. Every append must start a new list with one
// record and put the old bytes aside under a name not yet taken.
TEST_F(SignatureJournalTest, UnreadableJournalIsKeptAsBackup) {
  // No record has been appended yet, so the folder has to be made by hand.
  QDir().mkpath(QFileInfo(journal).path());
  // The first text is cut off in the middle; the second is valid JSON but an object, which must be
  // treated as unreadable too.
  const QByteArray damaged[] = {"{\"truncated\": [", "{\"an\": \"object\"}"};
  for (const QByteArray& content : damaged) {
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    appendSignatureJournalRecord(SignatureRequest(), success(1), SigningCertificate());
    EXPECT_EQ(records().size(), 1) << content.toStdString();
  }
  QFile first(journal + ".bak");
  // The second backup gets a number instead of overwriting the first.
  QFile second(journal + ".bak2");
  ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
  EXPECT_EQ(first.readAll(), damaged[0]);
  EXPECT_EQ(second.readAll(), damaged[1]);
}

// The journal names documents, digests and signers: only its owner may read
// it, and a journal another program holds locked is reported, not raced.
TEST_F(SignatureJournalTest, TheJournalIsPrivateAndALockIsNeverIgnored) {
  const QString folder = QFileInfo(journal).path();
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
  // EXPECT is used because ASSERT can't return from a lambda that yields a value.
  auto modeOf = [](const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
  };
  QString error;
  // With a umask of 0 the system narrows nothing, so the modes 0600 and 0700 must come from the
  // journal code itself. The old value is put back before the first ASSERT could leave the test.
  const mode_t savedUmask = ::umask(0);
  const bool appended = appendSignatureJournalRecord(SignatureRequest(), success(1), SigningCertificate(), &error);
  ::umask(savedUmask);
  ASSERT_TRUE(appended) << error.toStdString();
  EXPECT_EQ(modeOf(journal), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);

  // A journal left readable by an older version is narrowed on the next record.
  ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0644), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
  ASSERT_TRUE(appendSignatureJournalRecord(SignatureRequest(), success(2), SigningCertificate(), &error));
  EXPECT_EQ(modeOf(journal), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(records().size(), 2);

  // The lock only has an effect if its name matches the one the journal code uses: the journal
  // path plus ".lock".
  QLockFile other(journal + ".lock");
  ASSERT_TRUE(other.tryLock(0));
  EXPECT_FALSE(appendSignatureJournalRecord(SignatureRequest(), success(3), SigningCertificate(), &error));
  EXPECT_EQ(error, "Журнал подписей занят другой программой; запись о подписи не добавлена.");
  other.unlock();
  // The refused append left the two earlier records alone.
  EXPECT_EQ(records().size(), 2);
}

// The order in the text decides, not the kind of part: an O before a CN wins. Without a naming
// part the whole subject is returned.
TEST(CompactCertificateName, FirstNamingPartWins) {
  struct Case {
    QString subject, expected;
  };
  // Keys match in either case and runs of spaces shrink to one, but a space before the equals sign
  // hides the key, so "CN = Signer" comes back whole. A backslash doesn't protect a comma from
  // splitting.
  const Case cases[] = {
      {"CN=Signer, O=Example, C=RU", "Signer"},
      {"cn=  Signer  Name ,o=X", "Signer Name"},
      {"C=RU, L=City", "C=RU, L=City"},
      {"", ""},
      {"OU=Unit", "Unit"},
      {"O=Example,CN=Signer", "Example"},
      {"CN = Signer", "CN = Signer"},
      {"C=RU,\\,CN=Escaped", "Escaped"},
      {"  SN=Petrov ,G=Ivan", "Petrov"},
  };
  for (const Case& c : cases) EXPECT_EQ(compactCertificateName(c.subject), c.expected) << c.subject.toStdString();
}

// Sends a request through bytes and back, then tries the mode field with values of different JSON
// kinds.
TEST(SignatureRequestFile, PipedBytesRoundTrip) {
  SignatureRequest request;
  request.inputPath = "/docs/in.pdf";
  request.outputPath = "/docs/in.signed.pdf";
  request.certificateId = "linux-file|/keys/a.p12";
  request.mode = SignatureMode::EmbeddedPdf;
  request.pkcs12Path = "/keys/a.p12";
  request.pkcs12Password = "пароль";
  {
    QString error;
    SignatureRequest back;
    ASSERT_TRUE(SignatureRequestFile::fromJson(
        QJsonDocument::fromJson(SignatureRequestFile::toBytes(request)).object(), &back, &error));
    // Comparing the JSON forms covers each field that toJson writes, without listing them here.
    EXPECT_EQ(SignatureRequestFile::toJson(back), SignatureRequestFile::toJson(request));
  }

  // A mode given as anything but a whole number of a known kind is refused,
  // not quietly signed detached; only an absent mode means detached.
  struct ModeCase {
    QJsonValue value;
    int mode;  // -1: refused
  };
  // 4.0 passes because JSON has a single number type. 7 and -1 are whole but name no mode; "4",
  // 2.5 and true are refused for their kind or fraction.
  const ModeCase modes[] = {{4, 4},   {4.0, 4},  {1, 1},  {7, -1},  {-1, -1},
                            {"4", -1}, {2.5, -1}, {true, -1}, {QJsonValue(), 0}};
  for (const ModeCase& c : modes) {
    // The number given as inputPath isn't refused: it is read as an empty path, as checked below.
    QJsonObject object{{"mode", c.value}, {"inputPath", 12}, {"outputPath", "out"}};
    // A null in the table stands for an absent key, so the key has to be taken out rather than
    // stored as null.
    if (c.value.isNull()) object.remove("mode");
    SignatureRequest read;
    QString error;
    const bool accepted = SignatureRequestFile::fromJson(object, &read, &error);
    SCOPED_TRACE(QJsonDocument(object).toJson().toStdString());
    EXPECT_EQ(accepted, c.mode >= 0);
    if (!accepted) {
      EXPECT_TRUE(error.startsWith("Некорректные параметры подписи: неизвестный режим подписи")) << error.toStdString();
      continue;
    }
    EXPECT_EQ(int(read.mode), c.mode);
    EXPECT_TRUE(read.inputPath.isEmpty());
    EXPECT_EQ(read.outputPath, "out");
  }
}

// Run only as a child of the test below: appends its share of records.
TEST_F(SignatureJournalTest, ChildProcessAppends) {
  // An unset variable reads as 0, so an ordinary run of all tests skips this one.
  const int count = qEnvironmentVariableIntValue("ULVO_JOURNAL_CHILD_RECORDS");
  if (count <= 0) GTEST_SKIP() << "runs only as a child process";
  // SetUp has just pointed the child at a folder of its own; this switches it to the parent's,
  // where both children share one journal.
  qputenv("XDG_DATA_HOME", qgetenv("ULVO_JOURNAL_CHILD_DATA"));
  SignatureRequest request;
  request.mode = SignatureMode::DetachedCms;
  for (int i = 0; i < count; ++i) {
    // The process id keeps the paths of the two children apart, so the parent can count distinct
    // ones.
    request.inputPath = QStringLiteral("/tmp/%1-%2.pdf").arg(QCoreApplication::applicationPid()).arg(i);
    appendSignatureJournalRecord(request, success(i + 1), SigningCertificate());
  }
}

// Two processes start before either is waited for, so their appends can overlap. If one overwrote
// a list the other had just extended, fewer than 2 * 25 = 50 paths would remain.
TEST_F(SignatureJournalTest, TwoProgramsAppendingAtOnceKeepEveryRecord) {
  constexpr int kPerChild = 25;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("ULVO_JOURNAL_CHILD_RECORDS", QString::number(kPerChild));
  environment.insert("ULVO_JOURNAL_CHILD_DATA", data.path());
  std::vector<std::unique_ptr<QProcess>> children;
  for (int i = 0; i < 2; ++i) {
    auto child = std::make_unique<QProcess>();
    child->setProcessEnvironment(environment);
    // Starts this same test program again, limited by the filter to the appending test.
    child->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=SignatureJournalTest.ChildProcessAppends"});
    ASSERT_TRUE(child->waitForStarted());
    children.push_back(std::move(child));
  }
  for (auto& child : children) {
    ASSERT_TRUE(testsupport::waitForProcessWithin(*child, 120000));
    // A skipped test also exits with 0, so it is the count below that proves the children wrote
    // their records.
    EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
  }
  QSet<QString> paths;
  for (const QJsonValue& record : records()) paths.insert(record.toObject().value("filePath").toString());
  EXPECT_EQ(paths.size(), 2 * kPerChild);
}
