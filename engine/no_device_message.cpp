/*
 * Builds the MessageRequest values for the no-device box and the boxes for a device that was left
 * alone. The direct variant's start box reuses the Other device box; the other variant sets its
 * fields itself instead of starting from StandardMessage.
 */
#include "engine/no_device_message.h"

#include "app/program_name.h"

namespace updater {

namespace {
constexpr const char* kNoDevice = "No device, please connect usb cable to device !";
constexpr const char* kNoDeviceWithNote =
    "No device, please connect usb cable to device ! \t\t\nNote: When connecting a computer "
    "USB, you must ensure that the device is turned off. \t\t";
constexpr unsigned kEnglishUnitedStates = 1033;
}  // namespace

MessageRequest StartNoDeviceMessage(Variant variant) {
    if (variant == Variant::Direct)
        return OtherDeviceNoDeviceMessage();
    MessageRequest box;
    box.text = kNoDeviceWithNote;
    // Its own caption, which the boxes built on StandardMessage do not set here.
    box.caption = "Alarm";
    box.icon = MessageIcon::None;
    box.owner = MessageOwner::None;
    box.language = kEnglishUnitedStates;
    return box;
}

MessageRequest OtherDeviceNoDeviceMessage() {
    // Starts from StandardMessage and changes only the icon and the owner.
    MessageRequest box = StandardMessage(kNoDevice);
    box.icon = MessageIcon::None;
    box.owner = MessageOwner::Page;
    return box;
}

MessageRequest UnprotectedDeviceMessage(const std::string& why) {
    return StandardMessage(
        "The device is left alone: nothing would keep another updater from "
        "writing it at the same time (" +
        why + ").");
}

MessageRequest HeldDeviceMessage() {
    return StandardMessage("The device is held by another updater: it was left alone.");
}

}  // namespace updater
