// Runs the built jsc-host in a child process and collects what it printed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace lp3::tool::testing {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh file name under the test's temporary folder.
inline std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir == nullptr ? "/tmp" : dir) + "/jsc_host_" + std::to_string(getpid()) +
           "_" + name;
}

inline std::string WriteTemp(const std::string& name, const std::string& text) {
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The address and thread sanitizers reserve more address space than any
// limit allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerReservesMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizerReservesMemory = true;
#else
inline constexpr bool kSanitizerReservesMemory = false;
#endif
#else
inline constexpr bool kSanitizerReservesMemory = false;
#endif

// A shell command's exit code and standard output (-1: it did not start or
// exit).
inline ToolRun RunCommand(const std::string& command) {
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, got);
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The arguments are passed through the shell as written. With a memory
// limit (in KiB) a tool that would take without bound fails on its own
// instead of taking the machine's memory first. environment: assignments
// ("NAME=value ...") the tool runs with.
inline ToolRun RunTool(const std::string& arguments, unsigned long memoryLimitKiB = 0,
                       const std::string& environment = "") {
    const std::string errPath = TempPath("stderr.txt");
    const std::string tool = std::string(JSC_HOST_PATH) + " " + arguments + " 2>" + errPath;
    std::string command = environment + " exec " + tool;
    if (memoryLimitKiB != 0 && !kSanitizerReservesMemory) {
        command = "ulimit -v " + std::to_string(memoryLimitKiB) + " && " + command;
    }
    ToolRun run = RunCommand(command);
    run.err = ReadWhole(errPath);
    std::remove(errPath.c_str());
    return run;
}

inline std::string BoardPath(const std::string& name) {
    return std::string(LP3_BOARDS_DIR) + "/" + name;
}

}  // namespace lp3::tool::testing
