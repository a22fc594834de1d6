/*
 * Tests how embedded resources become pictures stored at several pixel densities: the resource
 * table itself, how a resource name splits into a base name and a density scale, how one MRImage
 * stores and chooses its per-scale pictures, and how MRImagesContainer groups names into MRImages.
 * It groups them either from its full resource list or from a caller's table in fixed-size groups.
 * The container tests depend on the exact ten embedded resources checked first, so adding,
 * renaming or resizing a resource changes the counts and sizes expected later. Sharing of decoded
 * pixels is shown by comparing pixel-data pointers.
 */
#include <gtest/gtest.h>

#include "KitTestHelpers.h"
#include "MRImagesContainer.h"

#include <BinaryData.h>

#include <cstring>
#include <vector>

namespace
{
    // The tests compare this list with ascending vectors, so they expect imagesByScale to iterate
    // in ascending scale order whatever order the scales were added in.
    std::vector<float> scalesOf (const MRImage& image)
    {
        std::vector<float> result;

        for (const auto& entry : image.imagesByScale)
            result.push_back (entry.first);

        return result;
    }

    // Only the size of this picture matters to the tests that use it; the tag value is arbitrary.
    juce::Image solid (int w, int h)
    {
        return kittest::makeTaggedPicture (w, h, 1);
    }
}

//==============================================================================
TEST (EmbeddedResources, ListHoldsTheTenNamesInOrder)
{
    // The loop compares namedResourceList entry by entry, so a reordering of the embedded
    // resources fails this test even when the set of names is unchanged.
    const std::vector<std::string> expected { "background_png", "background2x_png",
                                              "info_button_png", "info_button2x_png",
                                              "logo_png", "logo2x_png",
                                              "InterRegular_ttf", "InterMedium_ttf",
                                              "HelveticaNowTextRegular_ttf", "HelveticaNowTextBold_ttf" };

    // Stops here on a count mismatch, so the loop below never reads past the end of
    // namedResourceList.
    ASSERT_EQ (BinaryData::namedResourceListSize, (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (std::string (BinaryData::namedResourceList[i]), expected[i]);

        // Every listed name must resolve to data that is both non-null and non-empty.
        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (BinaryData::namedResourceList[i], size), nullptr);
        EXPECT_GT (size, 0);
    }

    int size = 0;
    // A name absent from the list yields null rather than some other resource.
    EXPECT_EQ (BinaryData::getNamedResource ("nothing_png", size), nullptr);
}

//==============================================================================
TEST (ResourceNameDecoding, SplitsBaseNameAndScale)
{
    // For refused names baseName and scale are unused, because a refused decode must leave both
    // outputs unchanged.
    struct Case
    {
        const char* name;
        bool accepted;
        const char* baseName;
        float scale;
    };

    // A name is accepted only with one of the listed image extensions, matched case-sensitively,
    // and without a scale suffix it counts as scale 1, so "logo_png" gives ("logo_png", 1). The
    // "<number>x" before the extension is removed and parsed, so "logo1.5x_png" gives ("logo_png",
    // 1.5). Because "box_png" is refused, a base name ending in x cannot be loaded with no suffix.
    const Case cases[] = {
        { "background2x_png", true, "background_png", 2.0f },
        { "logo_png", true, "logo_png", 1.0f },
        { "logo1.5x_png", true, "logo_png", 1.5f },
        { "logo1x_jpeg", true, "logo_jpeg", 1.0f },
        { "icon3.5x_svg", true, "icon_svg", 3.5f },
        { "icon4x_jpg", true, "icon_jpg", 4.0f },
        { "info_button2x_png", true, "info_button_png", 2.0f },
        { "box_png", false, "", 0.0f },              // "x" + extension, but no scale suffix
        { "2x_png", false, "", 0.0f },               // suffix at the start leaves no base name
        { "InterRegular_ttf", false, "", 0.0f },
        { "logo_PNG", false, "", 0.0f },             // extensions are matched with case
        { "logopng", false, "", 0.0f },
        { "", false, "", 0.0f },
    };

    MRImagesContainer container;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Sentinel values: seeing them after the call proves a refused name did not write either
        // output.
        juce::String baseName ("untouched");
        float scale = -7.0f;

        // ASSERT rather than EXPECT, so the output checks below run only when acceptance matched.
        ASSERT_EQ (container.DecodeBaseNameAndScaleFromResourceName (c.name, baseName, scale), c.accepted);

        if (c.accepted)
        {
            EXPECT_EQ (baseName, juce::String (c.baseName));
            // Exact float comparison is sound here because 1, 1.5, 2, 3.5 and 4 are all exactly
            // representable.
            EXPECT_EQ (scale, c.scale);
        }
        else
        {
            EXPECT_EQ (baseName, juce::String ("untouched"));
            EXPECT_EQ (scale, -7.0f);
        }
    }

    juce::String baseName;
    float scale = 1.0f;
    // A null name is refused like any other bad name.
    EXPECT_FALSE (container.DecodeBaseNameAndScaleFromResourceName (nullptr, baseName, scale));
}

