# SPDX-License-Identifier: GPL-3.0-or-later
# Every room against every other: a file of room A that includes a header of room B compiles
# exactly when A may use B. Run by CTest with -DLAYERING=<the file the build wrote>, which
# sets CXX, FLAGS (the include paths of the libraries), ROOMS_DIR, ROOMS and uses_<room>.
cmake_minimum_required(VERSION 3.25)
include(${LAYERING})
set(failures)
foreach(room ${ROOMS})
    foreach(other ${ROOMS})
        file(GLOB headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/engine/${other}/*.h)
        list(SORT headers)
        list(GET headers 0 header)
        set(probe ${CMAKE_CURRENT_BINARY_DIR}/layering_${room}_${other}.cpp)
        file(WRITE ${probe} "#include \"${header}\"\n")
        execute_process(COMMAND ${CXX} -std=c++20 -E -o /dev/null -I${ROOMS_DIR}/${room} ${FLAGS}
                                ${probe}
                        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
        if(room STREQUAL other OR other IN_LIST uses_${room})
            if(NOT result EQUAL 0)
                list(APPEND failures "${room} may include ${header} but cannot:\n${errors}")
            endif()
        elseif(result EQUAL 0)
            list(APPEND failures "${room} includes ${header} of a room above it, and it compiles")
        endif()
    endforeach()
endforeach()
if(failures)
    string(JOIN "\n" text ${failures})
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "every room sees exactly the rooms below it: ${ROOMS}")
