// Answers the next open-file dialog the code under test brings up: chooses `file`, or
// cancels when it is empty. Lives across the call that shows the dialog.
#pragma once

#include "testing/support/box_answerer.h"

#include <QFileDialog>

namespace tess::testing {

// Opens `file` in the dialog, or cancels it when `file` is empty.
inline void chooseFile(QFileDialog &dialog, const QString &file)
{
    if (file.isEmpty()) {
        dialog.reject();
        return;
    }
    dialog.selectFile(file);
    static_cast<QDialog &>(dialog).accept(); // QFileDialog checks the selection
}

class FileChoice : public BoxAnswererFor<QFileDialog>
{
public:
    explicit FileChoice(QString file, std::source_location where = std::source_location::current())
        : BoxAnswererFor<QFileDialog>(
              [file = std::move(file)](QFileDialog &dialog) { chooseFile(dialog, file); }, 1,
              kBoxWatchdog, where)
    {
    }
};

} // namespace tess::testing
