/*
 * Emulates a USB bus whose slots change state only when they are advanced. Each query reads the
 * clock before taking the lock and then applies every scheduled plug event and reset end that is
 * due. Sessions bind links to one stay on the bus: an unplug, an arrival or a reset bumps the
 * slot's session and kills older links. Deliver and PollReply share wireFreeAt, flashReadyAt and
 * replyArrivals, so a reply's arrival time depends on report cost, flash busy time and the replies
 * queued before it.
 */
#include "emulator/emulator_bus.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <utility>

#include "app/clock.h"

namespace updater::emu {

namespace {

constexpr std::string_view kPathPrefix = "emu:";
// The hub of the slots sits on root port 1 of bus 1.
constexpr const char* kHubPortPrefix = "1-1.";
// Returned as the wake time when a slot has neither a scheduled event nor a pending reply.
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Now() {
    return CurrentClock().NowMs();
}

// "emu:12" gives 12. "emu:012", "emu:-1", "emu:3x" and "emu:" all give nullopt.
std::optional<std::size_t> SlotOfPath(const std::string& path) {
    if (!path.starts_with(kPathPrefix))
        return std::nullopt;
    const char* first = path.data() + kPathPrefix.size();
    const char* last = path.data() + path.size();
    std::size_t slot = 0;
    const auto [end, error] = std::from_chars(first, last, slot);
    // Exactly the spelling PathOf gives: no sign, no leading zeros, nothing behind.
    if (error != std::errc() || end != last || (*first == '0' && end - first > 1))
        return std::nullopt;
    return slot;
}

}  // namespace

// The device is stored at once, but the slot stays unplugged, and so off the bus, until the plug
// event at atMs is applied. Empty slots earlier in the deque are never reused.
std::size_t EmulatorBus::Plug(std::shared_ptr<EmulatedDevice> device, std::uint64_t atMs) {
    if (!device)
        throw std::invalid_argument("EmulatorBus::Plug: no device");
    std::lock_guard lock(mutex_);
    Slot& slot = slots_.emplace_back();
    slot.device = std::move(device);
    slot.schedule.emplace(atMs, Event{true, nullptr});
    return slots_.size() - 1;
}

void EmulatorBus::Unplug(std::size_t slot, std::uint64_t atMs) {
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for a slot that was never made.
    slots_.at(slot).schedule.emplace(atMs, Event{false, nullptr});
}

void EmulatorBus::Replug(std::size_t slot, std::uint64_t atMs) {
    std::lock_guard lock(mutex_);
    slots_.at(slot).schedule.emplace(atMs, Event{true, nullptr});
}

void EmulatorBus::PlugInto(std::size_t slot, std::shared_ptr<EmulatedDevice> device,
                           std::uint64_t atMs) {
    if (!device)
        throw std::invalid_argument("EmulatorBus::PlugInto: no device");
    std::lock_guard lock(mutex_);
    // The device only takes the slot when Advance applies the event, so until then device(slot)
    // still returns the old one.
    SlotAt(slot).schedule.emplace(atMs, Event{true, std::move(device)});
}

std::string EmulatorBus::PathOf(std::size_t slot) {
    // Slot 0 has path "emu:0" and port "1-1.1".
    return std::string(kPathPrefix) + std::to_string(slot);
}

std::string EmulatorBus::PortOf(std::size_t slot) {
    return kHubPortPrefix + std::to_string(slot + 1);
}

std::size_t EmulatorBus::slotCount() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
}

std::shared_ptr<EmulatedDevice> EmulatorBus::device(std::size_t slot) const {
    std::lock_guard lock(mutex_);
    return slots_.at(slot).device;
}

std::vector<HidInterface> EmulatorBus::PresentInterfaces() {
    // Read outside the lock so that clock calls never happen while the mutex is held.
    const std::uint64_t now = Now();
    std::lock_guard lock(mutex_);
    // Every slot is brought up to now first: a device leaving one slot arrives in another.
    for (Slot& slot : slots_)
        Advance(slot, now);
    std::vector<HidInterface> present;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (OnBus(slots_[i]))
            present.push_back({PathOf(i), PortOf(i), slots_[i].device->config().serial});
    }
    return present;
}

std::vector<std::string> EmulatorBus::PresentPaths() {
    std::vector<std::string> paths;
    for (const HidInterface& present : PresentInterfaces())
        paths.push_back(present.path);
    return paths;
}

