// JUCE's String made from, or appended with, bytes that may not be UTF-8, as
// the system hands them over (file names, the environment): valid text stays
// as it is, every ill-formed sequence becomes one U+FFFD, and nothing is read
// or written past the allocation (the sanitizer build checks that). The
// directory iterator skips names that are not UTF-8.
#include "KVUtf8.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{
    const std::string fffd = "\xef\xbf\xbd";

    struct Case
    {
        const char* what;
        std::string bytes;
        std::string expected; // the String's UTF-8
        int length;           // in characters
    };

    // The replacements follow Unicode's "maximal subpart" practice, as
    // Python's decode (errors="replace") and browsers do.
    std::vector<Case> invalidCases()
    {
        const std::string as200 (200, 'a');
        return {
            { "lone continuation byte",      "a\x80" "b",                 "a" + fffd + "b",                   3 },
            { "0x80 and 200 letters",        "\x80" + as200,              fffd + as200,                       201 },
            { "truncated lead before text",  "\xe0 la carte.xml",         fffd + " la carte.xml",             14 },
            { "truncated sequence at end",   "ab\xe2\x82",                "ab" + fffd,                        3 },
            { "truncated four-byte at end",  "\xf0\x9f\x98",              fffd,                               1 },
            { "overlong slash, two bytes",   "x\xc0\xaf..\xc0\xafgood",   "x" + fffd + fffd + ".." + fffd + fffd + "good", 11 },
            { "overlong slash, three bytes", "\xe0\x80\xaf",              fffd + fffd + fffd,                 3 },
            { "overlong slash, four bytes",  "x\xf0\x80\x80\xafy",         "x" + fffd + fffd + fffd + fffd + "y", 6 },
            { "overlong NUL",                "\xc0\x80" "z",              fffd + fffd + "z",                  3 },
            { "above U+10FFFF",              "\xf4\x90\x80\x80",          fffd + fffd + fffd + fffd,          4 },
            { "lead byte 0xf5",              "\xf5\x80\x80\x80",          fffd + fffd + fffd + fffd,          4 },
            { "lead byte 0xf7",              "a\xf7\xbf\xbf\xbfz",         "a" + fffd + fffd + fffd + fffd + "z", 6 },
            { "lead byte 0xf8, four bytes",  "\xf8\x90\x80\x80",          fffd + fffd + fffd + fffd,          4 },
            { "lead byte 0xfc, four bytes",  "\xfc\x80\x80\x80",          fffd + fffd + fffd + fffd,          4 },
            { "five-byte form",              "\xf8\x88\x80\x80\x80",      std::string() + fffd + fffd + fffd + fffd + fffd, 5 },
            { "six-byte form",               "\xfc\x84\x80\x80\x80\x80",  std::string() + fffd + fffd + fffd + fffd + fffd + fffd, 6 },
            { "0xfe 0xff",                   "\xfe\xff",                  fffd + fffd,                        2 },
            { "Latin-1 name",                "caf\xe9.xml",               "caf" + fffd + ".xml",              8 },
        };
    }

    std::vector<std::string> validTexts()
    {
        return { "", "plain.ttf", "caf\xc3\xa9", "\xe2\x82\xac 5", "\xf0\x9f\x8e\xb5",
                 "\xed\x9f\xbf", "\xee\x80\x80",
                 "\xed\xa0\x80", // a surrogate, as JUCE writes an unpaired one
 "\xf4\x8f\xbf\xbf", std::string (300, 'b') };
    }

    std::string bytesOf (const juce::String& s)   { return s.toStdString(); }

    struct Made
    {
        const char* how;
        juce::String string;
        std::string prefix; // what the String held before the bytes
    };

    // Every way JUCE makes a String from UTF-8 bytes, and every way it
    // appends them to one. An append is checked by the String it leaves, as
    // it is: anything read from it (a substring) would be made anew.
    std::vector<Made> everyWayToMake (const std::string& bytes)
    {
        const auto* p = bytes.c_str();
        const juce::CharPointer_UTF8 start (p), end (p + bytes.size());
        const std::string x ("x");

        auto appended = [] (auto&& append)
        {
            juce::String s ("x");
            append (s);
            return s;
        };

        return {
            { "CharPointer_UTF8",          juce::String (start), {} },
            { "CharPointer_UTF8, limit",   juce::String (start, 1000), {} },
            { "start and end",             juce::String (start, end), {} },
            { "fromUTF8 with size",        juce::String::fromUTF8 (p, (int) bytes.size()), {} },
            { "fromUTF8 unsized",          juce::String::fromUTF8 (p), {} },
            { "std::string",               juce::String (bytes), {} },
            { "StringRef",                 juce::String (juce::StringRef (p)), {} },
            { "+= const char*",            appended ([&] (juce::String& s) { s += p; }), x },
            { "<< const char*",            appended ([&] (juce::String& s) { s << p; }), x },
            { "String + const char*",      juce::String ("x") + p, x },
            { "<< std::string",            appended ([&] (juce::String& s) { s << bytes; }), x },
            { "String + std::string",      juce::String ("x") + bytes, x },
            { "+= StringRef",              appended ([&] (juce::String& s) { s += juce::StringRef (p); }), x },
            { "<< StringRef",              appended ([&] (juce::String& s) { s << juce::StringRef (p); }), x },
            { "appendCharPointer (text)",  appended ([&] (juce::String& s) { s.appendCharPointer (start); }), x },
            { "appendCharPointer (start, end)", appended ([&] (juce::String& s) { s.appendCharPointer (start, end); }), x },
            { "appended to nothing",       juce::String() += p, {} },
        };
    }

    struct ScopedEnvironment
    {
        ScopedEnvironment (const char* nameToSet, const std::string& value) : name (nameToSet)
        {
            if (auto* old = std::getenv (name))
                previous = old;

            setenv (name, value.c_str(), 1);
        }

        ~ScopedEnvironment()
        {
            if (previous)
                setenv (name, previous->c_str(), 1);
            else
                unsetenv (name);
        }

        const char* name;
        std::optional<std::string> previous;
    };

    // JUCE's own check, lenient about overlong forms: the tables above
    // pin those down exactly.
    bool isValidUtf8 (const juce::String& s)
    {
        const auto bytes = bytesOf (s);
        return juce::CharPointer_UTF8::isValidString (bytes.c_str(), (int) bytes.size());
    }
}

