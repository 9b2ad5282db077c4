/*
 * Packs a payload string into mime data as UTF-8 under the ColumnMime type and reads it back.
 */
#include "platform/grid/GridOptions.h"

#include <QMimeData>

namespace grid {

QMimeData *columnMime(const QString &payload)
{
    auto *m = new QMimeData;
    m->setData(QString::fromLatin1(ColumnMime), payload.toUtf8());
    return m;
}

QString payloadOf(const QMimeData *m)
{
    return QString::fromUtf8(m->data(QString::fromLatin1(ColumnMime)));
}

} // namespace grid
