#pragma once

#include "platform/export/Summary.h"

#include <QString>

class QMimeData;

namespace grid {

struct ViewOptions {
    bool groupByBox = false;
    bool indicator = false;
    bool header = true;
    bool footer = false;
    bool columnAutoWidth = false;
};

struct SelectionOptions {
    bool cellSelect = false;
    bool multiSelect = true;
    bool invertSelect = true;
};

struct DataOptions {
    bool editing = false;
    bool inserting = false;
    bool appending = false;
    bool deleting = false;
};

// The footer's short label of a summary.
QString summaryLabel(Summary kind);

constexpr const char *ColumnMime = "application/x-qx-grid-column";

// Drag payloads of columns and group chips.
QMimeData *columnMime(const QString &payload);
QString payloadOf(const QMimeData *m);

} // namespace grid
