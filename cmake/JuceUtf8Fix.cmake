# JUCE 7.0.5 builds a String from CharPointer_UTF8 by sizing the copy by the
# characters it decodes and then copying the bytes raw. Bytes that are not
# valid UTF-8 (a lone 0x80 decodes as the end of the text) write past the
# allocation. JUCE's Linux code passes system bytes there unchecked: directory
# entries (the font scan, any folder a product lists), getenv results, the
# current directory, link targets.
#
# Until the build moves past the JUCE it was written for, juce_core is compiled
# from a copy of juce_core.cpp in the build tree whose includes name the
# original module files, except two fixed copies:
#   text/juce_String.cpp        every String made from UTF-8 bytes (whole,
#                               counted, ranged, std::string, appended) keeps
#                               valid text as it is and gets U+FFFD for each
#                               ill-formed sequence, so no overlong form
#                               becomes a '/'. Surrogates, which JUCE itself
#                               writes, count as valid.
#   native/juce_linux_CommonFile.cpp
#                               the directory iterator skips names that are
#                               not valid UTF-8: no name made of replacement
#                               characters opens the file it stands for.
# The copy replaces juce_core.cpp in the module's sources, so every target that
# compiles juce_core (the shared code, the hosting library, anything added
# later) takes it.

include(${CMAKE_CURRENT_LIST_DIR}/JuceSourceCopies.cmake)

set(_varistane_utf8_hint "check whether this JUCE still copies invalid UTF-8 raw into String and remove cmake/JuceUtf8Fix.cmake if it does not.")

