// The command line: a pure parser from argv to what it asks for, with a
// report per unknown switch or bad value. main applies the result.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

inline constexpr int kMaxPresetFiles = 11;

struct CmdReport {
    std::string title;  // "Corvane Command Line Error"
    std::string text;
    bool afterSilent = false;  // a /SM came earlier on the line
};

struct CmdLine {
    // Preset road: mode 0 none, 1 PCI Express (11 files), 2 USB 3.1 (3 files).
    int presetMode = 0;
    int maxPresetFiles = 0;
    int presetKind = -1;
    std::optional<bool> reducedSwing;
    int presetDataType = 8;
    std::array<std::string, kMaxPresetFiles> presetPos{}, presetNeg{};
    int presetCount = 0;

    bool silent = false;
    std::optional<std::string> folder;
    std::optional<std::string> dataName, dataNegName, clockName, clockNegName;
    bool clockFlag = false;
    std::optional<int> dataFormat;
    std::optional<int> saveHtml;
    std::optional<int> headerLines;
    std::optional<std::string> outName;
    std::optional<double> inputResolution;  // s
    std::vector<std::string> templates;     // each /t, in order
    std::optional<double> sampleInterval;   // s
    std::optional<float> dfePhaseShift;     // s
    std::optional<double> targetUI;         // s
    std::optional<double> rj;               // s
    std::optional<double> rn;               // V
    std::optional<int> ctleIndex;
    std::optional<float> dfeTap1, dfeTap2;  // V
    std::optional<std::string> qspaceName, wavesName;
    std::uint8_t optionFlags = 0;
    bool help = false;           // --help or -h: the usage, and nothing run
    bool folderMissing = false;  // /d names no folder: nothing is read

    std::vector<CmdReport> reports;
    // Log lines only: what the line's own order discarded.
    std::vector<std::string> notes;
};

// args[0] is the program's own path.
CmdLine ParseCommandLine(const std::vector<std::string>& args);
// The /d folder, looked for where relative names are taken: the current
// folder, which the program makes its own folder before it reads the line's
// names. A folder that is not there is reported and marks the line.
void CheckDataFolder(CmdLine& line);

// One of the switches above: never a value nor a file name, whatever follows it.
bool IsCommandLineSwitch(std::string_view arg);

// The message of an unknown switch: one line naming it.
std::string UnknownSwitchMessage(std::string_view arg, std::string_view programPath);
// The usage text that --help prints.
std::string UsageText(std::string_view programPath);
inline constexpr std::string_view kCmdLineTitle = "Corvane Command Line Error";

}  // namespace corvane::app
