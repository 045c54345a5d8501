// Runs a command, a Windows program under wine, inside a umockdev testbed whose /dev/hidraw0 is
// the emulated device 0416:B501: wine's HID bus finds it through the mock sysfs and udev, and
// this program answers every report on the node's device end with the emulator. A reset of the
// device takes its node away (with a "remove" uevent) and brings a new one back (with "add")
// after the device's reset time. Afterwards the device's flash goes to DUMP_FILE.
//
//   wine_hid_testbed DUMP_FILE COMMAND...
//
// This program must run with umockdev's preload library (it sends the uevents); the command
// runs with WINE_HID_PRELOAD as its LD_PRELOAD (the i386 libraries that wine's own processes
// need). Exit status: the command's, or 3 when the device saw a protocol error or the run
// exceeded WINE_HID_TIMEOUT seconds (default 180).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulated_device.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The kernel's layout: usb device, interface, hid device (whose uevent wine reads), hidraw node.
// The node without contents is a pseudo-terminal. Each plug is a new device number and node,
// as the kernel gives a device that comes back (the testbed keeps a removed device's links).
struct Plugged {
    std::string usb;   // sysfs path of the usb device
    std::string node;  // sysfs path of the hidraw node
    std::string dev;   // /dev/hidrawN
    std::string tree;  // the testbed's description
};

Plugged Describe(int plug) {
    const std::string n = std::to_string(plug);
    char devnum[8];
    std::snprintf(devnum, sizeof devnum, "%03d", plug + 1);
    char hidNumber[8];
    std::snprintf(hidNumber, sizeof hidNumber, "%04X", static_cast<unsigned>(plug));
    Plugged p;
    p.usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + n;
    const std::string interface = p.usb + "/1-" + n + ":1.0";
    const std::string hid = interface + "/0003:0416:B501." + hidNumber;
    const std::string node = "hidraw" + std::to_string(plug - 1);
    p.node = hid + "/hidraw/" + node;
    p.dev = "/dev/" + node;
    const auto path = [](const std::string& sysfs) { return sysfs.substr(4); };  // no "/sys"
    p.tree = "P: " + path(p.usb) + "\nN: bus/usb/001/" + devnum +
             "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: BUSNUM=001\nE: DEVNUM=" + devnum +
             "\nE: PRODUCT=416/b501/100\nA: idVendor=0416\nA: idProduct=b501\nA: "
             "bcdDevice=0100\nA: busnum=1\nA: devnum=" +
             std::to_string(plug + 1) +
             "\nA: manufacturer=Emulator\nA: product=Emulated updater device\n\n"
             "P: " +
             path(interface) +
             "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: INTERFACE=3/0/0\n"
             "A: bInterfaceNumber=00\nA: bInterfaceClass=03\n\n"
             "P: " +
             path(hid) +
             "\nE: SUBSYSTEM=hid\nE: DRIVER=hid-generic\nE: HID_ID=0003:00000416:0000B501\n"
             "E: HID_NAME=Emulated updater device\nE: HID_PHYS=usb-0000:00:14.0-" +
             n +
             "/input0\nE: HID_UNIQ=\nE: MODALIAS=hid:b0003g0001v00000416p0000B501\n\n"
             "P: " +
             path(p.node) + "\nN: " + node + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + p.dev +
             "\nE: MAJOR=243\nE: MINOR=" + std::to_string(plug - 1) + "\n";
    return p;
}

// The device on the bus: its node and the node's device end.
class Node {
  public:
    explicit Node(UMockdevTestbed* testbed) : testbed_(testbed) {}

    bool present() const { return deviceEnd_ >= 0; }
    int deviceEnd() const { return deviceEnd_; }

    void Plug() {
        plugged_ = Describe(++plugs_);
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(testbed_, plugged_.tree.c_str(), &error)) {
            std::fprintf(stderr, "testbed: %s\n", error ? error->message : "add failed");
            std::exit(3);
        }
        deviceEnd_ = umockdev_testbed_get_dev_fd(testbed_, plugged_.dev.c_str());
        umockdev_testbed_uevent(testbed_, plugged_.node.c_str(), "add");
    }

    void Unplug() {
        umockdev_testbed_uevent(testbed_, plugged_.node.c_str(), "remove");
        umockdev_testbed_remove_device(testbed_, plugged_.usb.c_str());
        // The testbed keeps the pseudo-terminal's master open: /dev/null in its place hangs
        // the node up and leaves the testbed a descriptor it may close.
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup3(null, deviceEnd_, O_CLOEXEC);
        close(null);
        deviceEnd_ = -1;
    }

  private:
    UMockdevTestbed* testbed_;
    int plugs_ = 0;
    Plugged plugged_;
    int deviceEnd_ = -1;
};

