// Answers the next open-file dialog the code under test brings up: chooses `file`, or
// cancels when it is empty. Lives across the call that shows the dialog.
#pragma once

#include "testing/support/box_answerer.h"

#include <QFileDialog>

namespace tess::testing {

class FileChoice : public BoxAnswererFor<QFileDialog>
{
public:
    explicit FileChoice(QString file, std::source_location where = std::source_location::current())
        : BoxAnswererFor<QFileDialog>(
              [file = std::move(file)](QFileDialog &dialog) {
                  if (file.isEmpty()) {
                      dialog.reject();
                      return;
                  }
                  dialog.selectFile(file);
                  static_cast<QDialog &>(dialog).accept(); // QFileDialog checks the selection
              },
              1, kBoxWatchdog, where)
    {
    }
};

} // namespace tess::testing
