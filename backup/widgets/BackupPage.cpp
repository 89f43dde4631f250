/*
 * Builds the backup page and keeps it in step with the task list held by the BackupManager. The
 * list widget's rows map one to one onto the tasks, and the current row decides which task the
 * detail editors show and change. Loading, adding or deleting tasks rebuilds the rows with signals
 * blocked; refreshStatus then repaints each row's mark and the selected task's last and next run
 * from the stored statuses and the clock. Each editor's handler writes straight into the selected
 * task inside storeEdit, which turns a failed store into a log line. Dialogs go through
 * replaceable function members, and the selected task is looked up again after each one.
 */
#include "BackupPage.h"

#include "BackupManager.h"

#include "ImageButton.h"
#include "RichTextView.h"
#include "ZfDir.h"
#include "ZfNew.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velk {

namespace {

QDate toQDate(const DateTime& d) {
    return QDate(d.year, d.month, d.day);
}

QTime toQTime(const DateTime& t) {
    return QTime(t.hour, t.minute, t.second);
}

// Fills only year, month and day; the time fields are whatever DateTime gives them when left out.
DateTime fromQDate(const QDate& d) {
    return DateTime{d.year(), d.month(), d.day()};
}

// The date is fixed at 1900-01-01 so that only the time of day carries meaning; newTask builds its
// time in the same form.
DateTime fromQTime(const QTime& t) {
    return DateTime{1900, 1, 1, t.hour(), t.minute(), t.second()};
}

QString minuteText(const DateTime& when) {
    // Keeps only the first 16 characters of formats::dateTime's text; a shorter text is returned
    // whole.
    return QString::fromStdString(formats::dateTime(when).substr(0, 16));
}

// "12,3 МБ": sizes as a person reads them.
QString sizeText(int64_t bytes) {
    // Five units, so the loop below stops at index 4. Example: 12,900,000 bytes becomes 12597.66
    // after one division and 12.30 after two, so unit 2 gives "12,3 МБ". Below 1024 the value has
    // no decimals, and a value past the last unit stays in ТБ, for example 1024,0 ТБ.
    const char* units[] = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return QString::fromStdString(formats::decimal(value, unit == 0 ? 0 : 1)) + " " +
           QString::fromUtf8(units[unit]);
}

// The mark beside a task's name: a green tick after a good run, a red cross after a failed one.
QIcon statusMark(bool ok) {
    // The pixmap is drawn at the screen's pixel ratio so that the 12×12 logical drawing stays
    // sharp on high-density screens. Without an application object the ratio is 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap picture(QSize(12, 12) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ok ? QColor("#2e8b57") : QColor("#d9534f"));
    p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (ok) {
        p.drawPolyline(QPolygonF({QPointF(3.3, 6.2), QPointF(5.2, 8.1), QPointF(8.8, 4.1)}));
    } else {
        p.drawLine(QPointF(4, 4), QPointF(8, 8));
        p.drawLine(QPointF(8, 4), QPointF(4, 8));
    }
    return QIcon(picture);
}

} // namespace

