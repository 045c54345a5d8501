/*
 * Reads a whole file into memory through ReadOnlyFile under a byte bound. It tells apart a file
 * that cannot be opened, one past the bound and a failed read.
 */
#include "package/whole_file.h"

#include <algorithm>

#include "package/package_file.h"

namespace updater {

WholeFile ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    WholeFile result;
    ReadOnlyFile file(path);
    if (!file.isOpen())
        return result;
    // A length that cannot be known counts as 0, which leaves the bound to the read loop.
    const std::uint64_t length = file.Length().value_or(0);
    if (length > maxBytes) {
        result.status = WholeFileStatus::TooLarge;
        return result;
    }
    // One byte more than the bound tells a file that grew past it.
    constexpr std::size_t kChunk = 1 << 20;
    std::size_t size = 0;
    for (;;) {
        // At most maxBytes + 1 bytes are asked for in all. With maxBytes 6 and a file that is 7
        // bytes by the time it is read, size reaches 7 and the result is TooLarge even though
        // Length passed.
        const std::size_t want = std::min(kChunk, maxBytes + 1 - size);
        result.bytes.resize(size + want);
        const std::size_t n = file.Read(result.bytes.data() + size, want);
        size += n;
        if (n < want || size > maxBytes)
            break;
    }
    result.bytes.resize(size);
    // Every outcome except Read leaves the bytes empty.
    if (file.failed()) {
        result.status = WholeFileStatus::ReadFailed;
    } else if (size > maxBytes) {
        result.status = WholeFileStatus::TooLarge;
    } else {
        result.status = WholeFileStatus::Read;
        return result;
    }
    result.bytes.clear();
    return result;
}

}  // namespace updater
