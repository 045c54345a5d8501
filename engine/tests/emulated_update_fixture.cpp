/*
 * Gives each emulator-backed engine test a fresh bus whose backend is attached to the link, a
 * package written and loaded from a recipe, devices plugged at virtual times, and engines whose
 * percent feeds the recording services. ExpectUpdated works back from the decoded package image to
 * what the device's flash must hold: each area's bytes, the check-code and file record words once
 * unmasked with the random words they carry, and the layout's three sectors. NewBus closes the
 * link before the backend is replaced.
 */
#include "engine/tests/emulated_update_fixture.h"

#include "app/block_checksum.h"
#include "app/little_endian.h"
#include "device/hid_link.h"
#include "engine/flash_records.h"
#include "package/flash_layout.h"
#include "package/map_image.h"
#include "package/package_loader.h"
#include "package/package_validation.h"

namespace updater::testing {

void EmulatedUpdateTest::SetUp() {
    SessionTest::SetUp();
    // Clears any halt left on the link, so the test starts with a link the engine can use.
    link_.ClearHaltForTesting();
    NewBus();
}

void EmulatedUpdateTest::NewBus() {
    // The link still points at the old backend until Attach, and the reset below destroys that
    // backend, so the link is closed first.
    link_.Close();
    bus_ = std::make_shared<emu::EmulatorBus>();
    backend_ = std::make_unique<emu::EmulatorBackend>(bus_);
    link_.Attach(backend_.get(), &markers_);
}

void EmulatedUpdateTest::TearDown() {
    link_.Close();
    // Detaching leaves the link with no pointer to backend_ or markers_ once the fixture's members
    // go.
    link_.Attach(nullptr, nullptr);
    link_.ClearHaltForTesting();
    SessionTest::TearDown();
}

void EmulatedUpdateTest::LoadRecipe(const PackageRecipe& recipe) {
    // image_ keeps the decoded package so that ExpectUpdated can compare against it.
    image_ = BuildPackageImage(recipe);
    WritePackageImage(image_);
    RecordingWindowServices loader;
    ASSERT_TRUE(LoadPackageFrom(loader, PackagePaths{dir_.File(kPackageFileName), {}}));
}

std::shared_ptr<emu::EmulatedDevice> EmulatedUpdateTest::PlugDevice(emu::DeviceConfig config,
                                                                    emu::DeviceFaults faults,
                                                                    std::uint64_t atMs) {
    auto device = std::make_shared<emu::EmulatedDevice>(config, faults);
    bus_->Plug(device, atMs);
    return device;
}

std::unique_ptr<UpdateEngine> EmulatedUpdateTest::MakeEngine(Variant variant) {
    auto engine = std::make_unique<UpdateEngine>(services_, variant, session_);
    services_.SetPercentSource(
        [e = engine.get()] { return e->percent.load(std::memory_order_acquire); });
    return engine;
}

void EmulatedUpdateTest::ExpectUpdated(const emu::EmulatedDevice& device) {
    const auto& flash = device.flash();
    const auto header = PackageHeader::Parse(
        std::span<const std::uint8_t, kPackageHeaderSize>(image_.data(), kPackageHeaderSize));
    auto at = [&](std::uint32_t address) {
        // Maps a device address to the flash buffer, which starts at kFlashBase: kFlashBase +
        // 0x100 gives flash.begin() + 0x100.
        return flash.begin() + static_cast<std::ptrdiff_t>(address - kFlashBase);
    };

    EXPECT_EQ(device.counters().protocolErrors, 0u);
    // Sound and map keep kAbsentAreaSize unless their area is present; sound's length is taken
    // from the header as is.
    AreaValues lengths{header.programSize, header.soundSize, kAbsentAreaSize};
    AreaValues checksums{0, kAbsentAreaSize, kAbsentAreaSize};

    const auto program = std::span(image_).subspan(header.programOffset, header.programSize);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), at(header.programAddress)))
        << "program area";
    checksums[0] = ProgramChecksum(program.data(), header.programSize);
    if (header.area(AreaId::Sound).present()) {
        const auto sound = std::span(image_).subspan(header.soundOffset, header.soundSize);
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), at(header.soundAddress)))
            << "sound area";
        std::vector<std::uint8_t> padded(
            image_.begin() + static_cast<std::ptrdiff_t>(header.soundOffset), image_.end());
        // The copy runs from soundOffset to the image's end plus 256 bytes of 0xFF, so the
        // checksum may read up to 256 bytes past soundSize within the buffer.
        padded.resize(padded.size() + 256, 0xFF);
        checksums[1] = BlockChecksumSum(padded.data(), header.soundSize);
    }
    if (header.area(AreaId::Map).present()) {
        // Read from the device flash, not the image: a 256-byte header, then mapSize encoded
        // bytes, all counted in the map's length and checksum.
        std::vector<std::uint8_t> mapImage(
            at(header.mapAddress),
            at(header.mapAddress) + static_cast<std::ptrdiff_t>(256 + header.mapSize));
        lengths[2] = header.mapSize + 256;
        std::vector<std::uint8_t> padded = mapImage;
        padded.resize(padded.size() + 256, 0xFF);
        checksums[2] = BlockChecksumSum(padded.data(), std::uint64_t{header.mapSize} + 256);
        // The map image decodes with the key from its own header.
        const MapKey key = DeriveMapKey(std::span<const std::uint8_t, 256>(mapImage.data(), 256));
        ApplyMapKey(std::span(mapImage).subspan(256), header.mapEncodeLength, key);
        EXPECT_TRUE(std::equal(mapImage.begin() + 256, mapImage.end(),
                               image_.begin() + static_cast<std::ptrdiff_t>(header.mapOffset)))
            << "map area";
    }

    auto word = [&](std::uint32_t page, std::uint32_t offset) {
        return LoadLe32(&flash[page * 256 + offset]);
    };
    // Each check-code value is XORed with the mask word at 0x18 or 0x1C, paired as in these four
    // checks.
    EXPECT_EQ(word(kCheckCodePage, 0x00) ^ word(kCheckCodePage, 0x1C), lengths[1]);
    EXPECT_EQ(word(kCheckCodePage, 0x04) ^ word(kCheckCodePage, 0x18), checksums[1]);
    EXPECT_EQ(word(kCheckCodePage, 0x08) ^ word(kCheckCodePage, 0x18), lengths[2]);
    EXPECT_EQ(word(kCheckCodePage, 0x0C) ^ word(kCheckCodePage, 0x1C), checksums[2]);
    EXPECT_EQ(word(kFileRecordPage, 0x00), 0x86017618u);
    EXPECT_EQ(word(kFileRecordPage, 0x14), lengths[0]);
    EXPECT_EQ(word(kFileRecordPage, 0x1C), checksums[0]);
    auto q = [&](int i) { return word(kFileRecordPage, 0x28 + 4 * static_cast<std::uint32_t>(i)); };
    // Sound and map addresses are unmasked with the random words at 0x28 onward; q(i) is the word
    // at 0x28 + 4i.
    EXPECT_EQ(word(kFileRecordPage, 0x20) ^ q(0) ^ q(1) ^ q(4), header.soundAddress);
    EXPECT_EQ(word(kFileRecordPage, 0x24) ^ q(0) ^ q(2) ^ q(3) ^ q(5), header.mapAddress);

    const auto layout = device.layout();
    // Stops here if the device never received a layout.
    ASSERT_TRUE(layout);
    EXPECT_EQ(LoadLe16(&(*layout)[0]), LayoutSector(header, AreaId::Program));
    EXPECT_EQ(LoadLe16(&(*layout)[2]), LayoutSector(header, AreaId::Sound));
    EXPECT_EQ(LoadLe16(&(*layout)[4]), LayoutSector(header, AreaId::Map));
}

}  // namespace updater::testing
