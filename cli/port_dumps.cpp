/*
 * Keeps one flash dump file per port for emulated devices. Prepare makes the directory and a file
 * for each port, and Add makes one for a port found later. Finish writes each device's flash into
 * its port's file. Files are created exclusively, so nothing already there is replaced. Files not
 * written are removed at Finish or on destruction, and on POSIX only if their device and inode
 * still match.
 */
#include "cli/port_dumps.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/utf8_path.h"
#include "cli/console_text.h"
#include "device/instance_marker.h"

namespace updater::cli {

struct PortDumps::Dump {
    std::string path;
    OutputFile file;
    // Set once Finish has written to it; RemoveUnwritten removes only dumps without this mark.
    bool written = false;
#ifndef _WIN32
    // The file made, so that only that file is ever removed by its name.
    dev_t device = 0;
    ino_t inode = 0;
#endif
};

PortDumps::PortDumps() = default;

PortDumps::~PortDumps() {
    RemoveUnwritten();
}

std::string PortDumps::PathOf(const std::string& port) const {
    return PathUtf8(Utf8Path(directory_) / Utf8Path(PortFileName(port) + ".bin"));
}

bool PortDumps::Prepare(const std::string& directory, const std::vector<std::string>& ports,
                        std::vector<NamedInput> inputs) {
    directory_ = directory;
    inputs_ = std::move(inputs);
    std::error_code error;
    std::filesystem::create_directories(Utf8Path(directory_), error);
    // Tested with is_directory rather than through the create result, so an existing directory
    // passes and an existing plain file fails.
    if (!std::filesystem::is_directory(Utf8Path(directory_), error)) {
        SayFlash("the flash dump directory \"" + directory_ +
                 "\" cannot be made or is not a directory");
        return false;
    }
    for (const std::string& port : ports) {
        if (const auto why = Make(port)) {
            SayFlash(*why);
            // All or nothing: a failure for one port also removes the files already made for
            // earlier ports.
            RemoveUnwritten();
            return false;
        }
    }
    return true;
}

bool PortDumps::Add(const std::string& port) {
    // A port that already has a dump is not given a second one.
    if (dumps_.count(port) != 0)
        return true;
    if (const auto why = Make(port)) {
        SayFlash(*why);
        // Remembered so that Finish reports the dumps as incomplete even when every other one is
        // written.
        lost_ = true;
        return false;
    }
    return true;
}

std::optional<std::string> PortDumps::Make(const std::string& port) {
    const std::string path = PathOf(port);
    // A path that names one of the run's inputs is refused before anything is created.
    if (const auto clash = OutputClash(path, inputs_))
        return "the flash dump " + *clash;
    const std::string cannot = "cannot write the flash dump \"" + path + "\": ";
    std::error_code error;
    if (std::filesystem::is_directory(Utf8Path(path), error))
        return cannot + std::strerror(EISDIR);
    auto dump = std::make_unique<Dump>();
    dump->path = path;
    // An exclusive create: it neither follows a link nor truncates what is there.
    if (!dump->file.CreateNew(path)) {
        // Any entry at the path, even a dangling link, means the name was taken; otherwise the
        // create's own reason is shown.
        if (std::filesystem::symlink_status(Utf8Path(path), error).type() !=
            std::filesystem::file_type::not_found)
            return cannot + "it exists already, and a dump never replaces a file";
        return cannot + dump->file.error();
    }
#ifndef _WIN32
    struct stat made {};
    if (fstat(fileno(dump->file.get()), &made) == 0) {
        dump->device = made.st_dev;
        dump->inode = made.st_ino;
    }
#endif
    dumps_[port] = std::move(dump);
    return std::nullopt;
}

std::vector<NamedInput> PortDumps::Files() const {
    std::vector<NamedInput> files;
    for (const auto& [port, dump] : dumps_)
        files.push_back({"a flash dump", dump->path});
    return files;
}

bool PortDumps::Finish(const std::map<std::string, std::shared_ptr<emu::EmulatedDevice>>& devices) {
    bool whole = !lost_;
    for (const auto& [port, device] : devices) {
        const auto found = dumps_.find(port);
        // A port with no dump file or no device gets nothing written, and counts as no failure
        // here.
        if (found == dumps_.end() || !device)
            continue;  // its file could not be made, as said then
        Dump& dump = *found->second;
        dump.written = true;
        dump.file.Write(device->flash().data(), device->flash().size());
        // Close reports any failed write or flush of the flash bytes.
        if (!dump.file.Close()) {
            SayFlash("cannot write the flash dump \"" + dump.path + "\": " + dump.file.error());
            whole = false;
        }
    }
    RemoveUnwritten();
    return whole;
}

void PortDumps::RemoveUnwritten() {
    for (auto it = dumps_.begin(); it != dumps_.end();) {
        Dump& dump = *it->second;
        if (dump.written) {
            ++it;
            continue;
        }
        // The close result is ignored because the file is about to be removed.
        static_cast<void>(dump.file.Close());
        bool ours = true;
#ifndef _WIN32
        struct stat now {};
        // lstat does not follow links, so a path replaced since it was made, by a link or another
        // file, no longer matches and is left alone.
        ours = lstat(dump.path.c_str(), &now) == 0 && now.st_dev == dump.device &&
               now.st_ino == dump.inode;
#endif
        std::error_code error;
        if (ours)
            std::filesystem::remove(Utf8Path(dump.path), error);
        it = dumps_.erase(it);
    }
}

}  // namespace updater::cli
