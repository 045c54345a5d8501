/*
 * Converts the 128-byte package header to and from its fields, and reads or writes one area's five
 * fields by AreaId. A single field list drives both directions: Parse hands it a Reader and
 * Serialize a Writer. Each of these moves a pointer forward by the size of the field it handles,
 * so the two cannot disagree on order.
 */
#include "package/package_header.h"

#include <algorithm>

#include "app/little_endian.h"

namespace updater {

namespace {

// Reads or writes the fields in header order; `Io` moves one field at the running offset.
template <typename Header, typename Io>
void VisitFields(Header& h, Io&& io) {
    // The sizes add up to 128: 12 + 4 + 16, then three areas of 16 bytes each ending at offset 80,
    // three check bytes, and 45 reserved bytes.
    io(h.reserved0);
    io(h.mapEncodeLength);
    io(h.reserved16);
    io(h.programOffset);
    io(h.programSize);
    io(h.programAddress);
    io(h.programVersion);
    io(h.soundOffset);
    io(h.soundSize);
    io(h.soundAddress);
    io(h.soundVersion);
    io(h.mapOffset);
    io(h.mapSize);
    io(h.mapAddress);
    io(h.mapVersion);
    io(h.programCheck);
    io(h.soundCheck);
    io(h.mapCheck);
    io(h.reserved83);
}

struct Reader {
    const std::uint8_t* p;
    void operator()(std::uint32_t& v) {
        v = LoadLe32(p);
        p += 4;
    }
    void operator()(std::uint8_t& v) { v = *p++; }
    template <std::size_t N>
    void operator()(std::array<std::uint8_t, N>& bytes) {
        std::copy_n(p, N, bytes.begin());
        p += N;
    }
};

struct Writer {
    std::uint8_t* p;
    void operator()(std::uint32_t v) {
        StoreLe32(p, v);
        p += 4;
    }
    void operator()(std::uint8_t v) { *p++ = v; }
    template <std::size_t N>
    void operator()(const std::array<std::uint8_t, N>& bytes) {
        // std::copy returns the end of what it wrote, which becomes the next field's position.
        p = std::copy(bytes.begin(), bytes.end(), p);
    }
};

}  // namespace

PackageHeader PackageHeader::Parse(std::span<const std::uint8_t, kPackageHeaderSize> bytes) {
    PackageHeader header;
    // The Reader is a temporary that moves through exactly the 128 bytes of the fixed span.
    VisitFields(header, Reader{bytes.data()});
    return header;
}

void PackageHeader::Serialize(std::span<std::uint8_t, kPackageHeaderSize> bytes) const {
    VisitFields(*this, Writer{bytes.data()});
}

PackageHeader PackageHeader::Filled(std::uint8_t byte) {
    std::array<std::uint8_t, kPackageHeaderSize> bytes;
    bytes.fill(byte);
    // Filled(0xFF), for instance, sets every size to 0xFFFFFFFF, which AreaFields::present reads
    // as absent.
    return Parse(bytes);
}

AreaFields PackageHeader::area(AreaId id) const {
    switch (id) {
        case AreaId::Program:
            return {programOffset, programSize, programAddress, programVersion, programCheck};
        case AreaId::Sound:
            return {soundOffset, soundSize, soundAddress, soundVersion, soundCheck};
        case AreaId::Map:
            // Map breaks to the return below, so any value outside the three also yields the map
            // fields.
            break;
    }
    return {mapOffset, mapSize, mapAddress, mapVersion, mapCheck};
}

void PackageHeader::setArea(AreaId id, const AreaFields& f) {
    // A value outside the three leaves the header unchanged.
    switch (id) {
        case AreaId::Program:
            programOffset = f.offset;
            programSize = f.size;
            programAddress = f.address;
            programVersion = f.version;
            programCheck = f.check;
            return;
        case AreaId::Sound:
            soundOffset = f.offset;
            soundSize = f.size;
            soundAddress = f.address;
            soundVersion = f.version;
            soundCheck = f.check;
            return;
        case AreaId::Map:
            mapOffset = f.offset;
            mapSize = f.size;
            mapAddress = f.address;
            mapVersion = f.version;
            mapCheck = f.check;
            return;
    }
}

}  // namespace updater
