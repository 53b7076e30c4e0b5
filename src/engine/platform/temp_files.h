// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/failure.h"

namespace corvanta {

class RunFolder;

// What a commit does about a file that is already at its target. Replace is for a user who said
// so (a save dialog's question, --overwrite, the one-file command line); Keep is for a batch that
// promised to skip existing outputs: a file that appeared there while the job ran stays.
enum class Existing { Replace, Keep };

// Thrown by a commit with Existing::Keep when a file is at the target: that file is left as it
// is and our result removed. A job reports it as skipped, not as a failure of its own.
class OutputKept : public Skipped {
public:
    explicit OutputKept(const QString& target);
    const QString& target() const { return target_; }

private:
    QString target_;
};

// A unique file name in this run's private folder (see leftovers.h), removed when this object goes
// out of scope, whatever path the job took to get there (success, failure or stop).
class TempFile {
public:
    // `ending` is kept at the end of the name, e.g. ".mka", so programs pick the right format.
    explicit TempFile(const QString& ending);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const QString& path() const { return path_; }
    // Gives up the removal, e.g. after the file was moved elsewhere.
    void release() { path_.clear(); }

private:
    std::shared_ptr<RunFolder> run_;  // the folder the file is in; it goes with its last file
    QString path_;
};

// Writes a result beside its target under a temporary name and puts it in place only on
// commit(), so the user's file is either the old one or the complete new one, never half of
// each. Without commit() the temporary file is removed.
//
// A target that is a symbolic link is written through: the file it points to is replaced and
// the link stays a link.
class AtomicOutput {
public:
    // `ending` is the temporary name's extension when the target has none, so a writer that
    // picks its format by the name (ffmpeg, OpenCV) still knows it.
    explicit AtomicOutput(QString target, const QString& ending = {});
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // The file that commit() replaces: the target, or the file its link points to.
    const QString& target() const { return target_; }
    // The name to write to: hidden, in the target's folder, with the target's extension.
    const QString& temp_path() const { return temp_path_; }
    // Puts the written file at the target; throws Failure with the system's reason, or when
    // the disk is full (the write may then have been cut short unnoticed). The file and then
    // its folder are synced to the disk, so after a power cut the target is the old file or
    // the whole new one. With Existing::Keep a file at the target is never replaced (not even
    // one that appears at the last moment): OutputKept is thrown. The stop request is looked
    // at last, just before the rename, and throws Cancelled: this is the point of no return,
    // so a job that gets past it is done, whatever the user pressed meanwhile.
    void commit(const CancelToken* cancel = nullptr, Existing existing = Existing::Replace);

private:
    friend void commit_all(std::vector<std::unique_ptr<AtomicOutput>>& files,
                           const CancelToken* cancel, Existing existing);
    void put_in_place(Existing existing);

    QString target_;
    std::shared_ptr<RunFolder> run_;  // whose journal names the temporary file
    QString temp_path_;
    bool committed_ = false;
};

// Puts many written files in place as commit() does, but their bytes go to the disk together
// (one sync of the file system, not one per file: a picture sequence has thousands) and their
// folders are synced once at the end. The stop request is looked at before the first rename;
// a file that cannot go in place throws, and those before it stay in place.
void commit_all(std::vector<std::unique_ptr<AtomicOutput>>& files, const CancelToken* cancel,
                Existing existing);

// The file a path finally names when it is a symbolic link (or a chain of them); the path
// itself otherwise.
QString link_destination(const QString& path);

// Moves a file onto `target` (through it, when it is a symbolic link): a rename where possible,
// otherwise a copy to a temporary name beside the target, a rename, and removal of the source.
// Throws Failure, also when the source's disk is full (the file may have been cut short). Like
// AtomicOutput::commit it syncs before the rename, throws Cancelled when the job was stopped
// before the file went into place, and OutputKept when `existing` is Keep and the target exists.
void move_file_replacing(const QString& source, const QString& target,
                         const CancelToken* cancel = nullptr,
                         Existing existing = Existing::Replace);

}  // namespace corvanta
