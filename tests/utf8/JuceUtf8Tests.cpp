// JUCE's String made from bytes that may not be UTF-8, as the system hands
// them over (file names, the environment): valid text stays as it is, every
// ill-formed sequence becomes one U+FFFD, and nothing is written past the
// allocation (the sanitizer build checks that). The directory iterator skips
// names that are not UTF-8.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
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
            { "overlong NUL",                "\xc0\x80" "z",              fffd + fffd + "z",                  3 },
            { "above U+10FFFF",              "\xf4\x90\x80\x80",          fffd + fffd + fffd + fffd,          4 },
            { "five-byte form",              "\xf8\x88\x80\x80\x80",      std::string() + fffd + fffd + fffd + fffd + fffd, 5 },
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

    // Every way JUCE makes a String from UTF-8 bytes.
    std::vector<std::pair<const char*, juce::String>> constructions (const std::string& bytes)
    {
        const auto* p = bytes.c_str();
        juce::String appended ("x");
        appended += p;
        return {
            { "CharPointer_UTF8",        juce::String (juce::CharPointer_UTF8 (p)) },
            { "CharPointer_UTF8, limit", juce::String (juce::CharPointer_UTF8 (p), 1000) },
            { "start and end",           juce::String (juce::CharPointer_UTF8 (p), juce::CharPointer_UTF8 (p + bytes.size())) },
            { "fromUTF8 with size",      juce::String::fromUTF8 (p, (int) bytes.size()) },
            { "fromUTF8 unsized",        juce::String::fromUTF8 (p) },
            { "std::string",             juce::String (bytes) },
            { "StringRef",               juce::String (juce::StringRef (p)) },
            { "appended (minus the x)",  appended.substring (1) },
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
        for (const auto& [how, s] : constructions (c.bytes))
        {
            SCOPED_TRACE (std::string (c.what) + ", " + how);
            EXPECT_EQ (bytesOf (s), c.expected);
            EXPECT_EQ (s.length(), c.length);
            EXPECT_EQ (s.getNumBytesAsUTF8(), c.expected.size());
        }
    }
}

TEST (JuceUtf8, ValidTextIsKeptAsItIs)
{
    for (const auto& text : validTexts())
    {
        for (const auto& [how, s] : constructions (text))
        {
            SCOPED_TRACE (text + ", " + how);
            EXPECT_EQ (bytesOf (s), text);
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
        "tail\xe2\x82", "caf\xe9.xml", "\xc0\xaf", "\xf4\x90\x80\x80.xml"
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
