#pragma once

// ColorGrid1: a 4 x 4 grid of the 16 colours of the default palette. The left
// button picks the foreground colour, the right one the background colour;
// the grid marks them "FG", "BG", or "FB" when they are the same cell. It
// never takes the keyboard focus. Its accessible description names both
// colours, and changes with them.

#include "surface/graphic.h"

#include <QWidget>

#include <array>

class TColorGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int kColumns = 4;
    static constexpr int kRows = 4;
    static constexpr int kCells = kColumns * kRows;

    explicit TColorGrid(QWidget *parent = nullptr);

    [[nodiscard]] int ForegroundIndex() const { return foregroundIndex_; }
    [[nodiscard]] int BackgroundIndex() const { return backgroundIndex_; }
    void SetForegroundIndex(int index);
    void SetBackgroundIndex(int index);

    // Plain reads: they change and redraw nothing.
    [[nodiscard]] TColor foregroundColor() const { return cellColor(foregroundIndex_); }
    [[nodiscard]] TColor backgroundColor() const { return cellColor(backgroundIndex_); }

    [[nodiscard]] static TColor cellColor(int index);
    // The Russian name of a cell's colour, for assistive tools.
    [[nodiscard]] static QString cellColourName(int index);
    // The colour a mark is written in on a cell of the given colour: each
    // channel of 128 or more becomes 0, each below becomes 255.
    [[nodiscard]] static TColor markColor(TColor cellColour);

    [[nodiscard]] QRect cellRect(int index) const;
    // The cell under a point, the point first clamped into the grid.
    [[nodiscard]] int cellAt(QPoint point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void drawCell(QPainter &painter, int index) const;
    void drawMark(QPainter &painter, int index, const QString &mark) const;
    void pick(Qt::MouseButton button, QPoint point);
    void changeIndex(int &index, int newIndex);
    void describeColours();

    int foregroundIndex_ = 0;
    int backgroundIndex_ = 0;
    // The button that went down on the grid and is still held.
    Qt::MouseButton dragButton_ = Qt::NoButton;
};
