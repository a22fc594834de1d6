// The presets folder walker against a system that fails or throws where a
// real one can: the calls it makes are interposed, on the testing thread only.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#if JUCE_LINUX

#include "KVPresetsFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** What the interposed calls do while a test has set it on its thread. */
    struct Interposed
    {
        // How the listing of the chosen folder ends: listsOn leaves the real result alone, fails
        // makes its end look like a read error, and throws raises std::runtime_error from readdir
        // itself.
        enum class AtFolderEnd { listsOn, fails, throws };

        // The folder whose listing misbehaves, by device and inode.
        struct stat folder {};
        AtFolderEnd atFolderEnd = AtFolderEnd::listsOn;

        // While auditing, each descriptor the interposed calls see is checked. audited counts the
        // checks, and withoutCloseOnExec collects a label for each check that finds FD_CLOEXEC
        // missing, so one descriptor read many times can appear many times.
        bool auditing = false;
        int audited = 0;
        std::vector<std::string> withoutCloseOnExec;

        // Matches by device and inode rather than by path, so the folder is recognised however the
        // walker opened it. In listsOn mode it returns false without calling fstat, and an fstat
        // failure counts as no match.
        bool isTheFolder (int fd) const
        {
            struct stat info;
            return atFolderEnd != AtFolderEnd::listsOn && ::fstat (fd, &info) == 0
                   && info.st_dev == folder.st_dev && info.st_ino == folder.st_ino;
        }

        void audit (int fd, const char* what)
        {
            // A negative descriptor is a failed open, so there is nothing to check.
            if (! auditing || fd < 0)
                return;

            ++audited;
            const auto flags = ::fcntl (fd, F_GETFD);

            // A failing F_GETFD counts as a missing flag, so a descriptor that cannot be inspected
            // still shows up in the list.
            if (flags < 0 || (flags & FD_CLOEXEC) == 0)
                withoutCloseOnExec.push_back (what);
        }
    };

    // Null outside a test's own window, so calls from other threads, and from set-up and
    // tear-down, reach the system unchanged.
    thread_local Interposed* interposed = nullptr;

    template <typename Function>
    Function real (const char* name)
    {
        // RTLD_NEXT finds the next definition after this one in lookup order, the C library's, so
        // each interposed function can forward to it without calling itself.
        return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
    }
}

// Defined with C linkage in the test program, this readdir is found before the C library's by
// every caller in the process, the walker included.
extern "C" struct dirent* readdir (DIR* listing)
{
    // Resolved once, on the first call, and kept in a function-local static.
    static const auto next = real<struct dirent* (*) (DIR*)> ("readdir");
    // The real call runs first, so entry and errno come from the real listing unless they are
    // changed below.
    auto* entry = next (listing);

    if (interposed != nullptr)
    {
        const auto fd = ::dirfd (listing);
        interposed->audit (fd, "a folder being listed");

        // At the end of the folder, once every entry was given out.
        if (entry == nullptr && interposed->isTheFolder (fd))
        {
            // A null entry with errno untouched is the normal end of a folder. For the chosen
            // folder only, that end either throws or gets errno set to EIO, which turns it into a
            // failed read.
            if (interposed->atFolderEnd == Interposed::AtFolderEnd::throws)
                throw std::runtime_error ("listing interrupted");

            errno = EIO;
        }
    }

    return entry;
}

// Forwards every call. During a test's window it also audits both the folder descriptor the name
// was resolved in and the descriptor that came back.
extern "C" int openat (int folder, const char* path, int flags, ...)
{
    static const auto next = real<int (*) (int, const char*, int, ...)> ("openat");
    mode_t mode = 0;

    // A mode argument is passed only with O_CREAT or O_TMPFILE. O_TMPFILE is tested against its
    // whole mask because it contains the O_DIRECTORY bit, and a plain folder open must not read an
    // argument that was never passed.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list arguments;
        va_start (arguments, flags);
        mode = (mode_t) va_arg (arguments, int);
        va_end (arguments);
    }

    // The mode is always forwarded, as zero when none was given; the real openat ignores it
    // without those flags.
    const auto fd = next (folder, path, flags, mode);

    if (interposed != nullptr)
    {
        // AT_FDCWD is not a descriptor, so there is nothing to audit.
        if (folder != AT_FDCWD)
            interposed->audit (folder, "a folder a name was opened in");

        interposed->audit (fd, "a descriptor openat returned");
    }

    return fd;
}

namespace
{
    class PresetsFolderSystemCalls : public ::testing::Test
    {
    protected:
        // Each test gets a fresh tree of six files in four folders (root, Sub, Sub/Deeper, Other),
        // plus link.xml, a symbolic link to Sub/c.xml that lists as a seventh entry.
        void SetUp() override
        {
            // Clears whatever an earlier, interrupted run left, so create() starts from nothing.
            std::filesystem::remove_all (root.getFullPathName().toStdString());

            for (const auto* path : { "a.xml", "b.xml", "Sub/c.xml", "Sub/d.xml", "Sub/Deeper/e.xml", "Other/f.xml" })
                ASSERT_TRUE (root.getChildFile (path).create().wasOk()) << path;

            ASSERT_TRUE (root.getChildFile ("Sub/c.xml").createSymbolicLink (root.getChildFile ("link.xml"), true));
        }

