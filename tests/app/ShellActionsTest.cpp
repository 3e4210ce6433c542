// The file manager's shell actions run as the real program on the offscreen
// platform, with a probe that reports and answers each modal dialog: good
// files reach their dialog and the program ends normally; unusable files are
// named in the message and the exit code is not zero.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The defaults stand for a failed run, so a process that never finished cannot pass for one that
// ended with 0.
struct ShellRun {
  bool finished = false;
  int exitCode = -1;
  QStringList dialogs;  // "title | texts", in the order they opened
};

// GoogleTest builds a new fixture for each test, so files, settings and the marker file never
// carry over between tests. Several runs inside one test do share them.
class ShellActions : public ::testing::Test {
 protected:
  // The action completes the option name: "merge" gives "--ulvo-shell-merge". The files follow as
  // separate arguments, with no shell in between to expand or split them.
  ShellRun run(const QString& action, const QStringList& files) {
    return runProgram(QStringLiteral(ULVO_BINARY), QStringList{QStringLiteral("--ulvo-shell-") + action} + files);
  }

  // The program started through another (a shell, a resource limit), from
  // the test's folder.
  ShellRun runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Starting from the system environment keeps PATH, by which bash and prlimit are found. The
    // probe's LD_PRELOAD and the other settings are inherited across exec, so they still reach the
    // program when another one starts it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ULVO_SHELL_PROBE));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("ULVO_MARKER_FILE"), dir.filePath(QStringLiteral("marker-loaded")));
    environment.insert(QStringLiteral("ULVO_PRELOADER_STEP_MS"), QStringLiteral("0"));
    environment.insert(QStringLiteral("ULVO_PROBE_QUIT_MS"), QStringLiteral("8000"));
    process.setProcessEnvironment(environment);
    // Relative names such as "plugins" and the glob r*.pdf resolve in the test's folder because of
    // this.
    process.setWorkingDirectory(dir.path());
    process.start(program, arguments);
    ShellRun result;
    result.finished = testsupport::waitForProcessWithin(process, 60000);
    if (!result.finished) {
      // The wait after the kill collects the process, so that its exit status is settled before it
      // is read below.
      process.kill();
      process.waitForFinished();
    }
    // An exit code means something only after a normal exit. A crash or the kill above gives -1,
    // which equals neither 0 nor 1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Standard error may hold other output, so just the lines with the prefix count. The 7 is the
    // length of "DIALOG " with its space: "DIALOG Ошибка | text" is stored as "Ошибка | text".
    for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n')))
      if (line.startsWith(QLatin1String("DIALOG "))) result.dialogs << line.mid(7);
    return result;
  }

  // Returns the full path. The check is EXPECT because ASSERT needs a void function. Leaving the
  // function closes the file, which flushes the bytes before a child process reads them.
  QString file(const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }

  // The suffix is the caller's choice, so a test can vary the name while the content stays a real
  // PDF.
  QString pdf(const char* name) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    EXPECT_TRUE(testsupport::writePdf(path, {{QStringLiteral("Shell page"), false, {595, 842}}}));
    return path;
  }

  QTemporaryDir dir;
};

TEST_F(ShellActions, MergeOpensThePageToolsWithTheUsableFiles) {
  const QString a = pdf("a.pdf");
  const QString photo = dir.filePath(QStringLiteral("photo.JPG"));
  // The format is given by name, so it does not hang on the upper-case suffix. The pixels are left
  // unset since no check looks at them.
  QImage(40, 30, QImage::Format_RGB32).save(photo, "JPG");
  const ShellRun result = run(QStringLiteral("merge"), {a, dir.filePath(QStringLiteral("gone.pdf")), a, photo});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 0);
  // The message about the missing file comes first and the page tools second. ASSERT guards the
  // at() calls, which need both entries.
  ASSERT_EQ(result.dialogs.size(), 2) << result.dialogs.join('\n').toStdString();
  EXPECT_TRUE(result.dialogs.at(0).contains(QStringLiteral("gone.pdf — файл не найден")));
  EXPECT_TRUE(result.dialogs.at(1).startsWith(QStringLiteral("Операции со страницами |")));
  // The missing file is gone from the list, and the picture follows a.pdf as it did in the
  // arguments.
  EXPECT_TRUE(result.dialogs.at(1).endsWith(QStringLiteral(" / a.pdf / photo.JPG"))) << result.dialogs.at(1).toStdString();
}

