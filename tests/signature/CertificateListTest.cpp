// The certificate list of the signature dialog, filled by the real
// certificate-list worker with the key files and passwords the dialog's
// fields hold, following what the user chooses there; filtered by typing;
// its failures shown in the list.
#include "SignatureDialogDriver.h"
#include "SigningTestSupport.h"
#include "TestSupport.h"

#include "signature/DistinguishedName.h"
#include "signature/SignatureDialogState.h"
#include "signature/SignatureWorkflow.h"
#include "ui/UiLanguage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QListWidget>
#include <QSettings>
#include <QTest>

using namespace signaturetest;
using signingtest::pki;

namespace {

// Returns what the list shows, one entry per row, with group headings counted as rows too. Only
// the first line of each item is kept: "other.p12\nOpenSSL CMS\n..." comes back as "other.p12".
QStringList rows(QDialog* dialog) {
  QStringList texts;
  auto* list = dialog->findChild<QListWidget*>(QStringLiteral("OpenRecentList"));
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text().split('\n').first();
  return texts;
}

// The environment is read at each call, so the result follows whatever XDG_CONFIG_HOME holds at
// that moment.
QString childSettingsPath() {
  return QString::fromUtf8(qgetenv("XDG_CONFIG_HOME")) + "/ulvo/ulvo-pdf-editor.conf";
}

// Key files remembered by an earlier signing, as the dialog's fields read them.
void rememberKeys(const QString& pkcs12, const QString& certificate = {}, const QString& privateKey = {}) {
  // All three keys are written each time. An argument left out is stored empty, so a path from an
  // earlier call cannot linger.
  QSettings settings;
  settings.setValue("signing/linux/pkcs12Path", pkcs12);
  settings.setValue("signing/linux/certificatePath", certificate);
  settings.setValue("signing/linux/privateKeyPath", privateKey);
}

// Each test starts with a small PDF open in the window. Settings and the worker program outlive
// the fixture object, so TearDown puts those back by hand.
class CertificateListTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_FALSE(pki().goodCert.isEmpty());
    useIsolatedFolders();
    ASSERT_TRUE(folder.isValid());
    source = folder.filePath("a.pdf");
    ASSERT_TRUE(testsupport::writePdf(source, {{"x", false}}));
    window.openFile(source);
  }
  void TearDown() override {
    QFile::remove(childSettingsPath());
    // Removes the whole group, so the three paths written by rememberKeys go together.
    QSettings().remove("signing/linux");
    // The tests with scripted workers may end with a script still set; the next test needs the
    // real program.
    setSigningWorkerProgram(QStringLiteral(ULVO_BINARY));
  }
  // Members are destroyed in reverse order, so the window goes before the folder holding its open
  // PDF.
  QTemporaryDir folder;
  QString source;
  apptest::TestWindow window;
};

}  // namespace

TEST_F(CertificateListTest, ListsTheConfiguredKeysAndFiltersThem) {
  // Two sources at once: a usable container, and an expired certificate with a key. They give one
  // available and one unavailable entry, each under its own heading, hence four rows.
  rememberKeys(pki().pkcs12, pki().expiredCert, pki().goodKey);
  runSignatureDialog(window, [&](QDialog* dialog) {
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("OpenRecentList"));
    EXPECT_EQ(rows(dialog).join(" | ").toStdString(),
              "Доступные — Файловый сертификат / OpenSSL | C=RU, O=Test, Org, CN=Иван Петров | "
              "Недоступные — Файловый сертификат / OpenSSL | C=RU, O=Test, Org, CN=Иван Петров");
    // A failed ASSERT leaves only this callback, not the whole test.
    ASSERT_EQ(list->count(), 4);
    // Row 0 is a heading, so the first certificate that can be chosen is row 1.
    EXPECT_EQ(list->currentRow(), 1);
    // An entry is identified by its kind and the path of its key file, not by the certificate's
    // name.
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toString(), "linux-file|" + pki().pkcs12);
    EXPECT_TRUE(list->item(3)->text().contains("Недоступен: "));
    EXPECT_EQ(list->item(3)->flags(), Qt::NoItemFlags);

    QLineEdit* filter = nullptr;
    // The field is recognised by its placeholder; if several matched, the last would be used.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
      if (edit->placeholderText().startsWith("Поиск")) filter = edit;
    ASSERT_TRUE(filter);
    QTest::keyClicks(filter, "zzz");
    EXPECT_EQ(rows(dialog).join(" | ").toStdString(), "Сертификаты не найдены по фильтру.");
    // This phrase is in none of the four first lines checked above, so the filter must also search
    // the details of an entry.
    typeInto(filter, "ulvo test ca");
    EXPECT_EQ(rows(dialog).size(), 4);
    EXPECT_EQ(list->currentRow(), 1);  // the chosen certificate stays chosen
    auto* unavailable = dialog->findChild<QCheckBox*>(QStringLiteral("ScanCheckBox"));
    // Unavailable certificates are shown at first. The click hides the expired one together with
    // its heading, 4 rows to 2.
    QTest::mouseClick(unavailable, Qt::LeftButton);
    EXPECT_EQ(rows(dialog).size(), 2);
    clickButton(dialog, "Отмена");
  });
}

