#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmo::ks_helper {

// What one run of the helper program left behind.
struct HelperRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts the built helper program over the rule store at the given path, appending its
// standard output and error to the two files. Answers the child's id.
pid_t StartHelper(const std::filesystem::path& store, const std::vector<std::string>& arguments,
                  const std::filesystem::path& outFile, const std::filesystem::path& errFile);

// The child's exit code; 128 plus the signal number when a signal ended it.
int WaitForHelper(pid_t child);

// Runs the helper to its end, its output kept in files inside the folder.
HelperRun RunHelper(const std::filesystem::path& store, const std::vector<std::string>& arguments,
                    const std::filesystem::path& folder);

std::string ReadWholeFile(const std::filesystem::path& path);

} // namespace velmo::ks_helper