TEST_F(ShellActions, RefusedActionsNameTheFilesAndExitWithAnError) {
  const QString a = pdf("a.pdf");
  const QString text = file("b.txt", "plain text");
  const QString fake = file("fake.pdf", "not a pdf at all");
  // The title must be the whole part before " |", and every text in named must occur in the one
  // dialog.
  struct Case {
    QString action;
    QStringList files;
    QString title;
    QStringList named;
  };
  // In the first case a.pdf given twice still falls short of two files, so a repeated path counts
  // once. Compress lets fake.pdf through its own refusal and fails on opening it, hence the title
  // "Ошибка"; sign looks at the content and names the file itself.
  const QList<Case> cases = {
      {"merge", {a, a, text}, "Объединение PDF", {"Выберите минимум два", "b.txt — формат не поддерживается"}},
      {"compress", {a, text}, "Сжать PDF", {"Для сжатия выберите один PDF-файл.", "b.txt — не PDF"}},
      {"compress", {fake}, "Ошибка", {"Не удалось открыть файл"}},
      {"sign", {fake, dir.filePath("missing.pdf"), dir.path()}, "Подписать PDF",
       {"нет PDF по содержимому", "fake.pdf — не PDF по содержимому", "missing.pdf — файл не найден",
        "не обычный файл"}},
  };
  // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace tells which
  // one it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.toStdString() + " " + c.files.join(' ').toStdString());
    const ShellRun result = run(c.action, c.files);
    ASSERT_TRUE(result.finished);
    EXPECT_NE(result.exitCode, 0);
    ASSERT_EQ(result.dialogs.size(), 1) << result.dialogs.join('\n').toStdString();
    EXPECT_TRUE(result.dialogs.first().startsWith(c.title + QStringLiteral(" |"))) << result.dialogs.first().toStdString();
    for (const QString& part : c.named) EXPECT_TRUE(result.dialogs.first().contains(part)) << part.toStdString();
  }
}

TEST_F(ShellActions, CompressAndSignReachTheirDialogsWithGoodFiles) {
  // A PDF under another name counts by its content; a text file named .pdf is skipped.
  const QString scan = dir.filePath(QStringLiteral("scan.bin"));
  ASSERT_TRUE(QFile::copy(pdf("source.pdf"), scan));
  const QString report = pdf("report.PDF");
  // Building the list creates fake.pdf before the first run. Sign gets one good and one bad file
  // and must still end with 0.
  for (const auto& [action, files] : QList<QPair<QString, QStringList>>{
           {QStringLiteral("compress"), {report}}, {QStringLiteral("sign"), {scan, file("fake.pdf", "text")}}}) {
    SCOPED_TRACE(action.toStdString());
    const ShellRun result = run(action, files);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_FALSE(result.dialogs.isEmpty());
    // Not the refusal of the action: the dialog the action hands over to.
    EXPECT_FALSE(result.dialogs.first().startsWith(QStringLiteral("Сжать PDF |")));
    // The " |" matters: this is the title of the refusal, while the real signing dialog is called
    // "Подписание документа".
    EXPECT_FALSE(result.dialogs.first().startsWith(QStringLiteral("Подписать PDF |")));
    EXPECT_FALSE(result.dialogs.first().startsWith(QStringLiteral("Ошибка |")));
  }
}

}  // namespace

TEST_F(ShellActions, FileNamesThatLookLikeQtOptionsAreOnlyFiles) {
  // "ulvo --ulvo-shell-merge *" in a folder whose names a glob turns into
  // Qt's options: a plugin folder and a platform plugin of the attacker's.
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("plugins")));
  // If Qt took the arguments as its own options, it would look for a platform called "marker" in
  // "plugins" and find this library.
  ASSERT_TRUE(QFile::copy(QStringLiteral(ULVO_MARKER_PLATFORM), dir.filePath(QStringLiteral("plugins/libmarker.so"))));
  // With these files present, each argument names something that exists, as it would after a glob.
  for (const char* name : {"-platformpluginpath", "-platform", "marker"}) file(name, "");
  for (const QString& action : {QStringLiteral("merge"), QStringLiteral("sign")}) {
    SCOPED_TRACE(action.toStdString());
    const ShellRun result = run(action, {QStringLiteral("-platformpluginpath"), QStringLiteral("plugins"),
                                         QStringLiteral("-platform"), QStringLiteral("marker")});
    ASSERT_TRUE(result.finished);
    // The path is the one passed in ULVO_MARKER_FILE. Nothing deletes the file between runs, so
    // one load in an earlier run would fail the later checks as well.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("marker-loaded"))));
    // The exact code matters here: Qt aborts when it cannot load a platform, and that would show
    // up as -1.
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(result.dialogs.size(), 1) << result.dialogs.join('\n').toStdString();
    // Each argument was taken as a file and judged as one.
    EXPECT_TRUE(result.dialogs.first().contains(QStringLiteral("-platformpluginpath — "))) << result.dialogs.first().toStdString();
    EXPECT_TRUE(result.dialogs.first().contains(QStringLiteral("plugins — не обычный файл")));
  }
  // A normal start takes everything after "--" as a file too.
  const ShellRun opened = runProgram(QStringLiteral(ULVO_BINARY),
                                     {QStringLiteral("--"), QStringLiteral("-platform"), QStringLiteral("marker")});
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("marker-loaded"))));
  ASSERT_FALSE(opened.dialogs.isEmpty());
  EXPECT_TRUE(opened.dialogs.first().startsWith(QStringLiteral("Ошибка |"))) << opened.dialogs.first().toStdString();
  // The empty file called -platform is reported by name, so the word was tried as a document.
  EXPECT_TRUE(opened.dialogs.first().contains(QStringLiteral("-platform"))) << opened.dialogs.first().toStdString();
}