BackupPage::BackupPage(BackupManager& backup, LogFunction log, const Clock& clock, QWidget* parent)
    : QWidget(parent), backup_(backup), log_(std::move(log)), clock_(clock) {
    // Default dialogs; they are public members so that tests can answer in their place. showError
    // gets no default here and stays empty until someone sets it.
    askName = [this](const QString& proposed) { return TfNew::askName(proposed, this); };
    chooseFile = [this](const QString& startFolder) {
        // Databases first; any other file can still be chosen.
        return QFileDialog::getOpenFileName(
            this, "База данни", startFolder,
            "Бази данни (*.fdb *.gdb *.FDB *.GDB);;Всички файлове (*)");
    };
    chooseFolder = [this](const QString& start) { return TfDir::chooseFolder(start, this); };

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* listGroup = new QGroupBox(" Списък: ", this);
    auto* listLayout = new QVBoxLayout(listGroup);
    lbTasks_ = new QListWidget(listGroup);
    // The status marks at their own size, beside names of the list's font.
    lbTasks_->setIconSize(QSize(12, 12));
    listLayout->addWidget(lbTasks_);
    listGroup->setFixedWidth(200);
    layout->addWidget(listGroup);

    auto* right = new QVBoxLayout;
    auto* details = new QGroupBox(" Детайли: ", this);
    auto* grid = new QGridLayout(details);
    eTarget_ = new QLineEdit(details);
    eTarget_->setReadOnly(true);
    auto* bTarget = ellipsisButton(details);
    eDestination_ = new QLineEdit(details);
    eDestination_->setReadOnly(true);
    auto* bDestination = ellipsisButton(details);
    dtDate_ = new QDateEdit(details);
    dtDate_->setCalendarPopup(true);
    dtDate_->setDisplayFormat("dd.MM.yyyy");
    cbType_ = new QComboBox(details);
    // The combo's row order follows kTypeNames, so a row index is stored directly as the task's
    // Type; kVerifyNames does the same for Verify.
    for (const char* name : TaskList::kTypeNames)
        cbType_->addItem(QString::fromUtf8(name));
    dtTime_ = new QTimeEdit(details);
    dtTime_->setDisplayFormat("HH:mm");
    // How often a database task's backup is restored to prove it works.
    cbVerify_ = new QComboBox(details);
    for (const char* name : TaskList::kVerifyNames)
        cbVerify_->addItem(QString::fromUtf8(name));
    grid->addWidget(new QLabel("База данни:", details), 0, 0);
    grid->addWidget(eTarget_, 0, 1, 1, 3);
    grid->addWidget(bTarget, 0, 4);
    grid->addWidget(new QLabel("Съхранение в:", details), 1, 0);
    grid->addWidget(eDestination_, 1, 1, 1, 3);
    grid->addWidget(bDestination, 1, 4);
    grid->addWidget(new QLabel("Дата:", details), 2, 0);
    grid->addWidget(dtDate_, 2, 1);
    grid->addWidget(new QLabel("Тип:", details), 2, 2);
    grid->addWidget(cbType_, 2, 3, 1, 2);
    grid->addWidget(new QLabel("Час:", details), 3, 0);
    grid->addWidget(dtTime_, 3, 1);
    grid->addWidget(new QLabel("Проверка:", details), 3, 2);
    grid->addWidget(cbVerify_, 3, 3, 1, 2);
    bRunNow_ = new QPushButton("Направи архив сега", details);
    grid->addWidget(bRunNow_, 4, 1, 1, 4, Qt::AlignRight);
    // Shown only while a run is under way.
    lRun_ = new QLabel(details);
    lRun_->setObjectName("lRun");
    lRun_->setStyleSheet("color: #1f4e79;");
    pbRun_ = new QProgressBar(details);
    pbRun_->setObjectName("pbRun");
    pbRun_->setFixedHeight(14);
    pbRun_->setTextVisible(false);
    grid->addWidget(lRun_, 5, 0, 1, 2);
    grid->addWidget(pbRun_, 5, 2, 1, 3);
    lRun_->hide();
    pbRun_->hide();
    // The selected task at a glance: its last run and the next one.
    lLastRun_ = new QLabel(details);
    lLastRun_->setObjectName("lLastRun");
    lLastRun_->setWordWrap(true);
    lNextRun_ = new QLabel(details);
    lNextRun_->setObjectName("lNextRun");
    grid->addWidget(new QLabel("Последен:", details), 6, 0, Qt::AlignTop);
    grid->addWidget(lLastRun_, 6, 1, 1, 4);
    grid->addWidget(new QLabel("Следващ:", details), 7, 0);
    grid->addWidget(lNextRun_, 7, 1, 1, 4);
    right->addWidget(details);

    auto* monitor = new QHBoxLayout;
    monitor->addWidget(new QLabel("Мониторинг:", this));
    eMonitor_ = new QLineEdit(this);
    eMonitor_->setReadOnly(true);
    monitor->addWidget(eMonitor_);
    bMonitorChoose_ = ellipsisButton(this);
    monitor->addWidget(bMonitorChoose_);
    bMonitorCheck_ = new QPushButton("Провери", this);
    monitor->addWidget(bMonitorCheck_);
    right->addLayout(monitor);
    right->addStretch();
    layout->addLayout(right);

    // The combos use activated, which fires only on a user's choice. The date and time edits use
    // dateChanged and timeChanged, which also fire when code sets a value; for that reason
    // showSelected blocks them while it fills the editors.
    connect(lbTasks_, &QListWidget::currentRowChanged, this, [this] { showSelected(); });
    connect(bTarget, &QPushButton::clicked, this, &BackupPage::chooseTarget);
    connect(bDestination, &QPushButton::clicked, this, &BackupPage::chooseDestination);
    connect(dtDate_, &QDateEdit::dateChanged, this, &BackupPage::dateChanged);
    connect(dtTime_, &QTimeEdit::timeChanged, this, &BackupPage::timeChanged);
    connect(cbType_, &QComboBox::activated, this, &BackupPage::typeChanged);
    connect(cbVerify_, &QComboBox::activated, this, &BackupPage::verifyChanged);
    connect(bRunNow_, &QPushButton::clicked, this, &BackupPage::runSelectedNow);
}

