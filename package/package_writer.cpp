/*
 * Builds a decoded package image from a recipe and scrambles it into a package file.
 * BuildPackageImage reserves zeroed header space, appends each present area in AreaId order, and
 * pads the payload with zeros to whole 256-byte blocks. It then computes the check bytes over that
 * padded image and serializes the header into the first kPackageHeaderSize bytes.
 * EncodePackageFile puts the key block in front and scrambles only the image part.
 */
#include "package/package_writer.h"

#include <algorithm>

#include "package/check_bytes.h"

namespace updater {

std::vector<std::uint8_t> BuildPackageImage(const PackageRecipe& recipe) {
    PackageHeader header;
    header.mapEncodeLength = recipe.mapEncodeLength;
    std::vector<std::uint8_t> image(kPackageHeaderSize, 0);
    for (AreaId id : kAllAreas) {
        const PackageAreaSource& source = recipe.areas[static_cast<std::size_t>(id)];
        AreaFields fields;
        fields.address = source.address;
        fields.version = source.version;
        if (source.data) {
            // The offset is the image's current size, so areas lie back to back with no gaps.
            fields.offset = static_cast<std::uint32_t>(image.size());
            fields.size = static_cast<std::uint32_t>(source.data->size());
            image.insert(image.end(), source.data->begin(), source.data->end());
        } else {
            fields.size = kAbsentAreaSize;
        }
        header.setArea(id, fields);
    }
    const std::size_t payload = image.size() - kPackageHeaderSize;
    // Rounds the payload up to a multiple of 256. For example, 300 becomes 512 and 0 stays 0.
    image.resize(kPackageHeaderSize + (payload + 255) / 256 * 256, 0);

    // The pass reads the in-memory header fields, which are set by now. If it refuses, the check
    // fields keep their defaults.
    if (const auto checks = ComputeCheckBytes(header, image.data(), image.size())) {
        header.programCheck = (*checks)[0];
        header.soundCheck = (*checks)[1];
        header.mapCheck = (*checks)[2];
    }
    header.Serialize(std::span<std::uint8_t, kPackageHeaderSize>(image.data(), kPackageHeaderSize));
    return image;
}

std::vector<std::uint8_t> EncodePackageFile(std::span<const std::uint8_t> image,
                                            const KeyBlock& key) {
    std::vector<std::uint8_t> file(key.begin(), key.end());
    file.insert(file.end(), image.begin(), image.end());
    // The key block stays plain; the image is scrambled from position 0.
    ApplyScramble(std::span<std::uint8_t>(file).subspan(kKeyBlockSize), key);
    return file;
}

}  // namespace updater
