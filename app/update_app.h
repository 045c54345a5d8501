#pragma once

#include <cstdint>

#include "package/update_package.h"

namespace updater {

// The wizard's application object: the package it loaded and the continuous-mode choice. The
// program's start-up that runs the wizard belongs to each front end.
class CUpdateApp : public UpdatePackage {
  public:
    std::int32_t m_bContinuous = 0;  // continuous mode, set before any worker runs
};

extern CUpdateApp g_app;

}  // namespace updater
