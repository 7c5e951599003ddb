// The update window: owns the units of its template (and the faceless ones: the two
// timers, the animation) and binds their events to the Update group.
#pragma once

#include "cloner/update.h"

#include <QDialog>
#include <QPixmap>
#include <memory>

class QMovie;

namespace tess {

class UpdateWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int Width = 354;
    static constexpr int Height = 200;

    UpdateWindow(ClonerState &state, const Settings &settings, UpdateNoticeSource notice,
                 UpdateEnvironment environment = {}, QWidget *parent = nullptr);
    ~UpdateWindow() override;

    Ui::UpdateWindow &units() { return *m_ui; }
    Update &group() { return *m_group; }
    ui::TimerUnit &statsTimer() { return *m_statsTimer; }
    ui::TimerUnit &progressTimer() { return *m_progressTimer; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    std::unique_ptr<Ui::UpdateWindow> m_ui;
    ui::TimerUnit *m_statsTimer;
    ui::TimerUnit *m_progressTimer;
    QMovie *m_animation;
    QPixmap m_doneIcon;
    std::unique_ptr<UpdateUnits> m_units;
    // Last, so it is gone (its thread stopped) before the units it uses.
    std::unique_ptr<Update> m_group;
    bool m_created = false;
};

} // namespace tess