int BackupPage::selectedIndex() const {
    int row = lbTasks_->currentRow();
    // The list row doubles as the task index. No current row (-1) or a row that no longer names a
    // task gives -1.
    return backup_.tasks.isValidIndex(row) ? row : -1;
}

BackupTask* BackupPage::selected() {
    int i = selectedIndex();
    // Points into the manager's task list, so callers look it up again instead of keeping it
    // across anything that may change the list.
    return i < 0 ? nullptr : &backup_.tasks.tasks()[static_cast<size_t>(i)];
}

void BackupPage::refreshList() {
    {
        // Without the blocker, clear() and addItem() would fire currentRowChanged and run
        // showSelected on a half-built list. After clear() no row is current, so refreshStatus
        // below clears both run labels until a task is selected.
        QSignalBlocker block(lbTasks_);
        lbTasks_->clear();
        for (const BackupTask& t : backup_.tasks.tasks())
            lbTasks_->addItem(QString::fromStdString(t.Name));
    }
    refreshStatus();
}

void BackupPage::refreshStatus() {
    const auto& tasks = backup_.tasks.tasks();
    // Bounded by both counts, so a list and a task vector of different lengths never index past
    // either one.
    for (int i = 0; i < lbTasks_->count() && i < static_cast<int>(tasks.size()); ++i) {
        QListWidgetItem* item = lbTasks_->item(i);
        // Statuses are looked up by task name, so tasks that share a name share a mark and a
        // tooltip.
        auto status = backup_.statuses.read(tasks[static_cast<size_t>(i)].Name);
        // A task with no stored status gets an empty icon, and its tooltip is cleared as well.
        item->setIcon(status ? statusMark(status->ok) : QIcon());
        item->setToolTip(status && !status->ok ? QString::fromStdString(status->reason)
                                               : QString());
    }
    const BackupTask* t = selected();
    if (!t) {
        lLastRun_->clear();
        lNextRun_->clear();
        return;
    }
    auto status = backup_.statuses.read(t->Name);
    if (!status) {
        lLastRun_->setStyleSheet("color: #808080;");
        lLastRun_->setText("още не е изпълнявана");
    } else if (status->ok) {
        lLastRun_->setStyleSheet("color: #2e7d32;");
        QString text = minuteText(status->lastRun) + "  ✓ успешен";
        if (status->archiveSize >= 0)
            text += ", " + sizeText(status->archiveSize);
        lLastRun_->setText(text);
    } else {
        // The failure stays in view until a good run replaces it.
        lLastRun_->setStyleSheet("color: #c62828;");
        QString text =
            minuteText(status->lastRun) + "  ✗ " + QString::fromStdString(status->reason);
        if (status->lastGood)
            text += " (последен успешен: " + minuteText(*status->lastGood) + ")";
        lLastRun_->setText(text);
    }
    // How long a restore of the last verified backup took: what the day it is needed costs.
    if (status && status->lastVerified) {
        QString verified = "\nПроверен архив: " + minuteText(*status->lastVerified);
        // A negative restoreSeconds means no duration, and the line then shows only the date.
        // Under a minute the duration is shown in seconds and from 60 up in minutes, both rounded
        // up with std::ceil.
        if (status->restoreSeconds >= 0)
            verified +=
                QString(", възстановяване за %1")
                    .arg(status->restoreSeconds < 60
                             ? QString("%1 с").arg(std::ceil(status->restoreSeconds))
                             : QString("%1 мин").arg(std::ceil(status->restoreSeconds / 60)));
        lLastRun_->setText(lLastRun_->text() + verified);
    }
    // An empty result means no run is left, and the label says so.
    auto next = nextRunOf(*t, clock_.now());
    lNextRun_->setText(next ? minuteText(*next) : QString("няма (датата е минала)"));
}

