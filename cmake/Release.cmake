# SPDX-License-Identifier: GPL-3.0-or-later
# The releases, from CHANGELOG: the version and date of the newest for project(), and every
# release for the package's changelog and the software centre's entry.
#   corvanta_read_releases(<prefix>): sets <prefix>_VERSION and <prefix>_DATE of the newest
#   release and <prefix>_LIST, the versions newest first, with <prefix>_<version>_DATE and
#   <prefix>_<version>_CHANGES (a list of lines) for each.
function(corvanta_read_releases prefix)
    # Read whole, so a ";" in a line stays text rather than splitting CMake's list.
    file(READ ${CMAKE_SOURCE_DIR}/CHANGELOG text)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG)
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(versions)
    set(current)
    foreach(line IN LISTS lines)
        if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
            set(current ${CMAKE_MATCH_1})
            list(APPEND versions ${current})
            set(date_${current} ${CMAKE_MATCH_2})
            set(changes_${current})
        elseif(current AND line MATCHES "^- (.+)$")
            list(APPEND changes_${current} "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(NOT versions)
        message(FATAL_ERROR "CHANGELOG names no release")
    endif()
    foreach(v IN LISTS versions)
        set(${prefix}_${v}_DATE ${date_${v}} PARENT_SCOPE)
        set(${prefix}_${v}_CHANGES "${changes_${v}}" PARENT_SCOPE)
    endforeach()
    list(GET versions 0 newest)
    set(${prefix}_VERSION ${newest} PARENT_SCOPE)
    set(${prefix}_DATE ${date_${newest}} PARENT_SCOPE)
    set(${prefix}_LIST ${versions} PARENT_SCOPE)
endfunction()

# Writes the package's changelog (Debian's format, as a native package's changelog.gz carries
# it) and the software centre's <releases> element into the build folder.
function(corvanta_write_release_files prefix maintainer)
    set(debian "")
    set(appstream "  <releases>\n")
    foreach(v IN LISTS ${prefix}_LIST)
        set(date ${${prefix}_${v}_DATE})
        execute_process(COMMAND date -u -R -d "${date} 12:00:00"
            OUTPUT_VARIABLE rfc_date OUTPUT_STRIP_TRAILING_WHITESPACE)
        string(APPEND debian "corvanta (${v}) unstable; urgency=medium\n\n")
        string(APPEND appstream "    <release version=\"${v}\" date=\"${date}\">\n"
                                "      <description>\n        <ul>\n")
        foreach(change IN LISTS ${prefix}_${v}_CHANGES)
            string(REPLACE "<semicolon>" ";" change "${change}")
            string(APPEND debian "  * ${change}\n")
            string(REPLACE "&" "&amp;" escaped "${change}")
            string(REPLACE "<" "&lt;" escaped "${escaped}")
            string(APPEND appstream "          <li>${escaped}</li>\n")
        endforeach()
        string(APPEND debian "\n -- ${maintainer}  ${rfc_date}\n\n")
        string(APPEND appstream "        </ul>\n      </description>\n    </release>\n")
    endforeach()
    string(APPEND appstream "  </releases>")
    file(WRITE ${CMAKE_BINARY_DIR}/changelog "${debian}")
    set(CORVANTA_APPSTREAM_RELEASES "${appstream}" PARENT_SCOPE)
endfunction()
