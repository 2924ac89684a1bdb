/*
 * Turns mouse presses and drags into two chosen cells and paints the grid with their marks. A
 * mouse event goes through pick and cellAt to one of the index setters, and both setters end in
 * changeIndex, which schedules the old and the new cell for repainting and renews the accessible
 * description. Painting draws the touched cells first and the marks over them. Hit testing and
 * painting share the same cell geometry, which resizeEvent keeps free of leftover pixels by
 * trimming the widget to whole cells.
 */
#include "app/color_grid.h"

#include "app/system_colours.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Entries 0 to 7 and 12 to 19 of the 20-entry default palette of the desktop
// the program was first written for.
constexpr std::array<TColor, TColorGrid::kCells> kCellColours = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// The names of the cells' colours, in the cells' order.
constexpr std::array<const char *, TColorGrid::kCells> kCellColourNames = {
    "чёрный",       "тёмно-красный", "зелёный", "оливковый", "тёмно-синий",  "фиолетовый",
    "сине-зелёный", "светло-серый",  "серый",   "красный",   "ярко-зелёный", "жёлтый",
    "синий",        "пурпурный",     "голубой", "белый",
};

QColor toQColor(TColor colour) { return {GetRValue(colour), GetGValue(colour), GetBValue(colour)}; }

// Counted in rings one pixel thick.
constexpr int kBevelWidth = 2;

} // namespace

TColorGrid::TColorGrid(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // Qt no longer clears the background, so drawCell has to cover every pixel of its cell.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Needed here because changeIndex returns early while an index keeps its initial value.
    describeColours();
}

QString TColorGrid::cellColourName(int index) {
    return QString::fromUtf8(kCellColourNames.at(static_cast<std::size_t>(std::clamp(index, 0, kCells - 1))));
}

void TColorGrid::describeColours() {
    setAccessibleDescription(QStringLiteral("Цвет линии: %1, цвет фона: %2")
                                 .arg(cellColourName(foregroundIndex_), cellColourName(backgroundIndex_)));
}

// An index out of range takes the nearest cell: -1 gives cell 0 and 99 gives cell 15.
TColor TColorGrid::cellColor(int index) {
    return kCellColours.at(static_cast<std::size_t>(std::clamp(index, 0, kCells - 1)));
}

// Every channel moves by at least 128, so the mark stands out even on mid grey: 0x808080 gives
// black, where a plain inversion would give 0x7F7F7F.
TColor TColorGrid::markColor(TColor cellColour) {
    const auto flip = [](std::uint8_t channel) -> std::uint8_t { return channel >= 128 ? 0 : 255; };
    return RGB(flip(GetRValue(cellColour)), flip(GetGValue(cellColour)), flip(GetBValue(cellColour)));
}

void TColorGrid::SetForegroundIndex(int index) { changeIndex(foregroundIndex_, index); }

void TColorGrid::SetBackgroundIndex(int index) { changeIndex(backgroundIndex_, index); }

// The index is a reference to either the foreground or the background member, so both follow the
// same rules. Clamping comes before the comparison, so the members always hold a valid cell.
void TColorGrid::changeIndex(int &index, int newIndex) {
    newIndex = std::clamp(newIndex, 0, kCells - 1);
    // Dragging within one cell ends here and repaints nothing.
    if (newIndex == index) {
        return;
    }
    // The cell losing its mark is redrawn plain, and the one receiving it is
    // redrawn too; the marks are written again over both.
    update(cellRect(index));
    // The assignment stands between the two updates because the first needs the old index and the
    // second the new one.
    index = newIndex;
    update(cellRect(index));
    describeColours();
}

// Cells run row by row. In a grid of 160 x 120, index 6 is column 2 of row 1, the rectangle at
// (80, 30) of 40 x 30.
QRect TColorGrid::cellRect(int index) const {
    const int cellWidth = width() / kColumns;
    const int cellHeight = height() / kRows;
    return {(index % kColumns) * cellWidth, (index / kColumns) * cellHeight, cellWidth, cellHeight};
}

