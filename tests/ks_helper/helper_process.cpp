/*
 * Starts the built helper program as a child process, points it at a chosen rule store through its
 * environment, sends its standard output and error to files, then waits for it and reads those
 * files back. StartHelper builds argv and the environment as owned strings plus null-terminated
 * pointer arrays, and posix_spawn opens the two files as descriptors 1 and 2 in the child.
 * WaitForHelper turns the wait status into a single exit code. RunHelper clears two fixed files in
 * a folder, runs StartHelper then WaitForHelper, and collects both files with ReadWholeFile.
 */
#include "helper_process.h"

#include "firewall_store_path.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The process's own environment, copied entry by entry into the child's environment.
extern char** environ;

namespace velmo::ks_helper {

namespace {

// Our environment with the rule store's variable pointing at the given file.
std::vector<std::string> environmentWithStore(const std::filesystem::path& store)
{
    const std::string prefix = std::string(killswitch::kFirewallStoreVariable) + "=";
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        // Matching includes the "=", so a variable whose name only begins with the store
        // variable's name is kept, while any existing entry for it is dropped and the child sees
        // exactly one, the appended one.
        if (!std::string_view(*entry).starts_with(prefix))
            entries.emplace_back(*entry);
    }
    entries.push_back(prefix + store.string());
    return entries;
}

// The pointers point into the strings' own buffers, so the strings must stay alive and unmodified
// while the pointers are used. The trailing null ends the list, as posix_spawn expects.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

pid_t StartHelper(const std::filesystem::path& store, const std::vector<std::string>& arguments,
                  const std::filesystem::path& outFile, const std::filesystem::path& errFile)
{
    // The helper path is argv[0] and is also the file that posix_spawn runs.
    std::vector<std::string> argv = {VELMO_KS_HELPER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto environment = environmentWithStore(store);
    auto argvPointers = pointersTo(argv);
    auto environmentPointers = pointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With O_APPEND, several children sharing one output file each write at its current end rather
    // than over each other. O_CREAT with mode 0600 creates a missing file.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND;
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), kFlags, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), kFlags, 0600);
    pid_t child = -1;
    const int error = posix_spawn(&child, argvPointers[0], &actions, nullptr, argvPointers.data(),
                                  environmentPointers.data());
    // The file actions are released whether or not the spawn succeeded.
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports failure through its return value, not errno, so that value is the one
    // put in the message.
    if (error != 0)
        throw std::runtime_error("cannot start the helper: error " + std::to_string(error));
    return child;
}

int WaitForHelper(pid_t child)
{
    int status = 0;
    // Waiting is retried when a signal interrupts it; any other failure throws.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("lost the helper process");
    }
    // For example, a child ended by signal 9 reports 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

HelperRun RunHelper(const std::filesystem::path& store, const std::vector<std::string>& arguments,
                    const std::filesystem::path& folder)
{
    const auto outFile = folder / "helper.out";
    const auto errFile = folder / "helper.err";
    // StartHelper appends, so without these removals a previous run's text would come before this
    // run's. Removing a missing file just returns false.
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    HelperRun run;
    run.exitCode = WaitForHelper(StartHelper(store, arguments, outFile, errFile));
    run.out = ReadWholeFile(outFile);
    run.err = ReadWholeFile(errFile);
    return run;
}

std::string ReadWholeFile(const std::filesystem::path& path)
{
    // Binary mode keeps bytes as written. A file that cannot be opened gives an empty string.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace velmo::ks_helper
