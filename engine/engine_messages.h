/*
 * User-facing texts as C strings, grouped by the part of the update that shows them; the engine
 * passes them on unchanged, so their wording and spacing reach the user exactly as written.
 */
#pragma once

// The texts that an update shows on the progress page and in its message boxes.

namespace updater::msg {

// Flash plan
inline constexpr const char* kEraseOldData = "Erase old data ,please wait ...";
// Put in front of RemainingText's line every 16 KiB written, giving for example "Update:40%
// complete,...".
inline constexpr const char* kUpdatePrefix = "Update:";

// update_direct's boxes for a failed erase or write, by area
inline constexpr const char* kMapEraseFailed =
    "Erase data faile ,please connect usb cable to device !";
inline constexpr const char* kMapWriteFailed =
    "Write data faile, please connect usb cable to device !";
inline constexpr const char* kSoundEraseFailed =
    "Erase updata file faile ,please connect usb cable to device !";
inline constexpr const char* kSoundWriteFailed =
    "Write updata file faile ,please connect usb cable to device !";
// DirectTexts uses this for both the erase and the write failure of the program area.
inline constexpr const char* kProgramFailed = "Updata faile ,please connect usb cable to device !";

// Update sequence
inline constexpr const char* kToUpdate = "To updata ,please wait...";
// FlashAreas' Refused text when validation gives no refusal of its own.
inline constexpr const char* kPlanFailed = "Updata faile ,please try again !";
inline constexpr const char* kSendOverFailed = "Send over command faile !";
inline constexpr const char* kResetFailed =
    "Send reset command faile,please connect usb cable to device !";
inline constexpr const char* kConnectFailed =
    "Connect to device faile,please connect usb cable to device !";
inline constexpr const char* kEraseCheckCodeFailed =
    "Erase check code faile,please connect usb cable to device";
inline constexpr const char* kWriteCheckCodeFailed =
    "Write check code faile,please connect usb cable to device";
inline constexpr const char* kEraseFileFailed =
    "Erase file faile,please connect usb cable to device";
inline constexpr const char* kWriteFileFailed =
    "Write file faile,please connect usb cable to device";

// Worker
inline constexpr const char* kUpdateSucceeded = "Updata success !";
// FlashAreas also uses this text when sending the layout fails.
inline constexpr const char* kUpdateFailed = "Updata faile,please connect usb cable to device !";

// Connection handshake
inline constexpr const char* kCheckDevice1 = "Check Device, please wait ...!";
// MissText picks one of these three by the miss count modulo 3: misses 1, 2 and 3 show texts 1, 2
// and 3, and miss 4 shows text 1 again.
inline constexpr const char* kCheckDevice2 = "Check Device, please wait ... ...!";
inline constexpr const char* kCheckDevice3 = "Check Device, please wait ... ... ...!";
// Shown on each of the seven confirmation opens after the first detection.
inline constexpr const char* kCheckDeviceConfirm = "Check Device, please wait !";
inline constexpr const char* kProgress = "Progress";
// The handshake's status and GaveUp text after 90 misses in a row; it has more tabs than the note
// text in no_device_message.cpp.
inline constexpr const char* kHandshakeNoDevice =
    "No device, please connect usb cable to device ! \t\t\t\t\nNote: When connecting a computer "
    "USB, you must ensure that the device is turned off. \t\t\t\t";

}  // namespace updater::msg
