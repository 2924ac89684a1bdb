#pragma once

// The pane at the right of the picture dialogs: a caption line, a small
// "Preview" button and a frame with the selected picture. It reads a file
// only when the selection moves to another path, and never reports a failure.

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;
class PreviewView;
class TPicture;

inline constexpr const char *kPictureCaption = "Picture:";

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget *parent = nullptr);
    ~PreviewPane() override;

    // The selection moved to path (a full path, a folder or nothing).
    void selectionChanged(const QString &path);

    [[nodiscard]] QString caption() const;
    [[nodiscard]] bool previewEnabled() const;
    [[nodiscard]] PreviewView *view() const { return view_; }
    [[nodiscard]] QToolButton *previewButton() const { return button_; }

    // Opens the "Preview" window for the picture shown; nothing without one.
    void openPreview();

private:
    void showPicture();
    void clearPicture();

    QLabel *caption_;
    QToolButton *button_;
    PreviewView *view_;
    std::unique_ptr<TPicture> picture_;
    QString lastPath_;
};
