// Units of a window found by their template names (objectName), as the tests drive them.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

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

} // namespace tess::testing
