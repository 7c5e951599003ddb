// Answers the program's message boxes in tests: every modal QMessageBox that comes up is
// noted and closed with its OK button, as a user would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace tess::testing {

class BoxCloser
{
public:
    // `onBox` (optional) sees each box before it is closed.
    explicit BoxCloser(std::function<void(QMessageBox &)> onBox = {}) : m_onBox(std::move(onBox))
    {
        QObject::connect(&m_poller, &QTimer::timeout, &m_poller, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            texts << box->text();
            captions << box->windowTitle();
            icons << box->icon();
            if (m_onBox) {
                m_onBox(*box);
            }
            const auto buttons = box->buttons();
            if (!buttons.isEmpty()) {
                buttons.first()->click();
            } else {
                box->close();
            }
        });
        m_poller.start(5);
    }

    QStringList texts;
    QStringList captions;
    QList<QMessageBox::Icon> icons;

private:
    std::function<void(QMessageBox &)> m_onBox;
    QTimer m_poller;
};

} // namespace tess::testing
