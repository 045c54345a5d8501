#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/hid_backend.h"
#include "emulator/emulated_device.h"

namespace updater::emu {

// The USB bus of the emulator: any number of emulated devices in numbered slots, plugged and
// unplugged on a schedule in clock time (CurrentClock()). The slots are the ports of a hub on
// root port 1 of bus 1: slot k is hub port k + 1, port path "1-1.<k+1>". Enumeration follows
// slot order and the device in slot k has the path "emu:k". A device is off the bus while
// unplugged, during its reset window after a mode change, and for good once it has vanished.
// A slot may be empty: one that a device left for another port, or one that PlugInto made.
//
// Every arrival on the bus starts a new session; a link is bound to the session it was
// attached in, so a connection opened before an unplug or a reset is dead afterwards.
//
// The bus also keeps each device's time on the wire: every report costs the device's report
// time, replies wait for the device's flash work, and queued replies travel on their own as
// the host controller polls the device, whether or not anyone reads them yet.
//
// All methods lock one mutex; none waits.
class EmulatorBus {
  public:
    // Puts `device` in the next free slot, on the bus from `atMs` on. Returns the slot.
    std::size_t Plug(std::shared_ptr<EmulatedDevice> device, std::uint64_t atMs = 0);
    // Takes the device in `slot` off the bus at `atMs`, or puts it back on. Plugging back in
    // power-cycles the device: it drops what was under way and finishes any reset at once.
    void Unplug(std::size_t slot, std::uint64_t atMs);
    void Replug(std::size_t slot, std::uint64_t atMs);
    // Plugs `device` into `slot` at `atMs` (making the slot when there is none yet): whatever
    // device the slot held then is taken out first, so a port can get a replacement device.
    void PlugInto(std::size_t slot, std::shared_ptr<EmulatedDevice> device, std::uint64_t atMs);

    static std::string PathOf(std::size_t slot);
    static std::string PortOf(std::size_t slot);
    std::size_t slotCount() const;
    // The device in `slot` now; nullptr when the slot is empty.
    std::shared_ptr<EmulatedDevice> device(std::size_t slot) const;

    // Runs `inspect(const EmulatedDevice&)` under the bus lock, for looking at a device while
    // another thread may be talking to it.
    template <typename Fn>
    auto Inspect(std::size_t slot, Fn&& inspect) const {
        std::lock_guard lock(mutex_);
        return inspect(static_cast<const EmulatedDevice&>(DeviceIn(slots_.at(slot))));
    }

    // The devices on the bus now, in slot order, and their paths alone.
    std::vector<HidInterface> PresentInterfaces();
    std::vector<std::string> PresentPaths();
    // Whether a device is on the bus now or will be without anyone plugging one in: one is
    // scheduled to arrive or is coming back from its reset. False once every device has left
    // for good (unplugged, vanished, or away after a reset it never returns from).
    bool DeviceOnBusOrComing();
    // The same for the one port `slot`.
    bool DeviceOnPortOrComing(std::size_t slot);

    // The link side, used by the emulator backend.
    struct Link {
        std::size_t slot = 0;
        std::uint64_t session = 0;
    };
    // A link to the device at `path` if it is on the bus now.
    std::optional<Link> Attach(const std::string& path);
    // The device's IDs while the link is alive.
    std::optional<HidAttributes> Attributes(const Link& link);
    // When a report written now would have reached the device; nullopt once the link is dead.
    std::optional<std::uint64_t> OutputDueAt(const Link& link);
    // Hands `report` to the device at `atMs` (from OutputDueAt); false once the link is dead.
    bool Deliver(const Link& link, std::span<const std::uint8_t> report, std::uint64_t atMs);

    struct ReplyPoll {
        enum class Kind { Gone, Ready, Pending } kind = Kind::Gone;
        std::vector<std::uint8_t> reply;  // Ready: the reply
        std::uint64_t atMs = 0;           // Ready: when it arrived; Pending: when to look again
    };
    // The next reply if it has arrived by now; otherwise when it is worth polling again (the
    // reply's arrival or the next scheduled plug event, UINT64_MAX when neither).
    ReplyPoll PollReply(const Link& link);

  private:
    struct Event {
        bool plug = true;                         // plug in, or unplug
        std::shared_ptr<EmulatedDevice> arrival;  // set: this device takes the slot as it plugs
    };
    struct Slot {
        std::shared_ptr<EmulatedDevice> device;        // nullptr: the slot is empty
        std::multimap<std::uint64_t, Event> schedule;  // pending events
        bool plugged = false;
        std::uint64_t session = 0;
        std::optional<std::uint64_t> resetEndsAt;  // unset during a reset: never comes back
        std::uint64_t wireFreeAt = 0;              // when the last report has passed
        std::uint64_t flashReadyAt = 0;            // when the device's flash work is done
        std::deque<std::uint64_t> replyArrivals;   // one per reply queued in the device
    };

    static const EmulatedDevice& DeviceIn(const Slot& slot);
    // The slot with this number, made (empty) when there is none yet.
    Slot& SlotAt(std::size_t slot);
    // Applies the scheduled events and reset ends due by `nowMs`.
    void Advance(Slot& slot, std::uint64_t nowMs);
    // The slot of a live link at `nowMs`, or nullptr.
    Slot* Live(const Link& link, std::uint64_t nowMs);
    static bool OnBus(const Slot& slot);
    static bool OnBusOrComing(const Slot& slot);
    static void Restart(Slot& slot, std::uint64_t atMs);
    // Gives every reply queued in the device its arrival time on the wire.
    static void SyncReplyArrivals(Slot& slot);

    mutable std::mutex mutex_;
    std::deque<Slot> slots_;
};

}  // namespace updater::emu
