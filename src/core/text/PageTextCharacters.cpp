#include "core/text/PageTextCharacters.h"

#include "core/text/BidiOrder.h"

#include <hb.h>

#include <algorithm>
#include <array>

namespace {

const char* texLigature(char32_t code) {
  switch (code) {
    case 0x0B: case 0x1B: return "ff";  // OT1, T1
    case 0x0C: case 0x1C: return "fi";
    case 0x1D: return "fl";  // OT1's 0x0D is a carriage return here
    case 0x0E: case 0x1E: return "ffi";
    case 0x0F: case 0x1F: return "ffl";
    default: return nullptr;
  }
}

bool isHyphen(QChar c) { return c == QLatin1Char('-') || c == QChar(0x2010) || c == QChar(0x00AD); }

}  // namespace

bool isCombiningMark(char32_t c) {
  const hb_unicode_general_category_t category = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
  return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

bool shapedWithNeighbours(const QString& text) {
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  for (const char32_t c : text.toUcs4()) {
    if (isCombiningMark(c)) return true;
    switch (hb_unicode_script(funcs, c)) {
      case HB_SCRIPT_LATIN: case HB_SCRIPT_CYRILLIC: case HB_SCRIPT_GREEK: case HB_SCRIPT_COMMON:
      case HB_SCRIPT_INHERITED: case HB_SCRIPT_HAN: case HB_SCRIPT_HIRAGANA: case HB_SCRIPT_KATAKANA:
      case HB_SCRIPT_HANGUL: case HB_SCRIPT_HEBREW: case HB_SCRIPT_ARMENIAN: case HB_SCRIPT_GEORGIAN:
        break;
      default:
        return true;
    }
  }
  return false;
}

bool settableCodeByCode(const QString& typed, bool rightToLeftLine) {
  if (shapedWithNeighbours(typed)) return false;
  const QList<uint> chars = typed.toUcs4();
  const bool rightToLeft = std::any_of(chars.begin(), chars.end(), [](uint c) {
    const QChar::Direction direction = QChar::direction(c);
    return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirRLE ||
           direction == QChar::DirRLO || direction == QChar::DirRLI;
  });
  return !rightToLeft || (rightToLeftLine && std::all_of(chars.begin(), chars.end(), [](uint c) {
                            return QChar::isSpace(c) || QChar::direction(c) == QChar::DirR;
                          }));
}

QString lettersOfCode(char32_t code) {
  if (code == 0 || code > 0x10FFFF) return {};
  // pdfium may give a character beyond the basic plane as its two halves.
  if (code >= 0xD800 && code <= 0xDFFF) return QString(QChar(char16_t(code)));
  if (code == kLineEndHyphen) return QStringLiteral("-");
  if (const char* letters = texLigature(code)) return QString::fromLatin1(letters);
  if (code == '\t' || code == '\n' || code == '\r') return QString(QChar(char16_t(code)));
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return {};
  if (code >= 0xFB00 && code <= 0xFB06)
    return QString(QChar(char16_t(code))).normalized(QString::NormalizationForm_KC);
  if (code < 0x100) {
    // Shared copies: a page has thousands of these, each else a new string.
    static const std::array<QString, 0x100> latin1 = [] {
      std::array<QString, 0x100> all;
      for (char16_t c = 0; c < 0x100; ++c) all[c] = QString(QChar(c));
      return all;
    }();
    return latin1[code];
  }
  return QString::fromUcs4(&code, 1);
}

void appendNextLine(QString& text, const QString& next) {
  const QString trimmed = text.trimmed();
  const qsizetype n = trimmed.size();
  const QString start = next.trimmed();
  if (n >= 2 && isHyphen(trimmed.at(n - 1)) && trimmed.at(n - 2).isLetter() && !start.isEmpty() &&
      start.at(0).isLetter()) {
    text.truncate(text.lastIndexOf(trimmed.at(n - 1)));
    text.append(start);
    return;
  }
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char(' ')))
    text.append(QLatin1Char('\n'));
  text.append(next);
}

