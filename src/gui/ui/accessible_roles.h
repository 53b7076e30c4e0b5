// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
#include <QPushButton>

namespace corvanta {

// Roles Qt's own interfaces cannot give: a plain widget is a "client" to Qt, which AT-SPI
// passes on as a filler that screen readers skip. Set before the widget is first asked (in its
// constructor); the interface then keeps the widget's accessible name and description, and a
// button keeps its text as its name and its press action.
void set_accessible_role(QWidget* widget, QAccessible::Role role);

// A button that shows one page of several: the page-tab role, and a selected (and checked)
// state while its page is the one shown. Screen readers hear of each change. A class of its
// own, because Qt's own interface for a plain push button is found before any of ours.
class PageTabButton : public QPushButton {
    Q_OBJECT
public:
    PageTabButton(const QString& text, QWidget* parent);
};
void set_page_tab_selected(QWidget* button, bool selected);

}  // namespace corvanta
