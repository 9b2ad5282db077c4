#include "data/Images.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace {
struct Picture {
    int index;
    const char *themeName;
};

// Positions are those the commands name; each picture is the icon theme's by meaning: the grouping
// box an indent, the indicator the row pointer, the headers and the footer the top and the bottom, auto
// width a justified line, Confirm a save, the active group a star, the classroom its workstations.
const Picture Pictures[] = {
    {0, "go-home"},
    {2, "help-browser"},
    {5, "format-indent-more"},
    {6, "go-next"},
    {7, "go-bottom"},
    {8, "go-top"},
    {19, "format-justify-fill"},
    {36, "document-save"},
    {38, "edit-undo"},
    {44, "text-html"},
    {45, "text-x-script"},
    {46, "x-office-spreadsheet"},
    {47, "text-x-generic"},
    {51, "preferences-system"},
    {52, "system-log-out"},
    {53, "contact-new"},
    {54, "list-remove"},
    {55, "address-book-new"},
    {56, "edit-delete"},
    {57, "accessories-text-editor"},
    {58, "emblem-favorite"},
    {59, "view-refresh"},
    {62, "document-open"},
    {63, "utilities-system-monitor"},
    {64, "network-workgroup"},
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
    for (const Picture &pic : Pictures)
        images.setImage(pic.index, QIcon::fromTheme(QString::fromLatin1(pic.themeName)));
    images.setImage(ImageMale, person(false));
    images.setImage(ImageFemale, person(true));
}