TEST (JuceUtf8, InvalidBytesBecomeOneReplacementPerIllFormedSequence)
{
    for (const auto& c : invalidCases())
    {
        for (const auto& made : everyWayToMake (c.bytes))
        {
            SCOPED_TRACE (std::string (c.what) + ", " + made.how);
            const auto expected = made.prefix + c.expected;
            EXPECT_EQ (bytesOf (made.string), expected);
            EXPECT_EQ (made.string.length(), (int) made.prefix.size() + c.length);
            EXPECT_EQ (made.string.getNumBytesAsUTF8(), expected.size());
        }
    }
}

TEST (JuceUtf8, ConstCharOnTheLeftIsReadAsLatin1)
{
    // String (const char*) reads each byte as the character of that number,
    // as JUCE always did: valid text, never the bytes as they are.
    for (const auto& c : invalidCases())
    {
        SCOPED_TRACE (c.what);
        const auto made = c.bytes.c_str() + juce::String ("x");
        const auto bytes = bytesOf (made);
        EXPECT_TRUE (KVUtf8::isWellFormed (bytes.data(), bytes.size())) << bytes;
        EXPECT_EQ (made.length(), (int) c.bytes.size() + 1);
    }
}

TEST (JuceUtf8, ValidTextIsKeptAsItIs)
{
    for (const auto& text : validTexts())
    {
        for (const auto& made : everyWayToMake (text))
        {
            SCOPED_TRACE (text + ", " + made.how);
            EXPECT_EQ (bytesOf (made.string), made.prefix + text);
        }
    }
}

