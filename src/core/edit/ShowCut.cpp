#include "core/edit/ShowCut.h"

#include <QByteArray>

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <map>

std::string hexString(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "<";
  for (const unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text + ">";
}

int showCodeBytes(const QPDFObjectHandle& handle) {
  QPDFObjectHandle font = handle;
  if (!font.isDictionary()) return 0;
  QPDFObjectHandle subtype = font.getKey("/Subtype");
  if (!subtype.isName()) return 0;
  const std::string kind = subtype.getName();
  if (kind == "/Type1" || kind == "/TrueType" || kind == "/Type3" || kind == "/MMType1") return 1;
  if (kind != "/Type0") return 0;
  QPDFObjectHandle encoding = font.getKey("/Encoding");
  return encoding.isName() && (encoding.getName() == "/Identity-H" || encoding.getName() == "/Identity-V") ? 2 : 0;
}

int countCodes(const std::vector<ShowOperand>& drawn, int codeBytes) {
  if (codeBytes <= 0) return -1;
  int count = 0;
  for (const ShowOperand& e : drawn) {
    if (e.kind == ShowOperand::Other || (e.kind == ShowOperand::Codes && e.value.size() % size_t(codeBytes) != 0))
      return -1;
    if (e.kind == ShowOperand::Codes) count += int(e.value.size() / size_t(codeBytes));
  }
  return count;
}

std::function<double(unsigned)> codeWidths(const QPDFObjectHandle& handle) {
  // More widths than any font has are not read.
  constexpr int kMostEntries = 1 << 16;
  QPDFObjectHandle font = handle;
  if (!font.isDictionary() || !font.getKey("/Subtype").isName()) return {};
  if (font.getKey("/Subtype").getName() == "/Type0") {
    QPDFObjectHandle kids = font.getKey("/DescendantFonts");
    QPDFObjectHandle cid = kids.isArray() && kids.getArrayNItems() > 0 ? kids.getArrayItem(0) : kids;
    if (!cid.isDictionary()) return {};
    const double fallback = cid.getKey("/DW").isNumber() ? cid.getKey("/DW").getNumericValue() : 1000;
    // Each range by its first code: its last code and width.
    std::map<unsigned, std::pair<unsigned, double>> ranges;
    QPDFObjectHandle w = cid.getKey("/W");
    const int n = w.isArray() ? std::min(w.getArrayNItems(), kMostEntries) : 0;
    for (int i = 0; i + 1 < n && ranges.size() < size_t(kMostEntries);) {
      QPDFObjectHandle first = w.getArrayItem(i), next = w.getArrayItem(i + 1);
      if (!first.isInteger() || first.getIntValue() < 0) break;
      const unsigned from = unsigned(first.getIntValue());
      if (next.isArray()) {
        for (int k = 0; k < std::min(next.getArrayNItems(), kMostEntries); ++k) {
          const unsigned code = from + unsigned(k);
          if (next.getArrayItem(k).isNumber()) ranges[code] = {code, next.getArrayItem(k).getNumericValue()};
        }
        i += 2;
      } else if (i + 2 < n && next.isInteger() && w.getArrayItem(i + 2).isNumber()) {
        const double width = w.getArrayItem(i + 2).getNumericValue();
        ranges[from] = {unsigned(std::max<long long>(next.getIntValue(), from)), width};
        i += 3;
      } else {
        break;
      }
    }
    return [ranges, fallback](unsigned code) {
      auto it = ranges.upper_bound(code);
      if (it == ranges.begin() || code > (--it)->second.first) return fallback;
      return it->second.second;
    };
  }
  QPDFObjectHandle first = font.getKey("/FirstChar"), widths = font.getKey("/Widths");
  if (!first.isInteger() || !widths.isArray()) return {};
  // A Type 3 font's widths are in its own glyph space.
  double scale = 1;
  if (QPDFObjectHandle m = font.getKey("/FontMatrix"); m.isArray() && m.getArrayNItems() == 6) {
    if (!m.getArrayItem(0).isNumber()) return {};
    scale = m.getArrayItem(0).getNumericValue() * 1000;
  }
  std::vector<double> advance;
  for (int i = 0; i < widths.getArrayNItems() && i < 256; ++i)
    advance.push_back(widths.getArrayItem(i).isNumber() ? widths.getArrayItem(i).getNumericValue() * scale : -1);
  return [advance, from = first.getIntValue()](unsigned code) {
    const long long at = (long long)code - from;
    return at >= 0 && at < (long long)advance.size() ? advance[size_t(at)] : -1.0;
  };
}

ShowCodes showSteps(const std::vector<ShowOperand>& drawn, int codeBytes, const std::function<double(unsigned)>& width,
                    ShowSpacing spacing) {
  const int count = countCodes(drawn, codeBytes);
  if (count < 2 || !std::isfinite(spacing.character) || !std::isfinite(spacing.word)) return count;
  if (!width) {
    // No widths stated (a standard font): a pen no spacing sets back moves
    // forward past each glyph all the same.
    if (spacing.character < 0 || spacing.word < 0) return count;
    for (const ShowOperand& e : drawn) {
      if (e.kind == ShowOperand::Codes) continue;
      bool ok = false;
      if (e.kind != ShowOperand::Spacing || QByteArray::fromStdString(e.value).toDouble(&ok) > 0 || !ok) return count;
    }
    return {count, 1};
  }
  std::vector<double> pen;
  double at = 0;  // where the next code is set, past the last one's advance and the spacings after it
  for (const ShowOperand& e : drawn) {
    if (e.kind == ShowOperand::Spacing) {
      bool ok = false;
      const double spacing = QByteArray::fromStdString(e.value).toDouble(&ok);
      if (!ok) return count;
      // A spacing moves the pen back by its thousandths.
      if (!pen.empty()) at -= spacing;
      continue;
    }
    if (e.kind != ShowOperand::Codes) return count;
    for (size_t i = 0; i + size_t(codeBytes) <= e.value.size(); i += size_t(codeBytes)) {
      const unsigned code = codeAt(e.value, i, codeBytes);
      const double advance = width(code);
      if (advance < 0) return count;
      pen.push_back(at);
      at += advance + spacing.character + (codeBytes == 1 && code == 32 ? spacing.word : 0);
    }
  }
  int forward = 0, back = 0;
  for (size_t i = 1; i < pen.size(); ++i) {
    forward += pen[i] - pen[i - 1] > 1;
    back += pen[i] - pen[i - 1] < -1;
  }
  if (forward + back < int(pen.size()) - 1) return count;  // two set at one place
  if (!back || !forward) return {count, forward ? 1 : -1};
  // Each place goes into the show's mark: a long show is not told apart.
  if (pen.size() > 4096) return count;
  std::vector<double> places = pen;
  std::sort(places.begin(), places.end());
  if (std::abs(places.front()) > 1e9 || std::abs(places.back()) > 1e9) return count;
  for (size_t i = 1; i < places.size(); ++i)
    if (places[i] - places[i - 1] <= 1) return count;
  std::vector<int> set;
  for (const double x : pen) set.push_back(int(std::lround(x)));
  return {count, 0, std::move(set)};
}

std::string keptShow(const std::vector<ShowOperand>& drawn, int codeBytes, int expected, int from, int to,
                     bool leading) {
  if (codeBytes <= 0 || from < 0 || to > expected || from >= to) return {};
  const int count = countCodes(drawn, codeBytes);
  if (count != expected) return {};

  std::string operands = "[";
  std::string pendingSpacing;
  int index = 0;
  for (const ShowOperand& e : drawn) {
    if (e.kind == ShowOperand::Spacing) {
      // A spacing stays only between kept codes, or before the first when
      // nothing moved that code from where the show put it.
      if ((index > from && index < to) || (leading && index <= from)) pendingSpacing += e.value + " ";
      continue;
    }
    const int n = int(e.value.size() / size_t(codeBytes));
    const int first = std::max(from, index), last = std::min(to, index + n);
    if (first < last) {
      operands += pendingSpacing + hexString(e.value.substr(size_t(first - index) * size_t(codeBytes),
                                                      size_t(last - first) * size_t(codeBytes))) + " ";
      pendingSpacing.clear();
    }
    index += n;
    if (index >= to) break;
  }
  return operands + "] TJ";
}

std::string wholeShow(const std::vector<ShowOperand>& drawn, bool leading) {
  std::string operands = "[";
  bool drawing = false;
  for (const ShowOperand& e : drawn) {
    if (e.kind == ShowOperand::Other) return {};
    if (e.kind == ShowOperand::Codes) drawing = true;
    if (e.kind == ShowOperand::Spacing && !drawing && !leading) continue;
    operands += (e.kind == ShowOperand::Codes ? hexString(e.value) : e.value) + " ";
  }
  return drawing ? operands + "] TJ" : std::string();
}
