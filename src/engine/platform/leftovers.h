// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QString>
#include <QStringList>

namespace corvanta {

// What a run that was killed outright (kill -9, a crash, the power) leaves behind: its
// temporary files and the hidden ".part" files beside the outputs it was writing. Nothing is
// ever removed because of its name alone: the user may well have a "corvanta_2023.pdf".
//
// A run keeps one private folder of its own in the temporary folder, "corvanta-run-XXXXXX",
// while it has temporary or ".part" files under way. The folder holds a lock kept for as long
// as the folder lives, the temporary files, and a journal of the ".part" files made elsewhere
// (each with its device, inode and birth time, so a file the user later put under the same
// name is not taken for it).
// The next start removes the folders whose lock it can take, with what is inside them, and the
// ".part" files their journals name; a folder without our lock is not ours, whatever its name.
// A folder another machine made is left alone, unless CORVANTA_SHARED_TEMP=1 says that the
// temporary folder is shared storage whose locks every machine sees: then its lock decides.
class RunFolder {
public:
    // Makes the folder and takes its lock; valid() says whether that worked.
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    bool valid() const;
    // The folder's path; empty when the run has none (not valid, or closed).
    QString path() const;
    // Records a file this run made outside its folder (a ".part" beside an output). Thread-safe;
    // a journal that cannot be written only costs the clean-up, never the job.
    void note(const QString& path);
    // The file is in place or gone: it is no longer this run's to remove.
    void forget(const QString& path);
    // Removes the noted files that are still there and still ours; for a window that closes
    // with work still running.
    void remove_unfinished();
    // The end of the run: the unfinished files, the folder and its lock go. For a process that
    // ends without its static objects' destructors (std::_Exit), which would otherwise do it.
    void close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// This run's folder, made in the temporary folder when a temporary file or a ".part" first
// needs it. Every such file holds it, and it goes (with its lock) when the last of them has,
// so nothing of ours stays in the temporary folder between jobs.
std::shared_ptr<RunFolder> this_run();
// For a window that closes with work still running: the current folder's unfinished ".part"
// files go now; close_this_run() removes the folder too (before std::_Exit, which runs no
// destructors).
void remove_unfinished_files();
void close_this_run();

// The start of every run folder's name in the temporary folder.
QString run_folder_prefix();

// Removes the folders of runs that have ended without their clean-up, and the ".part" files
// their journals name that still are those files. A run that is still going (its lock held) is
// left alone, and so is anything without our lock. Returns what it removed: each folder and
// each ".part" file.
QStringList remove_leftovers();

}  // namespace corvanta
