// One whole update of a device: switch to update mode, reconnection, flash plan, the two flash
// records and the over command.

#include "app/clock.h"
#include "app/runtime_random.h"
#include "engine/engine_messages.h"
#include "engine/flash_records.h"
#include "engine/update_engine.h"
#include "package/package_header.h"

namespace updater {

namespace {
constexpr std::uint32_t kAfterSwitchMs = 2000;
constexpr int kReconnectAttempts = 150;
constexpr std::uint32_t kReconnectPauseMs = 100;
constexpr std::uint32_t kAfterReconnectMs = 1000;
}  // namespace

int UpdateEngine::RunUpdate() {
    AreaValues lengths;
    AreaValues checksums;
    lengths.fill(kAbsentAreaSize);
    checksums.fill(kAbsentAreaSize);
    RuntimeRandom& random = session_.random;

    // Every way out closes the link.
    auto finish = [this](int result) {
        link_.Close();
        return result;
    };

    OpenLink();
    IdentifyDevice(*this);
    const int switched = EnterUpdateMode(link_);
    link_.Close();
    if (switched == 0) {
        DirectFailure(msg::kResetFailed);
        return finish(0);
    }
    SetStatus(msg::kToUpdate);
    Wait(kAfterSwitchMs);
    bool reconnected = false;
    for (int attempt = 0; attempt < kReconnectAttempts && !reconnected; ++attempt) {
        reconnected = OpenLink() != 0;
        Wait(kReconnectPauseMs);
    }
    Wait(kAfterReconnectMs);
    if (!reconnected) {
        DirectFailure(msg::kConnectFailed);
        return finish(0);
    }

    if (FlashAreas(lengths, checksums) == -1) {
        SetStatus(msg::kPlanFailed);
        return finish(0);
    }

    random.Seed(GetTickCount());
    const RecordBuffer checkCode = BuildCheckCodeRecord(lengths, checksums, random);
    if (EraseSectors(link_, kCheckCodeSector, 1) == 0) {
        DirectFailure(msg::kEraseCheckCodeFailed);
        return finish(0);
    }
    if (WritePages(link_, this, checkCode.data(), kCheckCodePage, 1) == 0) {
        DirectFailure(msg::kWriteCheckCodeFailed);
        return finish(0);
    }

    // The file record's fixed part comes before the seeding, its random words after it.
    random.Seed(GetTickCount());
    const RecordBuffer file = BuildFileRecord(lengths, checksums, session_.header, random);
    if (EraseSectors(link_, kFileRecordSector, 1) == 0) {
        DirectFailure(msg::kEraseFileFailed);
        return finish(0);
    }
    if (WritePages(link_, this, file.data(), kFileRecordPage, 1) == 0) {
        DirectFailure(msg::kWriteFileFailed);
        return finish(0);
    }

    if (!session_.continuous && SendOver(link_) != 0) {
        if (!stopRequested())
            services_.ShowMessage(StandardMessage(msg::kSendOverFailed));
        return finish(0);
    }
    return finish(1);
}

}  // namespace updater