TEST (JuceUtf8, LimitsAndRangesCountAnIllFormedSequenceAsOneCharacter)
{
    const char* bytes = "\x80" "ab\xe2\x82";
    EXPECT_EQ (bytesOf (juce::String (juce::CharPointer_UTF8 (bytes), 2)), fffd + "a");
    EXPECT_EQ (bytesOf (juce::String (juce::CharPointer_UTF8 (bytes), 0)), "");

    // A range that ends inside a character keeps only the whole ones.
    const char* euro = "1\xe2\x82\xac";
    EXPECT_EQ (bytesOf (juce::String::fromUTF8 (euro, 3)), "1" + fffd);
    EXPECT_EQ (bytesOf (juce::String::fromUTF8 (euro, 4)), euro);

    // Text ends at a NUL byte inside the range, as it always did.
    const std::string withNul ("ab\0cd", 5);
    EXPECT_EQ (bytesOf (juce::String (withNul)), "ab");
}

// Bytes placed so that they end where readable memory does, with no 0 byte
// after them: a read past them faults on the page that follows.
class GuardedPage
{
public:
    GuardedPage()
    {
        auto* p = mmap (nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (p != MAP_FAILED && mprotect (static_cast<char*> (p) + size, size, PROT_NONE) == 0)
            base = static_cast<char*> (p);
        else if (p != MAP_FAILED)
            munmap (p, 2 * size);
    }

    ~GuardedPage()
    {
        if (base != nullptr)
            munmap (base, 2 * size);
    }

    bool isReady() const  { return base != nullptr; }

    const char* placeAtEnd (const std::string& bytes)
    {
        auto* start = base + size - bytes.size();
        std::memcpy (start, bytes.data(), bytes.size());
        return start;
    }

private:
    const size_t size = (size_t) sysconf (_SC_PAGESIZE);
    char* base = nullptr;
};

TEST (JuceUtf8, CountedConstructionReadsNoFurtherThanItsCharacters)
{
    // Each text ends with its last character: JUCE's own decoder reads no
    // byte after it either.
    struct Row
    {
        const char* what;
        std::string bytes;
        size_t maxChars;
        std::string expected;
    };

    const std::string mixed = "x\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5";
    const std::vector<Row> rows {
        { "letters",                         "abc",                   3, "abc" },
        { "fewer than there are",            "abcdef",                2, "ab" },
        { "none",                            "a",                     0, "" },
        { "two- to four-byte characters",    mixed,                   4, mixed },
        { "a lone continuation byte",        "ab\x80",                3, "ab" + fffd },
        { "a byte that starts no sequence",  "ab\xc0",                3, "ab" + fffd },
        { "overlong slash, four bytes",      "x\xf0\x80\x80\xaf",     5, "x" + fffd + fffd + fffd + fffd },
        { "lead byte 0xf5",                  "\xf5\x80\x80\x80",       4, fffd + fffd + fffd + fffd },
    };

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    GuardedPage page;
    ASSERT_TRUE (page.isReady());

    // Each in a child process first, where a read too far ends only the
    // child; nothing else runs there, so a failure names its own row.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto* text = page.placeAtEnd (row.bytes);
        EXPECT_EXIT ((juce::String (juce::CharPointer_UTF8 (text), row.maxChars), std::exit (0)),
                     ::testing::ExitedWithCode (0), "")
            << "the construction read past the text";
    }

    if (HasFailure())
        return;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto* text = page.placeAtEnd (row.bytes);
        EXPECT_EQ (bytesOf (juce::String (juce::CharPointer_UTF8 (text), row.maxChars)), row.expected);
    }
}

