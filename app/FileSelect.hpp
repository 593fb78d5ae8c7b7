// The file-selection child panel of the preset test: names the capture files
// by the preset file-name convention (individual files or every matching file
// of a folder) and reads one waveform per call through the analysis library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/files.hpp"
#include "state.hpp"
#include "velk/velk.h"

namespace corvane::app {

// File types and data types as plain ints (the context and the rings hold ints).
inline constexpr int kFsNone = 0;
inline constexpr int kFsBin = int(FileSelectFileType::Bin), kFsCsv = int(FileSelectFileType::Csv),
                     kFsSwf = int(FileSelectFileType::Swf), kFsTrc = int(FileSelectFileType::Trc),
                     kFsSpice = int(FileSelectFileType::Spice),
                     kFsTsv = int(FileSelectFileType::Tsv), kFsText = int(FileSelectFileType::Text),
                     kFsWfm = int(FileSelectFileType::Wfm);
inline constexpr int kPresetPair = int(PresetDataType::SingleEnded),
                     kPresetDifferential = int(PresetDataType::Differential),
                     kPresetCombined = int(PresetDataType::Combined),
                     kPresetNoDataType = int(PresetDataType::None);
inline constexpr int kFsIndividualFiles = 0, kFsFolder = 1;  // DATA_SELECT

inline constexpr std::uint32_t kFsDefaultReadLimit = 64'000'000;
inline constexpr double kFsDefaultSampleInterval = 2.5e-11;
inline constexpr int kFsDefaultHeaderLines = 22;
inline constexpr const char* kFsDefaultFileSpec = "*.bin;*.csv;*.trc;*.tr0;*.tsv;*.txt;*.wfm";

struct FileSelectContext {
    int panel = 0;
    // Individual files or a folder, and the data type: as the panel's rings
    // show them (kept here: a silent run has no panel).
    int mode = kFsIndividualFiles, format = kPresetDifferential;
    std::string folder, dataFile, negativeFile;
    std::string fileSpec = kFsDefaultFileSpec;
    int presetNumber = -1;
    double cmMaximum = 0, cmMinimum = 0, cmMean = 0;
    int fileType = kFsNone;
    int fileCount = 0;
    double sampleInterval = kFsDefaultSampleInterval;
    // Every read is limited to readLimit; samplesRead is what the last read gave.
    std::uint32_t readLimit = kFsDefaultReadLimit;
    std::uint32_t samplesRead = 0;
    int presetOffset = 0;
    float* cmSamples = nullptr;
    VelkHandle cmHandle = 0;
    // The last pair read's common mode, sample by sample (empty otherwise).
    std::vector<float> commonMode;
    // The files of a folder run, taken by its first call (sorted): every file
    // of the first file's format, and the first file of another format for a
    // preset that has none of it. The run goes on past files that cannot be read.
    corvane::files::FolderScan scan;
    std::vector<std::string> folderFiles;
    std::size_t nextFile = 0;
    bool scanStarted = false;
    int filesTried = 0;        // since the last clear, read or not
    bool valuesAsked = false;  // the FileValues prompt, once a run, at its first text file
    // Files of the folder that the run passes over, with why (for the caller's log).
    std::vector<std::string> notes;
    // A folder without files of the data type: a file of another data type it holds, or "".
    std::string otherKind;
};

// Codes of FileSelectGetWaveform.
enum FileSelectCode : int {
    kFsRead = 0,
    kFsNoMoreFiles = 1,
    kFsCancelled = 2,
    kFsReadFailed = -1,
    kFsNoFolder = -2,
    kFsNoMatch = -3,
    kFsIoError = -4,
    kFsOutOfMemory = -5,
    kFsBadPath = -6,
    kFsAccessDenied = -7,
    kFsNoCompanion = -8,
    kFsBadType = -9,
    kFsNoPreset = -10,
    // A file whose name carries another data type than the one asked (individual files).
    kFsWrongKind = -11,
};

// The panel's own (app/ui/FileSelectPanel.cpp): Init loads it as a child of
// parent (0: no panel, a silent run's), Free discards it; size, place,
// display, mode, format and dimming.
FileSelectContext* FileSelectInit(int parent);
void FileSelectFree(FileSelectContext* context);
void FileSelectReset(FileSelectContext* context);
void FileSelectClear(FileSelectContext* context);
void FileSelectGetSize(const FileSelectContext* context, int* height, int* width);
void FileSelectSetSize(FileSelectContext* context, int height, int width);
void FileSelectSetLocation(FileSelectContext* context, int top, int left);
void FileSelectDisplay(FileSelectContext* context, int flag);
void FileSelectSetDefaultFolder(FileSelectContext* context, const std::string& folder);
void FileSelectSetMode(FileSelectContext* context, int mode, int visible);
int FileSelectGetMode(const FileSelectContext* context);
void FileSelectSetFormat(FileSelectContext* context, int dataType, int refresh);
int FileSelectGetFormat(const FileSelectContext* context);
void FileSelectSetFileNames(FileSelectContext* context, const std::string& positive,
                            const std::string& negative);
int FileSelectGetFileCount(const FileSelectContext* context);
// Dims (1) or undims (0) every control of the panel.
void FileSelectDim(FileSelectContext* context, int flag);
// The preset 0..10 that a file name carries, or -1; type and polarity are
// written only on success.
int FileSelectParseFilename(const std::string& name, int presetOffset, int* type, int* polarity);
// "_P<digits>_p_" becomes "_P<digits>_n_" in the first such part: 1, else 0.
int get_neg_name(std::string& name);
// Reads the next waveform; on kFsRead (and kFsNoPreset) the waveform and its
// handle belong to the caller.
int FileSelectGetWaveform(FileSelectContext* context, int* preset, std::string* name,
                          VelkStatus* status, std::string* argument, VelkWaveform** waveform,
                          VelkHandle* handle);

// How the data type's files are named and given ("differential files (/s)").
std::string FileSelectDataTypeText(int dataType);
// Why a preset has no file: the name a folder run looked for (the folder's
// own name stays out: rows that name it would differ from folder to folder),
// or that no file was given for it.
std::string FileSelectLookedFor(const FileSelectContext* context, int preset);
// The message of kFsWrongKind for a file name.
std::string FileSelectWrongKindMessage(const FileSelectContext* context, const std::string& name);
// The message of kFsNoMatch: the folder, the names looked for, and what else the folder holds.
std::string FileSelectNoMatchMessage(const FileSelectContext* context, const std::string& folder);

// The header-line count that every context hands to the FileValues prompt.
int& FileSelectHeaderLines();

// Internals, open to the tests.
int fs_classify_file(FileSelectContext* context);
int fs_file_type(const std::string& path, std::string* spec);
int fs_next_folder_file(FileSelectContext* context, std::string& argument);
// The panel's controls shown as the mode and data type ask (app/ui/FileSelectPanel.cpp).
void fs_update_controls(FileSelectContext* context);
// Frees the common-mode block of the last read.
void fs_free_common_mode(FileSelectContext* context);

}  // namespace corvane::app
