#include "surface/graphic.h"

#include <QColor>
#include <QPainter>
#include <QRect>

void TGraphic::drawOver(QPainter &painter, const TRect &dest, const TRect &area, TColor background) const {
    painter.fillRect(QRect(QPoint(area.left, area.top), QPoint(area.right - 1, area.bottom - 1)),
                     QColor(GetRValue(background), GetGValue(background), GetBValue(background)));
    Draw(painter, dest);
}
