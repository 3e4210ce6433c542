#pragma once
// Shared by the corpus replays: the corpus file list and a watchdog that
// aborts the run naming the file when one input takes too long, so that a
// hang shows up as a failure with its input rather than a silent CI time-out.

#include "PopplerOracles.h"
#include "TestSupport.h"
#include "core/PdfDocument.h"
#include "core/text/TextBlock.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corpus {

// Aborts the run with the file's name when one file takes too long: a hang
// must show up as a failure naming its input, not as a silent CI time-out.
class Watchdog {
public:
  explicit Watchdog(std::chrono::seconds limit) : limit(limit), thread([this] { watch(); }) {}
  ~Watchdog() {
    stop = true;
    thread.join();
  }
  void start(const QString& file) {
    std::lock_guard<std::mutex> lock(m);
    current = file.toStdString();
    started = std::clock();  // processor time: a busy machine stretches the clock, a hang works
  }

private:
  void watch() {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::lock_guard<std::mutex> lock(m);
      if (!current.empty() && std::clock() - started > limit.count() * CLOCKS_PER_SEC) {
        std::fprintf(stderr, "corpus file hangs: %s\n", current.c_str());
        std::abort();
      }
    }
  }
  std::chrono::seconds limit;
  std::mutex m;
  std::string current;
  std::clock_t started = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
};

// The first text block with a character of a script other than Latin or
// Cyrillic, or a symbol; -1 for none.
template <typename Blocks>
int firstOtherScriptLine(const Blocks& blocks) {
  const auto latinOrCommon = [](char32_t c) {
    return c < 0x2B0 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x400 && c < 0x530);
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].isImage) continue;
    for (const char32_t c : blocks[i].text.toUcs4())
      if (!latinOrCommon(c) && !QChar::isSpace(c)) return int(i);
  }
  return -1;
}

// The page's first line of four words or more that lies on the page, one
// of them a word of four letters or more that poppler reads too.
inline int firstLongLineOnPage(const std::vector<TextBlock>& blocks, const QString& popplerText, const QSizeF& page) {
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{4,}"));
  for (size_t i = 0; i < blocks.size(); ++i) {
    const TextBlock& b = blocks[i];
    const QRegularExpressionMatch m = word.match(b.text);
    if (!b.isImage && b.text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 4 && m.hasMatch() &&
        popplerText.contains(m.captured()) && QRectF(QPointF(0, 0), page).contains(b.rect))
      return int(i);
  }
  return -1;
}

// What a glyph road edits in a corpus file: page 1's first line of four words
// as pdfium reads it, and MuPDF's drawing of the page before the edit.
struct GlyphRoadLine {
  std::vector<TextBlock> blocks;
  int index = -1;
  QRectF place;  // shown, y up
  double height = 0;
  QList<oracles::TracedGlyph> before;
  // Only where MuPDF's glyphs of the line can be told apart can the two be compared.
  bool comparable = false;
};
// Nothing for a file that does not open or has no such line.
inline std::optional<GlyphRoadLine> glyphRoadLine(const QString& file) {
  PdfDocument probe;
  if (!probe.open(file) || probe.pageCount() < 1) return std::nullopt;
  GlyphRoadLine road;
  road.blocks = probe.extractText(0);
  road.index = firstLongLineOnPage(road.blocks, oracles::popplerReading(file, 0).text, probe.pageSize(0));
  if (road.index < 0) return std::nullopt;
  const TextBlock& chosen = road.blocks[size_t(road.index)];
  road.place = oracles::turnedPlace(chosen.rect, chosen.rotation);
  road.height = probe.pageSize(0).height();
  road.before = oracles::tracedGlyphs(file, 0);
  const qsizetype letters = QString(chosen.text).remove(QRegularExpression(QStringLiteral("\\s"))).size();
  road.comparable = oracles::drawnWhereRead(road.before, road.place, letters, road.height);
  // Drawn elsewhere than read: its glyphs are told from the others by what they read.
  if (!road.comparable)
    if (const std::optional<QRectF> drawn = oracles::drawnPlace(road.before, chosen.text, road.height)) {
      road.place = *drawn;
      road.comparable = oracles::drawnWhereRead(road.before, road.place, letters, road.height);
    }
  return road;
}

// The corpus, then the PDFs of each folder of `beside` next to it.
inline QStringList corpusFiles(const QStringList& beside = {}) {
  QStringList files;
  QDirIterator it(testsupport::corpusDir(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    if (f.endsWith(".pdf", Qt::CaseInsensitive) || f.endsWith(".fuzz")) files << f;
  }
  files.sort();
  for (const QString& folder : beside)
    for (const QFileInfo& f : QDir(testsupport::corpusDir() + "/../" + folder)
                                  .entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
      files << f.filePath();
  return files;
}

}  // namespace corpus