function(varistane_fix_juce_utf8_strings)
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(FATAL_ERROR "cmake/JuceUtf8Fix.cmake corrects JUCE 7.0.5, this is JUCE ${JUCE_VERSION}: check "
                            "whether String still copies invalid UTF-8 raw (juce_String.cpp, "
                            "StringHolderUtils::createFromCharPointer) and remove or renew the fix.")
    endif()

    set(module "${JUCE_MODULES_DIR}/juce_core")
    set(overlay "${CMAKE_BINARY_DIR}/juce_overlay/utf8/juce_core")

    # JUCE's sources have CRLF line ends; the copies are written with LF.
    file(READ "${module}/text/juce_String.cpp" string_cpp)
    string(REPLACE "\r\n" "\n" string_cpp "${string_cpp}")

    varistane_replace_once(string_cpp "${module}/text/juce_String.cpp"
[==[
    static CharPointerType createFromCharPointer (const CharPointerType start, const CharPointerType end)
    {
        if (start.getAddress() == nullptr || start.isEmpty())
            return CharPointerType (emptyString.text);

        auto numBytes = (size_t) (reinterpret_cast<const char*> (end.getAddress())
                                   - reinterpret_cast<const char*> (start.getAddress()));
        auto dest = createUninitialisedBytes (numBytes + sizeof (CharType));
        memcpy (dest.getAddress(), start, numBytes);
        dest.getAddress()[numBytes / sizeof (CharType)] = 0;
        return dest;
    }

    static CharPointerType createFromFixedLength (const char* const src, const size_t numChars)
    {
        auto dest = createUninitialisedBytes (numChars * sizeof (CharType) + sizeof (CharType));
        CharPointerType (dest).writeWithCharLimit (CharPointer_UTF8 (src), (int) (numChars + 1));
        return dest;
    }
]==]
[==[
    // UTF-8 text is taken as bytes that may not be UTF-8: valid text is copied
    // as it is, anything else is sized and written sequence by sequence, never
    // decoded leniently (the lenient decoder reads a lone 0x80 as the end and
    // an overlong form as the character it spells).
    static_assert (std::is_same<CharPointerType, CharPointer_UTF8>::value,
                   "the UTF-8 fix of String assumes JUCE_STRING_UTF_TYPE 8");

    static CharPointerType createFromCharPointer (const CharPointer_UTF8 text)
    {
        if (text.getAddress() == nullptr)
            return CharPointerType (emptyString.text);

        return createFromUTF8Bytes (text.getAddress(), text.getAddress() + strlen (text.getAddress()),
                                    std::numeric_limits<size_t>::max());
    }

    static CharPointerType createFromCharPointer (const CharPointer_UTF8 text, size_t maxChars)
    {
        if (text.getAddress() == nullptr)
            return CharPointerType (emptyString.text);

        return createFromUTF8Bytes (text.getAddress(), text.getAddress() + strlen (text.getAddress()), maxChars);
    }

    static CharPointerType createFromCharPointer (const CharPointerType start, const CharPointerType end)
    {
        if (start.getAddress() == nullptr || end.getAddress() <= start.getAddress())
            return CharPointerType (emptyString.text);

        return createFromUTF8Bytes (start.getAddress(), end.getAddress(), std::numeric_limits<size_t>::max());
    }

    static CharPointerType createFromFixedLength (const char* const src, const size_t numChars)
    {
        if (src == nullptr)
            return CharPointerType (emptyString.text);

        return createFromUTF8Bytes (src, src + numChars, std::numeric_limits<size_t>::max());
    }

    // The text ends at the first 0 byte or at end, whichever comes first, and
    // after maxChars characters (an ill-formed sequence counts as one).
    static CharPointerType createFromUTF8Bytes (const char* start, const char* end, size_t maxChars)
    {
        if (auto* firstNull = static_cast<const char*> (memchr (start, 0, (size_t) (end - start))))
            end = firstNull;

        auto* s = reinterpret_cast<const uint8*> (start);
        auto* e = reinterpret_cast<const uint8*> (end);
        const uint8* last = s;
        size_t numBytes = 0;
        bool valid = true;

        for (size_t numChars = 0; last < e && numChars < maxChars; ++numChars)
        {
            const auto length = StrictUTF8::sequenceLength (last, e);
            valid = valid && length > 0;
            numBytes += length > 0 ? (size_t) length : sizeof (StrictUTF8::replacement);
            last += length > 0 ? length : -length;
        }

        if (numBytes == 0)
            return CharPointerType (emptyString.text);

        auto dest = createUninitialisedBytes (numBytes + sizeof (CharType));
        auto* d = reinterpret_cast<uint8*> (dest.getAddress());

        if (valid)
        {
            memcpy (d, s, numBytes);
            d += numBytes;
        }
        else
        {
            for (auto* p = s; p < last;)
            {
                const auto length = StrictUTF8::sequenceLength (p, e);

                if (length > 0)
                {
                    memcpy (d, p, (size_t) length);
                    d += length;
                    p += length;
                }
                else
                {
                    memcpy (d, StrictUTF8::replacement, sizeof (StrictUTF8::replacement));
                    d += sizeof (StrictUTF8::replacement);
                    p -= length;
                }
            }
        }

        *d = 0;
        return dest;
    }
]==] "${_varistane_utf8_hint}")

    varistane_replace_once(string_cpp "${module}/text/juce_String.cpp"
[==[
//==============================================================================
class StringHolderUtils
{
]==]
[==[
//==============================================================================
// UTF-8 as Unicode defines it (its table 3-7: no overlong forms, nothing above
// U+10FFFF, no truncated sequences), except that surrogate code points pass:
// JUCE's own encoder writes them (a character reference, an unpaired UTF-16
// half) and reads them back at the same size, so text and file names JUCE
// wrote keep their meaning.
namespace StrictUTF8
{
    static constexpr uint8 replacement[] { 0xef, 0xbf, 0xbd }; // U+FFFD

    // The length of the well-formed sequence at s, or minus the length of
    // the ill-formed one (its maximal subpart: the bytes that could start a
    // well-formed sequence, at least one), which one U+FFFD stands for.
    static int sequenceLength (const uint8* s, const uint8* end) noexcept
    {
        const auto lead = s[0];

        if (lead < 0x80)
            return 1;

        int numTrailing = 0;
        uint8 low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       numTrailing = 1;
        else if (lead >= 0xe0 && lead <= 0xef)  numTrailing = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)  numTrailing = 3;
        else                                    return -1;

        if (lead == 0xe0)       low  = 0xa0;  // overlong
        else if (lead == 0xf0)  low  = 0x90;  // overlong
        else if (lead == 0xf4)  high = 0x8f;  // above U+10FFFF

        for (int i = 1; i <= numTrailing; ++i)
        {
            if (s + i >= end || s[i] < low || s[i] > high)
                return -i;

            low = 0x80;
            high = 0xbf;
        }

        return numTrailing + 1;
    }

    static bool isValid (const char* text) noexcept
    {
        auto* s = reinterpret_cast<const uint8*> (text);
        auto* e = s + strlen (text);

        for (int length = 0; s < e; s += length)
            if ((length = sequenceLength (s, e)) < 0)
                return false;

        return true;
    }
}

//==============================================================================
class StringHolderUtils
{
]==] "${_varistane_utf8_hint}")

    file(READ "${module}/native/juce_linux_CommonFile.cpp" common_file_cpp)
    string(REPLACE "\r\n" "\n" common_file_cpp "${common_file_cpp}")
    varistane_replace_once(common_file_cpp "${module}/native/juce_linux_CommonFile.cpp"
        "                if (fnmatch (wildcardUTF8, de->d_name, FNM_CASEFOLD) == 0)\n"
        "                // A name that is not UTF-8 cannot be named by a String.\n                if (StrictUTF8::isValid (de->d_name) && fnmatch (wildcardUTF8, de->d_name, FNM_CASEFOLD) == 0)\n"
        "${_varistane_utf8_hint}")

    # The unity file: every quoted include names the module's own file, but
    # the two fixed ones name their copies. juce_String.cpp comes first, so
    # the directory iterator sees StrictUTF8.
    file(READ "${module}/juce_core.cpp" core_cpp)
    string(REPLACE "\r\n" "\n" core_cpp "${core_cpp}")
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

    file(MAKE_DIRECTORY "${overlay}/text" "${overlay}/native")
    varistane_write_if_changed("${overlay}/text/juce_String.cpp" "${string_cpp}")
    varistane_write_if_changed("${overlay}/native/juce_linux_CommonFile.cpp" "${common_file_cpp}")
    varistane_write_if_changed("${overlay}/juce_core.cpp" "${core_cpp}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${module}/juce_core.cpp" "${module}/text/juce_String.cpp" "${module}/native/juce_linux_CommonFile.cpp")

    get_target_property(sources juce_core INTERFACE_SOURCES)
    list(FIND sources "${module}/juce_core.cpp" index)
    if(index EQUAL -1)
        message(FATAL_ERROR "juce_core's sources do not name ${module}/juce_core.cpp: renew cmake/JuceUtf8Fix.cmake.")
    endif()
    list(REMOVE_AT sources ${index})
    list(INSERT sources ${index} "${overlay}/juce_core.cpp")
    set_property(TARGET juce_core PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
