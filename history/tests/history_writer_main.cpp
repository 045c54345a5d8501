// Writes rows into a store as a run of the updater would, for the tests that need other
// processes at the store at once:
//   history_writer STORE TAG ROWS [--station NAME] [--sync URL] [--hang]
// Each row is begun, then completed with the text "TAG-i". --hang begins one row, prints
// "ready" and waits on its standard input until it is killed. Exit 0 when every row went in.

#include <cstdio>
#include <cstring>
#include <string>

#include "history/attempt_recorder.h"
#include "history/history_store.h"
#include "history/process_identity.h"
#include "history/shared_record.h"
#include "history/utc_time.h"

using namespace updater;
using namespace updater::history;

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const std::string path = argv[1];
    const std::string tag = argv[2];
    const long rows = std::stol(argv[3]);
    std::string station = "writer";
    std::string url;
    bool hang = false;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--station") == 0 && i + 1 < argc)
            station = argv[++i];
        else if (std::strcmp(argv[i], "--sync") == 0 && i + 1 < argc)
            url = argv[++i];
        else if (std::strcmp(argv[i], "--hang") == 0)
            hang = true;
    }
    auto store = HistoryStore::Open(path, HistoryStore::Access::Write);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message.c_str());
        return 1;
    }
    std::unique_ptr<SharedRecordSync> sync;
    if (!url.empty()) {
        auto started = StartSharedRecordSync(*store.value(), url);
        if (!started) {
            std::fprintf(stderr, "%s\n", started.error().message.c_str());
            return 1;
        }
        sync = std::move(started.value());
    }
    RunDescription run;
    run.station = station;
    run.program = "history_writer";
    run.variant = "handshake";
    run.packageSha256 = std::string(64, 'a');
    StoreRecorder recorder(*store.value(), run, CurrentProcess(), UtcNowMs, [&sync] {
        if (sync)
            sync->RowCompleted();
    });
    if (hang) {
        const auto id = recorder.Begin({"1-1.1", "SERIAL-HANG", 1, 1});
        if (!id)
            return 1;
        std::printf("ready\n");
        std::fflush(stdout);
        std::getchar();
        return 0;
    }
    int failures = 0;
    for (long i = 0; i < rows; ++i) {
        const std::string text = tag + "-" + std::to_string(i);
        const auto id = recorder.Begin({"1-1." + std::to_string(i % 16 + 1), "SERIAL-" + text, 1,
                                        static_cast<std::uint32_t>(i + 1)});
        if (!id) {
            std::fprintf(stderr, "%s\n", id.error().message.c_str());
            ++failures;
            continue;
        }
        if (const auto done = recorder.Complete(id.value(), UpdateOutcome::Updated(text), i);
            !done) {
            std::fprintf(stderr, "%s\n", done.error().message.c_str());
            ++failures;
        }
    }
    if (sync) {
        const SyncReport report = sync->Finish(std::chrono::seconds(30));
        if (report.error)
            std::fprintf(stderr, "sync: %s\n", report.error->message.c_str());
    }
    return failures == 0 ? 0 : 1;
}
