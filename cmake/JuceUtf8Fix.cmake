# JUCE 7.0.5 builds a String from CharPointer_UTF8 by sizing the copy by the
# characters it decodes and then copying the bytes raw, and appends UTF-8
# bytes raw. Bytes that are not valid UTF-8 (a lone 0x80 decodes as the end
# of the text) write past the allocation, or stay in the String for later
# code to read past it. JUCE's Linux code passes system bytes there
# unchecked: directory entries (the font scan, any folder a product lists),
# getenv results, the current directory, link targets.
#
# Until the build moves past the JUCE it was written for, juce_core is compiled
# from a copy of its unity source in the build tree whose includes name the
# original module files, except two corrected copies. The corrections are
# source files of cmake/juce-utf8-fix/, each included into a copy at one line
# of JUCE's, and use the product's UTF-8 check (source/processor/KVUtf8.h):
#   text/juce_String.cpp
#       juce_String_create.inc: every String constructed from UTF-8 bytes
#       (whole, counted, ranged, std::string, StringRef, fromUTF8) keeps
#       valid text as it is and gets U+FFFD for each ill-formed sequence, so
#       no overlong form becomes a '/'. Surrogates, which JUCE itself
#       writes, count as valid. The counted form reads no further than its
#       characters.
#       juce_String_append.inc: so does every append of UTF-8 bytes (+= and
#       << of a const char* or std::string, String + const char*,
#       appendCharPointer (start, end) and (text)).
#       Not corrected: juce_String.h's templates, compiled where they are
#       called, among them appendCharPointer (text, maxChars), which decodes
#       leniently (JUCE calls it with a String's own text only), and the
#       members that take a StringRef as bytes (replace, repeatedString and
#       the like): give them Strings, not bytes from the system. String
#       (const char*), and so const char* + String, reads its bytes as
#       Latin-1, as JUCE always did: valid text, but no U+FFFD.
#   native/juce_linux_CommonFile.cpp
#       juce_linux_CommonFile_next.inc: the directory iterator skips names
#       that are not valid UTF-8, so no name made of replacement characters
#       opens the file it stands for. This is the iterator of Linux (and BSD
#       and Android); the one of macOS is JUCE's own, uncorrected.
# The copy replaces the unity source in the module's sources, juce_core.cpp,
# or juce_core.mm on Apple systems (it includes juce_core.cpp), so every
# target that compiles juce_core (the shared code, the hosting library,
# anything added later) takes it.

include(${CMAKE_CURRENT_LIST_DIR}/JuceSourceCopies.cmake)

set(_varistane_utf8_hint "check whether this JUCE still copies invalid UTF-8 raw into String and remove cmake/JuceUtf8Fix.cmake if it does not.")

# juce_core's sources with its unity source (juce_core.cpp, or juce_core.mm on
# Apple systems) in module_dir replaced by the one of the same name in
# overlay_dir, in out_var; or, when the sources name neither or both, an
# error message in error_var.
function(varistane_juce_core_sources_with_overlay sources module_dir overlay_dir out_var error_var)
    set(found "")
    foreach(name juce_core.cpp juce_core.mm)
        list(FIND sources "${module_dir}/${name}" index)
        if(NOT index EQUAL -1)
            list(APPEND found ${name})
            set(found_index ${index})
        endif()
    endforeach()

    list(LENGTH found count)
    if(NOT count EQUAL 1)
        set(${out_var} "" PARENT_SCOPE)
        set(${error_var} "juce_core's sources do not name exactly one of ${module_dir}/juce_core.cpp and "
                         "${module_dir}/juce_core.mm: renew cmake/JuceUtf8Fix.cmake." PARENT_SCOPE)
        return()
    endif()

    list(REMOVE_AT sources ${found_index})
    list(INSERT sources ${found_index} "${overlay_dir}/${found}")
    set(${out_var} "${sources}" PARENT_SCOPE)
    set(${error_var} "" PARENT_SCOPE)
endfunction()

