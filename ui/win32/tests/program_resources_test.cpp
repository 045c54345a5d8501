#include <windows.h>

#include <gtest/gtest.h>

#include <string_view>

#include "ui/resource_ids.h"

namespace updater::ui::win32 {
namespace {

// The bytes of resource `id` of `type` in this program, empty when it has none.
std::string_view Resource(int id, LPCWSTR type) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
    if (found == nullptr)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

// What the programs carry besides their code: the success sound that PlaySound plays from the
// resources, the icon, and the manifest that asks for the common controls 6.
TEST(ProgramResourcesTest, SoundIconAndManifestArePresent) {
    const std::string_view sound = Resource(UPDATER_SUCCESS_SOUND, L"WAVE");
    ASSERT_GT(sound.size(), 44u);
    EXPECT_EQ(sound.substr(0, 4), "RIFF");
    EXPECT_EQ(sound.substr(8, 8), "WAVEfmt ");

    EXPECT_NE(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(UPDATER_PROGRAM_ICON),
                         IMAGE_ICON, 32, 32, 0),
              nullptr);

    const std::string_view manifest = Resource(1, MAKEINTRESOURCEW(24));  // RT_MANIFEST
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string_view::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string_view::npos);
}

}  // namespace
}  // namespace updater::ui::win32
