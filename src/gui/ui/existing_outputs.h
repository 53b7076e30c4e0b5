// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "engine/platform/output_policy.h"
#include "gui/ui/dialogs.h"

namespace corvanta {

class TaskPanel;

// The window's side of the rule for outputs that are already there (output_policy.h): no
// question when none of `outputs` is there (Skip then keeps whatever appears meanwhile);
// otherwise one question for all of them.
ExistingAnswer settle_existing_outputs(Dialogs& dialogs, const QStringList& outputs);

// The same for a start that makes one file the user named: the commit rule when it may go on
// (Replace, also when nothing is there, as the command line's one file); none when the file
// is left as it is, which the panel's log and status then say (nothing failed, nothing made).
std::optional<Existing> settle_existing_output(Dialogs& dialogs, const QString& output,
                                               TaskPanel& panel);

}  // namespace corvanta
