/*
 * Runs the emulated device through EmulatorBackend and EmulatorBus behind the HidBackend
 * interface, on a VirtualClock. This lets reset times, report times, latencies, erase delays and
 * timeouts be checked as exact milliseconds without waiting. The fixture records every report on
 * the wire with its path, direction and virtual time, so a test can read the time of the last
 * transfer from wire.back(). Devices are plugged into bus slots whose paths come from
 * EmulatorBus::PathOf, the first being "emu:0". A mode change takes the device off the bus for its
 * reset time, and afterwards it must be opened again. Two tests use real threads: one runs
 * enumeration and transfers side by side, the other raises a stop on the real clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "app/clock.h"
#include "app/clock/virtual_clock.h"
#include "device/hid_backend.h"
#include "device/stop_signal.h"
#include "emulator/device_frame.h"
#include "emulator/emulator_backend.h"
#include "emulator/emulator_bus.h"

namespace updater::emu {
namespace {

using Paths = std::vector<std::string>;

// An owned copy of each WireRecord the backend reports, kept after the callback returns.
struct Recorded {
    std::string path;
    WireDirection direction;
    std::uint64_t atMs;
    std::vector<std::uint8_t> bytes;
};

struct Received {
    TransferResult result;
    std::vector<std::uint8_t> bytes;  // as many as the transfer gave
};

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return bytes;
}

// The paths the backend lists now.
std::optional<Paths> ListedPaths(HidBackend& backend) {
    // Returns nullopt when enumeration fails, so a failed listing never equals an empty Paths{} in
    // the checks.
    const auto listed = backend.EnumerateInterfaces();
    if (!listed)
        return std::nullopt;
    Paths paths;
    for (const HidInterface& present : *listed)
        paths.push_back(present.path);
    return paths;
}

Received Receive(HidConnection& connection, StopSignal& stop, std::uint32_t timeoutMs = 1000) {
    // resize cuts off the 0xEE fill at the transferred byte count, so a short reply shows only the
    // bytes it carried, for example the single byte {0}.
    std::vector<std::uint8_t> buffer(kReportLength, 0xEE);
    const TransferResult result = connection.Read(buffer, timeoutMs, stop);
    buffer.resize(result.bytes);
    return {result, buffer};
}

// One bus with a virtual clock; every report on the wire is recorded.
// The fixture's parts are the tests' own, named as the tests use them.
struct EmulatorBackendTest : ::testing::Test {
    static constexpr std::uint64_t kStartMs = 5000;

    // Shared ownership lets the test read counters, flash and layout while the bus holds the
    // device.
    std::shared_ptr<EmulatedDevice> PlugDevice(DeviceConfig config = {}, DeviceFaults faults = {}) {
        auto device = std::make_shared<EmulatedDevice>(config, faults);
        bus->Plug(device);
        return device;
    }

    std::shared_ptr<HidConnection> OpenFirst() {
        const auto paths = backend.EnumerateInterfaces();
        // ADD_FAILURE records the failure and carries on; callers check the result with
        // ASSERT_TRUE.
        if (!paths || paths->empty()) {
            ADD_FAILURE() << "no device on the bus";
            return nullptr;
        }
        return backend.Open(paths->front().path);
    }

    TransferResult Send(HidConnection& connection, const Report& report) {
        return connection.Write(report, 1000, stop);
    }

    void SendAll(HidConnection& connection, const Report& report) {
        const TransferResult result = Send(connection, report);
        // An ASSERT failure inside this void helper ends only the helper, so the calling test goes
        // on to its next step.
        ASSERT_EQ(result.status, TransferStatus::Done);
        ASSERT_EQ(result.bytes, kReportLength);
    }

    void SendCommand(HidConnection& connection, Command command, std::uint32_t arg1,
                     std::uint32_t arg2) {
        SendAll(connection, BuildCommandReport(command, arg1, arg2));
    }

    // Sends a mode change on `connection`, waits out the reset and opens the device again.
    std::shared_ptr<HidConnection> ChangeMode(HidConnection& connection, Command command,
                                              std::uint32_t resetMs) {
        SendCommand(connection, command, kModeChangeArg1, kModeChangeArg2);
        // Waits from the time the mode-change frame reached the wire, so the device is back
        // exactly at that time plus resetMs.
        clock.SleepUntil(wire.back().atMs + resetMs);
        // The connection from before the reset stays dead, so a new one is opened.
        return OpenFirst();
    }

    std::vector<std::uint8_t> ReadPayloads(HidConnection& connection, std::size_t replies) {
        std::vector<std::uint8_t> payloads;
        for (std::size_t i = 0; i < replies; ++i) {
            const Received reply = Receive(connection, stop);
            EXPECT_EQ(reply.result.status, TransferStatus::Done);
            // A short reply ends the loop early, leaving fewer payload bytes for the caller's
            // comparison to catch.
            if (reply.bytes.size() != kReportLength)
                break;
            payloads.insert(payloads.end(), reply.bytes.begin() + 1, reply.bytes.end());
        }
        return payloads;
    }

    // Members are built in declaration order, so the clock exists before ScopedClock takes it and
    // before backend is built.
    VirtualClock clock{kStartMs};
    ScopedClock scope{clock};
    std::shared_ptr<EmulatorBus> bus = std::make_shared<EmulatorBus>();
    std::vector<Recorded> wire;
    // Each report that reaches the wire, in either direction, is appended with its virtual time.
    EmulatorBackend backend{bus, [this](const WireRecord& record) {
                                wire.push_back({std::string(record.path),
                                                record.direction,
                                                record.atMs,
                                                {record.bytes.begin(), record.bytes.end()}});
                            }};
    StopSignal stop;
};

TEST_F(EmulatorBackendTest, WholeUpdateFromRawFrames) {
    const auto device = PlugDevice();
    auto connection = OpenFirst();
    ASSERT_TRUE(connection);
    const auto ids = connection->GetAttributes();
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->vendorId, 0x0416);
    EXPECT_EQ(ids->productId, 0xB501);

    // Identify is answered in normal mode, before any mode change.
    SendCommand(*connection, Command::Identify, kBlockUnitArg, 1);
    const Received identify = Receive(*connection, stop);
    ASSERT_EQ(identify.result.status, TransferStatus::Done);
    EXPECT_EQ(identify.bytes[1], 'P');

    connection = ChangeMode(*connection, Command::EnterUpdate, device->config().resetMs);
    ASSERT_TRUE(connection);
    ASSERT_EQ(device->mode(), DeviceMode::Update);

    // A program area of 2 sectors at 0x40010000 (sector 16).
    constexpr std::uint32_t kFirstSector = 16;
    constexpr std::uint32_t kSectors = 2;
    // 2 sectors of 4096 bytes make 32 pages of 256 bytes.
    constexpr std::uint32_t kPages = kSectors * kSectorSize / kPageSize;
    SendCommand(*connection, Command::Erase, kFirstSector, kSectors);
    SendCommand(*connection, Command::ReadBack, kBlockUnitArg, 1);
    // Read-back right after the erase gives 4 replies of 64 bytes, one page of 0xFF.
    EXPECT_EQ(ReadPayloads(*connection, 4), std::vector<std::uint8_t>(256, 0xFF));

    const auto image = Pattern(kSectors * kSectorSize, 7);
    // The first page is 16*4096/256 = 256, and the 8192-byte image then takes 128 reports of 64
    // bytes.
    SendCommand(*connection, Command::Write, kFirstSector * kSectorSize / kPageSize, kPages);
    for (std::size_t at = 0; at < image.size(); at += kPayloadLength)
        SendAll(*connection, BuildDataReport(std::span(image).subspan(at, kPayloadLength)));

    std::vector<std::uint8_t> layout(kLayoutBlockSize, 0xFF);
    layout[0] = kFirstSector;  // program, sound and map start sectors
    layout[1] = 0;
    layout[2] = 40;
    layout[3] = 0;
    layout[4] = 0x10;
    layout[5] = 0x01;
    SendCommand(*connection, Command::Layout, kBlockUnitArg, 1);
    for (std::size_t at = 0; at < layout.size(); at += kPayloadLength)
        SendAll(*connection, BuildDataReport(std::span(layout).subspan(at, kPayloadLength)));

    // Over ends update mode. The flash and layout are checked only after the device is back.
    connection = ChangeMode(*connection, Command::Over, device->config().resetMs);
    ASSERT_TRUE(connection);

    EXPECT_EQ(device->mode(), DeviceMode::Normal);
    const std::size_t imageAt = kFirstSector * kSectorSize;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), device->flash().begin() + imageAt));
    // The bytes just before and just after the image stay 0xFF, so the write touched only its own
    // pages.
    EXPECT_EQ(device->flash()[imageAt - 1], 0xFF);
    EXPECT_EQ(device->flash()[imageAt + image.size()], 0xFF);
    ASSERT_TRUE(device->layout().has_value());
    EXPECT_TRUE(std::equal(layout.begin(), layout.end(), device->layout()->begin()));

    const DeviceCounters& counters = device->counters();
    EXPECT_EQ(counters.protocolErrors, 0u);
    EXPECT_EQ(counters.sectorsErased, kSectors);
    EXPECT_EQ(counters.pagesWritten, kPages);
    // One reset per mode change.
    EXPECT_EQ(counters.resets, 2u);
    // One frame of each of the seven commands, in CommandIndex order.
    EXPECT_EQ(counters.framesByCommand,
              (std::array<std::uint64_t, kCommandCount>{1, 1, 1, 1, 1, 1, 1}));
    // One identify reply plus four read-back replies.
    EXPECT_EQ(counters.reportsOut, 5u);
    // Every report in and out was recorded exactly once.
    EXPECT_EQ(wire.size(), counters.reportsIn + counters.reportsOut);
    // is_sorted with < allows equal times and checks only that time never goes backwards.
    EXPECT_TRUE(std::is_sorted(wire.begin(), wire.end(), [](const Recorded& a, const Recorded& b) {
        return a.atMs < b.atMs;
    }));
}

TEST_F(EmulatorBackendTest, ModeChangeTakesTheDeviceOffTheBusForItsResetTime) {
    DeviceConfig config;
    config.resetMs = 700;
    const auto device = PlugDevice(config);
    auto connection = OpenFirst();
    ASSERT_TRUE(connection);

    struct Change {
        Command command;
        DeviceMode after;
    };
    for (const Change change : {Change{Command::EnterUpdate, DeviceMode::Update},
                                Change{Command::Over, DeviceMode::Normal}}) {
        SCOPED_TRACE(static_cast<int>(change.command));
        SendCommand(*connection, change.command, kModeChangeArg1, kModeChangeArg2);
        // wire.back() is the mode-change frame just sent, and the reset time counts from it.
        const std::uint64_t resetAt = wire.back().atMs;

        // One millisecond before the reset ends, the device is neither listed nor openable.
        clock.SleepUntil(resetAt + config.resetMs - 1);
        EXPECT_EQ(ListedPaths(backend), Paths{});
        EXPECT_EQ(backend.Open("emu:0"), nullptr);

        // Exactly at resetAt + resetMs the device is back, already in its new mode.
        clock.SleepUntil(resetAt + config.resetMs);
        EXPECT_EQ(ListedPaths(backend), Paths{"emu:0"});
        EXPECT_EQ(device->mode(), change.after);

        // The connection from before the reset stays dead with the device back.
        EXPECT_FALSE(connection->GetAttributes().has_value());
        EXPECT_EQ(Send(*connection, BuildCommandReport(Command::Identify, kBlockUnitArg, 1)).status,
                  TransferStatus::Gone);
        EXPECT_EQ(Receive(*connection, stop).result.status, TransferStatus::Gone);

        // A fresh connection carries the next round of the loop, which sends Over on the second
        // pass.
        connection = backend.Open("emu:0");
        ASSERT_TRUE(connection);
    }
    EXPECT_EQ(device->counters().protocolErrors, 0u);
}

TEST_F(EmulatorBackendTest, DeviceThatNeverComesBackReturnsOnlyWhenPluggedAgain) {
    DeviceFaults faults;
    faults.neverReturnAfterReset = true;
    const auto device = PlugDevice({}, faults);
    auto connection = OpenFirst();
    ASSERT_TRUE(connection);
    SendCommand(*connection, Command::EnterUpdate, kModeChangeArg1, kModeChangeArg2);

    // An hour of virtual time passes, and without a replug the device never returns.
    clock.Advance(3'600'000);
    EXPECT_EQ(ListedPaths(backend), Paths{});

    // Unplugs now and replugs 10 ms later. The device keeps the update mode it asked for before.
    bus->Unplug(0, clock.NowMs());
    bus->Replug(0, clock.NowMs() + 10);
    clock.Advance(10);
    EXPECT_EQ(ListedPaths(backend), Paths{"emu:0"});
    EXPECT_EQ(device->mode(), DeviceMode::Update);
}

TEST_F(EmulatorBackendTest, UnplugEndsAWaitingReadAtTheUnplugTime) {
    PlugDevice();
    const auto connection = OpenFirst();
    ASSERT_TRUE(connection);
    // The unplug is scheduled 50 ms ahead, and the read waits in virtual time until then.
    const std::uint64_t unplugAt = clock.NowMs() + 50;
    bus->Unplug(0, unplugAt);

    EXPECT_EQ(Receive(*connection, stop, 1000).result.status, TransferStatus::Gone);
    // The read ends exactly at the unplug time, not at its 1000 ms timeout.
    EXPECT_EQ(clock.NowMs(), unplugAt);
    EXPECT_EQ(backend.Open("emu:0"), nullptr);
}

TEST_F(EmulatorBackendTest, VanishingDeviceTakesItsLastReportThenIsGone) {
    DeviceFaults faults;
    // The third report is the second identify: request, reply, request.
    faults.vanishAfterReports = 3;
    const auto device = PlugDevice({}, faults);
    const auto connection = OpenFirst();
    ASSERT_TRUE(connection);

    SendCommand(*connection, Command::Identify, kBlockUnitArg, 1);
    ASSERT_EQ(Receive(*connection, stop).result.status, TransferStatus::Done);
    SendCommand(*connection, Command::Identify, kBlockUnitArg, 1);

    // The reply to the last identify is never sent.
    EXPECT_EQ(Receive(*connection, stop).result.status, TransferStatus::Gone);
    EXPECT_EQ(Send(*connection, BuildCommandReport(Command::Identify, kBlockUnitArg, 1)).status,
              TransferStatus::Gone);
    EXPECT_EQ(ListedPaths(backend), Paths{});
    // Two identify frames were taken; the send after vanishing was not.
    EXPECT_EQ(device->counters().reportsIn, 2u);
}

TEST_F(EmulatorBackendTest, SilentDeviceTimesOutAfterTheTimeoutInVirtualTime) {
    DeviceFaults faults;
    faults.silent = true;
    PlugDevice({}, faults);
    const auto connection = OpenFirst();
    ASSERT_TRUE(connection);
    SendCommand(*connection, Command::Identify, kBlockUnitArg, 1);

    const std::uint64_t readAt = clock.NowMs();
    // The virtual clock advances by exactly the 250 ms timeout.
    const Received reply = Receive(*connection, stop, 250);
    EXPECT_EQ(reply.result.status, TransferStatus::TimedOut);
    EXPECT_EQ(reply.result.bytes, 0u);
    EXPECT_EQ(clock.NowMs(), readAt + 250);
}

TEST_F(EmulatorBackendTest, ShortReplyTransfersOneByte) {
    DeviceFaults faults;
    faults.shortReplyAt = 0;
    PlugDevice({}, faults);
    const auto connection = OpenFirst();
    ASSERT_TRUE(connection);

    SendCommand(*connection, Command::Identify, kBlockUnitArg, 1);
    const Received first = Receive(*connection, stop);
    EXPECT_EQ(first.result.status, TransferStatus::Done);
    EXPECT_EQ(first.result.bytes, 1u);
    EXPECT_EQ(first.bytes, std::vector<std::uint8_t>{0});
    // The wire record also holds one byte, so the short reply crossed the bus as such and was not
    // cut by Read.
    EXPECT_EQ(wire.back().bytes.size(), 1u);

    SendCommand(*connection, Command::Identify, kBlockUnitArg, 1);
    // Only reply 0 is short; the next one is whole.
    EXPECT_EQ(Receive(*connection, stop).result.bytes, kReportLength);
}

TEST_F(EmulatorBackendTest, EveryReportCostsTheReportTimePlusExtraLatency) {
    struct Speed {
        std::uint32_t reportMs;
        std::uint32_t extraMs;
    };
    // Each exchange is two reports, so 5 exchanges cost 10*(reportMs+extraMs), for example
    // 10*(1+4) = 50 ms.
    for (const Speed speed : {Speed{1, 0}, Speed{1, 4}, Speed{3, 0}}) {
        SCOPED_TRACE(std::to_string(speed.reportMs) + "+" + std::to_string(speed.extraMs));
        DeviceConfig config;
        config.reportMs = speed.reportMs;
        DeviceFaults faults;
        faults.extraLatencyMs = speed.extraMs;
        const auto device = std::make_shared<EmulatedDevice>(config, faults);
        // Each round plugs a new device into its own slot, and earlier devices stay on the bus.
        const std::size_t slot = bus->Plug(device, clock.NowMs());
        const auto connection = backend.Open(EmulatorBus::PathOf(slot));
        ASSERT_TRUE(connection);

        const std::uint64_t start = clock.NowMs();
        constexpr int kExchanges = 5;
        for (int i = 0; i < kExchanges; ++i) {
            SendCommand(*connection, Command::Identify, kBlockUnitArg, 1);
            ASSERT_EQ(Receive(*connection, stop).result.status, TransferStatus::Done);
        }
        EXPECT_EQ(clock.NowMs() - start, 2 * kExchanges * (speed.reportMs + speed.extraMs));
    }
}

// The largest latency does not wrap into a small one: the report never arrives in time.
TEST_F(EmulatorBackendTest, TheLargestLatencyTimesOutInsteadOfWrapping) {
    DeviceFaults faults;
    // 0xFFFFFFFF ms is far past the 1000 ms write timeout, so the write times out after exactly
    // 1000 ms and the device never receives the report.
    faults.extraLatencyMs = 0xFFFFFFFF;
    const auto device = std::make_shared<EmulatedDevice>(DeviceConfig{}, faults);
    const auto connection = backend.Open(EmulatorBus::PathOf(bus->Plug(device, clock.NowMs())));
    ASSERT_TRUE(connection);
    const auto report = BuildCommandReport(Command::Identify, kBlockUnitArg, 1);
    const std::uint64_t start = clock.NowMs();
    EXPECT_EQ(connection->Write(report, 1000, stop).status, TransferStatus::TimedOut);
    EXPECT_EQ(clock.NowMs() - start, 1000u);
    EXPECT_EQ(device->counters().reportsIn, 0u);
}

TEST_F(EmulatorBackendTest, EraseDelaysTheFirstReadBackReplyByItsSectors) {
    DeviceConfig config;
    config.eraseMsPerSector = 25;
    const auto device = PlugDevice(config);
    auto connection = OpenFirst();
    ASSERT_TRUE(connection);
    connection = ChangeMode(*connection, Command::EnterUpdate, config.resetMs);
    ASSERT_TRUE(connection);

    // With 25 ms per sector, 1, 4 and 64 sectors give delays of 25, 100 and 1600 ms.
    for (const std::uint32_t sectors : {1u, 4u, 64u}) {
        SCOPED_TRACE(sectors);
        SendCommand(*connection, Command::Erase, 0, sectors);
        const std::uint64_t erasedFrameAt = wire.back().atMs;
        SendCommand(*connection, Command::ReadBack, kBlockUnitArg, 1);

        // A read that gives up before the erase is over finds nothing.
        const std::uint32_t eraseMs = sectors * config.eraseMsPerSector;
        // A timeout one millisecond below eraseMs must run out, because no reply is due before the
        // erase is over.
        EXPECT_EQ(Receive(*connection, stop, eraseMs - 1).result.status, TransferStatus::TimedOut);

        // The first reply comes one report time after the erase ends, and each later reply one
        // report time after the one before.
        const std::uint64_t firstAt = erasedFrameAt + eraseMs + config.reportMs;
        for (std::uint64_t i = 0; i < 4; ++i) {
            ASSERT_EQ(Receive(*connection, stop).result.status, TransferStatus::Done);
            EXPECT_EQ(wire.back().atMs, firstAt + i * config.reportMs);
            EXPECT_EQ(clock.NowMs(), firstAt + i * config.reportMs);
        }
    }
    EXPECT_EQ(device->counters().protocolErrors, 0u);
}

TEST_F(EmulatorBackendTest, RaisedStopEndsTransfersBeforeAnythingMoves) {
    const auto device = PlugDevice();
    const auto connection = OpenFirst();
    ASSERT_TRUE(connection);
    // The stop is raised before any transfer, so both calls return Stopped without moving the
    // virtual clock or reaching the device.
    stop.Raise();
    const std::uint64_t before = clock.NowMs();
    EXPECT_EQ(Send(*connection, BuildCommandReport(Command::Identify, kBlockUnitArg, 1)).status,
              TransferStatus::Stopped);
    EXPECT_EQ(Receive(*connection, stop).result.status, TransferStatus::Stopped);
    EXPECT_EQ(clock.NowMs(), before);
    EXPECT_EQ(device->counters().reportsIn, 0u);
}

TEST_F(EmulatorBackendTest, ReportsOfAnotherLengthAreRefusedBeforeTheWire) {
    const auto device = PlugDevice();
    const auto connection = OpenFirst();
    ASSERT_TRUE(connection);
    const Report report = BuildCommandReport(Command::Identify, kBlockUnitArg, 1);
    // 64 bytes, one short of a report, is refused with Failed and never recorded.
    EXPECT_EQ(connection->Write(std::span(report).first(64), 1000, stop).status,
              TransferStatus::Failed);
    EXPECT_EQ(device->counters().reportsIn, 0u);
    EXPECT_TRUE(wire.empty());
}

// The window thread enumerates and looks at the device while the worker talks to it.
TEST_F(EmulatorBackendTest, BusTakesTransfersAndEnumerationFromTwoThreads) {
    PlugDevice();
    const auto connection = OpenFirst();
    ASSERT_TRUE(connection);
    constexpr int kExchanges = 200;
    std::atomic<bool> done{false};
    // The worker has its own stop signal, which the test never raises.
    std::thread worker([&] {
        StopSignal workerStop;
        const Report identify = BuildCommandReport(Command::Identify, kBlockUnitArg, 1);
        for (int i = 0; i < kExchanges; ++i) {
            connection->Write(identify, 1000, workerStop);
            Receive(*connection, workerStop);
        }
        done = true;
    });
    // Meanwhile this thread keeps listing and inspecting. No mode change is sent, so the device
    // stays listed throughout.
    while (!done) {
        EXPECT_EQ(ListedPaths(backend), Paths{"emu:0"});
        bus->Inspect(0, [](const EmulatedDevice& device) {
            // Inspect must see a consistent device, where replies never outnumber the reports
            // taken.
            EXPECT_LE(device.counters().reportsOut, device.counters().reportsIn);
        });
    }
    worker.join();
    bus->Inspect(0, [](const EmulatedDevice& device) {
        // Each of the 200 exchanges produced exactly one reply.
        EXPECT_EQ(device.counters().reportsOut, std::uint64_t{kExchanges});
    });
}

// The one real-time test: a read that would wait a minute ends when another thread raises the
// stop signal. It must end long before its timeout.
TEST(EmulatorBackendRealTime, StopFromAnotherThreadEndsAWaitingRead) {
    const auto bus = std::make_shared<EmulatorBus>();
    // No VirtualClock is installed here, so this test runs on real time.
    bus->Plug(std::make_shared<EmulatedDevice>());
    EmulatorBackend backend(bus);
    const auto connection = backend.Open("emu:0");
    ASSERT_TRUE(connection);

    StopSignal stop;
    std::atomic<bool> reading{false};
    TransferResult result;
    const auto started = std::chrono::steady_clock::now();
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(kReportLength);
        reading = true;
        result = connection->Read(buffer, 60'000, stop);
    });
    // Waits until the reader is about to call Read. Whether the stop lands before or during Read,
    // the result is Stopped, as the raised-stop test shows for the case before.
    while (!reading)
        std::this_thread::yield();
    stop.Raise();
    reader.join();
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(result.status, TransferStatus::Stopped);
    // 30 s is half the 60 s timeout, so passing shows the read ended on the stop and not on its
    // timeout.
    EXPECT_LT(took, std::chrono::seconds(30));
}

}  // namespace
}  // namespace updater::emu
