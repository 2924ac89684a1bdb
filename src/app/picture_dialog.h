#pragma once

// The open and save picture dialogs: Qt's own file dialog with a preview pane,
// one object per command, remembering the confirmed path and file type for
// the life of the window.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QWidget;
struct PictureFormat;

// "All (...)|...|Bitmaps (*.bmp)|*.bmp|..." for the rows of a format table.
[[nodiscard]] QString pictureFilter(const std::vector<PictureFormat> &formats);

class TOpenPictureDialog {
public:
    explicit TOpenPictureDialog(QWidget *parent);
    virtual ~TOpenPictureDialog();
    TOpenPictureDialog(const TOpenPictureDialog &) = delete;
    TOpenPictureDialog &operator=(const TOpenPictureDialog &) = delete;

    // Shows the dialog modally; true when the user confirmed a file name.
    bool execute();
    [[nodiscard]] QString FileName() const;
    [[nodiscard]] int FilterIndex() const; // 1-based, as confirmed last
    [[nodiscard]] QString Filter() const;  // "All (...)|...|Bitmaps (*.bmp)|*.bmp|..."
    // The texts of the list of file types, in the filter's order.
    [[nodiscard]] QStringList fileTypes() const;

protected:
    enum class Mode { Open, Save };
    TOpenPictureDialog(QWidget *parent, Mode mode);

private:
    struct State;
    std::unique_ptr<State> state_;
};

class TSavePictureDialog : public TOpenPictureDialog {
public:
    explicit TSavePictureDialog(QWidget *parent);
};
