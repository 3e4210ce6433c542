/*
 * Builds the suggested path of a derived PDF: the source's folder, its base name and a word in the
 * interface language for the kind of output. The word comes from one of three tables keyed by
 * language code and is cleaned until it fits in a file name. A path without a usable folder leads
 * to the home folder, and one without a usable name gets a substitute. The result is only a
 * suggestion: whether such a file already exists is not checked here.
 */
#include "ExportFileNames.h"

#include "core/files/ForeignFileNames.h"

#include "ui/UiLanguage.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace {

using WordTable = QHash<QString, QString>;

// Built on the first call and kept, so the returned reference stays valid. Words in Latin script
// are spelled in plain ASCII, the others in their own script.
const WordTable& compressedWords() {
  static const WordTable table{
      {"ru", "сжатый"},        {"en", "compressed"},    {"de", "komprimiert"},    {"fr", "compresse"},
      {"es", "comprimido"},    {"it", "compresso"},     {"pt", "comprimido"},     {"pl", "skompresowany"},
      {"uk", "стиснений"},     {"be", "сціснуты"},      {"kk", "қысылған"},       {"tr", "sikistirilmis"},
      {"zh", "压缩"},          {"ja", "圧縮"},          {"ko", "압축"},           {"ar", "مضغوط"}};
  return table;
}

const WordTable& mergedWords() {
  static const WordTable table{
      {"ru", "объединённый"},  {"en", "merged"},        {"de", "zusammengefuehrt"}, {"fr", "fusionne"},
      {"es", "combinado"},     {"it", "unito"},         {"pt", "unido"},            {"pl", "polaczony"},
      {"uk", "об'єднаний"},    {"be", "аб'яднаны"},     {"kk", "біріктірілген"},    {"tr", "birlestirilmis"},
      {"zh", "合并"},          {"ja", "結合"},          {"ko", "병합"},             {"ar", "مدمج"}};
  return table;
}

const WordTable& scannedWords() {
  static const WordTable table{
      {"ru", "сканированный"}, {"en", "scanned"},       {"de", "gescannt"},       {"fr", "numerise"},
      {"es", "escaneado"},     {"it", "scansionato"},   {"pt", "digitalizado"},   {"pl", "zeskanowany"},
      {"uk", "сканований"},    {"be", "сканаваны"},     {"kk", "сканерленген"},   {"tr", "taranmis"},
      {"zh", "扫描"},          {"ja", "スキャン"},      {"ko", "스캔"},           {"ar", "ممسوح"}};
  return table;
}

// A folder for a derived file: the source's own, or home when it has none.
QString folderOf(const QString& path) {
  // A link to a file with an unreadable name stands in for it: its outputs
  // go beside the real file.
  const QString dir = folderBeside(path);
  // A folder of "." would tie the result to the program's current directory, so it counts as
  // having none.
  return dir.isEmpty() || dir == QLatin1String(".") ? QDir::homePath() : dir;
}

}  // namespace

// Any kind other than "compressed" or "merged" gets the word for scanned, without an error. A
// language absent from the table gets the English word.
QString localizedExportSuffix(const QString& kind) {
  const bool compressed = kind == QLatin1String("compressed");
  const bool merged = kind == QLatin1String("merged");
  const WordTable& table = compressed ? compressedWords() : merged ? mergedWords() : scannedWords();
  const QString fallback = compressed ? QStringLiteral("compressed") : merged ? QStringLiteral("merged")
                                                                              : QStringLiteral("scanned");
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
  // simplified() trims the ends and folds inner blanks to single spaces, so every gap becomes
  // exactly one underscore. The characters removed afterwards include both slashes, which would
  // otherwise split the name into folders.
  QString word = table.value(currentUiLanguageCode(), fallback).simplified();
  word.replace(blanks, QStringLiteral("_"));
  word.remove(forbidden);
  // Cleaning can leave nothing, and the tail would then be a bare underscore.
  return word.isEmpty() ? fallback : word;
}

QString withLocalizedPdfSuffix(const QString& path, const QString& kind) {
  const QString tail = QLatin1Char('_') + localizedExportSuffix(kind);
  // Only the last extension is dropped: "report.v2.pdf" gives "report.v2", while ".pdf" gives an
  // empty base and so "document".
  QString base = QFileInfo(path).completeBaseName().trimmed();
  if (base.isEmpty()) base = QStringLiteral("document");
  // Keeps the tail from doubling when an output is processed again: in English "Report_Compressed"
  // stays as it is. Only the tail of the current language and kind is recognised, so "a_merged"
  // becomes "a_merged_compressed".
  if (!base.endsWith(tail, Qt::CaseInsensitive)) base += tail;
  // QFileInfo("") has no folder at all, which folderOf turns into home.
  return QDir(path.isEmpty() ? QDir::homePath() : folderOf(path)).filePath(base + QStringLiteral(".pdf"));
}

QString suggestedSiblingPdfPath(const QString& sourcePath, const QString& kind, const QString& fallbackBaseName) {
  const QString own = QFileInfo(sourcePath).completeBaseName();
  const QString base = own.trimmed().isEmpty() ? fallbackBaseName : own;
  // The added ".pdf" is what the callee strips again, so dots inside the base survive:
  // "plan.v2.docx" merged in English ends as "plan.v2_merged.pdf". If the fallback name is empty
  // as well, the callee falls back to "document".
  return withLocalizedPdfSuffix(QDir(folderOf(sourcePath)).filePath(base + QStringLiteral(".pdf")), kind);
}
