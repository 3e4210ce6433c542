#include "core/text/FontProgramWeight.h"

#include <QRegularExpression>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The CFF standard strings a weight may be given by (SIDs 383 to 390).
constexpr std::array<const char*, 8> kStandardWeights = {"Black", "Bold",    "Book",  "Light",
                                                         "Medium", "Regular", "Roman", "Semibold"};
constexpr int kFirstStandardWeight = 383, kStandardStrings = 391;

struct Reader {
  const QByteArray& data;
  qsizetype at = 0;
  bool ok = true;

  unsigned take(int bytes) {
    unsigned value = 0;
    for (int i = 0; i < bytes; ++i) {
      if (at >= data.size()) {
        ok = false;
        return 0;
      }
      value = value << 8 | uchar(data[at++]);
    }
    return value;
  }
  // An INDEX: its items' [begin, end) in data.
  std::vector<std::pair<qsizetype, qsizetype>> index() {
    std::vector<std::pair<qsizetype, qsizetype>> items;
    const unsigned count = take(2);
    if (!ok || count == 0) return items;
    const int offSize = int(take(1));
    if (offSize < 1 || offSize > 4 || qsizetype(count) * offSize > data.size()) {
      ok = false;
      return items;
    }
    std::vector<qsizetype> offsets;
    for (unsigned i = 0; i <= count; ++i) offsets.push_back(qsizetype(take(offSize)));
    const qsizetype base = at - 1;
    for (unsigned i = 0; i < count && ok; ++i) {
      if (offsets[i] < 1 || offsets[i] > offsets[i + 1] || base + offsets[i + 1] > data.size()) ok = false;
      else items.emplace_back(base + offsets[i], base + offsets[i + 1]);
    }
    at = base + offsets.back();
    return items;
  }
};

// The SID the Top DICT gives for Weight (operator 4).
std::optional<int> weightSid(const QByteArray& data, qsizetype at, qsizetype end) {
  std::vector<int> operands;
  while (at < end) {
    const int b0 = uchar(data[at++]);
    const auto next = [&] { return at < end ? uchar(data[at++]) : uchar(0); };
    const auto bytes = [&](int n) {  // in order: operands of an expression are read in no set order
      unsigned value = 0;
      for (int i = 0; i < n; ++i) value = value << 8 | unsigned(next());
      return value;
    };
    if (b0 >= 32 && b0 <= 246) operands.push_back(b0 - 139);
    else if (b0 >= 247 && b0 <= 250) operands.push_back((b0 - 247) * 256 + int(bytes(1)) + 108);
    else if (b0 >= 251 && b0 <= 254) operands.push_back(-(b0 - 251) * 256 - int(bytes(1)) - 108);
    else if (b0 == 28) operands.push_back(int16_t(bytes(2)));
    else if (b0 == 29) operands.push_back(int(bytes(4)));
    else if (b0 == 30) {  // a real: its nibbles end with 0xf
      while (at < end && (uchar(data[at]) & 0x0f) != 0x0f && (uchar(data[at]) & 0xf0) != 0xf0) ++at;
      ++at;
      operands.push_back(0);
    } else {
      if (b0 == 12) bytes(1);
      else if (b0 == 4 && !operands.empty()) return operands.back();
      operands.clear();
    }
  }
  return std::nullopt;
}

QString cffWeightWord(const QByteArray& data) {
  Reader r{data};
  r.take(2);
  r.at = qsizetype(r.take(1));  // the header's size
  r.index();                    // names
  const auto top = r.index();
  const auto strings = r.index();
  if (!r.ok || top.empty()) return {};
  const std::optional<int> sid = weightSid(data, top[0].first, top[0].second);
  if (!sid || *sid < kFirstStandardWeight) return {};
  if (*sid < kStandardStrings) return QString::fromLatin1(kStandardWeights[size_t(*sid - kFirstStandardWeight)]);
  const size_t own = size_t(*sid - kStandardStrings);
  if (own >= strings.size()) return {};
  return QString::fromLatin1(data.mid(strings[own].first, strings[own].second - strings[own].first));
}

}  // namespace

QString programWeightWord(const QByteArray& program) {
  // A Type 1 program states it in its clear part, before eexec.
  if (program.startsWith("%!") || program.startsWith("\x80\x01")) {
    static const QRegularExpression weight(QStringLiteral("/Weight\\s*\\(([^)]{1,40})\\)"));
    const qsizetype clear = program.indexOf("eexec");
    return weight.match(QString::fromLatin1(program.left(clear < 0 ? 65536 : clear))).captured(1);
  }
  // A bare CFF program: version 1, a header of at least four bytes.
  if (program.size() > 4 && program[0] == 1 && uchar(program[2]) >= 4) return cffWeightWord(program);
  return {};
}
