#include "app/picture_dialog.h"

#include "surface/picture_io.h"

#include <QFileDialog>
#include <QStringList>

struct TOpenPictureDialog::State {
    QWidget *parent = nullptr;
    Mode mode = Mode::Open;
    QString filter;
    QStringList nameFilters;
    QString fileName;
    int filterIndex = 1;
};

namespace {

QString buildFilter() {
    const auto &formats = PictureFormats();
    QStringList pairs;
    QStringList patterns;
    for (auto row = formats.rbegin(); row != formats.rend(); ++row) {
        const QString extension =
            QString::fromUtf8(row->extension.data(), static_cast<qsizetype>(row->extension.size()));
        const QString description =
            QString::fromUtf8(row->description.data(), static_cast<qsizetype>(row->description.size()));
        pairs << description + QStringLiteral(" (*.") + extension + QStringLiteral(")|*.") + extension;
        patterns << QStringLiteral("*.") + extension;
    }
    if (formats.size() == 1) {
        return pairs.first();
    }
    const QString all = patterns.join(QLatin1Char(';'));
    return QStringLiteral("All (") + all + QStringLiteral(")|") + all + QLatin1Char('|') +
           pairs.join(QLatin1Char('|'));
}

QStringList nameFiltersFrom(const QString &filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        result << parts[i] + QStringLiteral(" (") +
                      parts[i + 1].split(QLatin1Char(';')).join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

} // namespace

TOpenPictureDialog::TOpenPictureDialog(QWidget *parent) : TOpenPictureDialog(parent, Mode::Open) {}

TOpenPictureDialog::TOpenPictureDialog(QWidget *parent, Mode mode) : state_(std::make_unique<State>()) {
    state_->parent = parent;
    state_->mode = mode;
    state_->filter = buildFilter();
    state_->nameFilters = nameFiltersFrom(state_->filter);
}

TOpenPictureDialog::~TOpenPictureDialog() = default;

bool TOpenPictureDialog::Execute() {
    QFileDialog dialog(state_->parent);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(state_->mode == Mode::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(state_->nameFilters);
    if (state_->filterIndex >= 1 && state_->filterIndex <= state_->nameFilters.size()) {
        dialog.selectNameFilter(state_->nameFilters[state_->filterIndex - 1]);
    }
    if (!state_->fileName.isEmpty()) {
        dialog.selectFile(state_->fileName);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) {
        return false;
    }
    state_->fileName = files.first();
    state_->filterIndex = static_cast<int>(state_->nameFilters.indexOf(dialog.selectedNameFilter())) + 1;
    if (state_->filterIndex < 1) {
        state_->filterIndex = 1;
    }
    return true;
}

QString TOpenPictureDialog::FileName() const { return state_->fileName; }

int TOpenPictureDialog::FilterIndex() const { return state_->filterIndex; }

QString TOpenPictureDialog::Filter() const { return state_->filter; }

TSavePictureDialog::TSavePictureDialog(QWidget *parent) : TOpenPictureDialog(parent, Mode::Save) {}
