// Answers the modal windows that handlers open (message boxes, the file dialog) and keeps
// what the message boxes said; built on BoxAnswerer, so a window left up fails the test.
#pragma once

#include "testing/support/box_closer.h"
#include "testing/support/file_choice.h"

#include <QFileDialog>
#include <QStringList>
#include <functional>

namespace tess::testing {

class ModalAnswerer
{
public:
    // `choose` answers a file dialog: a path to open, or an empty string to cancel.
    explicit ModalAnswerer(std::function<QString()> choose = {},
                           std::source_location where = std::source_location::current())
        : m_boxes(
              [this](QMessageBox &box) {
                  m_messages.append(box.windowTitle() + QLatin1Char('|') + box.text());
              },
              where),
          m_dialogs(
              [this, choose = std::move(choose)](QFileDialog &dialog) {
                  ++m_fileDialogs;
                  chooseFile(dialog, choose ? choose() : QString());
              },
              0, kBoxWatchdog, where)
    {
    }

    // "caption|text" of every message box, in order.
    const QStringList &messages() const { return m_messages; }
    int fileDialogs() const { return m_fileDialogs; }

private:
    QStringList m_messages;
    int m_fileDialogs = 0;
    BoxCloser m_boxes;
    BoxAnswererFor<QFileDialog> m_dialogs;
};

} // namespace tess::testing
