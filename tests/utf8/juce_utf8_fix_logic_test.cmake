# The configure-time logic of cmake/JuceUtf8Fix.cmake that this machine does
# not otherwise reach: which unity source of juce_core the copy replaces on
# each platform (juce_core.cpp, or juce_core.mm on Apple systems), and that a
# missing or repeated anchor stops configuring.
#   cmake -P juce_utf8_fix_logic_test.cmake
cmake_minimum_required(VERSION 3.22)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
include("${root}/cmake/JuceUtf8Fix.cmake")

function(check what actual expected)
    if(NOT "${actual}" STREQUAL "${expected}")
        message(SEND_ERROR "${what}:\n  got      '${actual}'\n  expected '${expected}'")
    endif()
endfunction()

# sources, then the sources expected with the overlay, or ERROR.
set(module "/usr/share/juce/modules/juce_core")
set(overlay "/build/juce_overlay/utf8/juce_core")
set(odd_module "/opt/c++ (x86)/juce.modules/juce_core")
set(cases
    "Linux, Windows|${module}/juce_core.cpp|${overlay}/juce_core.cpp"
    "Apple|${module}/juce_core.mm|${overlay}/juce_core.mm"
    "among other sources|/a/x.cpp,${module}/juce_core.mm,/a/y.c|/a/x.cpp,${overlay}/juce_core.mm,/a/y.c"
    "neither|${module}/juce_core_other.cpp,/a/juce_core.cpp|ERROR"
    "both|${module}/juce_core.cpp,${module}/juce_core.mm|ERROR"
    "another module's|/elsewhere/juce_core/juce_core.cpp|ERROR"
    "none at all||ERROR")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 what)
    list(GET fields 1 sources)
    list(GET fields 2 expected)
    string(REPLACE "," ";" sources "${sources}")
    string(REPLACE "," ";" expected "${expected}")
    varistane_juce_core_sources_with_overlay("${sources}" "${module}" "${overlay}" result error)
    if(expected STREQUAL "ERROR")
        check("${what}: sources" "${result}" "")
        if(NOT error MATCHES "juce_core.cpp and .*juce_core.mm")
            message(SEND_ERROR "${what}: no error, or not the expected one: '${error}'")
        endif()
    else()
        check("${what}: sources" "${result}" "${expected}")
        check("${what}: error" "${error}" "")
    endif()
endforeach()

# A module folder whose name holds characters that mean something to a
# regular expression is matched as it is written.
varistane_juce_core_sources_with_overlay("${odd_module}/juce_core.mm" "${odd_module}" "${overlay}" result error)
check("a module folder named with + ( ) and ." "${result}" "${overlay}/juce_core.mm")

# An anchor must stand as a whole line exactly once; otherwise configuring
# stops (in a child, as FATAL_ERROR ends the script).
set(script "${CMAKE_CURRENT_BINARY_DIR}/juce_utf8_fix_anchor_case.cmake")
foreach(anchor_case "found|0" "missing|1" "twice|1" "part of a line|1")
    string(REPLACE "|" ";" fields "${anchor_case}")
    list(GET fields 0 what)
    list(GET fields 1 should_fail)
    if(what STREQUAL "twice")
        set(text "a\\nclass X\\nb\\nclass X\\n")
    elseif(what STREQUAL "missing")
        set(text "a\\nclass Y\\n")
    elseif(what STREQUAL "part of a line")
        set(text "a\\nfriend class X\\n")
    else()
        set(text "a\\nclass X\\nb\\n")
    endif()
    file(WRITE "${script}" "include(\"${root}/cmake/JuceSourceCopies.cmake\")
set(contents \"${text}\")
varistane_include_before_line(contents \"juce_x.cpp\" \"class X\" \"fix.inc\" \"renew the fix.\")
if(NOT contents STREQUAL \"a\\n#include \\\"fix.inc\\\"\\nclass X\\nb\\n\")
    message(FATAL_ERROR \"spliced wrongly: \${contents}\")
endif()
")
    execute_process(COMMAND "${CMAKE_COMMAND}" -P "${script}" RESULT_VARIABLE status ERROR_VARIABLE output)
    if(should_fail AND (status EQUAL 0 OR NOT output MATCHES "juce_x.cpp no longer holds exactly one copy.*class X.*renew the fix"))
        message(SEND_ERROR "anchor ${what}: configuring went on, or said something else (${status}): ${output}")
    elseif(NOT should_fail AND NOT status EQUAL 0)
        message(SEND_ERROR "anchor ${what}: ${output}")
    endif()
endforeach()
file(REMOVE "${script}")
