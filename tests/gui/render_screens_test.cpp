// SPDX-License-Identifier: GPL-3.0-or-later
// Renders every tab and the help window to PNG files under <build>/screens, so anyone can
// look at the interface without a display. It checks only that each picture was written.
#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>

#include "gui/app/help_window.h"
#include "support/fake_dialogs.h"

using namespace corvanta;
using corvanta::testing::drain_events;
using corvanta::testing::Window;

TEST(RenderScreens, EachTabAndTheHelpWindow) {
    const QString folder = QStringLiteral(CORVANTA_BUILD_DIR "/screens");
    ASSERT_TRUE(QDir().mkpath(folder));
    Window w;
    w.root.show();
    for (const QString& tab : {QStringLiteral("video"), QStringLiteral("image"),
                               QStringLiteral("convert")}) {
        w.app->switch_tab(tab);
        drain_events();
        const QString file = folder + QStringLiteral("/tab-%1.png").arg(tab);
        ASSERT_TRUE(w.root.grab().save(file)) << file.toStdString();
    }
    HelpWindow* help = w.app->show_help();
    drain_events();
    const QString file = folder + QStringLiteral("/help.png");
    EXPECT_TRUE(help->grab().save(file));
    help->close();
}
