#include "ui/win32/updater_program.h"

int main() {
#ifdef UPDATER_DIRECT
    constexpr auto variant = updater::Variant::Direct;
#else
    constexpr auto variant = updater::Variant::Update;
#endif
    return updater::ui::win32::RunUpdaterProgram(variant);
}