bool EmulatorBus::OnBusOrComing(const Slot& slot) {
    // A plugged slot with resetEndsAt set will come back. A slot whose reset never ends is plugged
    // without it and does not count.
    if (OnBus(slot) || (slot.plugged && slot.resetEndsAt))
        return true;
    for (const auto& [atMs, event] : slot.schedule) {
        // Unplug events are ignored, and a plug event counts only if it finds a device or brings
        // one.
        if (event.plug && (slot.device || event.arrival))
            return true;
    }
    return false;
}

bool EmulatorBus::DeviceOnBusOrComing() {
    const std::uint64_t now = Now();
    std::lock_guard lock(mutex_);
    for (Slot& slot : slots_) {
        Advance(slot, now);
        if (OnBusOrComing(slot))
            return true;
    }
    return false;
}

bool EmulatorBus::DeviceOnPortOrComing(std::size_t slot) {
    const std::uint64_t now = Now();
    std::lock_guard lock(mutex_);
    // An unknown port gives false rather than throwing.
    if (slot >= slots_.size())
        return false;
    Advance(slots_[slot], now);
    return OnBusOrComing(slots_[slot]);
}

std::optional<EmulatorBus::Link> EmulatorBus::Attach(const std::string& path) {
    const auto index = SlotOfPath(path);
    const std::uint64_t now = Now();
    std::lock_guard lock(mutex_);
    if (!index || *index >= slots_.size())
        return std::nullopt;
    Slot& slot = slots_[*index];
    Advance(slot, now);
    if (!OnBus(slot))
        return std::nullopt;
    // The link captures the current session, and any later bump makes Live reject it.
    return Link{*index, slot.session};
}

std::optional<HidAttributes> EmulatorBus::Attributes(const Link& link) {
    const std::uint64_t now = Now();
    std::lock_guard lock(mutex_);
    const Slot* slot = Live(link, now);
    if (slot == nullptr)
        return std::nullopt;
    const DeviceConfig& config = slot->device->config();
    return HidAttributes{config.vendorId, config.productId};
}

std::optional<std::uint64_t> EmulatorBus::OutputDueAt(const Link& link) {
    const std::uint64_t now = Now();
    std::lock_guard lock(mutex_);
    const Slot* slot = Live(link, now);
    if (slot == nullptr)
        return std::nullopt;
    // Example: now 100, wire free at 105 and a report cost of 2 give 107.
    return std::max(now, slot->wireFreeAt) + slot->device->reportCostMs();
}

bool EmulatorBus::Deliver(const Link& link, std::span<const std::uint8_t> report,
                          std::uint64_t atMs) {
    std::lock_guard lock(mutex_);
    // The slot is advanced to the delivery time, which Write has already waited for.
    Slot* slot = Live(link, atMs);
    if (slot == nullptr)
        return false;
    EmulatedDevice& device = *slot->device;
    device.HandleOutput(report);
    slot->wireFreeAt = std::max(slot->wireFreeAt, atMs);
    // Flash work starts once its frame is in; the replies behind it wait for it.
    slot->flashReadyAt = std::max(slot->flashReadyAt, atMs) + device.TakeBusyMs();
    if (device.TakeResetRequest()) {
        // Kills this link and every other link to the slot. True is still returned, because the
        // report itself was delivered.
        ++slot->session;
        slot->replyArrivals.clear();
        const auto returnSlot = device.faults().returnSlot;
        if (device.faults().neverReturnAfterReset) {
            slot->resetEndsAt.reset();
        } else if (returnSlot && *returnSlot != link.slot) {
            // It leaves its own port for good and arrives in the other one after its reset.
            const std::uint64_t backAt = atMs + device.config().resetMs;
            std::shared_ptr<EmulatedDevice> moving = std::move(slot->device);
            slot->plugged = false;
            slot->resetEndsAt.reset();
            // The moving device goes through the target's arrival path in Advance, which takes out
            // the target's current device and powers this one on.
            SlotAt(*returnSlot).schedule.emplace(backAt, Event{true, std::move(moving)});
        } else {
            slot->resetEndsAt = atMs + device.config().resetMs;
        }
        return true;
    }
    SyncReplyArrivals(*slot);
    return true;
}

