#include "app/picture_dialog.h"

#include "app/preview_pane.h"
#include "surface/picture_io.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QStringList>

#include <memory>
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

QString PictureFilter(const std::vector<PictureFormat> &formats) {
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
    state_->filter = PictureFilter(PictureFormats());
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

bool TOpenPictureDialog::Execute() {
    QFileDialog dialog(state_->parent);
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

QStringList TOpenPictureDialog::FileTypes() const { return state_->descriptions; }

TSavePictureDialog::TSavePictureDialog(QWidget *parent) : TOpenPictureDialog(parent, Mode::Save) {}
