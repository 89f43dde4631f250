/*
 * Builds the first page as a vertical column. The long welcome paragraph is at the top, and a
 * stretch pushes the optional program-folder line, the terms notice and the rights line to the
 * bottom. The texts are static members, so other code can read them without building the page.
 */
#include "WelcomePage.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velk {

const char* const WelcomePage::kText =
    "Добре дошли в системния помощник на Ostrel. Тази програма ще ви помогне да получавате "
    "най-новите версии на продуктите, да имате достъп до полезна информация, както и да "
    "предпазите своите данни, чрез автоматично архивиране. Освен това имате възможност при "
    "инсталация на компютър, на който не работи оператор (например сървър), да активирате "
    "настройките за e-mail известяване за някои събития. Изберете операция от менюто вляво за "
    "да започнете.";

const char* const WelcomePage::kTermsNotice =
    "Програмата се предоставя на клиентите на Ostrel заедно с приложенията, за които е "
    "предназначена, и се използва при условията на лицензионното споразумение за тях. "
    "Разпространението ѝ на трети лица без писменото съгласие на Ostrel не е разрешено.";

const char* const WelcomePage::kRightsLine = "© Ostrel. Всички права запазени.";

WelcomePage::WelcomePage(const QString& baseFolder, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 6);
    layout->setSpacing(6);

    // This plain text is replaced below by a rich-text version, so this text only matters until
    // then.
    auto* text = new QLabel(kText, this);
    text->setObjectName("lWelcome");
    text->setWordWrap(true);
    QFont bold = text->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    text->setFont(bold);
    // The colour applies to the whole label, so the rich-text wrapper set below keeps it.
    text->setStyleSheet("color: #5f6b78;");
    // A little air between the lines reads easier in this long paragraph.
    text->setTextFormat(Qt::RichText);
    // kText goes into the div unescaped, so the label reads it as HTML, not as plain text.
    text->setText(QString("<div style=\"line-height: 135%;\">%1</div>").arg(kText));
    layout->addWidget(text);
    // The stretch takes all spare height, so the lines below it stay at the bottom of the page.
    layout->addStretch();

    // The terms line and the rights line share this 10-pixel font, taken from the page's own font.
    QFont small = font();
    small.setPixelSize(10);
    // The default empty folder leaves out the folder line, and the terms and rights lines move up
    // to fill its place.
    if (!baseFolder.isEmpty()) {
        // Where the settings, the task list and the logs are: the first thing an administrator
        // looks for.
        auto* folder = new QLabel("Папка на програмата: " + baseFolder, this);
        folder->setObjectName("lBaseFolder");
        // The path can be selected with the mouse and copied, though it cannot be edited.
        folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
        folder->setStyleSheet("color: #4a5d70;");
        layout->addWidget(folder);
    }
    auto* terms = new QLabel(kTermsNotice, this);
    terms->setObjectName("lTerms");
    terms->setWordWrap(true);
    terms->setFont(small);
    terms->setStyleSheet("color: #8a96a3;");
    layout->addWidget(terms);
    auto* rights = new QLabel(kRightsLine, this);
    rights->setObjectName("lRights");
    rights->setFont(small);
    rights->setStyleSheet("color: #8a96a3;");
    layout->addWidget(rights);
}

} // namespace velk
