#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/same_file.h"

namespace updater::cli {

// Why an output named `output` must not be written: it is one of `inputs` (a file the run
// reads), named as "the package", "the program file" ...; nullopt when it is none of them.
struct NamedInput {
    std::string what;
    std::string path;
};
std::optional<std::string> OutputClash(const std::string& output,
                                       const std::vector<NamedInput>& inputs);

// A file opened for writing, whose write errors (a full disk, /dev/full) are reported when it
// is closed.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or truncates `path`; false with the system's reason in error() when it cannot.
    bool Open(const std::string& path);
    // Creates `path` only when no file of that name exists yet.
    bool CreateNew(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    std::FILE* get() { return file_; }
    void Write(const void* data, std::size_t size);
    // Flushes and closes; false with the reason in error() when anything written was lost.
    bool Close();
    const std::string& error() const { return error_; }

  private:
    std::FILE* file_ = nullptr;
    std::string error_;
};

}  // namespace updater::cli
