// The hidraw tests' main: umockdev only redirects sysfs and /dev for a process that starts with
// its preload library, so the test program starts itself again with the library when it is
// missing. When that fails the tests run on and skip.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kUmockdevPreload = "libumockdev-preload.so.0";

// AddressSanitizer insists that its shared runtime comes first among the preloaded libraries.
std::string SanitizerRuntime() {
#if defined(__SANITIZE_ADDRESS__)
    Dl_info info{};
    void* init = dlsym(RTLD_DEFAULT, "__asan_init");
    if (init && dladdr(init, &info) && info.dli_fname &&
        std::string(info.dli_fname).find("libasan") != std::string::npos)
        return info.dli_fname;
#endif
    return {};
}

void RestartWithUmockdevPreload(char** argv) {
    const char* current = std::getenv("LD_PRELOAD");
    const std::string preload = current ? current : "";
    if (preload.find("libumockdev-preload") != std::string::npos)
        return;

    std::string wanted = kUmockdevPreload;
    if (const auto runtime = SanitizerRuntime();
        !runtime.empty() && preload.find(runtime) == std::string::npos)
        wanted = runtime + ":" + wanted;
    if (!preload.empty())
        wanted += ":" + preload;
    setenv("LD_PRELOAD", wanted.c_str(), 1);
    execv("/proc/self/exe", argv);
    // Still here: run without the library; the tests that need it skip.
    if (current)
        setenv("LD_PRELOAD", current, 1);
    else
        unsetenv("LD_PRELOAD");
}

}  // namespace

int main(int argc, char** argv) {
    RestartWithUmockdevPreload(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
