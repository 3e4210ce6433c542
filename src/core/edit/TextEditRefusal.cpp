#include "core/edit/TextEditRefusal.h"

#include "core/base/CoreText.h"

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

QString overWordsRefusal() {
  return coreText("Эту строку нельзя изменить так: то, что нарисовано между её словами или над ними, "
                  "не может сдвинуться вместе с ними.");
}

QString lostBesideRefusal() {
  return coreText("Эту строку нельзя изменить так: вместе с ней пропал бы текст рядом с ней.");
}

QString typedGlyphRefusal() {
  return coreText("Эту правку нельзя сохранить: набранные знаки шрифт строки нарисовал бы другими знаками.");
}

QString deletedStaysRefusal() {
  return coreText("Эту строку нельзя удалить: её буквы остались бы в файле.");
}

QString textEditRefusal(const TextBlock& block) {
  if (block.isImage) return {};
  if (block.vertical) return verticalTextRefusal();
  for (const TextBlock::Line& line : block.lines)
    if (line.drawnAsClip) return clipTextRefusal();
  for (const TextBlock::Line& line : block.lines)
    if (line.readsReplacement)
      return coreText("Эту строку нельзя изменить: программы читают в ней замещающий текст, а не то, что "
                      "нарисовано на странице. Её можно только удалить.");
  for (const TextBlock::Line& line : block.lines)
    if (line.fontFromState)
      return coreText("Эту строку нельзя изменить: страница выбирает её шрифт через графическое состояние, "
                      "и программы рисуют её по-разному. Её можно только удалить.");
  return {};
}