//==============================================================================
TEST (MRImage, PicksTheSmallestScaleAtLeastTheDisplays)
{
    // Scales 1 and 2 with widths 4 and 8, so the width of the returned picture tells which one was
    // chosen.
    MRImage image;
    auto one = solid (4, 2);
    auto two = solid (8, 4);
    image.addImageForScale (1.0f, one);
    image.addImageForScale (2.0f, two);

    // Each pair is (display scale, stored scale expected): 1.25 rounds up to 2, 0.5 takes 1 as the
    // smallest stored scale, and 3 falls back to 2 because no stored scale reaches it.
    const std::pair<float, float> cases[] = { { 0.5f, 1.0f }, { 1.0f, 1.0f }, { 1.25f, 2.0f },
                                              { 2.0f, 2.0f }, { 3.0f, 2.0f } };

    for (const auto& [display, chosen] : cases)
    {
        SCOPED_TRACE (display);
        // getImageForScale rewrites its argument with the stored scale it chose, so a copy is
        // passed and then checked.
        auto scale = display;
        const auto picked = image.getImageForScale (scale);
        EXPECT_EQ (scale, chosen);
        EXPECT_EQ (picked.getWidth(), chosen == 1.0f ? 4 : 8);
    }

    MRImage empty;
    auto scale = 1.5f;
    // With nothing stored the result is an invalid image and the scale argument is left as it was.
    EXPECT_FALSE (empty.getImageForScale (scale).isValid());
    EXPECT_EQ (scale, 1.5f);
}

TEST (MRImage, BaseSizeComesFromScaleOneOrTheSmallestScale)
{
    // The base size is the pixel size divided by its scale and truncated: 45 x 77 at scale 2 is
    // 22.5 x 38.5, giving 22 x 38, and 33 x 57 at 1.5 gives 22 x 38 too.
    struct Case
    {
        std::vector<std::pair<float, juce::Image>> content;
        juce::Point<int> expected;
    };

    // When scale 1 is present its picture alone decides the base size, even if it is invalid (0 x
    // 0) or another scale is larger; a lone scale of 0 gives 0 x 0 rather than a division by zero.
    const Case cases[] = {
        { {}, { 0, 0 } },
        { { { 2.0f, solid (1100, 740) } }, { 550, 370 } },
        { { { 1.5f, solid (33, 57) } }, { 22, 38 } },
        { { { 2.0f, solid (45, 77) } }, { 22, 38 } },                        // truncated
        { { { 1.0f, solid (10, 6) }, { 2.0f, solid (100, 100) } }, { 10, 6 } },
        { { { 1.0f, juce::Image() }, { 2.0f, solid (20, 12) } }, { 0, 0 } }, // scale 1 decides even when invalid
        { { { 0.0f, solid (20, 12) } }, { 0, 0 } },                          // no sensible base size
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        MRImage image;

        for (auto [scale, picture] : cases[i].content)
            image.addImageForScale (scale, picture);

        EXPECT_EQ (image.getBaseSize(), cases[i].expected);
    }
}

// A second picture for an existing scale replaces the first rather than being added beside it: one
// entry remains and the base size is the later 6 x 6.
TEST (MRImage, AddingTheSameScaleTwiceKeepsTheSecond)
{
    MRImage image;
    auto first = solid (4, 4);
    auto second = solid (6, 6);
    image.addImageForScale (1.0f, first);
    image.addImageForScale (1.0f, second);

    ASSERT_EQ (image.imagesByScale.size(), 1u);
    EXPECT_EQ (image.getBaseSize(), juce::Point<int> (6, 6));
}

