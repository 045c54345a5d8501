// The flash plan: package tests, layout, then erase and write of the map, sound and program
// areas with the progress and remaining-time arithmetic.

#include <fmt/format.h>

#include "engine/engine_messages.h"
#include "engine/update_engine.h"
#include "package/flash_layout.h"

namespace updater {

namespace {

// Taken off the remaining-time estimate for each erased sector: 64 sectors take 34 × 64 = 2176 ms
// off.
constexpr std::uint32_t kMsPerErasedSector = 34;
// Taken off the estimate once for each 16 KiB written, in ReportWriteProgress.
constexpr std::uint32_t kMsPer16KiB = 512;

struct AreaTexts {
    const char* eraseFailed;
    const char* writeFailed;
};

// Any id that is not map or sound falls through to the program's text.
AreaTexts DirectTexts(AreaId id) {
    switch (id) {
        case AreaId::Map:
            return {msg::kMapEraseFailed, msg::kMapWriteFailed};
        case AreaId::Sound:
            return {msg::kSoundEraseFailed, msg::kSoundWriteFailed};
        case AreaId::Program:
            break;
    }
    return {msg::kProgramFailed, msg::kProgramFailed};
}

// Subtraction that stops at 0 instead of wrapping around: CountDown(300, 512) is 0.
std::uint32_t CountDown(std::uint32_t remaining, std::uint32_t step) {
    return remaining < step ? 0 : remaining - step;
}

// "NN% complete,abount ..." for the remaining time.
std::string RemainingText(std::int32_t percent, std::uint32_t remainingMs) {
    // Only whole seconds count: 59999 ms gives 0 minutes and 59 seconds, 120000 ms gives the "2
    // minute" line, and anything under 1000 ms gives the 0-seconds line.
    const std::uint32_t s = remainingMs / 1000;
    const std::uint32_t minutes = s / 60;
    const std::uint32_t seconds = s % 60;
    if (minutes > 0 && seconds > 0) {
        return fmt::format("{}% complete,abount {} minute {} second need...", percent, minutes,
                           seconds);
    }
    if (minutes > 0) {
        return fmt::format("{}% complete,abount {} minute need...", percent, minutes);
    }
    if (seconds > 0) {
        return fmt::format("{}% complete,abount {} seconds need ...", percent, seconds);
    }
    return fmt::format("{}% complete,abount 0 seconds need ...", percent);
}

}  // namespace

// Validates the package and copies its per-area lengths and checksums to the out parameters even
// when it is refused. Then it sends the layout and flashes the map, sound and program areas in
// that order; nullopt means every present area was written.
std::optional<UpdateOutcome> UpdateEngine::FlashAreas(AreaValues& lengths, AreaValues& checksums) {
    const PackageValidation validation = TestPackage();
    lengths = validation.lengths;
    checksums = validation.checksums;
    // With no estimate from validation, remainingMs keeps its previous value.
    if (validation.remainingMs)
        remainingMs = *validation.remainingMs;
    if (!validation.accepted)
        return UpdateOutcome::Refused(validation.refusal.value_or(msg::kPlanFailed));

    const PackageHeader& h = session_.header;
    // The layout takes the sectors in the order program, sound, map, the reverse of the flashing
    // order below.
    if (!SendLayout(link_, LayoutSector(h, AreaId::Program), LayoutSector(h, AreaId::Sound),
                    LayoutSector(h, AreaId::Map))) {
        return UpdateOutcome::Failed(UpdateStep::Layout, msg::kUpdateFailed);
    }
    // Computed once per update from the header, and used by FlashArea and ReportWriteProgress for
    // every percent.
    session_.progressBase = ProgressBase(h);
    for (AreaId id : {AreaId::Map, AreaId::Sound, AreaId::Program}) {
        if (!h.area(id).present())
            continue;
        // The first area that fails ends the plan, and the areas after it are not touched.
        if (auto failed = FlashArea(id))
            return failed;
    }
    return std::nullopt;
}

std::optional<UpdateOutcome> UpdateEngine::FlashArea(AreaId id) {
    UpdateSession& s = session_;
    const AreaFlashPlan plan = PlanArea(s.header, id);
    const AreaTexts texts = DirectTexts(id);
    // The bar moves with the erase's status text, not before it.
    percent.store(ProgressPercent(s.progressBase, s.progressTicks, s.progressTotal),
                     std::memory_order_release);
    SetStatus(msg::kEraseOldData);
    // Once a stop is requested no progress is posted, but the erase still runs.
    if (!stopRequested())
        services_.PostProgress();
    if (!EraseSectors(link_, plan.eraseFirstSector, plan.eraseSectorCount))
        return StepFailed(UpdateStep::Erase, texts.eraseFailed);
    // Reached only after a successful erase, so a failed erase leaves the estimate unchanged.
    remainingMs = CountDown(remainingMs, kMsPerErasedSector * plan.eraseSectorCount);

    const std::uint8_t* source = nullptr;
    // The map is written from the start of its own image; the other areas are written from the
    // package image at the area's offset, which is also kept in the session's cursor.
    if (id == AreaId::Map) {
        source = s.package.mapImage.data();
    } else {
        s.cursor = s.header.area(id).offset;
        source = s.package.packageImage.data() + s.cursor;
    }
    if (!WritePages(link_, this, source, plan.firstPage, plan.pageCount))
        return StepFailed(UpdateStep::Write, texts.writeFailed);
    return std::nullopt;
}

void UpdateEngine::ReportWriteProgress(std::uint32_t n) {
    // Checked on every call, before the 1 KiB filter, so a stop is acted on at once.
    if (stopRequested()) {
        // A safe point: the data report about to go out will fail, and so will every later one.
        link_.Interrupt();
        return;
    }
    // Progress moves only every 1024 units of n: first the percent from the ticks counted so far,
    // then one more tick, capped at progressTotal.
    if (n % 1024 != 0)
        return;
    UpdateSession& s = session_;
    SetPercent(ProgressPercent(s.progressBase, s.progressTicks, s.progressTotal));
    if (s.progressTicks < s.progressTotal)
        ++s.progressTicks;
    // Every 16th step, at n = 16384, 32768 and so on, also lowers the estimate and rewrites the
    // status text.
    if (n % 16384 != 0)
        return;
    remainingMs = CountDown(remainingMs, kMsPer16KiB);
    SetStatus(msg::kUpdatePrefix +
              RemainingText(percent.load(std::memory_order_relaxed), remainingMs));
}

}  // namespace updater
