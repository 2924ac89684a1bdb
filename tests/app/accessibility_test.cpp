// What an assistive tool finds in the window, through Qt's accessibility
// interfaces: a name for every control, the grid's colours in its
// description, changing as the user picks them.

#include "app/color_grid.h"
#include "app/preview_pane.h"
#include "form_fixture.h"

#include <QAccessible>
#include <QMenuBar>
#include <QToolButton>

#include <vector>

namespace {

// A failed EXPECT does not stop the test, so null can still be returned and callers check for it.
// Qt keeps ownership of the interface.
QAccessibleInterface *accessible(QObject *object) {
    QAccessibleInterface *result = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(result, nullptr);
    return result;
}

// Without an interface the result is an empty string, which fails the caller's comparison instead
// of crashing the run.
QString name(QObject *object) {
    QAccessibleInterface *face = accessible(object);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

QString description(QObject *object) {
    QAccessibleInterface *face = accessible(object);
    return face != nullptr ? face->text(QAccessible::Description) : QString();
}

class AccessibilityTest : public FormTest {};

TEST_F(AccessibilityTest, TheDrawingAreaAndEveryControlAndMenuItemHaveNames) {
    EXPECT_EQ(name(control<QWidget>("Image1")), QStringLiteral("Область рисования"));
    // The grid is named by its label; its colours are in its description.
    EXPECT_EQ(name(control<QWidget>("ColorGrid1")), QStringLiteral("Цвет"));
    for (const char *object : {"Edit1", "Edit2", "Edit3", "RadioButton1", "RadioButton2", "RadioButton3"}) {
        EXPECT_FALSE(name(control<QWidget>(object)).isEmpty()) << object;
    }
    QAccessibleInterface *menu = accessible(control<QMenuBar>("MainMenu1"));
    ASSERT_NE(menu, nullptr);
    // Pins the count before the loop, which would pass without checking anything if the menu bar
    // had no children.
    ASSERT_EQ(menu->childCount(), 3);
    for (int i = 0; i < menu->childCount(); ++i) {
        EXPECT_FALSE(menu->child(i)->text(QAccessible::Name).isEmpty()) << "menu item " << i;
    }
}

TEST_F(AccessibilityTest, TheGridsDescriptionNamesItsColoursAsTheyChange) {
    auto *grid = control<TColorGrid>("ColorGrid1");
    EXPECT_EQ(description(grid), QStringLiteral("Цвет линии: чёрный, цвет фона: чёрный"));

    // The left button picks the line colour and the right one the background, so each click must
    // change one half of the description and leave the other: cell 12 turns the line blue, then
    // cell 9 turns the background red.
    click(grid, Qt::LeftButton, grid->cellRect(12).center());
    EXPECT_EQ(description(grid), QStringLiteral("Цвет линии: синий, цвет фона: чёрный"));
    click(grid, Qt::RightButton, grid->cellRect(9).center());
    EXPECT_EQ(description(grid), QStringLiteral("Цвет линии: синий, цвет фона: красный"));
    // Set from code rather than by a click, the colour must reach the description just the same;
    // both halves may name one cell.
    grid->SetForegroundIndex(9);
    EXPECT_EQ(description(grid), QStringLiteral("Цвет линии: красный, цвет фона: красный"));
}

// A name shared by two cells would be dropped by removeDuplicates and leave fewer than kCells. The
// first and last names are compared before that, while the list is still in cell order.
TEST(ColourNameTest, EveryCellHasItsOwnName) {
    QStringList names;
    for (int cell = 0; cell < TColorGrid::kCells; ++cell) {
        names << TColorGrid::cellColourName(cell);
    }
    EXPECT_EQ(names.first(), QStringLiteral("чёрный"));
    EXPECT_EQ(names.last(), QStringLiteral("белый"));
    names.removeDuplicates();
    EXPECT_EQ(names.size(), TColorGrid::kCells);
}

// The button's text is empty, so the name cannot come from there and has to be supplied
// separately.
TEST(PreviewButtonTest, IsNamedThoughItShowsOnlyAnIcon) {
    PreviewPane pane;
    auto *button = pane.findChild<QToolButton *>(QStringLiteral("previewButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_EQ(name(button), QStringLiteral("Preview"));
}

} // namespace
