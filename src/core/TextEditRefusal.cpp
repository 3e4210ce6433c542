/*
 * Words the reasons an edit of page text is refused, and picks one for a given block.
 * textEditRefusal judges by the block's own flags and those of its lines; the messages it does not
 * return are for callers that find the obstacle themselves. An empty result means no refusal.
 */
#include "TextEditRefusal.h"

#include "CoreText.h"

#include <algorithm>

QString verticalTextRefusal() {
  return coreText("Вертикальный текст нельзя изменить: он был бы записан горизонтальной строкой. "
                  "Его можно только удалить.");
}

QString clipTextRefusal() {
  return coreText("Эту строку нельзя изменить: страница рисует её как контур обрезки, "
                  "сквозь который видно то, что нарисовано после неё.");
}

QString offSheetRefusal() {
  return coreText("Строка не помещается на странице даже сжатой вчетверо. "
                  "Сократите её или перенесите часть текста на новую строку.");
}

QString replacementTextRefusal() {
  return coreText("Эту строку нельзя изменить: программы читают в ней замещающий текст, а не то, что "
                  "нарисовано на странице. Её можно только удалить.");
}

QString partRestyleRefusal() {
  return coreText("Часть строки страницы нельзя оформить иначе: остальные её слова пришлось бы набрать "
                  "заново, и они выглядели бы иначе. Выделите строку целиком или оформите набранный текст.");
}

// The first match wins, so a vertical block with a clipped line gets the vertical message. One
// flagged line refuses the whole block. Deletion is not considered here: the planner skips blocks
// with blank text before asking.
QString textEditRefusal(const TextBlock& block) {
  if (block.isImage) return {};
  if (block.vertical) return verticalTextRefusal();
  if (std::any_of(block.lines.begin(), block.lines.end(), [](const TextBlock::Line& l) { return l.drawnAsClip; }))
    return clipTextRefusal();
  if (std::any_of(block.lines.begin(), block.lines.end(), [](const TextBlock::Line& l) { return l.readsReplacement; }))
    return replacementTextRefusal();
  return {};
}
