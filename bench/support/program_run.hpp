// Runs the program as a child process from a private copy of it (its shipped
// templates beside it), with no display and a private settings home; the
// child's own accounting comes back from wait4.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

struct ProgramFolder {
    fs::path root, program;
    // A fresh folder /tmp/<stem>_<pid> holding program/corvane and its templates.
    ProgramFolder(const std::string& stem, const fs::path& binary, const fs::path& templates)
        : root(fs::temp_directory_path() / (stem + "_" + std::to_string(::getpid()))),
          program(root / "program" / "corvane") {
        fs::remove_all(root);
        fs::create_directories(program.parent_path());
        fs::copy_file(binary, program);
        fs::copy(templates, program.parent_path() / "templates", fs::copy_options::recursive);
    }
    ~ProgramFolder() { fs::remove_all(root); }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
};

// Runs path with args (after argv[0]) to its end, output discarded, settings
// under config_home; true when it exited with 0. usage (when given) receives
// the child's resource use.
inline bool Spawn(const std::string& path, const std::vector<std::string>& args,
                  const fs::path& config_home, rusage* usage = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") &&
            !v.starts_with("XDG_CONFIG_HOME="))
            env.push_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + config_home.string());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    bool ok = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    if (ok) {
        int status = 0;
        rusage ru{};
        ok = wait4(pid, &status, 0, &ru) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (usage) *usage = ru;
    }
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

// Runs make() in a child process; true when it returned true. A spawned
// child's peak RSS (wait4) starts from its parent's peak, so large inputs
// made in the parent would floor every figure measured after them.
template <class Make>
bool MakeInChild(Make make) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(make() ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace bench