//==============================================================================
TEST (MRImagesContainer, LoadsTheShippedBitmapsAndSkipsTheFonts)
{
    // The default container lists all ten embedded names, fonts included, and accepts only the
    // four image extensions shown.
    MRImagesContainer container;
    ASSERT_EQ (container.resourceNames.size(), 10u);
    EXPECT_EQ (container.resourceExtensions, juce::StringArray ("_png", "_svg", "_jpg", "_jpeg"));

    // Only the three pictures load: the four fonts are skipped by extension and each 2x name joins
    // its scale-1 partner, so the count returned is the number of MRImages, not of resources.
    EXPECT_EQ (container.initFromBinaryData(), 3);
    EXPECT_EQ (container.images.size(), 3u);
    EXPECT_TRUE (container.drawables.empty());

    // Base sizes of the shipped pictures at scale 1; the checks below require each 2x resource to
    // be exactly twice that size in both directions.
    const std::pair<const char*, juce::Point<int>> expected[] = { { "background_png", { 550, 370 } },
                                                                  { "info_button_png", { 22, 38 } },
                                                                  { "logo_png", { 90, 27 } } };

    for (const auto& [name, size] : expected)
    {
        SCOPED_TRACE (name);
        auto* image = container.getMRImage (name);
        ASSERT_NE (image, nullptr);
        EXPECT_EQ (scalesOf (*image), (std::vector<float> { 1.0f, 2.0f }));
        EXPECT_EQ (image->getBaseSize(), size);

        auto scale = 2.0f;
        const auto dense = image->getImageForScale (scale);
        EXPECT_EQ (dense.getWidth(), size.x * 2);
        EXPECT_EQ (dense.getHeight(), size.y * 2);
    }

    for (const auto* font : { "InterRegular_ttf", "InterMedium_ttf", "HelveticaNowTextRegular_ttf", "HelveticaNowTextBold_ttf" })
        EXPECT_EQ (container.getMRImage (font), nullptr) << font;

    // A 2x resource is reachable only through its base name, never under its own resource name.
    EXPECT_EQ (container.getMRImage ("background2x_png"), nullptr);
}

// Two containers decode the same resource once: the pixel-data pointers match each other and the
// one returned by a direct cached fetch.
TEST (MRImagesContainer, ContainersShareDecodedPixelsThroughTheImageCache)
{
    MRImagesContainer first, second;
    first.initFromBinaryData();
    second.initFromBinaryData();

    auto scale1 = 1.0f, scale2 = 1.0f;
    const auto a = first.getMRImage ("logo_png")->getImageForScale (scale1);
    const auto b = second.getMRImage ("logo_png")->getImageForScale (scale2);

    EXPECT_EQ (a.getPixelData(), b.getPixelData());
    EXPECT_EQ (MRImagesContainer::getImageFromBinaryDataAndCacheIt ("logo_png").getPixelData(), a.getPixelData());
}

TEST (MRImagesContainer, BadNamesGiveNoImage)
{
    // Null, empty, unknown and font names all give an invalid image.
    for (const char* name : { (const char*) nullptr, "", "nothing_png", "InterRegular_ttf" })
        EXPECT_FALSE (MRImagesContainer::getImageFromBinaryDataAndCacheIt (name).isValid())
            << (name != nullptr ? name : "null");
}

TEST (MRImagesContainer, KeepsAPictureOfWhichOnlyOneScaleDecodes)
{
    // resourceNames is replaced before initFromBinaryData, so each case loads only the names
    // listed in it.
    struct Case
    {
        std::vector<juce::String> names;
        int expectedCount;
        std::vector<float> logoScales;
    };

    // With "logo1x_png" missing, only the 2x logo decodes and the picture is kept at scale 2; a
    // group of which nothing decodes is not stored, and neither a refused name nor a font name
    // adds anything.
    const Case cases[] = {
        { { "logo1x_png", "logo2x_png" }, 1, { 2.0f } },   // scale-1 name missing from the build
        { { "missing_png", "missing2x_png" }, 0, {} },
        { { "logo_png", "InterRegular_ttf", "box_png" }, 1, { 1.0f } },
        { {}, 0, {} },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        MRImagesContainer container;
        container.resourceNames = cases[i].names;

        EXPECT_EQ (container.initFromBinaryData(), cases[i].expectedCount);
        EXPECT_EQ (container.getMRImage ("missing_png"), nullptr);

        auto* logo = container.getMRImage ("logo_png");

        if (cases[i].logoScales.empty())
        {
            EXPECT_EQ (logo, nullptr);
        }
        else
        {
            ASSERT_NE (logo, nullptr);
            EXPECT_EQ (scalesOf (*logo), cases[i].logoScales);
            // The base size matches in every kept case: the 2x logo alone gives 180 x 54 / 2 = 90
            // x 27.
            EXPECT_EQ (logo->getBaseSize(), juce::Point<int> (90, 27));
        }
    }
}

