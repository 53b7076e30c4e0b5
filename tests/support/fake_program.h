// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include "support/media_fixtures.h"

namespace corvanta::testing {

// A shell script standing in for a program, in a scratch "bin" folder that is put on the search
// path for the life of the object. By default that folder becomes the whole search path, so
// nothing else of that name (ffprobe included) can be found; an empty script writes no file, so
// the program is missing altogether. Scripts that call other tools then need absolute paths, or
// FakesFirst.
class FakeProgram {
public:
    enum class SearchPath { OnlyFakes, FakesFirst };

    FakeProgram(const ScratchDir& dir, const QString& name, const QByteArray& script,
                bool executable = true, SearchPath path = SearchPath::OnlyFakes)
        : old_path_(qgetenv("PATH")) {
        const QString bin = dir.file(QStringLiteral("bin"));
        QDir().mkpath(bin);
        if (!script.isEmpty()) {
            QFile file(bin + u'/' + name);
            if (file.open(QIODevice::WriteOnly)) {
                file.write("#!/bin/sh\n" + script + "\n");
                file.close();
            }
            if (executable)
                file.setPermissions(file.permissions() | QFile::ExeOwner);
        }
        qputenv("PATH", path == SearchPath::OnlyFakes ? bin.toLocal8Bit()
                                                      : bin.toLocal8Bit() + ":" + old_path_);
    }
    ~FakeProgram() { qputenv("PATH", old_path_); }
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

private:
    QByteArray old_path_;
};

class FakeFfmpeg : public FakeProgram {
public:
    FakeFfmpeg(const ScratchDir& dir, const QByteArray& script, bool executable = true,
               SearchPath path = SearchPath::OnlyFakes)
        : FakeProgram(dir, QStringLiteral("ffmpeg"), script, executable, path) {}
};

// A whole ffmpeg script that hands everything to the real ffmpeg but the sound merge, which waits
// as a long merge would and, like ffmpeg, gives up with status 255 on Ctrl-C or a stop.
inline const QByteArray kSlowMergeFfmpeg =
    "#!/bin/sh\n"
    "case \"$*\" in *-shortest*)\n"
    "  trap 'kill $! 2>/dev/null; exit 255' INT TERM\n"
    "  /usr/bin/sleep 60 & wait; exit 255;;\n"
    "esac\n"
    "exec /usr/bin/ffmpeg \"$@\"\n";

}  // namespace corvanta::testing
