// Answers the modal windows that handlers open (message boxes, the file dialog) from a
// timer that fires inside their loops, and keeps what the message boxes said.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace tess::testing {

class ModalAnswerer
{
public:
    // `chooseFile` answers a file dialog: a path to open, or an empty string to cancel.
    explicit ModalAnswerer(std::function<QString()> chooseFile = {})
        : m_chooseFile(std::move(chooseFile))
    {
        QObject::connect(&m_poller, &QTimer::timeout, &m_poller, [this] { answer(); });
        m_poller.start(2);
    }

    // "caption|text" of every message box, in order.
    const QStringList &messages() const { return m_messages; }
    int fileDialogs() const { return m_fileDialogs; }

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            m_messages.append(box->windowTitle() + QLatin1Char('|') + box->text());
            const auto buttons = box->buttons();
            if (buttons.isEmpty()) {
                box->close();
            } else {
                buttons.first()->click();
            }
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            ++m_fileDialogs;
            const QString file = m_chooseFile ? m_chooseFile() : QString();
            if (file.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(file);
                static_cast<QDialog *>(dialog)->accept();
            }
        }
    }

    std::function<QString()> m_chooseFile;
    QStringList m_messages;
    int m_fileDialogs = 0;
    QTimer m_poller;
};

} // namespace tess::testing