# A module file as it is, with LF line ends (JUCE's have CRLF).
function(_varistane_read_juce_source path out_var)
    file(READ "${path}" contents)
    string(REPLACE "\r\n" "\n" contents "${contents}")
    set(${out_var} "${contents}" PARENT_SCOPE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
endfunction()

function(varistane_fix_juce_utf8_strings)
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(FATAL_ERROR "cmake/JuceUtf8Fix.cmake corrects JUCE 7.0.5, this is JUCE ${JUCE_VERSION}: check "
                            "whether String still copies invalid UTF-8 raw (juce_String.cpp, "
                            "StringHolderUtils::createFromCharPointer, String::appendCharPointer) and "
                            "remove or renew the fix.")
    endif()

    set(module "${JUCE_MODULES_DIR}/juce_core")
    set(overlay "${CMAKE_BINARY_DIR}/juce_overlay/utf8/juce_core")
    set(fix "${PROJECT_SOURCE_DIR}/cmake/juce-utf8-fix")
    set(check "${PROJECT_SOURCE_DIR}/source/processor/KVUtf8.h")
    set(hint "${_varistane_utf8_hint}")

    get_target_property(sources juce_core INTERFACE_SOURCES)
    varistane_juce_core_sources_with_overlay("${sources}" "${module}" "${overlay}" sources error)
    if(error)
        message(FATAL_ERROR "${error}")
    endif()

    set(string_path "${module}/text/juce_String.cpp")
    _varistane_read_juce_source("${string_path}" string_cpp)
    varistane_include_before_line(string_cpp "${string_path}" "class StringHolderUtils" "${check}" "${hint}")
    # JUCE's copy of a range, kept for well-formed text under another name,
    # after the corrected constructions.
    varistane_replace_once(string_cpp "${string_path}"
        "    static CharPointerType createFromCharPointer (const CharPointerType start, const CharPointerType end)\n"
        "#include \"${fix}/juce_String_create.inc\"\n    static CharPointerType createFromWellFormed (const CharPointerType start, const CharPointerType end)\n"
        "${hint}")
    # JUCE's copy of a std::string decodes it leniently: it goes the way of a range.
    varistane_replace_once(string_cpp "${string_path}"
        "String::String (const std::string& s) : text (StringHolderUtils::createFromFixedLength (s.data(), s.size())) {}\n"
        "String::String (const std::string& s) : text (StringHolderUtils::createFromCharPointer (CharPointer_UTF8 (s.data()), CharPointer_UTF8 (s.data() + s.size()))) {}\n"
        "${hint}")
    varistane_include_before_line(string_cpp "${string_path}"
        "    auto extraBytesNeeded = getAddressDifference (endOfTextToAppend.getAddress(),"
        "${fix}/juce_String_append.inc" "${hint}")

    set(common_file_path "${module}/native/juce_linux_CommonFile.cpp")
    _varistane_read_juce_source("${common_file_path}" common_file_cpp)
    varistane_include_before_line(common_file_cpp "${common_file_path}"
        "class DirectoryIterator::NativeIterator::Pimpl" "${check}" "${hint}")
    varistane_include_before_line(common_file_cpp "${common_file_path}"
        "                if (fnmatch (wildcardUTF8, de->d_name, FNM_CASEFOLD) == 0)"
        "${fix}/juce_linux_CommonFile_next.inc" "${hint}")

    # The unity source: every quoted include names the module's own file, but
    # the corrected ones name their copies.
    _varistane_read_juce_source("${module}/juce_core.cpp" core_cpp)
    foreach(part text/juce_String.cpp native/juce_linux_CommonFile.cpp)
        string(FIND "${core_cpp}" "#include \"${part}\"" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "${module}/juce_core.cpp no longer includes ${part}: renew cmake/JuceUtf8Fix.cmake.")
        endif()
    endforeach()
    string(REGEX REPLACE "#include \"([^\"]+)\"" "#include \"${module}/\\1\"" core_cpp "${core_cpp}")
    foreach(part text/juce_String.cpp native/juce_linux_CommonFile.cpp)
        string(REPLACE "#include \"${module}/${part}\"" "#include \"${overlay}/${part}\"" core_cpp "${core_cpp}")
    endforeach()

    # Apple systems build juce_core.mm, which only includes juce_core.cpp: its
    # copy beside the copied juce_core.cpp includes that one.
    _varistane_read_juce_source("${module}/juce_core.mm" core_mm)
    varistane_replace_once(core_mm "${module}/juce_core.mm"  # checked, kept as it is
        "\n#include \"juce_core.cpp\"\n" "\n#include \"juce_core.cpp\"\n" "${hint}")

    file(MAKE_DIRECTORY "${overlay}/text" "${overlay}/native")
    varistane_write_if_changed("${overlay}/text/juce_String.cpp" "${string_cpp}")
    varistane_write_if_changed("${overlay}/native/juce_linux_CommonFile.cpp" "${common_file_cpp}")
    varistane_write_if_changed("${overlay}/juce_core.cpp" "${core_cpp}")
    varistane_write_if_changed("${overlay}/juce_core.mm" "${core_mm}")

    set_property(TARGET juce_core PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
