#include "app/picture_dialog.h"

#include "app/preview_pane.h"
#include "surface/files/picture_io.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct TOpenPictureDialog::State {
    QWidget *parent = nullptr;
    Mode mode = Mode::Open;
    QString filter;
    QStringList descriptions; // what the list of file types shows
    QStringList nameFilters;  // the same entries in the form Qt filters by
    QString fileName;
    int filterIndex = 1;
};

namespace {

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One file type: the text the dialog shows, then the patterns it lists.
struct FilterEntry {
    QString description;
    QStringList patterns;
};

std::vector<FilterEntry> filterEntries(const QString &filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    std::vector<FilterEntry> entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        entries.push_back({parts[i], parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)});
    }
    return entries;
}

// Qt separates patterns by spaces and takes them from the last parenthesised
// group; the description keeps its own "(*.bmp;*.ico...)" text, which
// HideNameFilterDetails shows while the appended group does the filtering.
QString qtNameFilter(const FilterEntry &entry) {
    return entry.description + QStringLiteral(" (") + entry.patterns.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

} // namespace

QString pictureFilter(const std::vector<PictureFormat> &formats) {
    QStringList pairs;
    QStringList patterns;
    for (auto row = formats.rbegin(); row != formats.rend(); ++row) {
        const QString extension = fromView(row->extension);
        pairs << fromView(row->description) + QStringLiteral(" (*.") + extension + QStringLiteral(")|*.") +
                     extension;
        patterns << QStringLiteral("*.") + extension;
    }
    if (formats.size() == 1) {
        return pairs.first();
    }
    const QString all = patterns.join(QLatin1Char(';'));
    return QStringLiteral("All (") + all + QStringLiteral(")|") + all + QLatin1Char('|') +
           pairs.join(QLatin1Char('|'));
}

TOpenPictureDialog::TOpenPictureDialog(QWidget *parent) : TOpenPictureDialog(parent, Mode::Open) {}

TOpenPictureDialog::TOpenPictureDialog(QWidget *parent, Mode mode) : state_(std::make_unique<State>()) {
    state_->parent = parent;
    state_->mode = mode;
    state_->filter = pictureFilter(pictureFormats());
    for (const FilterEntry &entry : filterEntries(state_->filter)) {
        state_->descriptions << entry.description;
        state_->nameFilters << qtNameFilter(entry);
    }
}

TOpenPictureDialog::~TOpenPictureDialog() = default;

namespace {

// Qt's save dialog swaps the extension of a typed name for the first one of a
// newly chosen file type; the type here only decides what is listed, so the
// typed name is put back.
void keepTypedNameOnTypeChange(QFileDialog &dialog) {
    auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (types == nullptr || name == nullptr) {
        return;
    }
    auto typed = std::make_shared<QString>();
    QObject::connect(types, &QComboBox::currentIndexChanged, &dialog,
                     [name, typed] { *typed = name->text(); });
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [name, typed] {
        if (name->text() != *typed) {
            name->setText(*typed);
        }
    });
}

// Qt's dialog selects in its file list every entry that the name field names
// while it is typed, each folder of a typed path on the way and then the file,
// and lets the earlier ones go only while the field holds the keyboard focus.
// Keys reach the field without it when they are typed before the window has
// been activated, or when the completion list passes them on after the
// desktop took the focus away while the list held the keyboard. Then the
// folders stay selected, the field is rewritten from the list, and since the
// dialog's choice (selectedFiles) prefers the list to the field, its choice
// is the first folder: the Open button is disabled and Return changes into
// that folder instead of confirming. This dialog keeps what the user last
// typed or took from the completion list, and makes the list agree with it
// after every edit and before the choice is read; using the list itself
// hands the choice back to the list.
class PictureFileDialog final : public QFileDialog {
public:
    explicit PictureFileDialog(QWidget *parent) : QFileDialog(parent) {}

