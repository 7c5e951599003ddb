// Units of a window found by their template names (objectName), as the tests drive them,
// or by their accessible names, as a screen reader or desktop automation finds them.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

class QWidget;

namespace tess::testing {

// The unit of `window` named `name`; a missing unit ends the test run, since every test
// step after it would only fail less clearly.
template <typename T> T *findUnit(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromUtf8(name));
    if (found == nullptr) {
        qFatal("no unit %s", name);
    }
    return found;
}

// The name `widget` carries for assistive technology (QAccessible's Name text); empty
// when it has none.
QString accessibleName(QWidget *widget);

// The unit of `root`'s window (root included, windows of their own inside it left out)
// whose accessible name is `name`. A label that names another unit (its buddy) counts
// as that unit's caption, not as a unit, so an edit box is found under its label's
// caption even where the label reads the same. Null when no unit or more than one
// carries the name.
QWidget *findByAccessibleName(QWidget *root, const QString &name);

} // namespace tess::testing
