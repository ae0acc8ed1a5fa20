#include "bench/usb/bus_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/bus_listing.h"

extern char** environ;

namespace lp3::usbbench {
namespace {

// The variables the bench sets itself; inherited values of the virtual
// probe's knobs would change what the workloads cost, so they go too.
bool SetByTheBench(std::string_view entry) {
    return entry.starts_with("LP3SIM_") || entry.starts_with("LP3USB_") ||
           entry.starts_with("LD_LIBRARY_PATH=") ||
           entry.starts_with(std::string(protocol::kBackendVariable) + "=");
}

std::vector<std::string> ToolEnvironment(const BenchPaths& paths, const Workload& workload,
                                         const std::string& countsFile) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!SetByTheBench(*entry)) {
            env.emplace_back(*entry);
        }
    }
    env.push_back(std::string(protocol::kBackendVariable) + "=" + protocol::kLibftdi.name);
    env.push_back("LP3SIM_BOARD=" + workload.board);
    env.push_back("LD_LIBRARY_PATH=" + paths.bus);
    env.push_back("LP3USB_COUNTS_FILE=" + countsFile);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the tool with its output in the two files; answers its exit
// status, or -1 with *problem when it did not start or did not exit.
int Spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& out,
          const std::string& err, std::string* problem) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, Pointers(argv).data(),
                                    Pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        *problem = "cannot start " + argv[0] + ": " + std::strerror(started);
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *problem = std::string("waitpid: ") + std::strerror(errno);
            return -1;
        }
    }
    if (!WIFEXITED(status)) {
        *problem = "jsc-host did not exit (signal " + std::to_string(WTERMSIG(status)) + ")";
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Why the output is not what the workload makes the tool print; empty
// when it is.
std::string OutputProblem(const Workload& workload, const std::string& out) {
    for (const Expected& e : workload.expected) {
        const size_t seen = Occurrences(out, e.text);
        if (seen != e.times) {
            return "the output holds \"" + e.text + "\" " + std::to_string(seen) + " times, not " +
                   std::to_string(e.times);
        }
    }
    return {};
}

}  // namespace

bool ParseCounts(const std::string& line, BusCounts* counts, std::string* error) {
    const std::pair<const char*, uint64_t*> fields[] = {
        {"bulk_out", &counts->bulkOut},     {"out_bytes", &counts->outBytes},
        {"bulk_in", &counts->bulkIn},       {"in_payload", &counts->inPayload},
        {"empty_in", &counts->emptyIn},     {"bus_us", &counts->busMicros},
        {"tck_cycles", &counts->tckCycles},
    };
    const std::string padded = " " + line + " ";
    for (const auto& [name, value] : fields) {
        std::string key = " ";  // appended: GCC 12 at -O3 warns falsely on " " + temporary
        key += name;
        key += ' ';
        const size_t at = padded.find(key);
        if (at == std::string::npos) {
            *error = std::string("the counts have no ") + name;
            return false;
        }
        const char* digits = padded.c_str() + at + std::strlen(name) + 2;
        char* end = nullptr;
        errno = 0;
        *value = std::strtoull(digits, &end, 10);
        if (end == digits || errno != 0 || (*end != ' ' && *end != '\n')) {
            *error = std::string("the counts' ") + name + " is not a number";
            return false;
        }
    }
    return true;
}

RunResult RunOverBus(const BenchPaths& paths, const Workload& workload) {
    RunResult result;
    const std::string base = paths.work + "/" + workload.slug;
    const std::string countsFile = base + ".counts";
    std::remove(countsFile.c_str());
    std::vector<std::string> argv = {paths.tool, "--board", workload.board};
    argv.insert(argv.end(), workload.args.begin(), workload.args.end());
    const int exitCode = Spawn(std::move(argv), ToolEnvironment(paths, workload, countsFile),
                               base + ".out", base + ".err", &result.problem);
    if (exitCode < 0) {
        return result;
    }
    if (exitCode != 0) {
        result.problem = "jsc-host exited " + std::to_string(exitCode) + ": " +
                         FirstLine(ReadWhole(base + ".err"));
        return result;
    }
    result.problem = OutputProblem(workload, ReadWhole(base + ".out"));
    if (!result.problem.empty()) {
        return result;
    }
    // One process, one line.
    const std::string counts = ReadWhole(countsFile);
    const size_t lines = Occurrences(counts, "\n");
    if (lines != 1) {
        result.problem = lines == 0 ? "the bus wrote no counts to " + countsFile
                                    : "the bus wrote " + std::to_string(lines) + " counts lines";
        return result;
    }
    result.ran = ParseCounts(counts, &result.counts, &result.problem);
    return result;
}

}  // namespace lp3::usbbench
