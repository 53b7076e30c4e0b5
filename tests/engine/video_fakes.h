#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include "support/media_fixtures.h"

namespace corvanta::testing {

// Replaces the search path for the life of the object: with a folder holding only a fake
// "ffmpeg" script, or (empty script) with an empty folder, so no ffmpeg can be found at all.
class FakeFfmpeg {
public:
    FakeFfmpeg(const ScratchDir& dir, const QByteArray& script, bool executable = true)
        : old_path_(qgetenv("PATH")), bin_(dir.file(QStringLiteral("bin"))) {
        QDir().mkpath(bin_);
        if (!script.isEmpty()) {
            QFile file(bin_ + QStringLiteral("/ffmpeg"));
            file.open(QIODevice::WriteOnly);
            file.write("#!/bin/sh\n" + script + "\n");
            file.close();
            if (executable)
                file.setPermissions(file.permissions() | QFile::ExeOwner);
        }
        qputenv("PATH", bin_.toLocal8Bit());
    }
    ~FakeFfmpeg() { qputenv("PATH", old_path_); }
    FakeFfmpeg(const FakeFfmpeg&) = delete;
    FakeFfmpeg& operator=(const FakeFfmpeg&) = delete;

private:
    QByteArray old_path_;
    QString bin_;
};

}  // namespace corvanta::testing
