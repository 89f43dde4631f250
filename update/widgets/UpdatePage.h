#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace velk {

class ImageButton;

// The update page of one application: its title, the result of the search,
// the warning and the install image, the package file of a manual update and
// the wait display with its back-and-forth progress animation.
class UpdatePage : public QWidget {
    Q_OBJECT
public:
    // animation: the main window's 10 ms timer that moves the wait display.
    UpdatePage(QTimer& animation, QWidget* parent = nullptr);

    void setTitle(const QString& text);
    void setResult(const QString& text);
    // The install image and the warning, shown when a package was found.
    void setInstallVisible(bool visible);
    // Manual update mode: the package-file edit and its "..." button.
    void setPackageFileVisible(bool visible);
    void setPackageFile(const QString& path);
    QString packageFile() const;

    // The wait display: text, progress bar and animation on, or all off and hidden.
    void ShowWait(bool on, const QString& text);
    // One animation step: up to the maximum, then down to the minimum, and again.
    void animate();
    // Upwards again, as showing the window sets it.
    void resetProgress();

    // "Актуализиране".
    std::function<void()> onInstall;
    // Replaceable for tests: the file dialog of "...".
    std::function<QString()> askForPackage;

    QLabel* titleLabel() const { return title_; }
    QLabel* resultLabel() const { return result_; }
    QLabel* warningLabel() const { return warning_; }
    ImageButton* installImage() const { return install_; }
    QLabel* waitLabel() const { return waitLabel_; }
    QProgressBar* waitBar() const { return waitBar_; }
    QLineEdit* packageEdit() const { return packageEdit_; }
    QPushButton* packageButton() const { return packageButton_; }
    // Receives the update script of the installation.
    QPlainTextEdit* scriptText() const { return script_; }

private:
    QTimer& animation_;
    QLabel* title_ = nullptr;
    QLabel* result_ = nullptr;
    QLabel* warning_ = nullptr;
    ImageButton* install_ = nullptr;
    QLineEdit* packageEdit_ = nullptr;
    QPushButton* packageButton_ = nullptr;
    QLabel* waitLabel_ = nullptr;
    QProgressBar* waitBar_ = nullptr;
    QPlainTextEdit* script_ = nullptr;
    bool upwards_ = true;
};

} // namespace velk