TEST_F(ShellActions, NamesThatAreNotUtf8MergeAndSign) {
  // Latin-1 names, as an old archive leaves them; the shell's glob passes the raw bytes.
  for (const char* name : {"r\xe9sum\xe9-1.pdf", "r\xe9sum\xe9-2.pdf"}) {
    // The PDF is written under a plain name first, because a QString path cannot carry a lone 0xE9
    // byte back to the file system.
    const QString utf8 = pdf("utf8.pdf");
    QFile source(utf8);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // A hex escape in C++ runs on through every hex digit. These names work because "s" and "-"
    // are not hex digits; a letter from a to f there would be swallowed.
    const QByteArray raw = QFile::encodeName(dir.path()) + '/' + name;
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray bytes = source.readAll();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
    QFile::remove(utf8);
  }
  // The binary is the argument after the script, so bash sees it as $0. With exec it replaces
  // bash, and the exit code is its own. The glob expands in sorted order, -1 before -2.
  const auto viaGlob = [this](const QString& action) {
    return runProgram(QStringLiteral("bash"), {QStringLiteral("-c"),
                                               QStringLiteral("exec \"$0\" --ulvo-shell-%1 r*.pdf").arg(action),
                                               QStringLiteral(ULVO_BINARY)});
  };
  // Each 0xE9 byte is invalid UTF-8 and is shown as one U+FFFD, twice per name.
  const QString shown = QStringLiteral("r\uFFFDsum\uFFFD-");
  const ShellRun merged = viaGlob(QStringLiteral("merge"));
  ASSERT_TRUE(merged.finished);
  EXPECT_EQ(merged.exitCode, 0);
  // One dialog means that no message about skipped files came before the page tools.
  ASSERT_EQ(merged.dialogs.size(), 1) << merged.dialogs.join('\n').toStdString();
  EXPECT_TRUE(merged.dialogs.first().startsWith(QStringLiteral("Операции со страницами |")));
  EXPECT_TRUE(merged.dialogs.first().contains(shown + QStringLiteral("1.pdf / ") + shown + QStringLiteral("2.pdf")))
      << merged.dialogs.first().toStdString();

  const ShellRun signing = viaGlob(QStringLiteral("sign"));
  ASSERT_TRUE(signing.finished);
  EXPECT_EQ(signing.exitCode, 0);
  ASSERT_FALSE(signing.dialogs.isEmpty());
  EXPECT_TRUE(signing.dialogs.first().startsWith(QStringLiteral("Подписание документа |")))
      << signing.dialogs.first().toStdString();
  // Signing takes the first of the two files the glob delivers.
  EXPECT_TRUE(signing.dialogs.first().contains(QStringLiteral("Файл: ") + shown + QStringLiteral("1.pdf")))
      << signing.dialogs.first().toStdString();
  EXPECT_FALSE(signing.dialogs.join('\n').contains(QStringLiteral("файл не найден")));
  // Qt cannot name these files to remove them with the folder.
  for (const char* name : {"r\xe9sum\xe9-1.pdf", "r\xe9sum\xe9-2.pdf"})
    ::unlink((QFile::encodeName(dir.path()) + '/' + name).constData());
}

TEST_F(ShellActions, HtmlNamesStayTextUnderAMemoryCap) {
  // "<img src=/dev/zero>" rendered would read until the cap ends the program.
  const QString zero = pdf("<img src=&#47;dev&#47;zero>.pdf");
  // A file name cannot contain a slash, so the name above spells it as &#47;, which an HTML
  // renderer would turn back into "/".
  const QString bold = pdf("<b>bold.pdf");
  for (const QString& action : {QStringLiteral("sign"), QStringLiteral("merge")}) {
    SCOPED_TRACE(action.toStdString());
    // The cap is on address space, in bytes. prlimit then executes the program in its own place,
    // so the exit code below is the program's; "--" ends prlimit's own options.
    const ShellRun result = runProgram(QStringLiteral("prlimit"),
                                       {QStringLiteral("--as=3000000000"), QStringLiteral("--"),
                                        QStringLiteral(ULVO_BINARY), QStringLiteral("--ulvo-shell-") + action, zero, bold});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_FALSE(result.dialogs.isEmpty());
    const QString all = result.dialogs.join('\n');
    EXPECT_FALSE(all.contains(QStringLiteral("[rich]"))) << all.toStdString();
    // The entities must still be spelled out: a decoded name would contain "/dev/zero" instead.
    EXPECT_TRUE(all.contains(QStringLiteral("<img src=&#47;dev&#47;zero>.pdf"))) << all.toStdString();
  }
}