QString BackupPage::lastRunText() const {
    return lLastRun_->text();
}

QString BackupPage::nextRunText() const {
    return lNextRun_->text();
}

void BackupPage::selectTask(int index) {
    lbTasks_->setCurrentRow(index);
    showSelected();
}

void BackupPage::loadTasks() {
    try {
        // On success the list is rebuilt and the first task, if any, is selected. On failure the
        // partial list is shown, but nothing is selected.
        backup_.tasks.LoadTasks();
    } catch (const TaskLoadError& e) {
        // What was read before the bad value stays in the list and keeps running. The log
        // keeps the reason: on an unattended server nobody sees the box.
        refreshList();
        // The log call has its own try, so a log that cannot be written does not replace the
        // TaskLoadError that the caller receives from the rethrow.
        try {
            log_("Грешка при зареждане на пътища за автоматично архивиране [" +
                     std::string(e.what()) + "]",
                 36, colours::Red);
        } catch (const std::exception&) {
        }
        throw;
    }
    refreshList();
    if (backup_.tasks.count() > 0)
        selectTask(0);
}

void BackupPage::showSelected() {
    try {
        const BackupTask* t = selected();
        if (!t)
            return;
        // Blocks the editors' signals so that filling them from the task is not taken for an edit
        // that would be written back and stored.
        QSignalBlocker b1(dtDate_), b2(dtTime_), b3(cbType_), b4(cbVerify_);
        eTarget_->setText(QString::fromStdString(t->Target));
        eDestination_->setText(QString::fromStdString(t->Destination));
        dtDate_->setDate(toQDate(t->Date));
        dtTime_->setTime(toQTime(t->Time));
        // A Type or Verify outside the combo's rows shows no selection rather than a wrong one.
        cbType_->setCurrentIndex(t->Type >= 0 && t->Type < cbType_->count() ? t->Type : -1);
        cbVerify_->setCurrentIndex(t->Verify >= 0 && t->Verify < cbVerify_->count() ? t->Verify
                                                                                    : -1);
        refreshStatus();
    } catch (const std::exception&) {
        if (log_)
            log_("Грешка при зареждане на пътища за автоматично архивиране", 36, colours::Red);
    }
}

void BackupPage::newTask() {
    QString name = askName(QString::fromStdString(backup_.tasks.proposedName()));
    // A cancelled dialog returns a null text, and a name of only spaces is refused as well; either
    // way no task is added.
    if (name.trimmed().isEmpty())
        return;
    DateTime now = clock_.now();
    // The new task is due tomorrow at the current time of day. Example: created at 14:05:30, it
    // first runs the next day at 14:05:30. addTask's returned index is the row selected after the
    // list is rebuilt.
    int index = backup_.tasks.addTask(name.toStdString(), now.addDays(1).dateOnly(),
                                      DateTime{1900, 1, 1, now.hour, now.minute, now.second});
    refreshList();
    selectTask(index);
}

void BackupPage::deleteTask() {
    int index = selectedIndex();
    if (index < 0)
        return;
    // Copied before deletion; the name is still needed after the task is gone.
    const std::string name = backup_.tasks.tasks()[static_cast<size_t>(index)].Name;
    backup_.tasks.deleteTask(index);
    refreshList();
    // Its status goes with it, unless another task has the same name.
    const auto& left = backup_.tasks.tasks();
    // Statuses and counts are kept by name, so they are dropped only when no remaining task
    // carries that name.
    if (std::none_of(left.begin(), left.end(),
                     [&](const BackupTask& t) { return t.Name == name; })) {
        backup_.statuses.forget(name);
        backup_.counts.forget(name);
    }
    // With tasks left, the first one is selected. With none, refreshList has already cleared the
    // run labels, and only the path edits still need clearing.
    if (backup_.tasks.count() > 0) {
        selectTask(0);
    } else {
        eTarget_->clear();
        eDestination_->clear();
    }
}