EmulatorBus::ReplyPoll EmulatorBus::PollReply(const Link& link) {
    const std::uint64_t now = Now();
    std::lock_guard lock(mutex_);
    Slot* slot = Live(link, now);
    if (slot == nullptr)
        return {};
    SyncReplyArrivals(*slot);
    // Waking at the next scheduled event lets a waiting Read notice an unplug without waiting for
    // its whole timeout.
    std::uint64_t wakeAt = slot->schedule.empty() ? kNever : slot->schedule.begin()->first;
    if (!slot->replyArrivals.empty()) {
        const std::uint64_t arrival = slot->replyArrivals.front();
        if (arrival <= now) {
            slot->replyArrivals.pop_front();
            auto reply = slot->device->TakeReply();
            // Returns the default ReplyPoll, whose kind is Gone.
            if (!reply)
                return {};
            return {ReplyPoll::Kind::Ready, std::move(*reply), arrival};
        }
        wakeAt = std::min(wakeAt, arrival);
    }
    return {ReplyPoll::Kind::Pending, {}, wakeAt};
}

const EmulatedDevice& EmulatorBus::DeviceIn(const Slot& slot) {
    if (!slot.device)
        throw std::logic_error("EmulatorBus: the slot is empty");
    return *slot.device;
}

EmulatorBus::Slot& EmulatorBus::SlotAt(std::size_t slot) {
    // A deque keeps the slots already made where they are.
    while (slots_.size() <= slot)
        slots_.emplace_back();
    return slots_[slot];
}

void EmulatorBus::Advance(Slot& slot, std::uint64_t nowMs) {
    // A multimap keeps events with equal times in insertion order, so they are applied in the
    // order they were scheduled.
    while (!slot.schedule.empty() && slot.schedule.begin()->first <= nowMs) {
        const std::uint64_t atMs = slot.schedule.begin()->first;
        Event event = std::move(slot.schedule.begin()->second);
        slot.schedule.erase(slot.schedule.begin());
        if (event.arrival) {
            // The device that was there leaves; links to it die.
            if (slot.plugged)
                ++slot.session;
            slot.plugged = false;
            slot.device = std::move(event.arrival);
        }
        // An event matching the current state does nothing, e.g. a Replug on a plugged slot.
        if (event.plug == slot.plugged)
            continue;
        slot.plugged = event.plug;
        if (!event.plug) {
            ++slot.session;
            continue;
        }
        if (!slot.device)
            continue;  // power on an empty port
        // Power comes back: whatever the device was doing is over.
        slot.device->CompleteReset();
        slot.device->DropLinkState();
        slot.resetEndsAt.reset();
        Restart(slot, atMs);
    }
    // Checked after the events, so a replug that already cleared the reset takes precedence.
    // Timing restarts from the reset's end rather than from now. The session is not bumped here,
    // since that happened when the reset began.
    if (slot.resetEndsAt && *slot.resetEndsAt <= nowMs) {
        slot.device->CompleteReset();
        Restart(slot, *slot.resetEndsAt);
        slot.resetEndsAt.reset();
    }
}

EmulatorBus::Slot* EmulatorBus::Live(const Link& link, std::uint64_t nowMs) {
    if (link.slot >= slots_.size())
        return nullptr;
    Slot& slot = slots_[link.slot];
    Advance(slot, nowMs);
    // A matching session is also required, so a link from before the last bump gets nullptr even
    // when a device is on the bus again.
    return OnBus(slot) && slot.session == link.session ? &slot : nullptr;
}

bool EmulatorBus::OnBus(const Slot& slot) {
    // The device's own onBus also decides, so a plugged slot can still be off the bus.
    return slot.plugged && slot.device && slot.device->onBus();
}

void EmulatorBus::Restart(Slot& slot, std::uint64_t atMs) {
    slot.wireFreeAt = atMs;
    slot.flashReadyAt = atMs;
    slot.replyArrivals.clear();
}

// Each reply without a time is placed after both the wire and the flash are free, plus one report
// cost. Example: wire free at 107, flash ready at 127, cost 2: two new replies arrive at 129 and
// then 131.
void EmulatorBus::SyncReplyArrivals(Slot& slot) {
    const EmulatedDevice& device = *slot.device;
    // Replies taken from the device directly (by a test) are gone from the front.
    while (slot.replyArrivals.size() > device.queuedReplies())
        slot.replyArrivals.pop_front();
    while (slot.replyArrivals.size() < device.queuedReplies()) {
        const std::uint64_t arrival =
            std::max(slot.wireFreeAt, slot.flashReadyAt) + device.reportCostMs();
        slot.replyArrivals.push_back(arrival);
        slot.wireFreeAt = arrival;
    }
}

}  // namespace updater::emu
