#pragma once

// The texts that the package loader and the package tests show, exactly as the updater
// shows them.

namespace updater::msg {

// Loader
inline constexpr const char* kOpenFileFailed = "Open updata file faile !";
inline constexpr const char* kAllocateFailed = "Allocate memory faile !";
inline constexpr const char* kFileTooLarge = "File is too large, please confirm !";
inline constexpr const char* kNoUpdateFile = "No updata file ,please download again !";
inline constexpr const char* kReadFileError = "Read file error !";
inline constexpr const char* kReadFileInformationFailed = "Read file information faile !";
inline constexpr const char* kMapExceedsFlash = "Map file size exceed FLASH space !";
inline constexpr const char* kAllocateMapFailed = "Allocate memory faile, please try again !";

// Package tests before flashing
inline constexpr const char* kFileBeyondFlash = "File size beyand FLASH space";
inline constexpr const char* kFileTooSmall = "File size must be more than 128 bytes!";
inline constexpr const char* kFileNotAligned = "File format error, must be alignment 256 bytes !";
inline constexpr const char* kProgramParameterFailed = "Read program paramater faile !";
inline constexpr const char* kSoundParameterFailed = "Read sound paramater faile !";
inline constexpr const char* kMapParameterFailed = "Read map paramater faile !";
inline constexpr const char* kAddressFailed = "Read address file faile !";
inline constexpr const char* kProgramMissing = "Must updata program file !";
inline constexpr const char* kCheckDataFailed = "Check data faile !";

// Refusals of packages whose reads or writes would leave the package or the flash.
inline constexpr const char* kHeaderOutsideImage =
    "The package is too short to hold its 128-byte header !";
inline constexpr const char* kProgramOutsideImage =
    "The program area runs past the end of the package !";
inline constexpr const char* kSoundOutsideImage =
    "The sound area runs past the end of the package !";
inline constexpr const char* kMapOutsideImage = "The map area runs past the end of the package !";
inline constexpr const char* kCheckBlocksOutsideImage =
    "The check data runs past the end of the package !";
inline constexpr const char* kProgramPastFlash =
    "The program area runs past the end of the flash !";
inline constexpr const char* kSoundPastFlash = "The sound area runs past the end of the flash !";
// Format with the two area names ("map", "sound", "program").
inline constexpr const char* kAreasOverlapFormat =
    "The {} area and the {} area share flash sectors !";
// Refusals of packages that the device would take without error but not hold as they are.
inline constexpr const char* kProgramUnderOnePage =
    "The program area is shorter than one 256-byte page !";
inline constexpr const char* kSoundUnderOnePage =
    "The sound area is shorter than one 256-byte page !";
// Format with the area name.
inline constexpr const char* kAddressNotOnPageFormat =
    "The {} area's address is not on a 256-byte page boundary !";

}  // namespace updater::msg
