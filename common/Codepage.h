#pragma once

#include <QByteArray>
#include <QString>

// Single-byte text of archives and course files: Windows-1250 (Central European).
QString fromWin1250(const QByteArray &bytes);
// Characters with no Windows-1250 byte become '?'.
QByteArray toWin1250(const QString &text);