// Text in right-to-left scripts comes from pdfium in the order it is drawn,
// left to right; a line holding such text is put into reading order by the
// bidirectional algorithm, applied to what is drawn (the steps that turn
// reading order into drawing order turn it back). Returns the characters'
// new order; empty when the line has nothing right to left.
std::vector<int> readingOrderOf(const QList<QString>& drawn) {
  std::vector<char32_t> first(size_t(drawn.size()), U' ');
  int rightToLeft = 0, leftToRight = 0;
  for (qsizetype i = 0; i < drawn.size(); ++i) {
    // Read in place where it is no half of a pair: every line is asked this.
    if (!drawn[i].isEmpty())
      first[size_t(i)] = drawn[i].front().isSurrogate() ? char32_t(drawn[i].toUcs4().value(0, U' ')) : drawn[i].front().unicode();
    const QChar::Direction d = QChar::direction(first[size_t(i)]);
    if (d == QChar::DirR || d == QChar::DirAL) ++rightToLeft;
    if (d == QChar::DirL) ++leftToRight;
  }
  if (rightToLeft == 0) return {};
  return reversedByLevel(
      bidiLevels(first, rightToLeft >= leftToRight ? Qt::RightToLeft : Qt::LeftToRight, /*pairBrackets=*/false));
}

std::vector<std::vector<int>> glyphsByPlace(const std::vector<GlyphPlace>& glyphs, double wordGap) {
  std::vector<int> leading;
  std::vector<std::vector<int>> letters;
  const auto sitsOn = [&](int mark, int letter) {
    const GlyphPlace &m = glyphs[size_t(mark)], &l = glyphs[size_t(letter)];
    const double reach = std::max(m.right - m.left, 1.0), centre = (m.left + m.right) / 2;
    return centre >= l.left - reach && centre <= l.right + reach;
  };
  std::vector<int> waiting;  // marks drawn before their letter
  for (int i = 0; i < int(glyphs.size()); ++i) {
    std::vector<int>& before = letters.empty() ? leading : letters.back();
    if (glyphs[size_t(i)].letter) {
      const bool theirs = std::all_of(waiting.begin(), waiting.end(), [&](int m) { return sitsOn(m, i); });
      if (!theirs) before.insert(before.end(), waiting.begin(), waiting.end());
      letters.push_back({i});
      if (theirs) letters.back().insert(letters.back().end(), waiting.begin(), waiting.end());
      waiting.clear();
      continue;
    }
    const auto next = std::find_if(glyphs.begin() + i + 1, glyphs.end(), [](const GlyphPlace& g) { return g.letter; });
    if (glyphs[size_t(i)].mark && (letters.empty() || !sitsOn(i, letters.back().front())) && next != glyphs.end() &&
        sitsOn(i, int(next - glyphs.begin())))
      waiting.push_back(i);
    else
      before.push_back(i);
  }
  (letters.empty() ? leading : letters.back()).insert((letters.empty() ? leading : letters.back()).end(),
                                                      waiting.begin(), waiting.end());
  const auto centre = [&](const std::vector<int>& g) {
    return (glyphs[size_t(g.front())].left + glyphs[size_t(g.front())].right) / 2;
  };
  std::stable_sort(letters.begin(), letters.end(),
                   [&](const std::vector<int>& a, const std::vector<int>& b) { return centre(a) < centre(b); });
  std::vector<std::vector<int>> placed;
  if (!leading.empty()) placed.push_back(leading);
  for (size_t g = 0; g < letters.size(); ++g) {
    if (g > 0 && glyphs[size_t(letters[g].front())].left - glyphs[size_t(letters[g - 1].front())].right > wordGap)
      placed.emplace_back();
    placed.push_back(letters[g]);
  }
  return placed;
}
