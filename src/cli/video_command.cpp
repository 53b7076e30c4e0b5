#include <QTextStream>

#include "cli/cli.h"

namespace corvanta::cli {

int run_video_command(const QStringList&, Reporter&) {
    QTextStream(stderr) << "此命令尚未实现\n";
    return kExitFailed;
}

}  // namespace corvanta::cli
