/*
 * Keeps a set of held names behind one mutex in a Registry that is shared by the
 * ProcessLocalMarkers object and by each Marker it hands out. Create first checks the failing and
 * unavailable switches, then goes through HoldAsAnotherUpdater, where inserting into the set
 * decides between Created and AlreadyExists. A Marker erases its name when destroyed, so the name
 * is free again. Each Marker owns a shared_ptr to the Registry, so the set stays alive after the
 * ProcessLocalMarkers itself is gone.
 */
#include "device/instance_marker/process_local_markers.h"

#include <mutex>
#include <set>
#include <utility>

namespace updater {

struct ProcessLocalMarkers::Registry {
    mutable std::mutex mutex;
    std::set<std::string> held;
    bool failing = false;
    std::string unavailable;
};

class ProcessLocalMarkers::Marker final : public InstanceMarker {
  public:
    Marker(std::shared_ptr<Registry> registry, std::string name)
        : registry_(std::move(registry)), name_(std::move(name)) {}
    ~Marker() override {
        std::lock_guard lock(registry_->mutex);
        // The lock is taken because Create, IsHeld and other markers may touch the set from other
        // threads at the same moment.
        registry_->held.erase(name_);
    }
    Marker(const Marker&) = delete;
    Marker& operator=(const Marker&) = delete;

  private:
    std::shared_ptr<Registry> registry_;
    std::string name_;
};

ProcessLocalMarkers::ProcessLocalMarkers() : registry_(std::make_shared<Registry>()) {}

MarkerAttempt ProcessLocalMarkers::Create(const std::string& name) {
    {
        std::lock_guard lock(registry_->mutex);
        // Failing is checked before unavailable, so when both are set Create reports Failed.
        if (registry_->failing)
            return {MarkerStatus::Failed, nullptr, {}};
        if (!registry_->unavailable.empty())
            return {MarkerStatus::Unavailable, nullptr, registry_->unavailable};
    }
    auto marker = HoldAsAnotherUpdater(name);
    if (!marker)
        return {MarkerStatus::AlreadyExists, nullptr, {}};
    return {MarkerStatus::Created, std::move(marker), {}};
}

std::unique_ptr<InstanceMarker> ProcessLocalMarkers::HoldAsAnotherUpdater(const std::string& name) {
    std::lock_guard lock(registry_->mutex);
    // insert's second is false when the name was already in the set; that alone decides that a
    // name is held, and the set is left unchanged then.
    if (!registry_->held.insert(name).second)
        return nullptr;
    return std::make_unique<Marker>(registry_, name);
}

void ProcessLocalMarkers::SetFailing(bool failing) {
    std::lock_guard lock(registry_->mutex);
    registry_->failing = failing;
}

void ProcessLocalMarkers::SetUnavailable(std::string why) {
    std::lock_guard lock(registry_->mutex);
    registry_->unavailable = std::move(why);
}

bool ProcessLocalMarkers::IsHeld(const std::string& name) const {
    std::lock_guard lock(registry_->mutex);
    return registry_->held.contains(name);
}

}  // namespace updater
