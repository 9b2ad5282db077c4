#include "platform/ui/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace ui {

namespace {
FileHandler &handler()
{
    static FileHandler h;
    return h;
}

// The folder asked for, or the nearest one above it that exists: the dialog would otherwise take a
// missing folder's name for the file name, and a deeper miss for a folder somewhere else.
QString startFolder(const QString &directory)
{
    if (directory.isEmpty()) return directory;
    QString path = QDir::cleanPath(QDir().absoluteFilePath(directory));
    while (!QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).absolutePath();
        if (up == path) return QString();
        path = up;
    }
    return path;
}
} // namespace

FileHandler setFileHandler(FileHandler h)
{
    std::swap(handler(), h);
    return h;
}

QString filterSuffix(const QString &filter)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\(\\*\\.([A-Za-z0-9]+)[ ;)]")).match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString fileDialog(FileRequest &request, QWidget *parent)
{
    if (handler()) return handler()(request);
    QFileDialog dialog(parent, request.caption, startFolder(request.directory), request.filter);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // The type the user picks decides the extension a bare name gets.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        const QString suffix = filterSuffix(filter);
        if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
    });
    if (!request.selectedFilter.isEmpty()) dialog.selectNameFilter(request.selectedFilter);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    request.selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}

} // namespace ui
