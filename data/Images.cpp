#include "data/Images.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {
struct Picture {
    int index;
    const char *themeName;
    QStyle::StandardPixmap fallback;
};

// Positions are those the commands name; each picture is the icon theme's by meaning: the grouping
// box an indent, the indicator the row pointer, the headers and the footer the top and the bottom, auto
// width a justified line, Confirm a save, the active group a star, the classroom its workstations.
const Picture Pictures[] = {
    {0, "go-home", QStyle::SP_DirHomeIcon},
    {2, "help-browser", QStyle::SP_DialogHelpButton},
    {5, "format-indent-more", QStyle::SP_FileDialogListView},
    {6, "go-next", QStyle::SP_ArrowRight},
    {7, "go-bottom", QStyle::SP_ToolBarVerticalExtensionButton},
    {8, "go-top", QStyle::SP_FileDialogDetailedView},
    {19, "format-justify-fill", QStyle::SP_TitleBarMaxButton},
    {36, "document-save", QStyle::SP_DialogApplyButton},
    {38, "edit-undo", QStyle::SP_ArrowBack},
    {44, "text-html", QStyle::SP_FileIcon},
    {45, "text-x-script", QStyle::SP_FileIcon},
    {46, "x-office-spreadsheet", QStyle::SP_FileIcon},
    {47, "text-x-generic", QStyle::SP_FileIcon},
    {51, "preferences-system", QStyle::SP_FileDialogInfoView},
    {52, "system-log-out", QStyle::SP_DialogCloseButton},
    {53, "contact-new", QStyle::SP_FileDialogNewFolder},
    {54, "list-remove", QStyle::SP_TrashIcon},
    {55, "address-book-new", QStyle::SP_FileDialogNewFolder},
    {56, "edit-delete", QStyle::SP_TrashIcon},
    {57, "accessories-text-editor", QStyle::SP_FileDialogContentsView},
    {58, "emblem-favorite", QStyle::SP_DialogYesButton},
    {59, "view-refresh", QStyle::SP_BrowserReload},
    {62, "document-open", QStyle::SP_DialogOpenButton},
    {63, "utilities-system-monitor", QStyle::SP_FileDialogDetailedView},
    {64, "network-workgroup", QStyle::SP_ComputerIcon},
};

// A small figure, blue for male and red for female, drawn so it needs no picture files.
QIcon person(bool female)
{
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = female ? QColor(0xd0, 0x3a, 0x6a) : QColor(0x2f, 0x6d, 0xc4);
        p.setPen(QPen(fill.darker(130), size / 16.0));
        p.setBrush(fill);
        const qreal s = size;
        p.drawEllipse(QRectF(s * 0.34, s * 0.06, s * 0.32, s * 0.32));
        QPainterPath body;
        if (female) {
            body.moveTo(s * 0.5, s * 0.42);
            body.lineTo(s * 0.82, s * 0.94);
            body.lineTo(s * 0.18, s * 0.94);
            body.closeSubpath();
        } else {
            body.addRoundedRect(QRectF(s * 0.26, s * 0.42, s * 0.48, s * 0.52), s * 0.12, s * 0.12);
        }
        p.drawPath(body);
        icon.addPixmap(pm);
    }
    return icon;
}
} // namespace

void loadMainImages(ui::ImageList &images)
{
    // A tool without a display has nothing to show them on, nor the means to make them.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
    QStyle *style = QApplication::style();
    for (const Picture &pic : Pictures) {
        QIcon icon = QIcon::fromTheme(QString::fromLatin1(pic.themeName));
        if (icon.isNull() && style) icon = style->standardIcon(pic.fallback);
        images.setImage(pic.index, icon);
    }
    images.setImage(ImageMale, person(false));
    images.setImage(ImageFemale, person(true));
}
