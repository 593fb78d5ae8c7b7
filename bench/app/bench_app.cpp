// corvane with no arguments and no display (start, 15 panels, template lists,
// settings restored, main panel shown, interactive road ended, settings saved,
// exit) against a trivial program linked against the same shared libraries,
// and one linked against nothing. Every iteration is one process.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path root = fs::temp_directory_path() / ("corvane_bench_" + std::to_string(::getpid()));
    fs::path program = root / "program" / "corvane";
    Folder() {
        fs::remove_all(root);
        fs::create_directories(program.parent_path());
        fs::copy_file(CORVANE_APP_BINARY, program);
        fs::copy(CORVANE_APP_TEMPLATES, program.parent_path() / "templates",
                 fs::copy_options::recursive);
    }
    ~Folder() { fs::remove_all(root); }
};

Folder& folder() {
    static Folder f;
    return f;
}

// Runs a program to its end with no display and a private settings home.
void run(benchmark::State& state, const std::string& path) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") &&
            !v.starts_with("XDG_CONFIG_HOME="))
            env.push_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + (folder().root / "config").string());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void Corvane(benchmark::State& state) { run(state, folder().program.string()); }
void TrivialSameLibraries(benchmark::State& state) { run(state, BENCH_APP_LINKED); }
void TrivialNoLibraries(benchmark::State& state) { run(state, BENCH_APP_BARE); }

BENCHMARK(TrivialNoLibraries)->Unit(benchmark::kMillisecond);
BENCHMARK(TrivialSameLibraries)->Unit(benchmark::kMillisecond);
BENCHMARK(Corvane)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
