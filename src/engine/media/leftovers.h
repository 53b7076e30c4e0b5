#pragma once

#include <QString>
#include <QStringList>

namespace corvanta {

// What a run that was killed outright (kill -9, a crash, the power) leaves behind: our
// temporary files in the temporary folder and the hidden ".part" files beside the outputs it
// was writing. Each running copy of the program notes every such file it makes in a journal of
// its own, which it keeps locked for as long as it lives; the next start removes what the
// journals of dead copies name, and nothing else.

// The folder that holds the journals: $XDG_RUNTIME_DIR/corvanta when the session has one, else
// a folder of the user's own under /tmp. CORVANTA_JOURNAL_DIR overrides it (tests).
QString journal_folder();

// The prefix of our temporary files' names in the temporary folder, this process's id in it:
// "corvanta_<pid>_".
QString temp_name_prefix();

// Records a file this process is about to create, before it exists. Thread-safe; a journal
// that cannot be written only costs the clean-up, never the job.
void note_own_file(const QString& path);

// Removes the files that dead copies of the program noted and that still carry one of our
// names (a ".part-XXXXXX" writer's name or a "corvanta_<pid>_" temporary name), their
// temporary files left in the temporary folder, and their journals. A copy that is still
// running (its journal locked, or its process alive) is left alone. Returns what it removed.
QStringList remove_leftovers();

}  // namespace corvanta
