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
    QString selectedFilter; // one entry of the filter, preselected
};

// Shows the dialog modally; the chosen file's full name, or empty when it was cancelled. The save
// dialog asks before an existing file is chosen.
QString fileDialog(const FileRequest &request, QWidget *parent = nullptr);

using FileHandler = std::function<QString(const FileRequest &)>;
// Replaces the dialog; returns the handler it replaced. An empty handler restores the real dialog.
FileHandler setFileHandler(FileHandler handler);

} // namespace ui
