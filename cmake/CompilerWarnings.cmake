# SPDX-License-Identifier: GPL-3.0-or-later
# One interface target that carries the project's warning flags; every target of ours links it,
# so third-party headers keep their own settings.
add_library(corvanta_warnings INTERFACE)
target_compile_options(corvanta_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion
    -Wformat=2 -Wimplicit-fallthrough -Wmisleading-indentation -Wduplicated-cond
    -Wduplicated-branches -Wlogical-op)
