// Holds a session marker for the instance-marker tests: prints what Create reported, then keeps
// the marker until its standard input closes or it is killed.
#include <unistd.h>

#include <cstdio>

#include "device/instance_marker/session_markers.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MARKER_NAME\n", argv[0]);
        return 2;
    }
    updater::SessionMarkers markers;
    const auto attempt = markers.Create(argv[1]);
    switch (attempt.status) {
        case updater::MarkerStatus::Created:
            std::puts("created");
            break;
        case updater::MarkerStatus::AlreadyExists:
            std::puts("exists");
            break;
        case updater::MarkerStatus::Failed:
            std::puts("failed");
            break;
        case updater::MarkerStatus::Unavailable:
            std::puts("unavailable");
            break;
    }
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
