# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings on the targets that are ours, and only on them: what Qt's and the test frameworks'
# headers would warn about is not ours to answer for (their imported include folders count as
# system headers).
# The tree is warning-free; CI (scripts/test.sh) keeps it so by making them errors.
option(SNIPWELL_WERROR "Make warnings in our own targets errors" OFF)
set(SNIPWELL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

# Every library and program defined in the directory and the directories below it.
function(snipwell_add_warnings directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            target_compile_options(${target} PRIVATE ${SNIPWELL_WARNINGS})
            set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ${SNIPWELL_WERROR})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        snipwell_add_warnings(${subdirectory})
    endforeach()
endfunction()
