/*
 * Makes instance markers from named Windows mutexes. The creating call tells from the last error
 * whether the name was new, and a MutexMarker owns the handle and closes it on destruction.
 */
#include "device/instance_marker/mutex_markers.h"

#include <windows.h>

namespace updater {

namespace {

class MutexMarker final : public InstanceMarker {
  public:
    explicit MutexMarker(HANDLE mutex) : mutex_(mutex) {}
    ~MutexMarker() override { CloseHandle(mutex_); }
    MutexMarker(const MutexMarker&) = delete;
    MutexMarker& operator=(const MutexMarker&) = delete;

  private:
    HANDLE mutex_;
};

}  // namespace

MarkerAttempt MutexMarkers::Create(const std::string& name) {
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        // A name held by another kind of object is taken all the same.
        if (GetLastError() == ERROR_INVALID_HANDLE)
            return {MarkerStatus::AlreadyExists, nullptr, {}};
        return {MarkerStatus::Failed, nullptr, {}};
    }
    // The handle then refers to the other holder's mutex, so closing it leaves that holder's
    // marker in place.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return {MarkerStatus::AlreadyExists, nullptr, {}};
    }
    return {MarkerStatus::Created, std::make_unique<MutexMarker>(mutex), {}};
}

}  // namespace updater
