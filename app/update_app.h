#pragma once

#include <cstdint>

#include "app/byte_buffer.h"

namespace updater {

// Slack behind the package image and the map image. Checksums of a last partial 256-byte
// block and the map's last page read into it, so it is filled with 0xFF (erased flash).
inline constexpr std::uint32_t kBufferSpareBytes = 8192;

// The application object: owns the package and map image buffers of the update and holds the
// continuous-mode choice. The program's start-up that runs the wizard belongs to each front end.
class CUpdateApp {
  public:
    ByteBuffer m_pPackage;               // decoded package: header then area data (+ spare)
    ByteBuffer m_pMapImage;              // random header + encoded map area (+ spare)
    std::uint32_t m_nCursor = 0;         // decoder's write and flash plan's read position
    std::uint32_t m_nPackageLength = 0;  // decoded bytes in m_pPackage
    std::int32_t m_bContinuous = 0;      // continuous mode, set before any worker runs

    // Releases both buffers; harmless when they are already released.
    void FreeBuffers();
};

extern CUpdateApp g_app;

}  // namespace updater
