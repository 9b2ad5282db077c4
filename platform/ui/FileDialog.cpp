#include "platform/ui/FileDialog.h"

#include <QFileDialog>

namespace ui {

namespace {
FileHandler &handler()
{
    static FileHandler h;
    return h;
}
} // namespace

FileHandler setFileHandler(FileHandler h)
{
    std::swap(handler(), h);
    return h;
}

QString fileDialog(const FileRequest &request, QWidget *parent)
{
    if (handler()) return handler()(request);
    QFileDialog dialog(parent, request.caption, request.directory, request.filter);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.selectedFilter.isEmpty()) dialog.selectNameFilter(request.selectedFilter);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

} // namespace ui
