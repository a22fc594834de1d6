// Reads the built VST3 module's factory as a host's scanner does: load the
// module, call its entry points, and query the SDK's factory interfaces.

#include <gtest/gtest.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

using namespace Steinberg;

namespace
{

std::string fromUtf16 (const char16* text)
{
    std::string result;

    for (; *text != 0; ++text)
        result += *text < 0x80 ? (char) *text : '?';

    return result;
}

// A class ID's 16 bytes as they are stored, in hexadecimal.
std::string hexBytes (const TUID cid)
{
    std::string result;

    for (int i = 0; i < 16; ++i)
    {
        char byte[3];
        std::snprintf (byte, sizeof (byte), "%02X", (unsigned) (unsigned char) cid[i]);
        result += byte;
    }

    return result;
}

// The module's own loader and its entry points: Linux hosts call
// ModuleEntry (handing over the module) and ModuleExit, Windows hosts InitDll
// and ExitDll.
#ifdef _WIN32
using ModuleHandle = HMODULE;
ModuleHandle openModule (const char* path)                 { return LoadLibraryA (path); }
std::string moduleError()                                  { return "LoadLibrary error " + std::to_string (GetLastError()); }
void* findSymbol (ModuleHandle module, const char* name)   { return reinterpret_cast<void*> (GetProcAddress (module, name)); }
void closeModule (ModuleHandle module)                     { FreeLibrary (module); }
bool enterModule (ModuleHandle module)
{
    auto entry = reinterpret_cast<bool (*)()> (findSymbol (module, "InitDll"));
    return entry != nullptr && entry();
}
const char* const exitName = "ExitDll";
#else
using ModuleHandle = void*;
ModuleHandle openModule (const char* path)                 { return dlopen (path, RTLD_NOW | RTLD_LOCAL); }
std::string moduleError()                                  { return dlerror(); }
void* findSymbol (ModuleHandle module, const char* name)   { return dlsym (module, name); }
void closeModule (ModuleHandle module)                     { dlclose (module); }
bool enterModule (ModuleHandle module)
{
    auto entry = reinterpret_cast<bool (*) (void*)> (findSymbol (module, "ModuleEntry"));
    return entry != nullptr && entry (module);
}
const char* const exitName = "ModuleExit";
#endif

class Vst3Factory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = openModule (VARISTANE_VST3_MODULE);
        ASSERT_NE (module, nullptr) << moduleError();

        ASSERT_TRUE (enterModule (module));
        entered = true;

        using GetFactory = IPluginFactory* (*) ();
        auto getFactory = reinterpret_cast<GetFactory> (findSymbol (module, "GetPluginFactory"));
        ASSERT_NE (getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override
    {
        if (factory != nullptr)
            factory->release();

        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (findSymbol (module, exitName)))
                exit();

        if (module != nullptr)
            closeModule (module);
    }

    template <typename Interface>
    Interface* query()
    {
        Interface* result = nullptr;

        if (factory->queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) != kResultOk)
            return nullptr;

        return result;
    }

    ModuleHandle module = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
};

TEST_F (Vst3Factory, ReportsTheMakerAndUnicodeStrings)
{
    PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "KORVAN");
    EXPECT_STREQ (info.url, VARISTANE_COMPANY_WEBSITE);
    EXPECT_STREQ (info.email, VARISTANE_COMPANY_EMAIL);
    EXPECT_NE (info.flags & PFactoryInfo::kUnicode, 0);
}

TEST_F (Vst3Factory, RegistersTheProcessorAndControllerClasses)
{
    auto* factory2 = query<IPluginFactory2>();
    ASSERT_NE (factory2, nullptr);
    auto* factory3 = query<IPluginFactory3>();
    ASSERT_NE (factory3, nullptr);

    // JUCE 7 registers these two; JUCE 8 adds a plug-in compatibility class.
    std::vector<std::string> expectedCategories { "Audio Module Class", "Component Controller Class" };
    if (VARISTANE_JUCE_MAJOR_VERSION >= 8)
        expectedCategories.push_back ("Plugin Compatibility Class");

    ASSERT_EQ (factory->countClasses(), (int32) expectedCategories.size());

    // JUCE's wrapper builds each ID from a fixed word per class (0xABCDEF01,
    // then 0x9182FAEB for the processor, 0x1234ABCD for the controller), the
    // manufacturer code "Kvrn" (0x4B76726E) and the plug-in code "Vrst"
    // (0x56727374), each word's bytes most significant first on Linux; on
    // Windows the first three fields are stored COM-style, least significant
    // byte first. Hosts file projects and presets under these IDs.
    const std::map<std::string, std::string> expectedClassIDs {
   #ifdef _WIN32
        { "Audio Module Class",         "01EFCDAB8291EBFA4B76726E56727374" },
        { "Component Controller Class", "01EFCDAB3412CDAB4B76726E56727374" },
   #else
        { "Audio Module Class",         "ABCDEF019182FAEB4B76726E56727374" },
        { "Component Controller Class", "ABCDEF011234ABCD4B76726E56727374" },
   #endif
    };

    std::vector<std::string> categories;

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        SCOPED_TRACE ("class " + std::to_string (i));

        PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        categories.emplace_back (info.category);

        const auto isCompatibilityClass = std::string (info.category) == "Plugin Compatibility Class";
        EXPECT_STREQ (info.name, "Varistane v2");
        EXPECT_STREQ (info.vendor, "KORVAN");
        EXPECT_STREQ (info.version, "2.0.0");
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);
        EXPECT_STREQ (info.subCategories, isCompatibilityClass ? "" : "Fx");
        EXPECT_EQ (info.cardinality, (int32) PClassInfo::kManyInstances);
        EXPECT_EQ (info.classFlags, 0u);

        if (const auto id = expectedClassIDs.find (info.category); id != expectedClassIDs.end())
        {
            EXPECT_EQ (hexBytes (info.cid), id->second);
        }

        PClassInfoW wide;
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);
        EXPECT_EQ (fromUtf16 (wide.name), "Varistane v2");
        EXPECT_EQ (fromUtf16 (wide.vendor), "KORVAN");
        EXPECT_EQ (fromUtf16 (wide.version), "2.0.0");
        EXPECT_STREQ (wide.category, info.category);
        EXPECT_STREQ (wide.subCategories, info.subCategories);

        PClassInfo plain;
        ASSERT_EQ (factory->getClassInfo (i, &plain), kResultOk);
        EXPECT_STREQ (plain.name, "Varistane v2");
        EXPECT_EQ (FUID::fromTUID (plain.cid), FUID::fromTUID (info.cid));
    }

    EXPECT_EQ (categories, expectedCategories);

    factory3->release();
    factory2->release();
}

} // namespace