TEST_F(CertificateListTest, WorkerFailuresAreShownInTheList) {
  struct Case {
    const char* name;
    QByteArray script;
    QString shown;
  };
  // Death by signal, a failing exit with a message, a normal exit with unreadable output, and a
  // readable refusal. The first and third get the dialog's own wording; the other two pass on the
  // worker's words.
  const Case cases[] = {
      {"crash", "#!/bin/sh\nkill -SEGV $$\n", "Криптопровайдер аварийно завершил поиск сертификатов."},
      {"stderr", "#!/bin/sh\necho 'token driver failed' >&2\nexit 3\n", "token driver failed"},
      {"no JSON", "#!/bin/sh\necho hello\n", "Изолированный поиск сертификатов вернул некорректный ответ."},
      {"no certificates", "#!/bin/sh\necho '{\"ok\":false,\"error\":\"Нет ключей\",\"certificates\":[]}'\n",
       "Нет ключей"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString script = signingtest::writeBytes(folder.filePath("worker.sh"), c.script);
    // The script is started as a program, so it needs the execute permission.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setSigningWorkerProgram(script);
    runSignatureDialog(window, [&](QDialog* dialog) {
      // The message is the entire list: no heading stands above it.
      EXPECT_EQ(rows(dialog).join(" | ").toStdString(), c.shown.toStdString());
      clickButton(dialog, "Отмена");
    });
  }
}

// Nothing configured is no error. Then the list follows the key files chosen
// with "Обзор..." and the password typed, never the container an earlier
// run remembered: a locked container is listed asking for its password, a
// wrong one is said so, the right one lists the certificate inside as
// openssl reads it. The password reaches the worker on its standard input only.
TEST_F(CertificateListTest, AContainerWithAPasswordIsListedAndNothingConfiguredIsNoError) {
  QSettings().remove("signing/linux");  // key files remembered by earlier signing
  runSignatureDialog(window, [&](QDialog* dialog) {
    EXPECT_EQ(rows(dialog).join(" | ").toStdString(),
              "Файлы ключей ещё не выбраны: укажите ниже PEM-сертификат и закрытый ключ или P12/PFX контейнер.");
    clickButton(dialog, "Отмена");
  });
  rememberKeys(pki().pkcs12);
  const QString other = folder.filePath("other.p12"), pem = folder.filePath("inside.pem");
  // The same kind of container under a new path, so its entry can be told from the remembered one.
  ASSERT_TRUE(QFile::copy(pki().legacyPkcs12, other));
  ASSERT_EQ(testsupport::runTool("openssl", {"pkcs12", "-legacy", "-in", other, "-passin", "pass:secret", "-nokeys",
                                             "-out", pem}), 0);
  // The expected name is read by openssl itself. "-esc_msb" turns off the escaping of non-ASCII
  // bytes, so Cyrillic arrives as letters.
  const QString inside =
      readableDistinguishedName(signingtest::opensslCertificateField(pem, {"-subject", "-nameopt", "RFC2253,-esc_msb"}));
  const QString recorded = folder.filePath("recorded");
  // Stands in for the worker: arguments and environment go to ".args", standard input to ".input",
  // and it prints nothing.
  const QString recorder = signingtest::writeBytes(folder.filePath("recorder.sh"),
      ("#!/bin/sh\n{ printf '%s\\n' \"$@\"; env; } > '" + recorded + ".args'\ncat > '" + recorded + ".input'\n").toUtf8());
  QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString group = QStringLiteral("Linux / OpenSSL");
  runSignatureDialog(window, [&](QDialog* dialog) {
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("OpenRecentList"));
    // Performs one action, waits up to a minute for the search to finish, and returns the
    // identifier and full text of every row.
    const auto listed = [&](const std::function<void()>& act) {
      dialog->activateWindow();  // for the fields' focus to come and go
      EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
      act();
      EXPECT_TRUE(QTest::qWaitFor([&] { return certificateSearchDone(dialog); }, 60000));
      QStringList texts;
      for (int i = 0; i < list->count(); ++i) texts << list->item(i)->data(Qt::UserRole).toString() + " " + list->item(i)->text();
      return texts.join(" | ");
    };
    const auto browse = [&](int row, const QString& path) {
      // The answer is prepared first, because the click opens the file dialog.
      apptest::chooseFileInNextDialog(path);
      QTest::mouseClick(cell<QPushButton>(dialog, group, row, 2), Qt::LeftButton);
    };
    auto* password = cell<QLineEdit>(dialog, group, 4, 1);
    // No action: this only waits for the search started by opening the dialog.
    EXPECT_TRUE(listed([] {}).contains("linux-file|" + pki().pkcs12));  // the earlier run's
    QString shown = listed([&] { browse(3, other); });
    EXPECT_TRUE(shown.contains("linux-file|" + other +
                               " other.p12\nOpenSSL CMS\nНужен пароль контейнера: введите его в поле «Пароль P12/PFX».") &&
                list->count() == 2)
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(pki().pkcs12)) << shown.toStdString();
    shown = listed([&] {  // typed, then on to the next field
      QTest::mouseClick(password, Qt::LeftButton);
      typeInto(password, "wrong");
      // Leaving the password field is what starts this search; no button is pressed.
      QTest::mouseClick(cell<QLineEdit>(dialog, group, 3, 1), Qt::LeftButton);
    });
    EXPECT_TRUE(shown.contains("Пароль контейнера не подходит")) << shown.toStdString();
    typeInto(password, "secret");
    shown = listed([&] { clickButton(dialog, "Обновить сертификаты"); });
    // Once unlocked, the entry shows the certificate's name where the file name stood.
    EXPECT_TRUE(shown.contains("linux-file|" + other + " " + inside)) << shown.toStdString();
    setSigningWorkerProgram(recorder);
    // The returned text is ignored, since the recorder lists nothing; only its records matter.
    listed([&] { clickButton(dialog, "Обновить сертификаты"); });
    setSigningWorkerProgram(QStringLiteral(ULVO_BINARY));
    EXPECT_TRUE(signingtest::readBytes(recorded + ".input").contains("\"pkcs12Password\":\"secret\""));
    // Covers both the command line and the environment. The check above shows that the recorder
    // really ran.
    EXPECT_FALSE(signingtest::readBytes(recorded + ".args").contains("secret"));
    clickButton(dialog, "Отмена");
  });
}