int TColorGrid::cellAt(QPoint point) const {
    const int cellWidth = width() / kColumns;
    const int cellHeight = height() / kRows;
    // A grid under 4 pixels wide or high has cells of size 0; returning here avoids a division by
    // zero and keeps the upper clamp bounds below from going negative.
    if (cellWidth <= 0 || cellHeight <= 0) {
        return 0;
    }
    // A drag can leave the widget while the button is held; the point then counts as the nearest
    // one on the edge.
    const int x = std::clamp(point.x(), 0, width() - 1);
    const int y = std::clamp(point.y(), 0, height() - 1);
    // The minimum catches pixels beyond the last whole cell: at width 10 cells are 2 wide, and x =
    // 9 would give column 4 instead of 3.
    return std::min(y / cellHeight, kRows - 1) * kColumns + std::min(x / cellWidth, kColumns - 1);
}

void TColorGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The grid is always a whole number of cells.
    const QSize whole(width() - width() % kColumns, height() - height() % kRows);
    // The resize brings another resize event, which finds the size already whole and stops there:
    // 163 becomes 160, and 160 stays.
    if (whole != size()) {
        resize(whole);
    }
}

void TColorGrid::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    for (int index = 0; index < kCells; ++index) {
        if (event->region().intersects(cellRect(index))) {
            drawCell(painter, index);
        }
    }
    // Both marks are drawn whichever cells were touched, since Qt clips the painting to the region
    // being updated. They must follow the cells, whose fill would cover them.
    if (foregroundIndex_ == backgroundIndex_) {
        drawMark(painter, foregroundIndex_, QStringLiteral("FB"));
    } else {
        drawMark(painter, foregroundIndex_, QStringLiteral("FG"));
        drawMark(painter, backgroundIndex_, QStringLiteral("BG"));
    }
}

// Works inwards: a one-pixel margin in the face colour, the bevel rings, then the colour itself. A
// cell of 40 x 30 keeps 34 x 24 for its colour.
void TColorGrid::drawCell(QPainter &painter, int index) const {
    QRect rect = cellRect(index);
    painter.fillRect(rect, systemColour(SystemColour::clBtnFace));
    rect.adjust(1, 1, -1, -1);
    const QColor shadow = systemColour(SystemColour::clBtnShadow);
    const QColor highlight = systemColour(SystemColour::clBtnHighlight);
    // The size checks end the bevel early in cells too small for all its rings.
    for (int ring = 0; ring < kBevelWidth && rect.width() > 0 && rect.height() > 0; ++ring) {
        // Top and left lines in the shadow colour; the bottom and right lines,
        // corners included, in the highlight colour.
        painter.fillRect(rect.left(), rect.top(), rect.width() - 1, 1, shadow);
        painter.fillRect(rect.left(), rect.top(), 1, rect.height() - 1, shadow);
        painter.fillRect(rect.left(), rect.bottom(), rect.width(), 1, highlight);
        painter.fillRect(rect.right(), rect.top(), 1, rect.height(), highlight);
        rect.adjust(1, 1, -1, -1);
    }
    if (rect.width() > 0 && rect.height() > 0) {
        painter.fillRect(rect, toQColor(cellColor(index)));
    }
}

void TColorGrid::drawMark(QPainter &painter, int index, const QString &mark) const {
    const QRect cell = cellRect(index);
    // Solid letters, every pixel of them in the mark's colour.
    QFont markFont = font();
    markFont.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(markFont);
    const int x = cell.left() + (cell.width() - metrics.horizontalAdvance(mark)) / 2;
    // drawText takes the baseline, not the top of the text, hence the added ascent.
    const int y = cell.top() + (cell.height() - metrics.height()) / 2 + metrics.ascent();
    painter.setFont(markFont);
    painter.setPen(toQColor(markColor(cellColor(index))));
    painter.drawText(x, y, mark);
}

void TColorGrid::mousePressEvent(QMouseEvent *event) {
    // The latest press takes over the drag, even while another button is still held; releasing
    // that earlier button then leaves the drag running.
    dragButton_ = event->button();
    pick(dragButton_, event->position().toPoint());
}

void TColorGrid::mouseMoveEvent(QMouseEvent *event) {
    if (dragButton_ != Qt::NoButton) {
        pick(dragButton_, event->position().toPoint());
    }
}

void TColorGrid::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == dragButton_) {
        dragButton_ = Qt::NoButton;
    }
}

// Other buttons start a drag too, but choose nothing.
void TColorGrid::pick(Qt::MouseButton button, QPoint point) {
    if (button == Qt::LeftButton) {
        SetForegroundIndex(cellAt(point));
    } else if (button == Qt::RightButton) {
        SetBackgroundIndex(cellAt(point));
    }
}
