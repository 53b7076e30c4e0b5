# SPDX-License-Identifier: GPL-3.0-or-later
# The programs read media from anywhere, so they are built as Debian builds such programs: with
# the hardening flags dpkg-buildflags gives (stack protector, fortified string and memory calls,
# format checks, read-only relocations bound at start-up) and as position-independent
# executables. Optimisation, debug information and path mapping stay the build type's own: only
# the hardening is taken, so every worktree's objects stay alike for the compiler cache.
option(CORVANTA_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)

if(CORVANTA_HARDENING AND NOT CORVANTA_SANITIZE)
    find_program(DPKG_BUILDFLAGS dpkg-buildflags)
    set(hardening_compile)
    set(hardening_link)
    if(DPKG_BUILDFLAGS)
        foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                        ${DPKG_BUILDFLAGS} --get ${kind}
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
            separate_arguments(flags UNIX_COMMAND "${flags}")
            list(FILTER flags EXCLUDE REGEX "^-(g[0-9]*|O[0-3sz]?|f(file|debug|macro)-prefix-map=.*)$")
            if(kind STREQUAL "LDFLAGS")
                list(APPEND hardening_link ${flags})
            else()
                list(APPEND hardening_compile ${flags})
            endif()
        endforeach()
    else()
        # Elsewhere the same flags by hand.
        set(hardening_compile -fstack-protector-strong -Wformat -Werror=format-security
            -D_FORTIFY_SOURCE=2)
        set(hardening_link -Wl,-z,relro -Wl,-z,now)
    endif()
    foreach(flag ${hardening_compile})
        if(flag MATCHES "^-D_FORTIFY_SOURCE")
            # Fortification needs the optimiser; a Debug build would only warn about it.
            add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
        else()
            add_compile_options(${flag})
        endif()
    endforeach()
    add_link_options(${hardening_link})
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
