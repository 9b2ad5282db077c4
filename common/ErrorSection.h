#pragma once

#include <QString>

// The section of the program that is running, named in every error record.
void setErrorSection(const QString &section);
QString errorSection();
