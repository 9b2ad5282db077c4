/*
 * Holds one section name for the whole process: setting replaces it, reading returns a copy.
 */
#include "common/ErrorSection.h"

namespace {
QString &section()
{
    static QString s;
    return s;
}
} // namespace

void setErrorSection(const QString &s)
{
    section() = s;
}

QString errorSection()
{
    return section();
}