//==============================================================================
TEST (MRImagesContainerBulk, FillsAnEmptyContainerGroupByGroup)
{
    // The arguments are read as table length, group count and names per group, 8 = 4 x 2, giving
    // groups {logo, logo2x}, {info_button2x, info_button}, {nothing2x, background2x} and {box,
    // missing}.
    const char* names[] = { "logo_png", "logo2x_png",
                            "info_button2x_png", "info_button_png",
                            "nothing2x_png", "background2x_png",   // no scale-1 name: stored under ""
                            "box_png", "missing_png" };      // group named by its one decodable name

    MRImagesContainer container;
    ASSERT_TRUE (container.InitMRImagesBulkFromBinaryData (names, 8, 4, 2));

    // Four groups give four entries, and the decodable background2x ends up under "" because its
    // group holds no scale-1 name, not under "background_png".
    ASSERT_EQ (container.images.size(), 4u);
    EXPECT_EQ (scalesOf (*container.getMRImage ("logo_png")), (std::vector<float> { 1.0f, 2.0f }));
    // The scale-1 name need not come first within a group.
    EXPECT_EQ (scalesOf (*container.getMRImage ("info_button_png")), (std::vector<float> { 1.0f, 2.0f }));
    EXPECT_EQ (scalesOf (*container.getMRImage ("")), (std::vector<float> { 2.0f }));

    // A group none of whose images decodes is still stored, empty.
    ASSERT_NE (container.getMRImage ("missing_png"), nullptr);
    EXPECT_TRUE (container.getMRImage ("missing_png")->imagesByScale.empty());
}

// Groups {logo_png, logo2x_png} and {logo1x_png, missing2x_png} both take the key "logo_png", and
// the second, empty group overwrites the first, leaving one entry.
TEST (MRImagesContainerBulk, ALaterGroupReplacesAnEarlierOneOfTheSameName)
{
    // The second group is named "logo_png" by its scale-1 name, though none of it decodes.
    const char* names[] = { "logo_png", "logo2x_png", "logo1x_png", "missing2x_png" };

    MRImagesContainer container;
    ASSERT_TRUE (container.InitMRImagesBulkFromBinaryData (names, 4, 2, 2));

    ASSERT_EQ (container.images.size(), 1u);
    ASSERT_NE (container.getMRImage ("logo_png"), nullptr);
    EXPECT_TRUE (container.getMRImage ("logo_png")->imagesByScale.empty());
}

TEST (MRImagesContainerBulk, RefusesAFilledContainerAndAShortTable)
{
    const char* names[] = { "logo_png", "logo2x_png" };

    // A container that already holds pictures refuses the bulk load, keeping both its content and
    // the address of each stored MRImage.
    MRImagesContainer filled;
    filled.initFromBinaryData();
    auto* logoBefore = filled.getMRImage ("logo_png");

    EXPECT_FALSE (filled.InitMRImagesBulkFromBinaryData (names, 2, 1, 2));
    EXPECT_EQ (filled.images.size(), 3u);
    EXPECT_EQ (filled.getMRImage ("logo_png"), logoBefore);

    MRImagesContainer empty;
    // Two groups of two need four names, so a two-name table is refused and nothing is stored.
    EXPECT_FALSE (empty.InitMRImagesBulkFromBinaryData (names, 2, 2, 2));
    EXPECT_TRUE (empty.images.empty());

    // A null table is refused even when its length is 0.
    EXPECT_FALSE (empty.InitMRImagesBulkFromBinaryData (nullptr, 0, 1, 1));
    EXPECT_TRUE (empty.images.empty());
}
