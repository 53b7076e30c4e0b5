# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in the build folder makes corvanta_<version>_amd64.deb. The library
# dependencies come from dpkg-shlibdeps on the installed programs, so they always name the
# Qt, OpenCV and exiv2 packages the build really linked; ffmpeg is a program we run, which no
# library scan can see, so it is named by hand.
set(CPACK_PACKAGE_NAME corvanta)
set(CPACK_PACKAGE_VENDOR "Corvanta")
set(CPACK_PACKAGE_CONTACT "${CORVANTA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVANTA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "multiply a video's frame rate, enhance pictures, convert media")
# Debian shows the description in 80 columns: no line may be longer.
set(CPACK_PACKAGE_DESCRIPTION
    "Corvanta multiplies a video's frame rate with optical-flow in-between\n\
frames, enhances still pictures through a fixed filter chain and converts\n\
videos and pictures between formats. It has a Qt window (Chinese interface)\n\
and a command-line tool for batches.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
# The window's Chinese text and emoji need these faces, and Qt's own dialogs its translation;
# without them it still works, with boxes for glyphs and English buttons.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-color-emoji, qt6-translations-l10n")

include(CPack)
