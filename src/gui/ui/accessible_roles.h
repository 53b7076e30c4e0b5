#pragma once

#include <QAccessible>

class QWidget;

namespace corvanta {

// Roles Qt's own interfaces cannot give: a plain widget is a "client" to Qt, which AT-SPI
// passes on as a filler that screen readers skip. Set before the widget is first asked (in its
// constructor); the interface then keeps the widget's accessible name and description, and a
// button keeps its text as its name and its press action.
void set_accessible_role(QWidget* widget, QAccessible::Role role);

// A button that shows one page of several: the page-tab role, and a selected (and checked)
// state while its page is the one shown. Screen readers hear of each change.
void make_page_tab(QWidget* button);
void set_page_tab_selected(QWidget* button, bool selected);

}  // namespace corvanta