    // Once the dialog's own widgets exist.
    void followTypedName() {
        name_ = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        list_ = findChild<QAbstractItemView *>(QStringLiteral("listView"));
        if (name_ == nullptr || list_ == nullptr || list_->selectionModel() == nullptr) {
            name_ = nullptr;
            return;
        }
        // An edit comes before the change it makes, and Qt's own handlers of
        // the change run before this one.
        connect(name_, &QLineEdit::textEdited, this, [this](const QString &text) {
            typed_ = text;
            list_->selectionModel()->clearSelection();
        });
        connect(name_, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (typed_ && text == *typed_) {
                agreeWithTypedName();
            }
        });
        if (QCompleter *completer = name_->completer()) {
            // The field takes the entry after this (it connects on each focus
            // in), and its change then reaches the handler above.
            const auto taken = [this](const QString &entry) { typed_ = entry; };
            connect(completer, qOverload<const QString &>(&QCompleter::highlighted), this, taken);
            connect(completer, qOverload<const QString &>(&QCompleter::activated), this, taken);
        }
        for (auto *view : findChildren<QAbstractItemView *>()) {
            if (view->objectName() == QLatin1String("listView") ||
                view->objectName() == QLatin1String("treeView")) {
                view->installEventFilter(this);
                view->viewport()->installEventFilter(this);
            }
        }
    }

    void accept() override {
        agreeWithTypedName();
        QFileDialog::accept();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const auto type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
            type == QEvent::KeyPress) {
            typed_.reset(); // the list, not the field, speaks now
        }
        return QFileDialog::eventFilter(watched, event);
    }

private:
    // The file that a single typed name stands for, as the dialog resolves
    // it: a relative name in the folder shown. Nothing for a list of quoted
    // names and for "~" forms, which are left to the dialog.
    [[nodiscard]] QString namedPath(const QString &text) const {
        if (text.isEmpty() || text.contains(QLatin1Char('"')) || text.startsWith(QLatin1Char('~'))) {
            return {};
        }
        const QFileInfo info(text);
        return QDir::cleanPath(info.isAbsolute() ? text
                                                 : directory().absolutePath() + QLatin1Char('/') + text);
    }

    void agreeWithTypedName() {
        if (name_ == nullptr || !typed_) {
            return;
        }
        if (name_->text() != *typed_) {
            // Written back without telling the dialog, which would select
            // and rewrite again.
            const QSignalBlocker blocker(name_);
            name_->setText(*typed_);
        }
        const QString named = namedPath(*typed_);
        if (named.isEmpty()) {
            return;
        }
        QItemSelectionModel *selection = list_->selectionModel();
        const QModelIndexList rows = selection->selectedRows();
        const bool agrees =
            rows.size() == 1 &&
            QDir::cleanPath(rows.first().data(QFileSystemModel::FilePathRole).toString()) == named;
        if (!rows.isEmpty() && !agrees) {
            // With nothing selected the dialog's choice is the typed name, and
            // the change makes it update its Open button.
            selection->clearSelection();
        }
    }

    QLineEdit *name_ = nullptr;
    QAbstractItemView *list_ = nullptr;
    std::optional<QString> typed_;
};

void addPreviewPane(QFileDialog &dialog) {
    auto *pane = new PreviewPane(&dialog);
    QObject::connect(&dialog, &QFileDialog::currentChanged, pane, &PreviewPane::selectionChanged);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    } else if (dialog.layout() != nullptr) {
        dialog.layout()->addWidget(pane);
    }
}

} // namespace

bool TOpenPictureDialog::execute() {
    PictureFileDialog dialog(state_->parent);
    // Qt's own dialog, so that the pane can live in it; the title stays the
    // one Qt gives an open or a save dialog.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(state_->mode == Mode::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // A typed name of a missing file is accepted: opening it then reports the
    // file error with the full path.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(state_->nameFilters);
    dialog.setSizeGripEnabled(true);
    if (state_->filterIndex >= 1 && state_->filterIndex <= state_->nameFilters.size()) {
        dialog.selectNameFilter(state_->nameFilters[state_->filterIndex - 1]);
    }
    if (!state_->fileName.isEmpty()) {
        dialog.selectFile(state_->fileName);
    }
    if (state_->mode == Mode::Save) {
        keepTypedNameOnTypeChange(dialog);
    }
    addPreviewPane(dialog);
    dialog.followTypedName();

    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) {
        return false;
    }
    state_->fileName = files.first();
    const QString type = dialog.selectedNameFilter();
    qsizetype index = state_->nameFilters.indexOf(type);
    if (index < 0) {
        index = state_->descriptions.indexOf(type);
    }
    state_->filterIndex = index < 0 ? 1 : static_cast<int>(index) + 1;
    return true;
}

QString TOpenPictureDialog::FileName() const { return state_->fileName; }

int TOpenPictureDialog::FilterIndex() const { return state_->filterIndex; }

QString TOpenPictureDialog::Filter() const { return state_->filter; }

QStringList TOpenPictureDialog::fileTypes() const { return state_->descriptions; }

TSavePictureDialog::TSavePictureDialog(QWidget *parent) : TOpenPictureDialog(parent, Mode::Save) {}
