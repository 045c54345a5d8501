/*
 * Checks both flash records by replaying a RuntimeRandom with the builder's seed, which shows the
 * slots that hold raw random words and the ones that hold values XOR-masked by them.
 */
#include <gtest/gtest.h>

#include "app/little_endian.h"
#include "engine/flash_records.h"

namespace updater {
namespace {

std::uint32_t Word(const RecordBuffer& record, std::size_t offset) {
    // Little-endian 32-bit read at a byte offset, with no bounds check.
    return LoadLe32(&record[offset]);
}

TEST(CheckCodeRecord, MaskedValuesThenTheTwelveRandomWords) {
    const AreaValues lengths = {0x10000, 0x2000, 0x1488};
    const AreaValues checksums = {0x11111111, 0x000FE8FD, 0x000A9669};
    RuntimeRandom random(4321);
    const RecordBuffer record = BuildCheckCodeRecord(lengths, checksums, random);

    // The same seed replays the sequence the builder drew, which is how each expected random word
    // is known.
    RuntimeRandom expected(4321);
    std::array<std::uint32_t, 12> r;
    // Twelve words at 0x10 to 0x3C, each with bits 15 and 31 clear; the masks at 0x18 and 0x1C are
    // among them.
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = expected.NextWord();
        EXPECT_EQ(Word(record, 0x10 + 4 * i), r[i]) << i;
        EXPECT_EQ(r[i] & 0x80008000u, 0u);
    }
    // Unmasking with the words the record carries gives the values back.
    EXPECT_EQ(Word(record, 0x00) ^ Word(record, 0x1C), lengths[1]);
    EXPECT_EQ(Word(record, 0x04) ^ Word(record, 0x18), checksums[1]);
    EXPECT_EQ(Word(record, 0x08) ^ Word(record, 0x18), lengths[2]);
    EXPECT_EQ(Word(record, 0x0C) ^ Word(record, 0x1C), checksums[2]);
    // Every byte from 0x40 to the record's end is left at 0xFF.
    EXPECT_TRUE(std::all_of(record.begin() + 0x40, record.end(), [](auto b) { return b == 0xFF; }));
}

TEST(CheckCodeRecord, AbsentSoundHoldsTheComplementOfTheMask) {
    // An absent value of 0xFFFFFFFF XORed with its mask gives the mask's complement: mask
    // 0x12340000 is stored as 0xEDCBFFFF.
    const AreaValues absent = {4096, 0xFFFFFFFF, 0xFFFFFFFF};
    RuntimeRandom random(7);
    const RecordBuffer record = BuildCheckCodeRecord(absent, absent, random);
    EXPECT_EQ(Word(record, 0x00), ~Word(record, 0x1C));
    EXPECT_EQ(Word(record, 0x04), ~Word(record, 0x18));
}

TEST(FileRecord, FixedWordsProgramValuesAndMaskedAddresses) {
    PackageHeader header;
    header.soundAddress = 0x40020000;
    header.mapAddress = 0x40100000;
    const AreaValues lengths = {0x10000, 0x2000, 0x1488};
    const AreaValues checksums = {0x10E5A644, 1, 2};
    RuntimeRandom random(99);
    const RecordBuffer record = BuildFileRecord(lengths, checksums, header, random);

    // Program length 0x10000 lands at 0x14 and its checksum at 0x1C, taken from lengths[0] and
    // checksums[0].
    const std::uint32_t fixed[8] = {0x86017618, 56,      0x00130000, 0x40010000,
                                    0x40010000, 0x10000, 0x00100003, 0x10E5A644};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(Word(record, 4 * i), fixed[i]) << i;

    RuntimeRandom expected(99);
    std::array<std::uint32_t, 6> q;
    for (std::size_t i = 0; i < q.size(); ++i) {
        q[i] = expected.NextWord();
        EXPECT_EQ(Word(record, 0x28 + 4 * i), q[i]);
    }
    EXPECT_EQ(Word(record, 0x20) ^ q[0] ^ q[1] ^ q[4], 0x40020000u);
    EXPECT_EQ(Word(record, 0x24) ^ q[0] ^ q[2] ^ q[3] ^ q[5], 0x40100000u);
    // After the six q words the builder draws 48 more, filling 0x40 to 0xFC, so it consumes 54
    // words in this order.
    for (std::size_t i = 0; i < 48; ++i)
        EXPECT_EQ(Word(record, 0x40 + 4 * i), expected.NextWord());

    // Another seed changes the random words but not the fixed part or what unmasks.
    RuntimeRandom other(100);
    const RecordBuffer second = BuildFileRecord(lengths, checksums, header, other);
    // The first 0x20 bytes do not depend on the seed.
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + 0x20, second.begin()));
    EXPECT_NE(Word(second, 0x28), Word(record, 0x28));
}

}  // namespace
}  // namespace updater
