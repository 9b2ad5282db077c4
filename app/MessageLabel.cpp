/*
 * Draws the text itself with the shared TextFlags, so its lines break where the measurement broke
 * them.
 */
#include "app/MessageLabel.h"

#include <QPainter>

void MessageLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const int align = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    p.drawText(rect(), TextFlags | align | Qt::AlignTop, text());
}
