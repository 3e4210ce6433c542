#pragma once
// Which pages a size forecast encodes, and what they say of the whole.
//
// Every page has a cheap measure, read without drawing it; pages whose
// measures lie close together form a group. A few heavy pages among many
// light ones are then a group of their own, measured wherever they lie,
// however seldom they come. Within a group the pages encoded are spread
// across the document, and the group's bytes are its measures' total times
// the bytes per measure of the pages encoded (the measure foretells a text
// page's bytes far better than its neighbours do). The standard error is that
// of such a stratified ratio estimate drawn without replacement, and further
// pages go where they narrow it most.

#include <QList>
#include <QtGlobal>

#include <map>

class StratifiedPageSample {
public:
  // One cheap measure per page, larger for a page expected to encode larger.
  explicit StratifiedPageSample(const QList<double>& weights);

  // Pages to encode first: every page of a document of 20 pages or fewer;
  // else about seven, shared out by the groups' sizes, and at least two of
  // each group (all of a smaller one).
  QList<int> firstPages() const;
  // The page that narrows the forecast most when encoded next, or -1 when
  // every group is measured as far as it can say more.
  int nextPage() const;
  void add(int page, qint64 bytes);

  int measuredCount() const;
  bool complete() const { return measuredCount() == weights.size(); }
  // The pages' bytes forecast from what was measured, rounded up.
  qint64 total() const;
  double standardError() const;

private:
  struct Measured {
    qint64 bytes = 0;
    double weight = 0;
  };
  struct Group {
    QList<int> pages;
    double weight = 0;                 // of all its pages
    std::map<int, Measured> measured;  // by page index
    std::pair<double, double> measuredSums() const;  // bytes and measures of the pages encoded
    double perWeight() const;  // measured bytes per measure, 0 when they weigh nothing
    double forecast() const;
    // Of the measured pages' bytes about what the group's rule foretells of them.
    double variance() const;
  };
  // Page indices by group, lightest group first, each in document order.
  static QList<QList<int>> groupsOf(const QList<double>& weights);
  static QList<int> spread(const QList<int>& pages, int count);

  QList<double> weights;
  QList<Group> groups;
};
