#pragma once
// The clips a content stream sets, followed operator by operator in the
// space the stream starts in: pdfium forgets a rectangle around what it
// holds and reads an even-odd path as its box, so a growing line's room is
// read from the content itself. Memory stays bounded: saved states share
// their clips, and a clip past the bounds is noted as not followed.

#include "core/edit/LineRoom.h"

#include <QPointF>
#include <QPolygonF>
#include <QTransform>

#include <qpdf/QPDFTokenizer.hh>

#include <memory>
#include <string>
#include <vector>

class ContentClips {
public:
  // One operator with its operands.
  void follow(const std::string& op, const std::vector<QPDFTokenizer::Token>& operands);
  // The clips in force now, and whether each could be read.
  const std::vector<ClipRegion>& regions() const;
  bool followed() const { return unfollowedDepth == 0 && states.back().followed; }

private:
  struct State {
    QTransform ctm;
    std::shared_ptr<const std::vector<ClipRegion>> regions;
    size_t points = 0;
    bool followed = true;
  };
  void to(const QPointF& point);
  void clip();
  std::vector<State> states{State()};
  size_t unfollowedDepth = 0;  // saved states past the bound
  std::vector<QPolygonF> path;  // user space
  QPointF current;              // the stream's space
  size_t points = 0;
  bool pathRead = true, clipping = false, evenOdd = false;
};
