/*
 * Indexes the embedded binary resources: the constructor lists their names and the underscore
 * forms of the image extensions, and initFromBinaryData turns each SVG resource into a shared
 * drawable and every other decodable image into one scale of an MRImage keyed by its base name.
 * InitMRImagesBulkFromBinaryData fills an empty container from an explicit table instead. Bitmaps
 * are decoded through juce::ImageCache, so repeated loads of one resource reuse the decoded image.
 */
#include "MRImagesContainer.h"

#include <BinaryData.h>

#include <utility>

namespace
{
    struct ScaleSuffix
    {
        const char* text;
        float scale;
    };

    // Tried in this order; the first one found (past the name's first
    // character) decides.
    constexpr ScaleSuffix scaleSuffixes[] = { { "1x", 1.0f }, { "1.5x", 1.5f }, { "2x", 2.0f },
                                              { "2.5x", 2.5f }, { "3x", 3.0f }, { "3.5x", 3.5f },
                                              { "4x", 4.0f } };
}

MRImagesContainer::MRImagesContainer()
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        resourceNames.push_back (juce::String::fromUTF8 (BinaryData::namedResourceList[i]));

    scales.push_back (1.0f);
    scales.push_back (2.0f);

    imageExtensions.add (".png");
    imageExtensions.add (".svg");
    imageExtensions.add (".jpg");
    imageExtensions.add (".jpeg");

    // The resource compiler drops "@" and turns "." (and " ") into "_".
    for (const auto& extension : imageExtensions)
        resourceExtensions.add (extension.removeCharacters ("@")
                                         .replace (".", "_")
                                         .replace (" ", "_"));
}

MRImagesContainer::~MRImagesContainer()
{
    images.clear();
    drawables.clear();
}

int MRImagesContainer::initFromBinaryData()
{
    if (resourceNames.empty())
        return 0;

    for (const auto& name : resourceNames)
    {
        if (name.endsWith ("_svg"))
        {
            int size = 0;

            if (const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size); data != nullptr && size > 0)
                if (auto drawable = juce::Drawable::createFromImageData (data, (size_t) size))
                    drawables.emplace (name, std::shared_ptr<juce::Drawable> (std::move (drawable)));

            continue;
        }

        juce::String baseName;
        float scale = 1.0f;

        if (! DecodeBaseNameAndScaleFromResourceName (name.toRawUTF8(), baseName, scale))
            continue;

        // operator[] creates the entry before the bitmap loads, so a failed load leaves an empty
        // MRImage behind for the loop below to remove.
        auto& mrImage = images[baseName];

        if (auto image = getImageFromBinaryDataAndCacheIt (name.toRawUTF8()); image.isValid())
            mrImage.addImageForScale (scale, image);
    }

    // A base name none of whose resources decoded must not be found later.
    for (auto it = images.begin(); it != images.end();)
    {
        if (it->second.imagesByScale.empty())
            it = images.erase (it);
        else
            ++it;
    }

    return (int) (images.size() + drawables.size());
}

MRImage* MRImagesContainer::getMRImage (const juce::String& baseName)
{
    const auto it = images.find (baseName);
    // std::map never moves its elements, so the pointer stays usable until that entry is erased or
    // the container is destroyed.
    return it != images.end() ? &it->second : nullptr;
}

bool MRImagesContainer::InitMRImagesBulkFromBinaryData (const char** names, int count, int numImages, int numScales)
{
    if (! images.empty() || ! drawables.empty())
        return false;

    const auto needed = (long long) numImages * (long long) numScales;
    const bool tableIsLongEnough = (long long) count >= needed;

    // A full container or a short table gives false; a long enough table with no groups gives true
    // and adds nothing. Three groups of two scales need six names.
    if (! tableIsLongEnough || numImages <= 0)
        return tableIsLongEnough;

    for (int group = 0; group < numImages; ++group)
    {
        juce::String groupName;
        MRImage mrImage;

        for (int i = 0; i < numScales; ++i)
        {
            // Group g's name at scale index i sits at g * numScales + i in the table.
            const auto* name = names != nullptr ? names[(long long) group * numScales + i] : nullptr;

            juce::String baseName;
            float scale = 1.0f;

            if (! DecodeBaseNameAndScaleFromResourceName (name, baseName, scale))
                continue;

            // The group takes the base name of its first scale-1 entry, and is stored even when
            // none of its bitmaps loaded.
            if (scale == 1.0f && groupName.isEmpty())
                groupName = baseName;

            if (auto image = getImageFromBinaryDataAndCacheIt (name); image.isValid())
                mrImage.addImageForScale (scale, image);
        }

        images[groupName] = std::move (mrImage);
    }

    return true;
}

bool MRImagesContainer::DecodeBaseNameAndScaleFromResourceName (const char* name, juce::String& baseName, float& scale)
{
    const auto n = juce::String::fromUTF8 (name);
    const auto underscore = n.lastIndexOf ("_");

    if (underscore < 0)
        return false;

    // The extension runs from the last underscore, e.g. "_png" in "logo2x_png".
    const auto extension = n.substring (underscore);

    if (! resourceExtensions.contains (extension))
        return false;

    // A name with no "x" before its extension is the base name itself at scale 1, e.g. "logo_png".
    if (n.lastIndexOf ("x" + extension) == -1)
    {
        baseName = n;
        scale = 1.0f;
        return true;
    }

    for (const auto& suffix : scaleSuffixes)
    {
        // For "logo2x_png" the "1x" and "1.5x" searches fail and "2x_png" is found at index 4,
        // giving base "logo_png" and scale 2.
        const auto j = n.lastIndexOf (suffix.text + extension);

        // A suffix at the very start leaves no base name.
        if (j > 0)
        {
            baseName = n.substring (0, j) + extension;
            scale = suffix.scale;
            return true;
        }
    }

    // An x-suffixed name with no listed scale, such as "logo5x_png", is rejected.
    return false;
}

juce::Image MRImagesContainer::getImageFromBinaryDataAndCacheIt (const char* name)
{
    const auto key = (juce::String::fromUTF8 (name) + "@juce_BinaryData").hashCode64();

    if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
        return cached;

    if (name == nullptr || *name == 0)
        return {};

    int size = 0;
    const auto* data = BinaryData::getNamedResource (name, size);

    if (data == nullptr || size <= 0)
        return {};

    auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);

    // Only valid images enter the cache, so a resource that failed to decode is tried again on the
    // next call.
    if (image.isValid())
        juce::ImageCache::addImageToCache (image, key);

    return image;
}
