/*
 * Qt page that adds an application to an ApplicationRegistry, either by searching a chosen drive
 * root with ApplicationSearch or by picking a program in a file dialog. The two radio buttons
 * decide, through chooseMode, which controls are enabled. search runs the search to its end, with
 * pump keeping the window responsive and the progress callback moving the bar, and then lists the
 * results. chooseProgram asks the registry for the settings file that belongs to the picked
 * program and puts it in the edit. add registers whatever the current mode yields and then calls
 * onAdded. askForProgram and onAdded are hooks that can be replaced.
 */
#include "AddApplicationPage.h"

#include "Artwork.h"
#include "ImageButton.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>
#include <algorithm>

namespace velk {

namespace {

// Folders, executable files and programs brought from Windows.
class ProgramFilter : public QSortFilterProxyModel {
protected:
    // The dialog shows directories so the user can navigate, files marked executable, and files
    // with an "exe" suffix in any case, such as "SETUP.EXE". If the source is not a
    // QFileSystemModel, every row is accepted.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* model = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!model)
            return true;
        QFileInfo info = model->fileInfo(model->index(row, 0, parent));
        return info.isDir() || info.isExecutable() ||
               info.suffix().compare("exe", Qt::CaseInsensitive) == 0;
    }
};

// The Qt dialog is forced because a proxy model filters only Qt's own dialog, not a native one.
// The result is an empty string on cancel or when nothing is selected.
QString dialogForProgram(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter("Applications (*)");
    dialog.setProxyModel(new ProgramFilter);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
}

} // namespace

AddApplicationPage::AddApplicationPage(ApplicationRegistry& registry, std::function<void()> pump,
                                       LogFunction log, QWidget* parent)
    : QWidget(parent), registry_(registry),
      search_(registry.appsFolder(), {std::move(pump),
                                      [this](int value, int maximum) {
                                          // The maximum is kept at 1 or more: a report of (0, 0)
                                          // sets the range 0..1 and the value 0, so the bar shows
                                          // empty instead of Qt's busy indicator for a 0..0 range.
                                          progress_->setMaximum(std::max(maximum, 1));
                                          progress_->setValue(value);
                                      },
                                      std::move(log)}) {
    // By default the filtered dialog is used; tests can assign another function.
    askForProgram = [this] { return dialogForProgram(this); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* group = new QGroupBox(" Добавяне на приложение: ", this);
    auto* grid = new QGridLayout(group);

    rbSearch_ = new QRadioButton("Търсене на съвместими проиложения:", group);
    rbSearch_->setChecked(true);
    drives_ = new QComboBox(group);
    // The drive list is filled once, here, from SearchRoots.
    for (const auto& root : ApplicationSearch::SearchRoots())
        drives_->addItem(QString::fromStdString(root));
    iSearch_ = new ImageButton(artwork::pixmap("action-search"), group);
    iSearch_->setToolTip("Търси");
    iSearch_->setCursor(Qt::PointingHandCursor);
    progress_ = new QProgressBar(group);
    progress_->setTextVisible(false);
    progress_->setValue(0);
    notice_ = new QLabel("Моля, почакайте, сканирането може да продължи няколко минути...", group);
    QPalette red = notice_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    notice_->setPalette(red);
    notice_->hide();
    results_ = new QListWidget(group);

    rbManual_ = new QRadioButton("Посочване ръчно на съвместимо приложение:", group);
    edit_ = new QLineEdit(group);
    browse_ = ellipsisButton(group);
    iAdd_ = new ImageButton(artwork::pixmap("action-add"), group);
    iAdd_->setToolTip("Добави");
    iAdd_->setCursor(Qt::PointingHandCursor);

    grid->addWidget(rbSearch_, 0, 0, 1, 3);
    grid->addWidget(drives_, 1, 0);
    grid->addWidget(iSearch_, 1, 1);
    grid->addWidget(progress_, 1, 2);
    grid->addWidget(notice_, 2, 0, 1, 3);
    grid->addWidget(results_, 3, 0, 1, 3);
    grid->addWidget(rbManual_, 4, 0, 1, 3);
    grid->addWidget(edit_, 5, 0, 1, 2);
    grid->addWidget(browse_, 5, 2, Qt::AlignLeft);
    grid->addWidget(iAdd_, 6, 2, Qt::AlignRight);
    // Column 2 takes the spare width, so the progress bar stretches beside the list and the search
    // image.
    grid->setColumnStretch(2, 1);
    layout->addWidget(group);

    connect(rbSearch_, &QRadioButton::clicked, this, [this] { chooseMode(true); });
    connect(rbManual_, &QRadioButton::clicked, this, [this] { chooseMode(false); });
    connect(iSearch_, &ImageButton::clicked, this, &AddApplicationPage::search);
    connect(browse_, &QPushButton::clicked, this, &AddApplicationPage::chooseProgram);
    connect(iAdd_, &ImageButton::clicked, this, &AddApplicationPage::add);
    // setChecked does not emit clicked, so the controls of the starting mode are enabled or
    // disabled here explicitly.
    chooseMode(true);
}

void AddApplicationPage::chooseMode(bool searching) {
    // The radio buttons and the add image stay enabled in both modes.
    for (QWidget* w : {static_cast<QWidget*>(drives_), static_cast<QWidget*>(iSearch_),
                       static_cast<QWidget*>(results_)})
        w->setEnabled(searching);
    edit_->setEnabled(!searching);
    browse_->setEnabled(!searching);
}

void AddApplicationPage::search() {
    // pump lets events run during Run, so another click on the search image can arrive while a
    // search is running. Such a click, or an empty drive text, does nothing.
    if (search_.running() || drives_->currentText().isEmpty())
        return;
    results_->clear();
    progress_->setValue(0);
    notice_->show();
    // The search reports its own failures (code 22) and never throws.
    search_.Run(drives_->currentText().toStdString());
    // The results are listed only after Run returns; the notice covers the whole run.
    notice_->hide();
    for (const auto& path : search_.results())
        results_->addItem(QString::fromStdString(path));
}

void AddApplicationPage::chooseProgram() {
    QString program = askForProgram ? askForProgram() : QString();
    if (program.isEmpty())
        return;
    // When the registry finds no settings file for the program, the edit keeps its old text.
    if (auto settings = registry_.SettingsFileOfChosenProgram(program.toStdString()))
        edit_->setText(QString::fromStdString(*settings));
}

void AddApplicationPage::add() {
    QString file;
    // In search mode the file comes from the selected result; otherwise it comes from the edit. An
    // empty file is not registered, yet onAdded is still called.
    if (rbSearch_->isChecked()) {
        if (auto* item = results_->currentItem())
            file = item->text();
    } else {
        file = edit_->text();
    }
    if (!file.isEmpty())
        registry_.RegisterApplication(file.toStdString());
    if (onAdded)
        onAdded();
}

} // namespace velk
