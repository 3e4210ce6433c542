#pragma once
// The weight word a bare font program gives itself, where no OpenType table
// can say it: a Type 1 program's /Weight, a CFF program's Top DICT Weight.

#include <QByteArray>
#include <QString>

// "Bold", "Medium", "Roman"…; empty where the program names none or is
// neither kind.
QString programWeightWord(const QByteArray& program);
