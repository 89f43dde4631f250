/*
 * Widget for one application's update page: a title, a result label, a warning with an install
 * image, an optional package-file row and a wait display with a bar that moves back and forth. It
 * is driven from outside through its setters and reports back only through onInstall and
 * askForPackage. The animation timer belongs to another owner. ShowWait starts and stops it, and
 * each timeout calls animate, which moves the bar one step within 0..40. The package row, the wait
 * label and the bar start hidden.
 */
#include "UpdatePage.h"

#include "Artwork.h"
#include "ImageButton.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velk {

namespace {

// Builds a label with the given text, font size, boldness, underline and text colour.
QLabel* label(const QString& text, int pixels, bool bold, bool underline, const QColor& colour,
              QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = artwork::uiFont(pixels);
    f.setBold(bold);
    f.setUnderline(underline);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

} // namespace

UpdatePage::UpdatePage(QTimer& animation, QWidget* parent)
    : QWidget(parent), animation_(animation) {
    // The default hook lets the user choose any file. A cancelled dialog returns an empty string,
    // and the click handler below then leaves the edit unchanged.
    askForPackage = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), "All files (*)");
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    title_ = label(QString(), 16, true, false, Qt::black, this);
    result_ = label("...", 13, true, true, Qt::red, this);
    warning_ = label("Внимание! Преди да извършите актуализиране, е необходимо да НЯМА "
                     "потребители, които работят в системата!",
                     21, false, false, Qt::red, this);
    warning_->setWordWrap(true);
    install_ = new ImageButton(artwork::pixmap("action-install"), this);
    install_->setObjectName("iUM");
    install_->setToolTip("Актуализиране");
    install_->setCursor(Qt::PointingHandCursor);
    auto* packageRow = new QHBoxLayout;
    packageEdit_ = new QLineEdit(this);
    packageEdit_->setObjectName("ePackage");
    packageButton_ = ellipsisButton(this);
    packageRow->addWidget(packageEdit_);
    packageRow->addWidget(packageButton_);
    waitLabel_ = label(QString(), 11, true, false, Qt::black, this);
    waitBar_ = new QProgressBar(this);
    waitBar_->setRange(0, 40);
    waitBar_->setValue(0);
    waitBar_->setTextVisible(false);
    script_ = new QPlainTextEdit(this);
    // The script text has the page as its parent but is neither added to the layout nor shown.
    script_->hide();

    layout->addWidget(title_);
    layout->addWidget(result_);
    layout->addWidget(warning_);
    layout->addWidget(install_, 0, Qt::AlignHCenter);
    layout->addLayout(packageRow);
    layout->addStretch();
    layout->addWidget(waitLabel_);
    layout->addWidget(waitBar_);
    // The install image and the warning stay visible until setInstallVisible(false) hides them.
    setPackageFileVisible(false);
    waitLabel_->hide();
    waitBar_->hide();

    connect(install_, &ImageButton::clicked, this, [this] {
        if (onInstall)
            onInstall();
    });
    connect(packageButton_, &QPushButton::clicked, this, [this] {
        QString chosen = askForPackage ? askForPackage() : QString();
        if (!chosen.isEmpty())
            packageEdit_->setText(chosen);
    });
    // Every timeout of the shared timer runs animate; only ShowWait starts and stops that timer.
    connect(&animation_, &QTimer::timeout, this, &UpdatePage::animate);
}

void UpdatePage::setTitle(const QString& text) {
    title_->setText(text);
}

void UpdatePage::setResult(const QString& text) {
    result_->setText(text);
}

void UpdatePage::setInstallVisible(bool visible) {
    install_->setVisible(visible);
    warning_->setVisible(visible);
}

void UpdatePage::setPackageFileVisible(bool visible) {
    packageEdit_->setVisible(visible);
    packageButton_->setVisible(visible);
}

void UpdatePage::setPackageFile(const QString& path) {
    packageEdit_->setText(path);
}

QString UpdatePage::packageFile() const {
    return packageEdit_->text();
}

void UpdatePage::ShowWait(bool on, const QString& text) {
    // The text is set even when the display is being hidden.
    waitLabel_->setText(text);
    waitLabel_->setVisible(on);
    waitBar_->setVisible(on);
    // Stopping keeps the bar's value and direction, so the next ShowWait(true) resumes where the
    // animation stopped.
    if (on)
        animation_.start();
    else
        animation_.stop();
}

void UpdatePage::animate() {
    // Trace with the range 0..40: at 39 going up, the value becomes 40, which reaches the maximum,
    // so the direction turns downward. At 1 going down, the value becomes 0, so the direction
    // turns upward. One full sweep takes 80 timeouts.
    int value = waitBar_->value() + (upwards_ ? 1 : -1);
    if (value >= waitBar_->maximum()) {
        value = waitBar_->maximum();
        upwards_ = false;
    } else if (value <= waitBar_->minimum()) {
        value = waitBar_->minimum();
        upwards_ = true;
    }
    waitBar_->setValue(value);
}

void UpdatePage::resetProgress() {
    // Only the direction is reset; the bar's value stays as it is.
    upwards_ = true;
}

} // namespace velk
