#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/output_files.h"
#include "emulator/emulated_device.h"

namespace updater::cli {

// The flash dumps of `flash --all --dump-flash DIR`, one file DIR/PORT.bin per port. Each is a
// new file that this run makes (never a file that is there already, nor through a link), and
// never a file that the run reads; the ports known before the run have theirs made before any
// device is touched. Files that got no dump are removed again: the run leaves only dumps.
class PortDumps {
  public:
    PortDumps();
    ~PortDumps();
    PortDumps(const PortDumps&) = delete;
    PortDumps& operator=(const PortDumps&) = delete;

    // Makes `directory` when it is missing, and the file of each of `ports`, none of them one of
    // `inputs`. False, after saying why, when the directory or any file cannot be had; the files
    // made are removed again then.
    bool Prepare(const std::string& directory, const std::vector<std::string>& ports,
                 std::vector<NamedInput> inputs);
    // A port found during the run: makes its file unless it has one. False, after saying why,
    // when it cannot be made: only that port's dump is lost, and Finish reports it.
    bool Add(const std::string& port);
    // The files made, as outputs that no other file of the run may be.
    std::vector<NamedInput> Files() const;

    // Writes `device`'s flash into the file of `port` (made by Prepare or Add) and closes it.
    // Then removes the files that got no dump. False when a dump could not be written whole, or
    // a port's file could not be made; each said already.
    bool Finish(const std::map<std::string, std::shared_ptr<emu::EmulatedDevice>>& devices);

  private:
    struct Dump;
    // Makes the file of `port`; nullopt, or why it cannot be had.
    std::optional<std::string> Make(const std::string& port);
    std::string PathOf(const std::string& port) const;
    void RemoveUnwritten();

    std::string directory_;
    std::vector<NamedInput> inputs_;
    std::map<std::string, std::unique_ptr<Dump>> dumps_;
    bool lost_ = false;  // a port's file could not be made
};

}  // namespace updater::cli
