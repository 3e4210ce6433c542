#include "core/pictures/StratifiedPageSample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Up to this many pages every page is encoded: the forecast is exact.
constexpr int kExactPages = 20;
// About as many pages as a document of one kind is first forecast from.
constexpr int kFirstPages = 7;
// A group holds measures within this factor of its lightest.
constexpr double kGroupSpan = 1.5;
// More groups than this are joined with a neighbour: each costs two pages.
constexpr int kMostGroups = 8;

}  // namespace

StratifiedPageSample::StratifiedPageSample(const QList<double>& weights) : weights(weights) {
  for (const QList<int>& pages : groupsOf(weights)) {
    Group group{pages, 0, {}};
    for (int page : pages) group.weight += std::max(0.0, weights.at(page));
    groups.append(group);
  }
}

QList<QList<int>> StratifiedPageSample::groupsOf(const QList<double>& weights) {
  QList<int> order(weights.size());
  std::iota(order.begin(), order.end(), 0);
  const auto weightOf = [&weights](int page) { return std::max(0.0, weights.at(page)); };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return weightOf(a) < weightOf(b); });
  QList<QList<int>> grouped;
  double lightest = 0;
  for (int page : order) {
    if (grouped.isEmpty() || weightOf(page) > kGroupSpan * lightest + 1) {
      grouped.append(QList<int>());
      lightest = weightOf(page);
    }
    grouped.last().append(page);
  }
  // Too many kinds: the two neighbours with the fewest pages together become one.
  while (grouped.size() > kMostGroups) {
    int join = 0;
    for (int i = 1; i + 1 < grouped.size(); ++i)
      if (grouped[i].size() + grouped[i + 1].size() < grouped[join].size() + grouped[join + 1].size()) join = i;
    grouped[join] += grouped.takeAt(join + 1);
  }
  for (QList<int>& pages : grouped) std::sort(pages.begin(), pages.end());
  return grouped;
}

// `count` of `pages`, the middle one of each equal part: first and last pages
// (title, contents, index) are seldom typical of the rest.
QList<int> StratifiedPageSample::spread(const QList<int>& pages, int count) {
  if (count >= pages.size()) return pages;
  QList<int> chosen;
  for (int part = 0; part < count; ++part)
    chosen.append(pages.at(int((2 * qint64(part) + 1) * pages.size() / (2 * qint64(count)))));
  return chosen;
}

QList<int> StratifiedPageSample::firstPages() const {
  const qsizetype pageCount = weights.size();
  QList<int> pages;
  for (const Group& group : groups) {
    const int share = pageCount <= kExactPages
                          ? int(group.pages.size())
                          : std::max(2, int(std::lround(double(kFirstPages) * group.pages.size() / pageCount)));
    pages += spread(group.pages, share);
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::pair<double, double> StratifiedPageSample::Group::measuredSums() const {
  double bytes = 0, weighed = 0;
  for (const auto& [page, one] : measured) {
    bytes += double(one.bytes);
    weighed += one.weight;
  }
  return {bytes, weighed};
}

double StratifiedPageSample::Group::perWeight() const {
  const auto [bytes, weighed] = measuredSums();
  return weighed > 0 ? bytes / weighed : 0;
}

double StratifiedPageSample::Group::forecast() const {
  const auto [bytes, weighed] = measuredSums();
  if (measured.empty() || measured.size() == size_t(pages.size())) return bytes;
  // Multiplied before divided: pages alike come out exact. Pages that weigh
  // nothing are foretold by their mean.
  return weighed > 0 ? bytes * weight / weighed : bytes * double(pages.size()) / double(measured.size());
}

double StratifiedPageSample::Group::variance() const {
  const double n = double(measured.size());
  if (n < 2) return 0;
  const double rate = perWeight();
  double mean = 0;
  for (const auto& [page, one] : measured) mean += double(one.bytes) / n;
  double squares = 0;
  for (const auto& [page, one] : measured) {
    const double off = double(one.bytes) - (rate > 0 ? rate * one.weight : mean);
    squares += off * off;
  }
  return squares / (n - 1);
}

int StratifiedPageSample::nextPage() const {
  const Group* best = nullptr;
  double bestGain = 0;
  for (const Group& group : groups) {
    const double size = double(group.pages.size()), n = double(group.measured.size());
    if (n >= size) continue;
    // What one more page takes off the group's share of the variance; a
    // group of fewer than two measured pages cannot tell its spread yet.
    const double gain =
        n < 2 ? std::numeric_limits<double>::infinity() : size * size * group.variance() * (1 / n - 1 / (n + 1));
    if (gain > bestGain) {
      bestGain = gain;
      best = &group;
    }
  }
  if (!best) return -1;
  // The middle of the longest run of pages not yet measured.
  int runStart = 0, bestStart = 0, bestLength = 0;
  for (int i = 0; i <= best->pages.size(); ++i) {
    if (i < best->pages.size() && !best->measured.count(best->pages.at(i))) continue;
    if (i - runStart > bestLength) {
      bestLength = i - runStart;
      bestStart = runStart;
    }
    runStart = i + 1;
  }
  return best->pages.at(bestStart + bestLength / 2);
}

void StratifiedPageSample::add(int page, qint64 bytes) {
  for (Group& group : groups)
    if (std::binary_search(group.pages.begin(), group.pages.end(), page))
      group.measured[page] = {bytes, std::max(0.0, weights.value(page))};
}

int StratifiedPageSample::measuredCount() const {
  int count = 0;
  for (const Group& group : groups) count += int(group.measured.size());
  return count;
}

qint64 StratifiedPageSample::total() const {
  qint64 sum = 0;
  for (const Group& group : groups) sum += qint64(std::ceil(group.forecast()));
  return sum;
}

double StratifiedPageSample::standardError() const {
  double variance = 0;
  for (const Group& group : groups) {
    const double size = double(group.pages.size()), n = double(group.measured.size());
    if (n >= size) continue;
    if (n < 1) return std::numeric_limits<double>::infinity();
    double spread = group.variance();
    if (n < 2) {  // one page says nothing of the others: as far off again as it is large
      spread = double(group.measured.begin()->second.bytes);
      spread *= spread;
    }
    variance += size * size * spread * (1 / n - 1 / size);
  }
  return std::sqrt(variance);
}

