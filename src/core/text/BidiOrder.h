#pragma once

#include <QList>
#include <QString>
#include <Qt>

#include <vector>

// Embedding levels of the bidirectional algorithm, one per character. The
// paragraph runs in `direction`, or in that of its first strong character
// where it is Qt::LayoutDirectionAuto. Brackets are paired only where
// `pairBrackets`: characters read as drawn carry brackets already mirrored.
// All zero where the algorithm fails.
std::vector<int> bidiLevels(const std::vector<char32_t>& chars, Qt::LayoutDirection direction,
                            bool pairBrackets = true);

// The same for a string, one level per UTF-16 unit (both of a surrogate pair).
std::vector<int> bidiLevels(const QString& text, Qt::LayoutDirection direction);

// Items at `levels` put in the other order (reading to drawing, or back):
// from the highest level down to the lowest odd one, every stretch at that
// level or above is reversed. Entry i is the index of the item now at i.
std::vector<int> reversedByLevel(const std::vector<int>& levels);

