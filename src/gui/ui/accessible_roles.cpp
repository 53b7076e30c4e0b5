// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/accessible_roles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QWidget>

namespace corvanta {

namespace {

// Gives a widget an accessibility role by storing it as a dynamic property, which a factory
// registered with Qt reads when the widget's interface is first built. A page tab's selection
// travels the same way: a property holds it, the interface reads it at each query, and an event
// announces a change.
constexpr char kRole[] = "corvanta_accessible_role";
constexpr char kSelected[] = "corvanta_page_tab_selected";

class RoleInterface final : public QAccessibleWidget {
public:
    RoleInterface(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        // QAccessibleWidget does not know a button's label, so a button without an accessible name
        // would otherwise be announced with none.
        if (t == QAccessible::Name && text.isEmpty()) {
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget()))
                text = button->text();
        }
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (role() == QAccessible::PageTab) {
            // Read from the property at each query, so no copy can go stale; a tab whose property
            // was never set counts as not selected.
            const bool selected = widget()->property(kSelected).toBool();
            s.selectable = true;
            s.selected = selected;
            s.checkable = true;
            s.checked = selected;
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<const QAbstractButton*>(widget()) && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        if (name == pressAction() && button) {
            // click() does nothing on a disabled button, so a press that arrives just after
            // disabling has no effect.
            button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* role_factory(const QString&, QObject* object) {
    // Returning null leaves the object to Qt's other factories and interfaces, so widgets that
    // were given no role keep their usual one.
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRole);
    if (!role.isValid())
        return nullptr;
    return new RoleInterface(static_cast<QWidget*>(object),
                             static_cast<QAccessible::Role>(role.toInt()));
}

void install_factory_once() {
    static const bool installed = [] {
        QAccessible::installFactory(role_factory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void set_accessible_role(QWidget* widget, QAccessible::Role role) {
    install_factory_once();
    // Stored before the query below, which may itself call the factory and needs the role by then.
    widget->setProperty(kRole, static_cast<int>(role));
    // With a screen reader listening, Qt makes a widget's interface at its first event (a
    // button's text, say) and keeps it; one made before the role was known gives way.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
        made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

PageTabButton::PageTabButton(const QString& text, QWidget* parent) : QPushButton(parent) {
    set_accessible_role(this, QAccessible::PageTab);
    setText(text);
}

void set_page_tab_selected(QWidget* button, bool selected) {
    // An unset property also reads as false; without the isValid test, a first call with false
    // would neither store nor announce anything.
    if (button->property(kSelected).toBool() == selected && button->property(kSelected).isValid())
        return;
    button->setProperty(kSelected, selected);
    // These flags say which states changed, not their new values. Listeners get the values from
    // state(), so the property has to be set before the event goes out.
    QAccessible::State changed;
    changed.selected = true;
    changed.checked = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace corvanta
