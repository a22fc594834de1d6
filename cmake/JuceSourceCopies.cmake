# Helpers of the configure-time fixes of JUCE's sources. Each fix is a copy
# in the build tree with exact texts replaced; a text that is missing or
# stands more than once stops configuring, so a fix cannot outlive the JUCE
# it was written for.

# Replaces the one copy of before in the variable; otherwise stops with the hint.
function(varistane_replace_once contents_var file before after hint)
    string(FIND "${${contents_var}}" "${before}" first)
    string(FIND "${${contents_var}}" "${before}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        string(REGEX MATCH "[^\n]+" first_line "${before}")
        message(FATAL_ERROR "${file} no longer holds exactly one copy of the text the fix replaces "
                            "(\"${first_line}\"): ${hint}")
    endif()
    string(REPLACE "${before}" "${after}" result "${${contents_var}}")
    set(${contents_var} "${result}" PARENT_SCOPE)
endfunction()

# Writes a file only when its text changes, so a re-configure rebuilds nothing.
function(varistane_write_if_changed path contents)
    file(WRITE "${path}.new" "${contents}")
    file(COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
    file(REMOVE "${path}.new")
endfunction()

# Puts an #include of path before the one line of the variable that reads
# exactly anchor (a whole line); otherwise stops with the hint.
function(varistane_include_before_line contents_var file anchor path hint)
    varistane_replace_once(${contents_var} "${file}" "\n${anchor}\n" "\n#include \"${path}\"\n${anchor}\n" "${hint}")
    set(${contents_var} "${${contents_var}}" PARENT_SCOPE)
endfunction()
