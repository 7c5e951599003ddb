/*
 * Builds the fixed-size update dialog with its template, two timers, the download animation and
 * the done icon. These are gathered into UpdateUnits for the Update group, whose tick handlers the
 * timers call. The group's created handler runs once, queued after the first show. Closing or
 * rejecting the dialog stops the download before the dialog goes.
 */
#include "cloner/update_window.h"

#include "cloner/state.h"
#include "ui_update_window.h"

#include <QCloseEvent>
#include <QMovie>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this free function.
static void initUpdateResources()
{
    // The window's pictures live in the cloner library, which is linked statically.
    Q_INIT_RESOURCE(update_window);
}

namespace tess {

UpdateWindow::UpdateWindow(ClonerState &state, const Settings &settings, UpdateNoticeSource notice,
                           UpdateEnvironment environment, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::UpdateWindow>())
{
    initUpdateResources();
    m_ui->setupUi(this);
    setFixedSize(Width, Height);
    // The dialog is the parent of the timers and the animation, so the raw pointers held here do
    // not own them.
    m_statsTimer = new ui::TimerUnit(this);
    m_statsTimer->setObjectName(QStringLiteral("时钟1"));
    m_progressTimer = new ui::TimerUnit(this);
    m_progressTimer->setObjectName(QStringLiteral("时钟2"));
    m_animation = new QMovie(QStringLiteral(":/update/downloading.gif"), QByteArray(), this);
    m_doneIcon = QPixmap(QStringLiteral(":/update/done.png"));
    // The units hold references to members built above, and the group holds the units, so this
    // order of construction is required.
    m_units = std::make_unique<UpdateUnits>(
        UpdateUnits{*m_ui, *this, *m_statsTimer, *m_progressTimer, *m_animation, m_doneIcon});
    m_group = std::make_unique<Update>(*m_units, state, settings, std::move(notice),
                                       std::move(environment));
    connect(m_statsTimer, &ui::TimerUnit::elapsed, this,
            [this] { m_group->OnDownloadStatsTimerTick(); });
    connect(m_progressTimer, &ui::TimerUnit::elapsed, this,
            [this] { m_group->OnDownloadProgressTimerTick(); });
}

UpdateWindow::~UpdateWindow()
{
    // Reset in the body, so the download thread stops while the template, timers and animation
    // still exist. The dialog's children are deleted only later, in the QDialog destructor.
    m_group.reset();
}

void UpdateWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // showEvent runs on every show, and the flag limits the created handler to the first one.
    if (m_created)
        return;
    m_created = true;
    // Raised once the window stands, from its own loop, as the framework's created event.
    QMetaObject::invokeMethod(
        this, [this] { m_group->OnUpdateWindowCreated(); }, Qt::QueuedConnection);
}

void UpdateWindow::closeEvent(QCloseEvent *event)
{
    m_group->stopDownload();
    QDialog::closeEvent(event);
}

void UpdateWindow::reject()
{
    // Pressing Escape reaches reject rather than closeEvent, so both paths stop the download.
    m_group->stopDownload();
    QDialog::reject();
}

void showUpdateWindowModal(QWidget *owner, ClonerState &state, const Settings &settings,
                           const UpdateNoticeSource &notice)
{
    // The window lives on this stack, so any running download is stopped when this function
    // returns.
    UpdateWindow window(state, settings, notice, UpdateEnvironment{}, owner);
    ui::loadModal(window, owner);
}

} // namespace tess
