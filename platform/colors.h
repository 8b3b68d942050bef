#pragma once
// Colours as the program's settings and files give them: a number in the
// 0x00BBGGRR order (blue in the high byte), or a named colour ("clGray").
#include <QColor>
#include <QString>

QColor ColorFromBgr(int bgr);
// "clGray", "clRed", "16384", "$00FF00" ...; invalid QColor when unreadable.
QColor ColorFromText(const QString &text);
