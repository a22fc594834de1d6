#pragma once

// Header-only, with no includes of its own: JUCE's corrected string code
// includes it too (cmake/JuceUtf8Fix.cmake), inside JUCE's namespace.

/** The one check of bytes that should be UTF-8, for the product and for the
    corrected JUCE code alike. Well-formed means shortest forms only, no
    truncated sequence and nothing above U+10FFFF. Encoded surrogates count
    as well-formed: JUCE writes a lone surrogate that way and reads the same
    three bytes back, so text and file names JUCE wrote keep their meaning.
*/
namespace KVUtf8
{
    namespace detail
    {
        // canRead (i) says whether s[i] may be read; a sequence's bytes are
        // read in order and no further than the first that does not fit.
        template <typename CanRead>
        inline int sequenceLength (const unsigned char* s, CanRead canRead) noexcept
        {
            const auto lead = s[0];

            if (lead < 0x80)
                return 1;

            int numTrailing = 0;
            unsigned char low = 0x80, high = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)       numTrailing = 1;
            else if (lead >= 0xe0 && lead <= 0xef)  numTrailing = 2;
            else if (lead >= 0xf0 && lead <= 0xf4)  numTrailing = 3;
            else                                    return -1;

            if (lead == 0xe0)       low  = 0xa0;  // overlong
            else if (lead == 0xf0)  low  = 0x90;  // overlong
            else if (lead == 0xf4)  high = 0x8f;  // above U+10FFFF

            for (int i = 1; i <= numTrailing; ++i)
            {
                if (! canRead (i) || s[i] < low || s[i] > high)
                    return -i;

                low = 0x80;
                high = 0xbf;
            }

            return numTrailing + 1;
        }
    }

    /** The length of the well-formed sequence at s, or minus the length of
        the ill-formed one (its maximal subpart: the bytes that could start a
        well-formed sequence, at least one), which one U+FFFD stands for.
        s must be before end.
    */
    inline int sequenceLength (const unsigned char* s, const unsigned char* end) noexcept
    {
        return detail::sequenceLength (s, [s, end] (int i) { return s + i < end; });
    }

    /** The same for text that ends at a 0 byte, which s must not point at.
        It reads the sequence's bytes and at most the one after them that
        ends an ill-formed one, never past the 0 (which fits no sequence).
    */
    inline int sequenceLength (const unsigned char* s) noexcept
    {
        return detail::sequenceLength (s, [] (int) { return true; });
    }

    /** True when all numBytes bytes are well-formed UTF-8. */
    inline bool isWellFormed (const char* text, decltype (sizeof (0)) numBytes) noexcept
    {
        auto* s = reinterpret_cast<const unsigned char*> (text);
        auto* e = s + numBytes;

        for (int length = 0; s < e; s += length)
            if ((length = sequenceLength (s, e)) < 0)
                return false;

        return true;
    }
}
