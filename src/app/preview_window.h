#pragma once

// The "Preview" window: a modal, resizable window in the middle of the
// screen showing one picture within a 5-pixel margin.

#include <QDialog>
#include <QSize>

class TGraphic;
class PreviewView;

inline constexpr int kPreviewMargin = 5;

// The picture plus the margin on every side, but no more than three quarters
// of the screen's width and height.
[[nodiscard]] QSize previewWindowSize(const QSize &picture, const QSize &screen);

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    // The graphic must outlive the window.
    PreviewWindow(const TGraphic &graphic, QWidget *parent);

    [[nodiscard]] PreviewView *view() const { return view_; }

private:
    PreviewView *view_;
};

// Shows the window modally and returns when it is closed.
void showPreviewWindow(const TGraphic &graphic, QWidget *parent);