// Sends each reply as a report of its own: the node is a byte stream, so a reply goes out only
// once the reader has taken the one before.
void SendReplies(int deviceEnd, updater::emu::EmulatedDevice& device) {
    while (const auto reply = device.TakeReply()) {
        // Without the report ID, as the kernel hands an unnumbered report to a reader.
        const std::size_t length = reply->size() - 1;
        if (write(deviceEnd, reply->data() + 1, length) != static_cast<ssize_t>(length))
            std::fprintf(stderr, "testbed: a reply did not go out whole\n");
        std::this_thread::sleep_for(2ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: wine_hid_testbed DUMP_FILE COMMAND...\n");
        return 2;
    }
    const char* timeoutText = std::getenv("WINE_HID_TIMEOUT");
    const auto limit = std::chrono::seconds(timeoutText ? std::atoi(timeoutText) : 180);

    UMockdevTestbed* testbed = umockdev_testbed_new();
    // umockdev tells this once it has a testbed.
    if (!umockdev_in_mock_environment()) {
        std::fprintf(stderr, "testbed: run with umockdev's preload library (LD_PRELOAD)\n");
        return 2;
    }
    Node node(testbed);
    updater::emu::EmulatedDevice device;
    node.Plug();

    const pid_t child = fork();
    if (child == 0) {
        const char* preload = std::getenv("WINE_HID_PRELOAD");
        setenv("LD_PRELOAD", preload ? preload : "", 1);
        execvp(argv[2], argv + 2);
        std::perror("exec");
        _exit(127);
    }

    const auto start = Clock::now();
    std::optional<Clock::time_point> backAt;
    std::vector<std::uint8_t> pending;
    int status = 0;
    bool timedOut = false;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child)
            break;
        if (Clock::now() - start > limit) {
            timedOut = true;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        if (device.TakeResetRequest() && node.present()) {
            node.Unplug();
            pending.clear();
            backAt = Clock::now() + std::chrono::milliseconds(device.config().resetMs);
        }
        if (!node.present()) {
            if (backAt && Clock::now() >= *backAt) {
                device.CompleteReset();
                node.Plug();
                backAt.reset();
            } else {
                std::this_thread::sleep_for(10ms);
            }
            continue;
        }
        pollfd fd{node.deviceEnd(), POLLIN, 0};
        // Until the node is opened its device end reads as hung up.
        if (poll(&fd, 1, 20) <= 0 || (fd.revents & POLLIN) == 0) {
            if (fd.revents & (POLLHUP | POLLERR))
                std::this_thread::sleep_for(10ms);
            continue;
        }
        std::uint8_t buffer[4096];
        const ssize_t n = read(node.deviceEnd(), buffer, sizeof buffer);
        if (n <= 0)
            continue;
        pending.insert(pending.end(), buffer, buffer + n);
        // hidraw writes are the report ID and 64 bytes.
        while (pending.size() >= updater::kReportLength) {
            device.HandleOutput(std::span(pending.data(), updater::kReportLength));
            pending.erase(pending.begin(),
                          pending.begin() + static_cast<std::ptrdiff_t>(updater::kReportLength));
            if (const auto busy = device.TakeBusyMs())
                std::this_thread::sleep_for(std::chrono::milliseconds(busy));
            SendReplies(node.deviceEnd(), device);
        }
    }

    std::ofstream(argv[1], std::ios::binary)
        .write(reinterpret_cast<const char*>(device.flash().data()),
               static_cast<std::streamsize>(device.flash().size()));
    const auto& counters = device.counters();
    std::fprintf(stderr,
                 "testbed: %.1f s, %llu reports in, %llu out, %llu sectors erased, %llu pages "
                 "written, %llu resets, %llu protocol errors\n",
                 std::chrono::duration<double>(Clock::now() - start).count(),
                 static_cast<unsigned long long>(counters.reportsIn),
                 static_cast<unsigned long long>(counters.reportsOut),
                 static_cast<unsigned long long>(counters.sectorsErased),
                 static_cast<unsigned long long>(counters.pagesWritten),
                 static_cast<unsigned long long>(counters.resets),
                 static_cast<unsigned long long>(counters.protocolErrors));
    g_object_unref(testbed);
    if (timedOut) {
        std::fprintf(stderr, "testbed: the command did not end in time\n");
        return 3;
    }
    if (counters.protocolErrors != 0)
        return 3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
