/*
 * Finds widgets by the Name text that QAccessible reports for them. findByAccessibleName walks the
 * widget tree from the root through collectNamed, gathers every match, and returns one only when
 * exactly one widget matched.
 */
#include "testing/support/units.h"

#include <QAccessible>
#include <QWidget>

namespace tess::testing {

namespace {

// A label whose buddy is another unit: assistive technology reads it as that unit's
// name, through the unit.
bool namesAnotherUnit(QAccessibleInterface &unit)
{
    // A label with a Labelled relation names its buddy, so it is skipped even when its text equals
    // the name being searched.
    return !unit.relations(QAccessible::Labelled).isEmpty();
}

void collectNamed(QWidget *widget, const QString &name, QList<QWidget *> &found)
{
    QAccessibleInterface *unit = QAccessible::queryAccessibleInterface(widget);
    if (unit != nullptr && unit->text(QAccessible::Name) == name && !namesAnotherUnit(*unit)) {
        found.append(widget);
    }
    const auto children = widget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        // Child windows, and everything under them, are left out of the walk.
        if (!child->isWindow()) {
            collectNamed(child, name, found);
        }
    }
}

} // namespace

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *unit = QAccessible::queryAccessibleInterface(widget);
    return unit != nullptr ? unit->text(QAccessible::Name) : QString();
}

QWidget *findByAccessibleName(QWidget *root, const QString &name)
{
    // An empty name is rejected at once rather than matching every unnamed widget.
    if (root == nullptr || name.isEmpty()) {
        return nullptr;
    }
    QList<QWidget *> found;
    collectNamed(root, name, found);
    // Zero matches and several matches both give null; for example, a second button with the same
    // caption makes the lookup fail.
    return found.size() == 1 ? found.first() : nullptr;
}

} // namespace tess::testing
