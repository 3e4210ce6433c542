#pragma once
// Blocks whose text the page draws in a way a typed line cannot take: the
// editor says so as soon as the user starts typing, the writer refuses the
// same at saving for what the editor did not know.

#include "core/text/TextBlock.h"

#include <QString>

QString verticalTextRefusal();
QString clipTextRefusal();
QString offSheetRefusal();
QString overWordsRefusal();
// The page as written would lose text beside the edited lines, or keep the letters of a deleted one.
QString lostBesideRefusal();
QString deletedStaysRefusal();
// A typed character the line's own font, drawn from the code written, draws as another.
QString typedGlyphRefusal();

// Why typing into the block would be refused (vertical, drawn as a clip, read
// from a replacement text, its font picked by the graphics state); empty
// where it would not.
QString textEditRefusal(const TextBlock& block);
