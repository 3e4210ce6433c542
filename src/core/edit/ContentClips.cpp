/*
 * Tracks the transform and clip regions in force while a content stream is fed in one operator at
 * a time. follow() updates the top of a state stack, collects path points through to(), and hands
 * a finished path to clip() when a painting operator ends it. Operators must arrive in stream
 * order, since each builds on the matrix, path and current point left by those before it.
 */
#include "core/edit/ContentClips.h"

#include <QByteArray>

#include <algorithm>

namespace {

// The initial state counts too, so 255 nested q are stacked and the 256th is only counted.
constexpr size_t kMostStates = 256;
// Points of one path, and of all clips in force at once.
constexpr size_t kMostPoints = 4096;

}  // namespace

// The reference holds only until a later follow() pops the state or replaces its list.
const std::vector<ClipRegion>& ContentClips::regions() const {
  static const std::vector<ClipRegion> none;
  return states.back().regions ? *states.back().regions : none;
}

void ContentClips::to(const QPointF& point) {
  if (path.empty()) path.emplace_back();
  if (++points > kMostPoints) pathRead = false;
  // Mapped as it is added, so a later cm does not move points already in the path; current stays
  // unmapped.
  if (pathRead) path.back() << states.back().ctm.map(point);
  current = point;
}

void ContentClips::clip() {
  State& state = states.back();
  // With 4000 points in force, a path of 100 makes 4100 and is refused: the earlier regions stay,
  // and the state reads as not followed until Q restores an outer one.
  if (!pathRead || state.points + points > kMostPoints) {
    state.followed = false;
    return;
  }
  // Saved states may share the old list, so it is copied rather than extended.
  auto more = std::make_shared<std::vector<ClipRegion>>(state.regions ? *state.regions : std::vector<ClipRegion>());
  more->push_back({evenOdd, std::move(path)});
  state.regions = std::move(more);
  state.points += points;
}

void ContentClips::follow(const std::string& op, const std::vector<QPDFTokenizer::Token>& operands) {
  // Uncopied levels are counted so that each Q meets its own q; popping for them would drop an
  // outer state too early.
  if (op == "q" && (unfollowedDepth > 0 || states.size() >= kMostStates)) {
    ++unfollowedDepth;
    return;
  }
  if (op == "Q" && unfollowedDepth > 0) {
    --unfollowedDepth;
    return;
  }
  if (op == "q") states.push_back(states.back());
  if (op == "Q" && states.size() > 1) states.pop_back();
  std::vector<double> n;
  for (const QPDFTokenizer::Token& t : operands)
    if (t.getType() == QPDFTokenizer::tt_integer || t.getType() == QPDFTokenizer::tt_real)
      n.push_back(QByteArray::fromStdString(t.getValue()).toDouble());  // in the C locale
  if (op == "cm" && unfollowedDepth == 0) {
    // The new matrix stands on the left because Qt maps row vectors: points pass through it first,
    // then the older one.
    if (n.size() == 6) states.back().ctm = QTransform(n[0], n[1], n[2], n[3], n[4], n[5]) * states.back().ctm;
    else states.back().followed = false;
  }
  const auto curve = [&](const QPointF& a, const QPointF& b, const QPointF& c) {
    const QPointF from = current;
    for (int i = 1; i <= 8; ++i) {
      const double t = i / 8.0, u = 1 - t;
      to(u * u * u * from + 3 * u * u * t * a + 3 * u * t * t * b + t * t * t * c);
    }
  };
  const size_t need = op == "m" || op == "l" ? 2 : op == "c" ? 6 : op == "v" || op == "y" || op == "re" ? 4 : 0;
  const bool builds = op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "re" || op == "h";
  // One malformed operator spoils the whole path until the next painting operator resets it.
  if (builds && n.size() != need) pathRead = false;
  if (builds && pathRead) {
    if (op == "m") path.emplace_back(), to({n[0], n[1]});
    if (op == "l") to({n[0], n[1]});
    if (op == "c") curve({n[0], n[1]}, {n[2], n[3]}, {n[4], n[5]});
    if (op == "v") curve(current, {n[0], n[1]}, {n[2], n[3]});
    if (op == "y") curve({n[0], n[1]}, {n[2], n[3]}, {n[2], n[3]});
    if (op == "re") {
      path.emplace_back();
      to({n[0], n[1]}), to({n[0] + n[2], n[1]}), to({n[0] + n[2], n[1] + n[3]}), to({n[0], n[1] + n[3]});
      current = {n[0], n[1]};
    }
  }
  // W only marks the path; the clip takes effect at the painting operator, before the path is
  // cleared.
  if (op == "W" || op == "W*") clipping = true, evenOdd = op == "W*";
  static const std::vector<std::string> painting{"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"};
  if (std::find(painting.begin(), painting.end(), op) == painting.end()) return;
  // Past the bound the top state belongs to an outer q, where this clip would outlive its Q.
  if (clipping && unfollowedDepth == 0) clip();
  path.clear();
  points = 0;
  pathRead = true;
  clipping = false;
}
