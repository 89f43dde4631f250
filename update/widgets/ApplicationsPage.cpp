/*
 * Shows the registry's entries as panels stacked in a scroll area. LoadRegistry reloads the
 * registry, takes down the previous panels and builds one QFrame for each entry that hasPanel: a
 * title link, a list of its lines, a remove link and a separator. Panels are inserted in entry
 * order above a trailing stretch. Clicks report the entry's index in the registry's entries
 * through onOpenUpdatePage and onRemove. panels() finds the current panels by object name.
 */
#include "ApplicationsPage.h"

#include "Artwork.h"
#include "ImageButton.h"

#include <QFrame>
#include <QGroupBox>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velk {

namespace {

// A label that acts on a click, with the hand cursor.
ImageButton* linkLabel(const QString& text, const QColor& colour, QWidget* parent) {
    // An ImageButton with an empty pixmap serves as clickable text.
    auto* label = new ImageButton(QPixmap(), parent);
    label->setText(text);
    QFont f = artwork::uiFont(11);
    f.setBold(true);
    f.setUnderline(true);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

ApplicationsPage::ApplicationsPage(ApplicationRegistry& registry, QWidget* parent)
    : QWidget(parent), registry_(registry) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* group = new QGroupBox(" Настоящи приложения: ", this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* scroll = new QScrollArea(group);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll);
    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    // The stretch goes in first. Panels are then inserted before it, so they stay packed at the
    // top.
    stack_->addStretch();
    scroll->setWidget(content_);
    groupLayout->addWidget(scroll);
    layout->addWidget(group);
}

QList<QWidget*> ApplicationsPage::panels() const {
    // Only direct children of content_ named "applicationPanel" are counted.
    return content_->findChildren<QWidget*>("applicationPanel", Qt::FindDirectChildrenOnly);
}

void ApplicationsPage::LoadRegistry() {
    registry_.LoadRegistry();
    // Later, not now: a click of one of their labels may be what runs this.
    for (QWidget* panel : panels()) {
        stack_->removeWidget(panel);
        // Clearing the name keeps panels() from counting this panel while its deletion is still
        // pending.
        panel->setObjectName(QString());
        panel->hide();
        panel->deleteLater();
    }
    const auto& entries = registry_.entries();
    int at = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const RegisteredApplication& app = entries[i];
        if (!app.hasPanel())
            continue;
        // The index is the position in entries, counting skipped entries. If entry 0 has no panel
        // and entry 1 has one, the first panel carries index 1.
        const int index = static_cast<int>(i);
        auto* panel = new QFrame(content_);
        panel->setObjectName("applicationPanel");
        panel->setFixedHeight(130);
        panel->setAutoFillBackground(true);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, Qt::white);
        panel->setPalette(pal);
        auto* v = new QVBoxLayout(panel);
        v->setContentsMargins(4, 2, 4, 0);
        v->setSpacing(1);
        auto* title = linkLabel(QString::fromStdString(app.title), Qt::blue, panel);
        title->setObjectName("title");
        // The same index is also stored as the "tag" property, on the title and on the remove
        // label.
        title->setProperty("tag", index);
        connect(title, &ImageButton::clicked, this, [this, index] {
            if (onOpenUpdatePage)
                onOpenUpdatePage(index);
        });
        auto* list = new QListWidget(panel);
        list->setFrameShape(QFrame::NoFrame);
        for (const auto& line : app.lines)
            list->addItem(QString::fromStdString(line));
        auto* remove = linkLabel(" Изтриване ^", Qt::red, panel);
        remove->setObjectName("remove");
        remove->setProperty("tag", index);
        remove->setFixedHeight(15);
        connect(remove, &ImageButton::clicked, this, [this, index] {
            if (onRemove)
                onRemove(index);
        });
        auto* separator = new QFrame(panel);
        separator->setFrameShape(QFrame::HLine);
        separator->setFixedHeight(2);
        v->addWidget(title);
        // The list takes whatever height remains in the panel's fixed 130 pixels.
        v->addWidget(list, 1);
        v->addWidget(remove);
        v->addWidget(separator);
        // at counts the panels already inserted, so each new one lands just above the stretch.
        stack_->insertWidget(at++, panel);
    }
}

} // namespace velk
