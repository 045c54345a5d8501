/*
 * Picks the variant at compile time from UPDATER_DIRECT and returns the wizard's exit status.
 */
#include "ui/qt/updater_program.h"

int main(int argc, char** argv) {
#ifdef UPDATER_DIRECT
    constexpr auto kVariant = updater::Variant::Direct;
#else
    constexpr auto kVariant = updater::Variant::Update;
#endif
    return updater::ui::qt::RunUpdaterProgram(argc, argv, kVariant);
}
