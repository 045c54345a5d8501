/*
 * Models the device firmware for a transport that feeds it output reports and drains its replies.
 * HandleOutput sends each report to HandleData while a WRITE or LAYOUT frame still expects data,
 * otherwise to HandleFrame, where Execute checks a frame fully before it erases, queues replies,
 * arms expected_ or starts a reset. A reset takes the device off the bus at once; the transport
 * learns of it through TakeResetRequest and ends it with CompleteReset, which switches the mode
 * and drops link state. Faults shape replies in QueueReply and TakeReply, and vanished decides
 * when the device disappears.
 */
#include "emulator/emulated_device.h"

#include <algorithm>
#include <utility>

namespace updater::emu {

namespace {

// 256 / 64 = 4 data reports per 256-byte page or block.
constexpr std::uint32_t kReportsPerBlock = 256 / kPayloadLength;

bool IsModeChangeCode(const CommandFrame& frame) {
    return frame.arg1 == kModeChangeArg1 && frame.arg2 == kModeChangeArg2;
}

bool IsOneBlock(const CommandFrame& frame) {
    return frame.arg1 == kBlockUnitArg && frame.arg2 == 1;
}

// True when `count` units from `first` on fit in `total`; a count of 0 never fits.
bool FitsIn(std::uint32_t first, std::uint32_t count, std::uint32_t total) {
    // Widened to 64 bits so that first 0xFFFFFFFF with count 1 cannot wrap to 0 and seem to fit.
    return count != 0 && std::uint64_t{first} + count <= total;
}

}  // namespace

EmulatedDevice::EmulatedDevice(DeviceConfig config, DeviceFaults faults)
    : config_(std::move(config)), faults_(faults) {}

// Erase runs before counters_ and busyMs_ are cleared, so blanking leaves neither sectorsErased
// nor busy time behind; config_ and faults_ are kept.
void EmulatedDevice::BlankAgain() {
    Erase(0, kSectorCount);
    mode_ = DeviceMode::Normal;
    resetTo_.reset();
    resetReported_ = false;
    layout_.reset();
    layoutInProgress_ = {};
    expected_.reset();
    lastErasedSector_ = 0;
    busyMs_ = 0;
    counters_ = {};
    lastError_.reset();
    replies_.clear();
}

void EmulatedDevice::HandleOutput(std::span<const std::uint8_t> report) {
    if (!onBus())
        return;
    ++counters_.reportsIn;
    // A malformed report is refused without using up an expected data report, whereas any
    // well-formed report arriving while data is expected counts as data, even one holding a valid
    // frame.
    if (!IsWellFormedReport(report)) {
        Reject(ProtocolError::MalformedReport);
    } else if (expected_) {
        HandleData(report.subspan(kFrameOffset));
    } else {
        HandleFrame(report);
    }
}

void EmulatedDevice::HandleFrame(std::span<const std::uint8_t> report) {
    const auto parsed = ParseCommandReport(report);
    if (const auto* error = std::get_if<ProtocolError>(&parsed)) {
        Reject(*error);
        return;
    }
    const CommandFrame& frame = std::get<CommandFrame>(parsed);
    if (const auto error = Execute(frame)) {
        Reject(*error);
        return;
    }
    // Counted only for frames that pass both parsing and Execute.
    ++counters_.framesByCommand[CommandIndex(frame.command)];
}

std::optional<ProtocolError> EmulatedDevice::Execute(const CommandFrame& frame) {
    const bool updateMode = mode_ == DeviceMode::Update;
    switch (frame.command) {
        case Command::Erase:
            if (!updateMode)
                return ProtocolError::NotInUpdateMode;
            if (!FitsIn(frame.arg1, frame.arg2, kSectorCount))
                return ProtocolError::OutOfRange;
            Erase(frame.arg1, frame.arg2);
            return std::nullopt;
        case Command::ReadBack:
            if (!updateMode)
                return ProtocolError::NotInUpdateMode;
            // arg1 must be the 128-byte unit and arg2 between 1 and kMaxReadBackBlocks.
            if (frame.arg1 != kBlockUnitArg || frame.arg2 == 0 || frame.arg2 > kMaxReadBackBlocks)
                return ProtocolError::BadArguments;
            QueueReadBack(frame.arg2);
            return std::nullopt;
        case Command::Write:
            if (!updateMode)
                return ProtocolError::NotInUpdateMode;
            if (!FitsIn(frame.arg1, frame.arg2, kPageCount))
                return ProtocolError::OutOfRange;
            // WRITE with arg1 2 and arg2 3 expects 12 reports starting at flash offset 512; FitsIn
            // keeps both products within 32 bits.
            expected_ = ExpectedData{DataTarget::Flash, frame.arg1 * kPageSize,
                                     frame.arg2 * kReportsPerBlock};
            return std::nullopt;
        case Command::Over:
        case Command::EnterUpdate:
            // Taken in either mode: a host that lost track of the mode can always reset.
            if (!IsModeChangeCode(frame))
                return ProtocolError::BadArguments;
            // OVER resets even when already in normal mode; the mode itself changes only in
            // CompleteReset.
            BeginReset(frame.command == Command::EnterUpdate ? DeviceMode::Update
                                                             : DeviceMode::Normal);
            return std::nullopt;
        case Command::Layout:
            if (!updateMode)
                return ProtocolError::NotInUpdateMode;
            if (!IsOneBlock(frame))
                return ProtocolError::BadArguments;
            // The staging block is cleared to 0xFF, and layout_ keeps its old value until the
            // fourth data report arrives.
            layoutInProgress_.fill(0xFF);
            expected_ = ExpectedData{DataTarget::Layout, 0, kReportsPerBlock};
            return std::nullopt;
        case Command::Identify:
            if (!IsOneBlock(frame))
                return ProtocolError::BadArguments;
            QueueIdentify();
            return std::nullopt;
    }
    return ProtocolError::UnknownCommand;
}

void EmulatedDevice::HandleData(std::span<const std::uint8_t> payload) {
    ++counters_.dataReports;
    ExpectedData& data = *expected_;
    if (data.target == DataTarget::Flash) {
        // NOR flash: programming only clears bits.
        flash_.Program(data.offset, payload);
    } else {
        std::copy(payload.begin(), payload.end(), layoutInProgress_.begin() + data.offset);
    }
    data.offset += static_cast<std::uint32_t>(payload.size());
    --data.reportsLeft;
    // Counts a page at every fourth report: with 12 reports left it counts at 8, 4 and 0, three
    // pages.
    if (data.target == DataTarget::Flash && data.reportsLeft % kReportsPerBlock == 0)
        ++counters_.pagesWritten;
    if (data.reportsLeft != 0)
        return;
    // The layout block is kept only once it has arrived in full.
    if (data.target == DataTarget::Layout)
        layout_ = layoutInProgress_;
    expected_.reset();
}

void EmulatedDevice::Erase(std::uint32_t firstSector, std::uint32_t sectorCount) {
    for (std::uint32_t sector = firstSector; sector < firstSector + sectorCount; ++sector)
        flash_.EraseSector(sector);
    // Execute passes only counts that FitsIn accepted, never 0, so the minus one does not wrap
    // there; 4 sectors at 10 ms add 40 ms of busy time.
    lastErasedSector_ = firstSector + sectorCount - 1;
    counters_.sectorsErased += sectorCount;
    busyMs_ += std::uint64_t{sectorCount} * config_.eraseMsPerSector;
}

// 2 blocks queue 8 replies of 64 bytes covering the first 512 bytes of that sector; the zeroed
// reply keeps report ID 0, and kMaxReadBackBlocks keeps the read within one sector.
void EmulatedDevice::QueueReadBack(std::uint32_t blocks) {
    // Reads from the start of the last sector erased, so the host can see the erase took.
    std::size_t offset = std::size_t{lastErasedSector_} * kSectorSize;
    for (std::uint32_t i = 0; i < blocks * kReportsPerBlock; ++i) {
        Report reply{};
        flash_.Read(static_cast<std::uint32_t>(offset),
                    std::span(reply).subspan(kFrameOffset, kPayloadLength));
        QueueReply(reply);
        offset += kPayloadLength;
    }
}

// With the default n of 20 the chip text lands at payload bytes 15..18; with n of 5 it lands at
// 0..3 over the version, and an n below 5 or above 64 leaves no chip text.
void EmulatedDevice::QueueIdentify() {
    Report reply;
    reply.fill(0xFF);
    reply[0] = 0;
    auto payload = std::span(reply).subspan(kFrameOffset);
    std::copy(config_.version.begin(), config_.version.end(), payload.begin());
    // The chip text goes in last, so a small n lets it overwrite the version's tail.
    const std::size_t n = config_.positionByte;
    if (n >= 5 && n <= kPayloadLength) {
        const std::size_t chars = std::min<std::size_t>(config_.chipId.size(), 4);
        for (std::size_t i = 0; i < chars; ++i)
            payload[n - 5 + i] = static_cast<std::uint8_t>(config_.chipId[i]);
    }
    payload[kPayloadLength - 1] = config_.positionByte;
    QueueReply(reply);
}

// resetting() becomes true here, so onBus is false, later reports are ignored and replies are held
// until CompleteReset; clearing resetReported_ lets TakeResetRequest report this reset once.
void EmulatedDevice::BeginReset(DeviceMode to) {
    resetTo_ = to;
    resetReported_ = false;
    ++counters_.resets;
}

// A refused report changes nothing else: only the error count and the last error move.
void EmulatedDevice::Reject(ProtocolError error) {
    ++counters_.protocolErrors;
    lastError_ = error;
}

// With the silent fault the reply is dropped, so the host's reads time out.
void EmulatedDevice::QueueReply(const Report& reply) {
    if (!faults_.silent)
        replies_.push_back(reply);
}

std::optional<std::vector<std::uint8_t>> EmulatedDevice::TakeReply() {
    if (!HasReply())
        return std::nullopt;
    const Report reply = replies_.front();
    replies_.pop_front();
    // reportsOut numbers replies from 0 and counts shortened and corrupted ones too; an unset
    // fault never equals a number, so it never fires.
    const std::uint64_t number = counters_.reportsOut++;
    if (faults_.shortReplyAt == number)
        return std::vector<std::uint8_t>{reply[0]};
    std::vector<std::uint8_t> bytes(reply.begin(), reply.end());
    if (faults_.corruptReplyAt == number) {
        // Only payload bytes are inverted; the report ID stays 0.
        for (std::size_t i = kFrameOffset; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
    }
    return bytes;
}

bool EmulatedDevice::HasReply() const {
    return onBus() && !replies_.empty();
}

// Returns the accumulated time and zeroes it: two 1-sector erases at 10 ms give 20, then 0.
std::uint64_t EmulatedDevice::TakeBusyMs() {
    return std::exchange(busyMs_, 0);
}

bool EmulatedDevice::TakeResetRequest() {
    if (!resetTo_ || resetReported_)
        return false;
    resetReported_ = true;
    return true;
}

// Does nothing when no reset is pending; dropping link state discards replies queued before the
// reset and any unfinished WRITE or LAYOUT data.
void EmulatedDevice::CompleteReset() {
    if (!resetTo_)
        return;
    mode_ = *resetTo_;
    resetTo_.reset();
    DropLinkState();
}

// Leaves mode, flash, layout_ and counters untouched.
void EmulatedDevice::DropLinkState() {
    replies_.clear();
    expected_.reset();
    busyMs_ = 0;
}

// Off-bus reports are neither counted in HandleOutput nor taken by TakeReply, so the counts stop
// once this is true, and it stays true until BlankAgain clears the counters or the fault is
// changed through faults(). With a limit of 3, two reports in and one out take it off the bus.
bool EmulatedDevice::vanished() const {
    return faults_.vanishAfterReports &&
           counters_.reportsIn + counters_.reportsOut >= *faults_.vanishAfterReports;
}

}  // namespace updater::emu
