// Answers the program's message boxes in tests: every modal QMessageBox that comes up is
// noted and closed with its first button, as a user would. Any number may come, none
// must; the watchdog of BoxAnswerer still fails a test whose box stays up.
#pragma once

#include "testing/support/box_answerer.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStringList>
#include <functional>

namespace tess::testing {

// Clicks the box's first button, or closes it when it has none.
inline void clickFirstButton(QMessageBox &box)
{
    const auto buttons = box.buttons();
    if (buttons.isEmpty()) {
        box.close();
    } else {
        buttons.first()->click();
    }
}

class BoxCloser : public BoxAnswererFor<QMessageBox>
{
public:
    // `onBox` (optional) sees each box before it is closed.
    explicit BoxCloser(std::function<void(QMessageBox &)> onBox = {},
                       std::source_location where = std::source_location::current())
        : BoxAnswererFor<QMessageBox>(
              [this, onBox = std::move(onBox)](QMessageBox &box) {
                  texts << box.text();
                  captions << box.windowTitle();
                  icons << box.icon();
                  if (onBox) {
                      onBox(box);
                  }
                  clickFirstButton(box);
              },
              0, kBoxWatchdog, where)
    {
    }

    QStringList texts;
    QStringList captions;
    QList<QMessageBox::Icon> icons;
};

} // namespace tess::testing