        void TearDown() override
        {
            // Cleared here too, so a test that stopped at a failed assertion inside its window
            // leaves no later call interposed.
            interposed = nullptr;
            std::filesystem::remove_all (root.getFullPathName().toStdString());
        }

        /** The entries listed, as paths below the folder with "/", sorted. */
        static std::vector<std::string> pathsOf (const std::vector<KVPresetsFolder::Entry>& entries)
        {
            std::vector<std::string> paths;

            for (const auto& entry : entries)
            {
                std::string path;

                for (const auto& name : entry.components)
                    path += (path.empty() ? "" : "/") + name;

                paths.push_back (path);
            }

            // Sorted so that comparisons do not depend on the order the walker lists in.
            std::sort (paths.begin(), paths.end());
            return paths;
        }

        static int numOpenDescriptors()
        {
            std::error_code error;
            const std::filesystem::directory_iterator descriptors ("/proc/self/fd", error);
            // Returns -1 when /proc cannot be read, which makes the ASSERT_GT in the throwing test
            // fail instead of comparing nothing.
            return error ? -1 : (int) std::distance (begin (descriptors), end (descriptors));
        }

        // One folder a test: ctest runs them at the same time.
        const juce::File root = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                    .getChildFile (::testing::UnitTest::GetInstance()->current_test_info()->name());
        Interposed calls;
    };
}

// Each case uses a fresh walker object. calls keeps its fails mode, and only the chosen folder
// changes between cases.
TEST_F (PresetsFolderSystemCalls, AFolderWhoseListingFailsContributesNothing)
{
    const std::vector<std::string> everything { "Other/f.xml", "Sub/Deeper/e.xml", "Sub/c.xml", "Sub/d.xml",
                                                "a.xml", "b.xml", "link.xml" };

    struct Case
    {
        const char* failingFolder;
        std::vector<std::string> listed;
    };

    // A failure after the last entry: everything was seen, but whether the
    // folder was seen whole is unknown, so nothing of it is listed, its
    // sub-folders included.
    const Case cases[] = {
        { "Sub",        { "Other/f.xml", "a.xml", "b.xml", "link.xml" } },
        { "Sub/Deeper", { "Other/f.xml", "Sub/c.xml", "Sub/d.xml", "a.xml", "b.xml", "link.xml" } },
        { ".",          {} },
    };

    for (const auto& c : cases)
    {
        // The stat result is what isTheFolder matches against.
        ASSERT_EQ (::stat (root.getChildFile (c.failingFolder).getFullPathName().toRawUTF8(), &calls.folder), 0);
        calls.atFolderEnd = Interposed::AtFolderEnd::fails;

        // The walker is built before the window opens, so only list() meets the interposed calls.
        // The second list() runs outside the window and shows that a failed listing leaves no
        // state behind.
        const KVPresetsFolder folder (root);
        interposed = &calls;
        const auto listed = pathsOf (folder.list (2));
        interposed = nullptr;

        EXPECT_EQ (listed, c.listed) << "failing in " << c.failingFolder;
        EXPECT_EQ (pathsOf (folder.list (2)), everything) << "once " << c.failingFolder << " lists again";
    }
}

// Throwing at the end of the root, or of a folder one or two levels down, checks that every
// descriptor opened on the way, parent folders' included, is closed while the exception unwinds.
TEST_F (PresetsFolderSystemCalls, AListingThatThrowsLeavesNoDescriptorOpen)
{
    for (const auto* failingFolder : { ".", "Sub", "Sub/Deeper" })
    {
        ASSERT_EQ (::stat (root.getChildFile (failingFolder).getFullPathName().toRawUTF8(), &calls.folder), 0);
        calls.atFolderEnd = Interposed::AtFolderEnd::throws;
        const auto before = numOpenDescriptors();
        ASSERT_GT (before, 0);
        bool thrown = false;

        {
            // Scoped in braces so the walker object is destroyed before the descriptors are
            // counted again.
            const KVPresetsFolder folder (root);
            interposed = &calls;

            try
            {
                folder.list (2);
            }
            catch (const std::runtime_error&)
            {
                thrown = true;
            }

            interposed = nullptr;
        }

        EXPECT_TRUE (thrown) << failingFolder;
        EXPECT_EQ (numOpenDescriptors(), before) << "thrown while listing " << failingFolder;
    }
}

// Descriptors from both listing and reading are audited. Requiring at least 30 checks keeps the
// test from passing on an empty audit.
TEST_F (PresetsFolderSystemCalls, EveryDescriptorIsClosedOnExec)
{
    calls.auditing = true;
    const KVPresetsFolder folder (root);
    interposed = &calls;
    const auto entries = folder.list (2);
    int numRead = 0;

    for (const auto& entry : entries)
        numRead += folder.read (entry).has_value() ? 1 : 0;

    interposed = nullptr;

    EXPECT_EQ (pathsOf (entries).size(), 7u);
    EXPECT_EQ (numRead, 7);
    // Listing four folders and reading seven files, some of them two levels down.
    EXPECT_GE (calls.audited, 30);
    EXPECT_EQ (calls.withoutCloseOnExec, std::vector<std::string>());
}

#endif
