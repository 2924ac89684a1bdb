/*
 * Reads the file picked in a picture dialog into a picture the pane owns and lends its graphic to
 * the frame as a bare pointer. A move to another path ends in showPicture or clearPicture, which
 * set the frame, the caption and the button together. The button and a double click on the frame
 * meet in openPreview, which takes the graphic back from the frame.
 */
#include "app/preview_pane.h"

#include "app/preview_view.h"
#include "app/preview_window.h"
#include "surface/files/picture_io.h"
#include "surface/picture.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include <string>

namespace {

constexpr int kFrameMargin = 2;
constexpr QSize kFrameSize(180, 180);

} // namespace

PreviewPane::PreviewPane(QWidget *parent)
    : QWidget(parent), caption_(new QLabel(this)), button_(new QToolButton(this)),
      view_(new PreviewView(kFrameMargin, PreviewView::Icons::OwnSize, this)),
      picture_(std::make_unique<TPicture>()) {
    caption_->setObjectName(QStringLiteral("previewCaption"));
    button_->setObjectName(QStringLiteral("previewButton"));
    view_->setObjectName(QStringLiteral("previewFrame"));

    button_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    button_->setToolTip(QStringLiteral("Preview"));
    // The button shows only an icon; this is what a screen reader says.
    button_->setAccessibleName(QStringLiteral("Preview"));
    button_->setAutoRaise(true);
    view_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    view_->setMinimumSize(kFrameSize);
    view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption_, 0, 0);
    layout->addWidget(button_, 0, 1, Qt::AlignRight);
    layout->addWidget(view_, 1, 0, 1, 2);
    layout->setColumnStretch(0, 1);

    connect(button_, &QToolButton::clicked, this, &PreviewPane::openPreview);
    connect(view_, &PreviewView::doubleClicked, this, &PreviewPane::openPreview);
    clearPicture();
}

// picture_ goes with the members, but the child widgets live on until the base destructor deletes
// them, so the frame outlasts the graphic it points to.
PreviewPane::~PreviewPane() {
    // The frame must let go of the graphic before the picture destroys it.
    view_->setGraphic(nullptr);
}

void PreviewPane::selectionChanged(const QString &path) {
    if (path == lastPath_) {
        return;
    }
    // Stored before the load, so a file that fails is not read again until the selection has moved
    // elsewhere and come back.
    lastPath_ = path;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        clearPicture();
        return;
    }
    try {
        loadPictureFromFile(*picture_, QFile::encodeName(path).toStdString());
    } catch (...) {
        // The pane only shows what it can; a file it cannot read just shows
        // no picture.
        clearPicture();
        return;
    }
    showPicture();
}

void PreviewPane::showPicture() {
    const TGraphic *graphic = picture_->Graphic();
    if (graphic == nullptr) {
        clearPicture();
        return;
    }
    // A 640 by 480 picture gives " (640x480)", in place of the "Picture:" text.
    caption_->setText(QString::asprintf(" (%dx%d)", graphic->Width(), graphic->Height()));
    button_->setEnabled(true);
    view_->setGraphic(graphic);
}

void PreviewPane::clearPicture() {
    // Same order as in the destructor: the frame drops its pointer before the picture drops the
    // graphic.
    view_->setGraphic(nullptr);
    picture_->SetGraphic(nullptr);
    caption_->setText(QString::fromLatin1(kPictureCaption));
    button_->setEnabled(false);
}

QString PreviewPane::caption() const { return caption_->text(); }

bool PreviewPane::previewEnabled() const { return button_->isEnabled(); }

void PreviewPane::openPreview() {
    const TGraphic *graphic = view_->graphic();
    // A graphic that failed to draw is still set in the frame, so it passes this check.
    if (graphic == nullptr) {
        return;
    }
    showPreviewWindow(*graphic, window());
}
