#pragma once

#include <QString>
#include <functional>

class QWidget;

// The save and open file dialogs, behind one seam so that tests can answer them.
namespace ui {

struct FileRequest {
    bool save = false;
    QString caption;
    QString directory;
    QString filter; // "Description (*.ext)" entries separated by ";;"
    QString defaultSuffix;
    QString fileName;
    QString selectedFilter; // one entry of the filter, preselected; afterwards the one chosen
};

// Shows the dialog modally; the chosen file's full name, or empty when it was cancelled. The save
// dialog asks before an existing file is chosen. A name typed without an extension gets the one of
// the file type chosen in the dialog.
QString fileDialog(FileRequest &request, QWidget *parent = nullptr);

// The extension a filter entry such as "PDF Document (*.pdf)" stands for; empty when none.
QString filterSuffix(const QString &filter);

// A handler may set the request's selectedFilter, as a user who picks another file type.
using FileHandler = std::function<QString(FileRequest &)>;
// Replaces the dialog; returns the handler it replaced. An empty handler restores the real dialog.
FileHandler setFileHandler(FileHandler handler);

} // namespace ui
