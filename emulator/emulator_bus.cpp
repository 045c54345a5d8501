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
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Now() {
    return CurrentClock().NowMs();
}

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

std::size_t EmulatorBus::Plug(std::shared_ptr<EmulatedDevice> device, std::uint64_t atMs) {
    if (!device)
        throw std::invalid_argument("EmulatorBus::Plug: no device");
    std::lock_guard lock(mutex_);
    Slot& slot = slots_.emplace_back();
    slot.device = std::move(device);
    slot.schedule.emplace(atMs, true);
    return slots_.size() - 1;
}

void EmulatorBus::Unplug(std::size_t slot, std::uint64_t atMs) {
    std::lock_guard lock(mutex_);
    slots_.at(slot).schedule.emplace(atMs, false);
}

void EmulatorBus::Replug(std::size_t slot, std::uint64_t atMs) {
    std::lock_guard lock(mutex_);
    slots_.at(slot).schedule.emplace(atMs, true);
}

std::string EmulatorBus::PathOf(std::size_t slot) {
    return std::string(kPathPrefix) + std::to_string(slot);
}

std::size_t EmulatorBus::slotCount() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
}

std::shared_ptr<EmulatedDevice> EmulatorBus::device(std::size_t slot) const {
    std::lock_guard lock(mutex_);
    return slots_.at(slot).device;
}

std::vector<std::string> EmulatorBus::PresentPaths() {
    const std::uint64_t now = Now();
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Advance(slots_[i], now);
        if (OnBus(slots_[i]))
            paths.push_back(PathOf(i));
    }
    return paths;
}

bool EmulatorBus::DeviceOnBusOrComing() {
    const std::uint64_t now = Now();
    std::lock_guard lock(mutex_);
    for (Slot& slot : slots_) {
        Advance(slot, now);
        if (OnBus(slot) || (slot.plugged && slot.resetEndsAt))
            return true;
        for (const auto& [atMs, plug] : slot.schedule) {
            if (plug)
                return true;
        }
    }
    return false;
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
    return std::max(now, slot->wireFreeAt) + slot->device->reportCostMs();
}

bool EmulatorBus::Deliver(const Link& link, std::span<const std::uint8_t> report,
                          std::uint64_t atMs) {
    std::lock_guard lock(mutex_);
    Slot* slot = Live(link, atMs);
    if (slot == nullptr)
        return false;
    EmulatedDevice& device = *slot->device;
    device.HandleOutput(report);
    slot->wireFreeAt = std::max(slot->wireFreeAt, atMs);
    // Flash work starts once its frame is in; the replies behind it wait for it.
    slot->flashReadyAt = std::max(slot->flashReadyAt, atMs) + device.TakeBusyMs();
    if (device.TakeResetRequest()) {
        ++slot->session;
        slot->replyArrivals.clear();
        if (device.faults().neverReturnAfterReset)
            slot->resetEndsAt.reset();
        else
            slot->resetEndsAt = atMs + device.config().resetMs;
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
    std::uint64_t wakeAt = slot->schedule.empty() ? kNever : slot->schedule.begin()->first;
    if (!slot->replyArrivals.empty()) {
        const std::uint64_t arrival = slot->replyArrivals.front();
        if (arrival <= now) {
            slot->replyArrivals.pop_front();
            auto reply = slot->device->TakeReply();
            if (!reply)
                return {};
            return {ReplyPoll::Kind::Ready, std::move(*reply), arrival};
        }
        wakeAt = std::min(wakeAt, arrival);
    }
    return {ReplyPoll::Kind::Pending, {}, wakeAt};
}

void EmulatorBus::Advance(Slot& slot, std::uint64_t nowMs) {
    while (!slot.schedule.empty() && slot.schedule.begin()->first <= nowMs) {
        const auto [atMs, plug] = *slot.schedule.begin();
        slot.schedule.erase(slot.schedule.begin());
        if (plug == slot.plugged)
            continue;
        slot.plugged = plug;
        if (!plug) {
            ++slot.session;
            continue;
        }
        // Power comes back: whatever the device was doing is over.
        slot.device->CompleteReset();
        slot.device->DropLinkState();
        slot.resetEndsAt.reset();
        Restart(slot, atMs);
    }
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
    return OnBus(slot) && slot.session == link.session ? &slot : nullptr;
}

bool EmulatorBus::OnBus(const Slot& slot) {
    return slot.plugged && slot.device->onBus();
}

void EmulatorBus::Restart(Slot& slot, std::uint64_t atMs) {
    slot.wireFreeAt = atMs;
    slot.flashReadyAt = atMs;
    slot.replyArrivals.clear();
}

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
