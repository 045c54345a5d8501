/*
 * Chooses the updater variant at build time and runs the program with it.
 */
#include "ui/win32/updater_program.h"

int main() {
#ifdef UPDATER_DIRECT
    constexpr auto kVariant = updater::Variant::Direct;
#else
    constexpr auto kVariant = updater::Variant::Update;
#endif
    return updater::ui::win32::RunUpdaterProgram(kVariant);
}