TEST(CertificateNamesTest, EscapedNamesReadAsLetters) {
  // Each Cyrillic letter is two escaped UTF-8 bytes, which must be joined before decoding: \D0\98
  // is "И". The escaped comma belongs to the organisation's name and separates nothing.
  const QString escaped = "C=RU,O=Test\\, Org,CN=\\D0\\98\\D0\\B2\\D0\\B0\\D0\\BD \\D0\\9F\\D0\\B5\\D1\\82\\D1\\80\\D0\\BE\\D0\\B2";
  EXPECT_EQ(readableDistinguishedName(escaped).toStdString(), "C=RU, O=Test, Org, CN=Иван Петров");
  EXPECT_EQ(distinguishedPersonName(escaped).toStdString(), "Иван Петров");
  // With no CN the organisation is used, even though OU comes first.
  EXPECT_EQ(distinguishedPersonName("OU=Sales,O=Acme").toStdString(), "Acme");
  EXPECT_EQ(distinguishedPersonName("just text").toStdString(), "just text");
  EXPECT_EQ(distinguishedPersonName("").toStdString(), "");
}

TEST(CertificateSearchTimeoutTest, StoredValuesAreBounded) {
  // Numbers are held between 30 and 900 seconds. Text that is no number, or no value at all, gives
  // the default: 120 for "sign", 900 for "search".
  EXPECT_EQ(certificateSearchTimeoutSeconds("sign", 5), 30);
  EXPECT_EQ(certificateSearchTimeoutSeconds("sign", 5000), 900);
  EXPECT_EQ(certificateSearchTimeoutSeconds("sign", "soon"), 120);
  EXPECT_EQ(certificateSearchTimeoutSeconds("sign", QVariant()), 120);
  EXPECT_EQ(certificateSearchTimeoutSeconds("search", QVariant()), 900);
  // 900 seconds read as 15 minutes, while 45 stay seconds.
  EXPECT_TRUE(certificateSearchTimeoutText(900).contains("за 15 мин."));
  EXPECT_TRUE(certificateSearchTimeoutText(45).contains("за 45 сек."));
}

// A container's file name is the user's: in English a container named as an
// interface word keeps its name in the list.
TEST_F(CertificateListTest, ACertificateRowKeepsItsWordsInAnotherLanguage) {
  const QString named = folder.filePath(QStringLiteral("Отмена"));
  ASSERT_TRUE(QFile::copy(pki().legacyPkcs12, named));
  // No password is given, so the locked container is listed by its file name, which here equals a
  // button's caption.
  rememberKeys(named);
  QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("en"));
  applyUiLanguage(QStringLiteral("en"));
  runSignatureDialog(window, [&](QDialog* dialog) {
    QTest::qWait(50);  // the list page's own translation pass, when it is shown
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("OpenRecentList"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text().split('\n').first(), QStringLiteral("Отмена"));
    dialog->close();
  });
  // The language holds for the whole process and TearDown does not reset it, so both the stored
  // and the applied value return to Russian here.
  QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("ru"));
  applyUiLanguage(QStringLiteral("ru"));
}