void BackupPage::runSelectedNow() {
    try {
        // The index may be -1 when nothing is selected; runNow receives it as it is.
        backup_.runNow(selectedIndex());
    } catch (const std::exception& e) {
        // Only a log that cannot be written gets here; it must not end the program.
        if (showError)
            showError(QString::fromUtf8(e.what()));
    }
}

void BackupPage::showRun(const QString& task, int percent) {
    const bool running = !task.isEmpty();
    // An empty task name ends the run display: the button is enabled again and the label and bar
    // are hidden.
    bRunNow_->setEnabled(!running);
    lRun_->setVisible(running);
    pbRun_->setVisible(running);
    if (!running)
        return;
    lRun_->setText("Архивиране: " + task);
    if (percent < 0) {
        // Not known yet (the database backup): the bar moves to and fro.
        pbRun_->setRange(0, 0);
    } else {
        pbRun_->setRange(0, 100);
        pbRun_->setValue(percent);
    }
}

void BackupPage::storeEdit(const std::function<void()>& edit) {
    try {
        // Only std::exception is caught here, and it is logged only when a log function was given.
        edit();
    } catch (const std::exception& e) {
        if (log_)
            log_(std::string("Грешка при записване на задачите за автоматично архивиране: ") +
                     e.what(),
                 36, colours::Red);
    }
}

void BackupPage::chooseTarget() {
    storeEdit([this] {
        BackupTask* t = selected();
        if (!t)
            return;
        // The current database's folder, where its neighbours are.
        QString start = QFileInfo(QString::fromStdString(t->Target)).absolutePath();
        // An empty Target would make absolutePath point at the working folder, so an empty or
        // missing folder falls back to the home folder.
        if (t->Target.empty() || !QDir(start).exists())
            start = QDir::homePath();
        QString file = chooseFile(start);
        // The dialog may have let other work run; look the task up again.
        t = selected();
        if (!t || file.isEmpty())
            return;
        t->Target = file.toStdString();
        eTarget_->setText(file);
        // The task is changed in place first, and then taskChanged has the manager store it.
        backup_.tasks.taskChanged();
    });
}

void BackupPage::chooseDestination() {
    storeEdit([this] {
        if (!selected())
            return;
        QString folder = chooseFolder(eDestination_->text());
        // The dialog may have let other work run; look the task up again. Cancelled: nothing
        // changes.
        BackupTask* t = selected();
        if (!t || folder.isEmpty())
            return;
        // A folder that does not exist is not stored, and the edit keeps its old text; taskChanged
        // is still called afterwards.
        if (!folder.isEmpty() && QDir(folder).exists()) {
            t->Destination = folder.toStdString();
            eDestination_->setText(folder);
        }
        backup_.tasks.taskChanged();
    });
}

void BackupPage::dateChanged() {
    storeEdit([this] {
        if (BackupTask* t = selected()) {
            t->Date = fromQDate(dtDate_->date());
            backup_.tasks.taskChanged();
            // Date, time and type may change the next run, so the status lines are redrawn.
            refreshStatus();
        }
    });
}

void BackupPage::timeChanged() {
    storeEdit([this] {
        if (BackupTask* t = selected()) {
            t->Time = fromQTime(dtTime_->time());
            backup_.tasks.taskChanged();
            refreshStatus();
        }
    });
}

void BackupPage::typeChanged(int index) {
    storeEdit([this, index] {
        if (BackupTask* t = selected()) {
            t->Type = index;
            backup_.tasks.taskChanged();
            refreshStatus();
        }
    });
}

void BackupPage::verifyChanged(int index) {
    storeEdit([this, index] {
        if (BackupTask* t = selected()) {
            // Only the task is stored; the status lines are not redrawn for this change.
            t->Verify = index;
            backup_.tasks.taskChanged();
        }
    });
}

QWidget* makeServiceOutputPage(RichTextLog& output) {
    // The page is created without a parent, so the caller owns it. Its only child is a
    // RichTextView over the given log.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new RichTextView(output, page));
    return page;
}

} // namespace velk
