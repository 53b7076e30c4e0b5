// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QFile>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The offscreen screen is 800×600 unless told otherwise, smaller than any desktop the
    // window is made for: the tests get a desktop's 1920×1080, or the size their build names
    // (CORVANTA_TEST_SCREEN, "1366x768" for a laptop's screen).
    QTemporaryDir config_dir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        qgetenv("QT_QPA_PLATFORM") == QByteArrayLiteral("offscreen")) {
#ifdef CORVANTA_TEST_SCREEN
        const QByteArray size = QByteArrayLiteral(CORVANTA_TEST_SCREEN);
#else
        const QByteArray size = QByteArrayLiteral("1920x1080");
#endif
        const QList<QByteArray> sides = size.split('x');
        const QString config = config_dir.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        if (sides.size() == 2 && file.open(QIODevice::WriteOnly)) {
            file.write("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": " +
                       sides[0] + ", \"height\": " + sides[1] +
                       ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    return RUN_ALL_TESTS();
}
