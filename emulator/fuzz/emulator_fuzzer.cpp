// libFuzzer target: the input is what a host writes to the device. Its first byte picks the
// faults (bit 0 silent, bit 1 a short reply, bit 2 a corrupt reply, bit 3 vanishing; the high
// nibble says at which reply, or after how many reports in fours); the rest is cut into 65-byte
// reports, the last one possibly shorter, and handed to a blank device one by one. After each
// report the replies are drained and a mode change finishes at once, as the bus would do it.
//
// Besides the sanitizers, the target aborts when the device breaks its own contract: the flash
// keeps its size, every report taken is counted exactly once (frame, data or protocol error),
// every reply is a 65-byte report with report ID 0 unless a fault shortens it, flash and layout
// change only in update mode, a mode change ends in the mode it asked for, and a device off the
// bus takes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <span>

#include "emulator/device_frame.h"
#include "emulator/emulated_device.h"

namespace {

using namespace updater;
using namespace updater::emu;

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "emulator_fuzzer: broken contract: %s\n", what);
        std::abort();
    }
}

std::uint64_t AcceptedFrames(const DeviceCounters& counters) {
    return std::accumulate(counters.framesByCommand.begin(), counters.framesByCommand.end(),
                           std::uint64_t{0});
}

std::uint64_t ModeChanges(const DeviceCounters& counters) {
    return counters.framesByCommand[CommandIndex(Command::Over)] +
           counters.framesByCommand[CommandIndex(Command::EnterUpdate)];
}

DeviceFaults FaultsFrom(std::uint8_t selector) {
    const std::uint64_t at = selector >> 4;
    DeviceFaults faults;
    faults.silent = (selector & 1) != 0;
    if ((selector & 2) != 0)
        faults.shortReplyAt = at;
    if ((selector & 4) != 0)
        faults.corruptReplyAt = at;
    if ((selector & 8) != 0)
        faults.vanishAfterReports = at * 4;
    return faults;
}

void CheckReport(EmulatedDevice& device, std::span<const std::uint8_t> report,
                 std::uint64_t& repliesTaken) {
    const DeviceCounters before = device.counters();
    if (!device.onBus()) {
        device.HandleOutput(report);
        Expect(device.counters().reportsIn == before.reportsIn, "a vanished device takes nothing");
        Expect(!device.TakeReply(), "a vanished device says nothing");
        return;
    }
    const DeviceMode modeBefore = device.mode();
    const bool layoutBefore = device.layout().has_value();

    device.HandleOutput(report);

    const DeviceCounters& after = device.counters();
    Expect(after.reportsIn == before.reportsIn + 1, "each report is taken");
    Expect(after.reportsIn == AcceptedFrames(after) + after.dataReports + after.protocolErrors,
           "each report counts once as frame, data or protocol error");
    Expect(device.flashMemory().heldSectors() <= after.dataReports,
           "flash memory is taken only for written sectors");
    Expect(after.pagesWritten <= after.dataReports / 4, "a page takes four data reports");
    if (modeBefore == DeviceMode::Normal) {
        Expect(after.sectorsErased == before.sectorsErased, "no erase in normal mode");
        Expect(after.dataReports == before.dataReports, "no data in normal mode");
        Expect(device.layout().has_value() == layoutBefore, "no layout in normal mode");
    }

    while (auto reply = device.TakeReply()) {
        const bool shortened = device.faults().shortReplyAt == repliesTaken;
        ++repliesTaken;
        Expect(!device.faults().silent, "a silent device never replies");
        Expect(reply->size() == (shortened ? 1 : kReportLength), "a reply is a whole report");
        Expect((*reply)[0] == 0, "a reply has report ID 0");
    }
    Expect(device.counters().reportsOut == repliesTaken, "every reply is counted");
    device.TakeBusyMs();

    const bool changedMode = ModeChanges(after) != ModeChanges(before);
    Expect(device.TakeResetRequest() == changedMode, "a reset follows each mode change");
    if (changedMode) {
        const bool toUpdate = after.framesByCommand[CommandIndex(Command::EnterUpdate)] !=
                              before.framesByCommand[CommandIndex(Command::EnterUpdate)];
        device.CompleteReset();
        Expect(device.mode() == (toUpdate ? DeviceMode::Update : DeviceMode::Normal),
               "the device comes back in the mode asked for");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // One device for the whole run, made blank again at the cost of what the last input wrote:
    // a fresh or copied 8 MiB flash for every input would cost most of the time.
    static EmulatedDevice device;
    device.BlankAgain();
    device.faults() = FaultsFrom(data[0]);

    std::uint64_t repliesTaken = 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    for (std::size_t at = 0; at < input.size(); at += kReportLength) {
        const std::size_t n = std::min(kReportLength, input.size() - at);
        CheckReport(device, input.subspan(at, n), repliesTaken);
    }
    return 0;
}
