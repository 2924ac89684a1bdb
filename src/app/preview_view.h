#pragma once

// The frame that shows a picture in the preview pane and the "Preview"
// window: scaled to fit with its proportions kept and centred (in the pane an
// icon at its own size); "(None)" without a picture, "Invalid image" when
// drawing it fails.

#include <QFrame>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class TGraphic;

inline constexpr const char *kNoPictureText = "(None)";
inline constexpr const char *kInvalidImageText = "Invalid image";

// The largest rectangle of the picture's proportions inside area, centred.
[[nodiscard]] QRect fittedRect(const QSize &picture, const QRect &area);

class PreviewView : public QFrame {
    Q_OBJECT
public:
    enum class Icons { OwnSize, Scaled };
    PreviewView(int margin, Icons icons, QWidget *parent = nullptr);

    // The graphic stays owned by the caller, who calls this again before it
    // goes; null shows "(None)".
    void setGraphic(const TGraphic *graphic);
    [[nodiscard]] const TGraphic *graphic() const { return graphic_; }
    // What the frame shows in words: "(None)", "Invalid image", or empty
    // while a picture is shown.
    [[nodiscard]] QString text() const;
    // Where the picture is drawn, in widget coordinates; empty without one.
    [[nodiscard]] QRect pictureRect() const {
        return image_.isNull() ? QRect() : QRect(imageAt_, image_.size());
    }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void render();

    const TGraphic *graphic_ = nullptr;
    int margin_;
    Icons icons_;
    bool invalid_ = false;
    QImage image_;
    QPoint imageAt_;
};
