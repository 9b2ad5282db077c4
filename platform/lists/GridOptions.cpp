/*
 * Carries a column's drag payload as UTF-8 bytes under ColumnMime and labels footer summaries in
 * the user's language.
 */
#include "platform/lists/GridOptions.h"

#include <QCoreApplication>
#include <QMimeData>

namespace grid {

QMimeData *columnMime(const QString &payload)
{
    // Created without a parent, so the caller owns it.
    auto *m = new QMimeData;
    m->setData(QString::fromLatin1(ColumnMime), payload.toUtf8());
    return m;
}

QString summaryLabel(Summary kind)
{
    switch (kind) {
    case Summary::Count:
        return QCoreApplication::translate("grid", "Count");
    case Summary::Average:
        return QCoreApplication::translate("grid", "Avg");
    case Summary::None:
        break;
    }
    return {};
}

QString payloadOf(const QMimeData *m)
{
    // Empty when the data lacks this format; m must not be null.
    return QString::fromUtf8(m->data(QString::fromLatin1(ColumnMime)));
}

} // namespace grid
