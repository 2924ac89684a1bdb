#include "form_fixture.h"

#include "app/application.h"
#include "app/color_grid.h"
#include "app/drawing_area.h"
#include "app/error_box.h"
#include "rtl/exceptions.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

// What the error box showed, read while it is open, before it is closed with
// its OK button.
struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::TextFormat format = Qt::AutoText;
    bool mouseGrabbed = true;
    bool mainWindowBlocked = false;
};

// Arms a watcher that waits for the next modal box, records it and presses OK.
std::shared_ptr<std::optional<ShownBox>> watchForBox(QWidget *mainWindow) {
    auto shown = std::make_shared<std::optional<ShownBox>>();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [shown, poll, mainWindow] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr) {
            QTimer::singleShot(10, *poll);
            return;
        }
        *shown = ShownBox{box->windowTitle(),
                          box->text(),
                          box->icon(),
                          box->standardButtons(),
                          box->windowModality(),
                          box->textFormat(),
                          QWidget::mouseGrabber() != nullptr,
                          mainWindow != nullptr && !mainWindow->isEnabled() ? true
                          : mainWindow != nullptr ? QGuiApplication::modalWindow() != nullptr
                                                  : false};
        box->button(QMessageBox::Ok)->click();
        *poll = nullptr;
    };
    QTimer::singleShot(0, *poll);
    return shown;
}

using ErrorBoxTest = FormTest;

TEST_F(ErrorBoxTest, AFailedPlotIsShownUnderTheApplicationTitleAndTheProgramGoesOn) {
    auto *edit1 = control<QLineEdit>("Edit1");
    auto *edit3 = control<QLineEdit>("Edit3");
    auto *area = control<DrawingArea>("Image1");
    auto *grid = control<TColorGrid>("ColorGrid1");
    edit1->setText(QStringLiteral("1,5"));
    edit3->setFocus(Qt::MouseFocusReason);

    const auto shown = watchForBox(form_.get());
    press(area, Qt::LeftButton, {100, 100});
    release(area, Qt::LeftButton, {100, 100});
    ASSERT_TRUE(shown->has_value());
    const ShownBox &box = **shown;
    EXPECT_EQ(box.caption, QCoreApplication::applicationName());
    EXPECT_EQ(box.caption, ApplicationTitle(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(box.text, QStringLiteral("'1,5' is not a valid floating point value."));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.modality, Qt::ApplicationModal);
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_TRUE(box.mainWindowBlocked);

    EXPECT_EQ(area->Image().Picture().Graphic(), nullptr) << "nothing was drawn";
    EXPECT_EQ(QApplication::activeWindow(), form_.get());
    EXPECT_EQ(QApplication::focusWidget(), edit3);

    // The window takes presses again, each where it belongs.
    click(grid, Qt::LeftButton, grid->CellRect(9).center());
    EXPECT_EQ(grid->ForegroundIndex(), 9);
    edit1->setText(QStringLiteral("1"));
    click(area, Qt::LeftButton, {100, 100});
    EXPECT_NE(area->Image().Picture().HeldBitmap(), nullptr);
}

struct BoxTextCase {
    const char *message;
    const char *text;
};

TEST_F(ErrorBoxTest, TheDispatchPointShowsEveryExceptionByTheFullStopRule) {
    const std::vector<BoxTextCase> cases = {
        {"Can only modify an image if it contains a bitmap",
         "Can only modify an image if it contains a bitmap."},
        {"Unknown picture file extension (.txt)", "Unknown picture file extension (.txt)"},
        {"Is it?", "Is it?."},
        {"<b>not bold</b>", "<b>not bold</b>."},
        {"", ""},
    };
    for (const BoxTextCase &row : cases) {
        SCOPED_TRACE(row.message);
        const auto shown = watchForBox(form_.get());
        Dispatch([&] { throw EInvalidOperation(row.message); });
        ASSERT_TRUE(shown->has_value());
        EXPECT_EQ((*shown)->text, QString::fromUtf8(row.text));
    }
    const auto shown = watchForBox(form_.get());
    Dispatch([] { throw std::runtime_error("plain failure"); });
    ASSERT_TRUE(shown->has_value());
    EXPECT_EQ((*shown)->text, QStringLiteral("plain failure."));
}

TEST_F(ErrorBoxTest, ReleasesAMouseGrabBeforeShowing) {
    auto *grid = control<TColorGrid>("ColorGrid1");
    grid->grabMouse();
    ASSERT_EQ(QWidget::mouseGrabber(), grid);
    const auto shown = watchForBox(form_.get());
    ShowErrorBox(QStringLiteral("grabbed"));
    ASSERT_TRUE(shown->has_value());
    EXPECT_FALSE((*shown)->mouseGrabbed);
}

} // namespace