TEST (JuceUtf8, OverlongSlashNeverSplitsAPath)
{
    const auto name = juce::String (juce::CharPointer_UTF8 ("x\xc0\xaf..\xc0\xafgood.xml"));
    EXPECT_FALSE (name.containsChar ('/'));
    EXPECT_EQ (juce::File ("/tmp").getChildFile (name).getParentDirectory(), juce::File ("/tmp"));
}

TEST (JuceUtf8, DirectoryIteratorSkipsNamesThatAreNotUtf8)
{
    // Made and removed by byte names: JUCE cannot name the bad ones.
    char pattern[] = "/tmp/varistane-utf8-XXXXXX";
    ASSERT_NE (mkdtemp (pattern), nullptr);
    const std::filesystem::path folderPath (pattern);
    struct Remove { std::filesystem::path p; ~Remove() { std::filesystem::remove_all (p); } } remove { folderPath };

    const std::vector<std::string> badNames {
        "\x80" + std::string (200, 'a') + ".xml", "\xe0 la carte.xml", "x\xc0\xaf..\xc0\xafgood.xml",
        "tail\xe2\x82", "caf\xe9.xml", "\xc0\xaf", "\xf4\x90\x80\x80.xml", "x\xf0\x80\x80\xafy.xml",
        "\xf5\x80\x80\x80.xml", "\xf8\x90\x80\x80.xml"
    };
    const std::vector<std::string> goodNames { "caf\xc3\xa9.xml", "good.xml", "plain.xml", "\xed\xa0\x80.xml" };

    for (const auto& name : badNames)
        std::ofstream (folderPath / name).put ('<');
    for (const auto& name : goodNames)
        std::ofstream (folderPath / name).put ('<');
    std::filesystem::create_directory (folderPath / "x");

    const juce::File folder (pattern);
    std::vector<std::string> found;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        found.push_back (entry.getFile().getFileName().toStdString());

    std::sort (found.begin(), found.end());
    EXPECT_EQ (found, goodNames);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.xml").size(), 4);
}

TEST (JuceUtf8, EnvironmentThatIsNotUtf8GivesValidStrings)
{
    const std::string bad = "/tmp/\x80" + std::string (200, 'a') + "\xe0";
    const std::string badAsText = "/tmp/" + fffd + std::string (200, 'a') + fffd;

    {
        ScopedEnvironment home ("HOME", bad);
        EXPECT_EQ (bytesOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName()), badAsText);
        EXPECT_EQ (bytesOf (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName()),
                   badAsText + "/Documents");
        EXPECT_EQ (bytesOf (juce::File ("~/x").getFullPathName()), badAsText + "/x");
    }
    {
        ScopedEnvironment tmp ("TMPDIR", bad);
        EXPECT_EQ (bytesOf (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()), badAsText);
    }
    {
        ScopedEnvironment user ("USER", "\xc0\xaf" + std::string (200, 'u') + "\xf4\x90");
        const auto expected = fffd + fffd + std::string (200, 'u') + fffd + fffd;
        EXPECT_EQ (bytesOf (juce::SystemStats::getLogonName()), expected);
        EXPECT_EQ (bytesOf (juce::SystemStats::getFullUserName()), expected);
    }
    {
        ScopedEnvironment lang ("LANG", "\xff" + std::string (200, 'l') + ".UTF-8");
        ScopedEnvironment all ("LC_ALL", "\xc0\xaf");
        EXPECT_TRUE (isValidUtf8 (juce::SystemStats::getUserLanguage()));
        EXPECT_TRUE (isValidUtf8 (juce::SystemStats::getUserRegion()));
        EXPECT_TRUE (isValidUtf8 (juce::SystemStats::getDisplayLanguage()));
    }
    {
        ScopedEnvironment any ("VARISTANE_NOT_UTF8", bad);
        EXPECT_EQ (bytesOf (juce::SystemStats::getEnvironmentVariable ("VARISTANE_NOT_UTF8", {})), badAsText);
    }
}
