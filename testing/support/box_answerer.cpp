/*
 * Answers modal widgets of one class as they come up, polling for them from a 5 ms timer that also
 * fires inside the nested loop of a modal box. Each poll takes the active modal widget, checks
 * that it inherits the wanted class, records a SeenBox, then hands the widget to the handler. The
 * box counts as answered once it is hidden or destroyed, whether that happens at once or on a
 * later poll. A single-shot watchdog and the destructor check the answered count against the
 * expected one, report a shortfall through GoogleTest or Qt Test, and mark the answerer failed,
 * after which later boxes are hidden unrecorded.
 */
#include "testing/support/box_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace tess::testing {

namespace {

// A step list applied to a message box.
BoxAnswerer::Handler stepsHandler(QStringList steps, std::vector<bool> *openAfterStep)
{
    // The step list lives inside the handler; `openAfterStep` must point at the entry of the box
    // being handled.
    return [steps = std::move(steps), openAfterStep](QWidget &widget) {
        auto &box = static_cast<QMessageBox &>(widget);
        // A step may destroy the box, and the QPointer then reads null, so the loop never touches
        // a deleted widget.
        const QPointer<QMessageBox> alive(&box);
        for (const QString &step : steps) {
            if (step == QStringLiteral("esc")) {
                QTest::keyClick(&box, Qt::Key_Escape);
            } else if (step == QStringLiteral("close")) {
                box.close();
            } else {
                // A label that matches no button clicks nothing, so the box stays up and the next
                // step runs.
                for (QAbstractButton *button : box.buttons()) {
                    if (button->text() == step) {
                        button->click();
                        break;
                    }
                }
            }
            // Records one flag per step and stops at the first step that leaves the box hidden or
            // gone; for steps {"No", "esc"}, where "No" closes it, the record is {false}.
            const bool open = alive && box.isVisible();
            openAfterStep->push_back(open);
            if (!open) {
                break;
            }
        }
    };
}

} // namespace

BoxAnswerer::BoxAnswerer(QStringList steps, std::source_location where)
    : BoxAnswerer(Handler(), QMessageBox::staticMetaObject, 1, kBoxWatchdog, where)
{
    // The record of the steps goes into the box's own entry, made just before it is
    // handled.
    m_handle = [this, steps = std::move(steps)](QWidget &box) {
        // The entry is looked up on each call, because `poll` appends it just before calling the
        // handler and an append may move the vector's storage.
        stepsHandler(steps, &m_boxes.back().openAfterStep)(box);
    };
}

BoxAnswerer::BoxAnswerer(Handler handle, const QMetaObject &type, int expected,
                         std::chrono::milliseconds watchdog, std::source_location where)
    : m_handle(std::move(handle)), m_type(type), m_expected(expected), m_watchdogTime(watchdog),
      m_where(where)
{
    connect(&m_poller, &QTimer::timeout, this, &BoxAnswerer::poll);
    m_poller.start(5);
    // With `expected` 0 there is no watchdog, so any number of boxes, including none, passes.
    if (m_expected > 0) {
        m_watchdog.setSingleShot(true);
        connect(&m_watchdog, &QTimer::timeout, this, &BoxAnswerer::watchdogFired);
        m_watchdog.start(m_watchdogTime);
    }
}

BoxAnswerer::~BoxAnswerer()
{
    m_poller.stop();
    m_watchdog.stop();
    // A test that has already failed is not reported a second time.
    if (!m_failed && m_answered < m_expected) {
        fail("expected " + std::to_string(m_expected) + " box(es) of class " + m_type.className() +
             " to come and be closed; " + std::to_string(m_answered) + " did");
    }
}

const SeenBox &BoxAnswerer::seen() const
{
    // Returns a shared empty entry when no box has been seen.
    static const SeenBox none;
    return m_boxes.empty() ? none : m_boxes.front();
}

SeenBox BoxAnswerer::describe(QWidget &box)
{
    SeenBox seen;
    seen.className = QString::fromLatin1(box.metaObject()->className());
    seen.title = box.windowTitle();
    seen.parent = box.parentWidget();
    seen.modality = box.windowModality();
    seen.onUiThread = box.thread() == QCoreApplication::instance()->thread();
    if (const auto *message = qobject_cast<QMessageBox *>(&box)) {
        seen.text = message->text();
        seen.icon = message->icon();
        for (QAbstractButton *button : message->buttons()) {
            seen.buttons << button->text();
        }
    }
    return seen;
}

void BoxAnswerer::poll()
{
    // Keeps a tick that arrives while the handler is still running from handling the same box
    // again.
    if (m_inHandler) {
        return;
    }
    // A box that its answer left up is counted only on a later tick, once it is hidden or
    // `m_current` has gone null.
    if (m_open) {
        if (m_current != nullptr && m_current->isVisible()) {
            return; // the answer has not closed it yet
        }
        m_open = false;
        ++m_answered;
    }
    QWidget *box = QApplication::activeModalWidget();
    if (box == nullptr || !box->metaObject()->inherits(&m_type)) {
        return;
    }
    if (m_failed) {
        box->hide(); // after a failure nothing may wait on a box any more
        return;
    }
    m_boxes.push_back(describe(*box));
    m_current = box;
    m_open = true;
    m_inHandler = true;
    m_handle(*box);
    m_inHandler = false;
    // A box that the handler closed at once is counted here, with no later tick needed.
    if (m_current == nullptr || !m_current->isVisible()) {
        m_open = false;
        ++m_answered;
    }
}

void BoxAnswerer::watchdogFired()
{
    // Polls first, so a box that closed since the last tick still counts.
    poll();
    if (m_answered >= m_expected) {
        return;
    }
    std::string message = "waited " + std::to_string(m_watchdogTime.count()) + " ms for " +
                          std::to_string(m_expected) + " box(es) of class " + m_type.className();
    if (m_open) {
        message += "; one is still up after its answer: \"" + m_boxes.back().title.toStdString() +
                   "\" " + m_boxes.back().text.toStdString();
    } else {
        message += "; " + std::to_string(m_answered) + " came";
        if (QWidget *other = QApplication::activeModalWidget()) {
            message +=
                ", and a " + std::string(other->metaObject()->className()) + " is in the way";
        }
    }
    fail(message);
    // Close whatever is up, so the wait behind it returns and the test can end.
    for (int i = 0; i < 16; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            break;
        }
        modal->hide();
    }
}

void BoxAnswerer::fail(const std::string &message)
{
    m_failed = true;
    // Inside a running GoogleTest test the failure is added there; otherwise it goes to Qt Test.
    // Both report the place where the answerer was made.
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        ADD_FAILURE_AT(m_where.file_name(), static_cast<int>(m_where.line())) << message;
    } else {
        QTest::qFail(message.c_str(), m_where.file_name(), static_cast<int>(m_where.line()));
    }
}

} // namespace tess::testing
