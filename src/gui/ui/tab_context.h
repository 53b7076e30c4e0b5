// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "gui/ui/dialogs.h"
#include "gui/ui/ui_queue.h"

namespace corvanta {

// What the window hands each tab: the road to the UI thread and the boxes and dialogs.
struct TabContext {
    UiQueuePtr ui;
    Dialogs* dialogs = nullptr;
    std::function<void()> show_help;  // the help button of the video tab opens it
};

}  // namespace corvanta
