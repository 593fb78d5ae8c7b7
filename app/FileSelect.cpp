/*
 * Finds and reads the waveform file or files for each preset, either from names given one by one
 * or by scanning a folder for names of the form "*_P<digits>_<letter>_*.*". FileSelectGetWaveform
 * is the entry point. In folder mode it calls fs_next_folder_file, which scans once, picks one
 * file per preset, then steps through that list. It then checks the name's kind, asks once for
 * text header lines and interval, and reads through fs_read. fs_read dispatches by data type and
 * file type, applies the time-column interval, and measures the common mode of single-ended data.
 * All state lives in FileSelectContext except the header-line count, which FileSelectHeaderLines
 * shares with every context.
 */
#include "FileSelect.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <new>

#include "DataLoad.hpp"
#include "GenerateReport.hpp"
#include "MainWindow.hpp"
#include "state.hpp"
#include "velk/levels.h"
#include "velk/readers.h"

namespace corvane::app {
namespace {

namespace files = corvane::files;

// CSV, SPICE, TSV and plain text are the types that get header lines and a sample interval from
// ask_file_values.
bool is_text_type(int type) {
    return type == kFsCsv || type == kFsSpice || type == kFsTsv || type == kFsText;
}

// The header lines and sample interval of text and SPICE data: the command
// line's when it gave either, else the user's. 0 to go on, kFsCancelled.
int ask_file_values(FileSelectContext* c) {
    // When the command line set either option, both values come from the settings and the capture,
    // and no popup is shown.
    const SetupInfo& si = Settings().setup_info;
    if (si.OptionFlags & (kOptHeaderLines | kOptSampleInterval)) {
        FileSelectHeaderLines() = Settings().gsApplicationSettings.HeaderLinesToSkip;
        c->sampleInterval = Capture().gdSampleInterval;
        return kFsRead;
    }
    int lines = FileSelectHeaderLines();
    double interval = c->sampleInterval;
    // The busy indicator is off only while the popup waits for an answer.
    ShowBusy(false);
    const int r = FileValuesPopup(&lines, &interval);
    ShowBusy(true);
    // A popup that was not shown (0) leaves the current header lines and interval as they are.
    if (r == 2) return kFsCancelled;
    if (r == 1) {
        FileSelectHeaderLines() = lines;
        c->sampleInterval = interval;
    }
    return kFsRead;
}

// The DC common mode of the last pair or combined read; its block is freed,
// its samples kept for the preset test to tell each leg's pattern apart.
VelkStatus fs_common_mode(FileSelectContext* c, const VelkWaveform* w) {
    // With no samples, no waveform or an empty record, nothing is measured and the previous
    // maximum, minimum and mean stay in the context.
    if (!c->cmSamples || !w || w->ulNumSamples == 0) {
        fs_free_common_mode(c);
        return 0;
    }
    // The copy is taken before fs_free_common_mode releases the block that cmSamples points into.
    c->commonMode.assign(c->cmSamples, c->cmSamples + w->ulNumSamples);
    // The range runs from index 0 to n-1, the whole record; n is above 0 here, so n-1 cannot wrap.
    const VelkStatus st = Velk_DC_COMMON_MODE(w->ulNumSamples, c->cmSamples, 0, w->ulNumSamples - 1,
                                              &c->cmMaximum, &c->cmMinimum, &c->cmMean);
    fs_free_common_mode(c);
    return st;
}

using PairReader = VelkStatus (*)(const char*, const char*, double*, std::uint32_t*, VelkWaveform**,
                                  VelkHandle*, float**, VelkHandle*);
using SingleReader = VelkStatus (*)(const char*, double*, std::uint32_t*, VelkWaveform**,
                                    VelkHandle*);

// Fills the pair-reader pointer by file type. SPICE and the text family (CSV, TSV, text and any
// other type) are called directly: the text reader takes the header lines and the interval asked
// for by value. Every branch also returns the common-mode samples and their handle.
VelkStatus read_pair(FileSelectContext* c, std::uint32_t* n, VelkWaveform** w, VelkHandle* h) {
    const char* pos = c->dataFile.c_str();
    const char* neg = c->negativeFile.c_str();
    PairReader reader = nullptr;
    switch (c->fileType) {
        case kFsBin: reader = Velk_Read_Single_Ended_BIN_Files; break;
        case kFsSwf: reader = Velk_Read_Single_Ended_SWF_Files; break;
        case kFsTrc: reader = Velk_Read_Single_Ended_TRC_Files; break;
        case kFsWfm: reader = Velk_Read_Single_Ended_WFM_Files; break;
        case kFsSpice:
            return Velk_Read_Single_Ended_Spice_Files(pos, neg, &c->sampleInterval, n, w, h,
                                                      &c->cmSamples, &c->cmHandle);
        default:
            return Velk_Read_Single_Ended_Text_Files(pos, neg, FileSelectHeaderLines(),
                                                     c->sampleInterval, n, w, h, &c->cmSamples,
                                                     &c->cmHandle);
    }
    return reader(pos, neg, &c->sampleInterval, n, w, h, &c->cmSamples, &c->cmHandle);
}

// Mirrors read_pair for one differential file, with no common-mode output.
VelkStatus read_differential(FileSelectContext* c, std::uint32_t* n, VelkWaveform** w,
                             VelkHandle* h) {
    const char* path = c->dataFile.c_str();
    SingleReader reader = nullptr;
    switch (c->fileType) {
        case kFsBin: reader = Velk_Read_BIN_File; break;
        case kFsSwf: reader = Velk_Read_SWF_File; break;
        case kFsTrc: reader = Velk_Read_TRC_File; break;
        case kFsWfm: reader = Velk_Read_WFM_File; break;
        case kFsSpice: return Velk_Read_Spice_File(path, &c->sampleInterval, n, w, h);
        default:
            return Velk_Read_Text_File(path, FileSelectHeaderLines(), c->sampleInterval, n, w, h);
    }
    return reader(path, &c->sampleInterval, n, w, h);
}

// A text capture's record takes the interval of its time column, as on the
// program's other roads; the interval asked for stays for the next file.
void fs_time_column(const FileSelectContext* c, int dataType, VelkWaveform* w) {
    // The binary, SWF, TRC, WFM and SPICE readers write their own interval through
    // &c->sampleInterval, so only the text family reaches TextTimeColumnInterval.
    switch (c->fileType) {
        case kFsBin:
        case kFsSwf:
        case kFsTrc:
        case kFsWfm:
        case kFsSpice: return;
        default: break;
    }
    const bool siGiven = Settings().setup_info.OptionFlags & kOptSampleInterval;
    // For a pair, the negative file's time column is checked as well; other data types pass an
    // empty second name. The log goes beside the data file.
    const std::string none;
    if (w)
        w->dSampleInterval =
            TextTimeColumnInterval(siGiven, c->sampleInterval, c->dataFile,
                                   dataType == kPresetPair ? c->negativeFile : none, &c->dataFile);
}

// Reads the named file(s) by data type; the common mode of single-ended data
// is measured on the way.
VelkStatus fs_read(FileSelectContext* c, int dataType, VelkWaveform** w, VelkHandle* h) {
    // n goes in as c->readLimit, and c->samplesRead takes whatever value the reader leaves in it.
    std::uint32_t n = c->readLimit;
    VelkStatus st = 0;
    const bool singleEnded = dataType == kPresetPair || dataType == kPresetCombined;
    // Any earlier file's common-mode block and samples are dropped first, so a differential or
    // failed read never shows stale ones.
    fs_free_common_mode(c);
    c->commonMode.clear();
    if (dataType == kPresetCombined) {
        // Combined data is read only from BIN files; any other type returns
        // Velk_ERR_NOT_IMPLEMENTED without opening the file.
        if (c->fileType != kFsBin) return Velk_ERR_NOT_IMPLEMENTED;
        st = Velk_Read_Single_Ended_Combined_BIN_File(c->dataFile.c_str(), &c->sampleInterval, &n,
                                                      w, h, &c->cmSamples, &c->cmHandle);
    } else if (dataType == kPresetPair) {
        st = read_pair(c, &n, w, h);
    } else {
        st = read_differential(c, &n, w, h);
    }
    c->samplesRead = n;
    if (!VELK_STATUS_IS_ERROR(st) && dataType != kPresetCombined) fs_time_column(c, dataType, *w);
    // Differential reads stop here; only pair and combined reads measure a common mode.
    if (VELK_STATUS_IS_ERROR(st) || !singleEnded) return st;
    st = fs_common_mode(c, *w);
    if (VELK_STATUS_IS_ERROR(st)) {
        // Nobody takes a waveform whose read is reported as failed.
        Velk_HANDLE_FREE(*h);
        *h = 0;
        *w = nullptr;
    }
    return st;
}

// Scan statuses other than the five listed map to kFsReadFailed.
int scan_failure(files::ScanStatus st) {
    switch (st) {
        case files::ScanStatus::NoMoreFiles: return kFsNoMatch;
        case files::ScanStatus::InvalidPath: return kFsBadPath;
        case files::ScanStatus::IoError: return kFsIoError;
        case files::ScanStatus::OutOfMemory: return kFsOutOfMemory;
        case files::ScanStatus::AccessDenied: return kFsAccessDenied;
        default: return kFsReadFailed;
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// The position just after "_P<digits>_" at or after from, or npos.
std::size_t preset_part(const std::string& name, std::size_t from, std::size_t& digitsAt) {
    // The search restarts one past the rejected "_P", so a later occurrence is still found.
    for (auto at = name.find("_P", from); at != std::string::npos; at = name.find("_P", at + 1)) {
        std::size_t i = at + 2;
        while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
        if (i == at + 2 || i >= name.size() || name[i] != '_') continue;
        digitsAt = at + 2;
        return i + 1;
    }
    return std::string::npos;
}

// The letter of a data type's file names, null for none.
const char* type_letter(int dataType) {
    switch (dataType) {
        case kPresetPair: return "p";
        case kPresetDifferential: return "d";
        case kPresetCombined: return "c";
        default: return nullptr;
    }
}

// Every name the pattern matches, sorted; kFsRead, or the code of the failure.
int scan_all(files::FolderScan& scan, const std::string& pattern, std::vector<std::string>& names) {
    std::string name;
    auto st = scan.First(pattern, files::ScanKinds{}, name);
    if (st != files::ScanStatus::Ok) return scan_failure(st);
    do names.push_back(name);
    while ((st = scan.Next(name)) == files::ScanStatus::Ok);
    return st == files::ScanStatus::NoMoreFiles ? kFsRead : scan_failure(st);
}

// A folder without files of the data type: one file of another data type it holds.
std::string other_kind(const std::string& folder, int dataType) {
    // Tries the other two data types in the order pair, differential, combined, and returns on the
    // first file found. An empty result means neither is present.
    for (int other : {kPresetPair, kPresetDifferential, kPresetCombined}) {
        if (other == dataType) continue;
        files::FolderScan scan;
        std::string name;
        const std::string pattern =
            files::JoinPath(folder, std::string("*_P*_") + type_letter(other) + "_*.*");
        if (scan.First(pattern, files::ScanKinds{}, name) == files::ScanStatus::Ok)
            return FormatC("%s such as \"%s\"", FileSelectDataTypeText(other).c_str(),
                           name.c_str());
    }
    return {};
}

// The folder's format is its first file's. A preset is read from its first
// file of that format, else from its first file of another; every other file
// is passed over, noted.
void pick_folder_files(FileSelectContext* c, const std::vector<std::string>& names) {
    c->folderFiles.clear();
    c->nextFile = 0;
    if (names.empty()) return;
    std::string spec;
    const int type = fs_file_type(names.front(), &spec);
    // 11 slots because FileSelectParseFilename only returns presets 0 to 10, which is what makes
    // own[p] and other[p] in range.
    constexpr std::size_t kPresets = 11;
    std::array<std::string, kPresets> own{}, other{};
    const auto preset_of = [&](const std::string& n) {
        return FileSelectParseFilename(n, c->presetOffset, nullptr, nullptr);
    };
    // First pass: for each preset, the first name of the folder's format fills own[p].
    for (const auto& n : names)
        if (const int p = preset_of(n);
            fs_file_type(n, nullptr) == type && p >= 0 && own[std::size_t(p)].empty())
            own[std::size_t(p)] = n;
    for (const auto& n : names) {
        const int p = preset_of(n);
        // A second file of the folder's format for one preset would replace
        // the first one's row without a word: the first by name is read.
        if (fs_file_type(n, nullptr) == type && (p < 0 || own[std::size_t(p)] == n)) {
            c->folderFiles.push_back(n);
            continue;
        }
        // Example with presetOffset 0 and names "a_P0_d_1.bin", "a_P0_d_2.bin", "a_P1_d_1.csv".
        // The format is BIN. The second BIN is noted as passed over for the first. The CSV fills
        // other[1] and is kept, because preset 1 has no BIN file.
        const std::string* read = p < 0                            ? nullptr
                                  : !own[std::size_t(p)].empty()   ? &own[std::size_t(p)]
                                  : !other[std::size_t(p)].empty() ? &other[std::size_t(p)]
                                                                   : nullptr;
        if (p >= 0 && !read) {
            other[std::size_t(p)] = n;
            c->folderFiles.push_back(n);
            continue;
        }
        const std::string path = files::JoinPath(c->folder, n);
        c->notes.push_back(
            read ? FormatC("\"%s\" is passed over: its preset is read from \"%s\".", path.c_str(),
                           files::JoinPath(c->folder, *read).c_str())
                 : FormatC("\"%s\" is passed over: it is not of the folder's format (%s) and its "
                           "name carries no valid preset.",
                           path.c_str(), spec.c_str()));
    }
}
}  // namespace

// Both fields are zeroed, so a second call frees nothing.
void fs_free_common_mode(FileSelectContext* c) {
    if (c->cmHandle) Velk_HANDLE_FREE(c->cmHandle);
    c->cmHandle = 0;
    c->cmSamples = nullptr;
}

int& FileSelectHeaderLines() {
    // One count for every context. It starts at kFsDefaultHeaderLines, and ask_file_values writes
    // it.
    static int lines = kFsDefaultHeaderLines;
    return lines;
}

// Resets the per-run counts, notes and folder scan position; scanStarted false makes the next
// folder call scan again. The folder, file names, file type, preset offset and interval stay.
void FileSelectClear(FileSelectContext* c) {
    if (!c) return;
    c->fileCount = 0;
    c->scanStarted = false;
    c->folderFiles.clear();
    c->nextFile = 0;
    c->filesTried = 0;
    c->valuesAsked = false;
    c->notes.clear();
    c->otherKind.clear();
    c->presetNumber = 0;
    c->cmMaximum = c->cmMinimum = c->cmMean = 0;
    fs_free_common_mode(c);
    c->commonMode.clear();
}

void FileSelectSetDefaultFolder(FileSelectContext* c, const std::string& folder) {
    if (!c) return;
    c->folder = folder;
    // The trailing '/' lets FileSelectSetFileNames join the folder and a relative name by plain
    // concatenation.
    if (!folder.empty() && folder.back() != '/') c->folder += '/';
}

void FileSelectSetFileNames(FileSelectContext* c, const std::string& positive,
                            const std::string& negative) {
    if (!c) return;
    // An absolute name stands as it is: folder + "/abs/x" would name another file.
    if (!positive.empty()) {
        // Only the positive name is classified (file type and preset). An empty name leaves the
        // earlier one in place.
        c->dataFile = files::IsAbsolutePath(positive) ? positive : c->folder + positive;
        fs_classify_file(c);
    }
    if (!negative.empty())
        c->negativeFile = files::IsAbsolutePath(negative) ? negative : c->folder + negative;
}

int FileSelectGetFileCount(const FileSelectContext* c) { return c ? c->fileCount : 0; }

int FileSelectParseFilename(const std::string& path, int presetOffset, int* type, int* polarity) {
    const std::string name(files::FileNameOf(path));
    std::size_t digitsAt = 0;
    // Each "_P<digits>_" occurrence is tried in turn. The letter after it must be one of d, p, n,
    // c and be followed by '_'.
    for (auto at = preset_part(name, 0, digitsAt); at != std::string::npos;
         at = preset_part(name, digitsAt, digitsAt)) {
        if (at + 1 >= name.size() || name[at + 1] != '_') continue;
        int t = 0, pol = 0;
        switch (name[at]) {
            case 'd': t = kPresetDifferential; break;
            case 'p': t = kPresetPair, pol = 1; break;
            case 'n': t = kPresetPair, pol = 2; break;
            case 'c': t = kPresetCombined; break;
            default: continue;
        }
        // The digits run from digitsAt up to the '_' just before the letter.
        const std::string digits = name.substr(digitsAt, at - 1 - digitsAt);
        // At most six digits keeps std::stoi within int. The string is all digits and not empty,
        // so it parses.
        if (digits.size() > 6) continue;
        // Example: "cap_P3_n_a.txt" with presetOffset 1 gives preset 2, type pair, polarity 2.
        // "cap_P12_n_a.txt" gives 11, which is out of range, so the search goes on and returns -1.
        const int preset = std::stoi(digits) - presetOffset;
        if (preset < 0 || preset > 10) continue;
        if (type) *type = t;
        if (polarity) *polarity = pol;
        return preset;
    }
    return -1;
}

int get_neg_name(std::string& name) {
    std::size_t digitsAt = 0;
    for (auto at = preset_part(name, 0, digitsAt); at != std::string::npos;
         at = preset_part(name, digitsAt, digitsAt)) {
        // Changes the first "_P<digits>_p_" to "_n_" in place. For example, "x_P2_p_a.wfm" becomes
        // "x_P2_n_a.wfm". On 0 the name is unchanged.
        if (name.compare(at, 2, "p_") == 0) {
            name[at] = 'n';
            return 1;
        }
    }
    return 0;
}

int fs_file_type(const std::string& path, std::string* spec) {
    // Only the file name's last dot counts, so a dot in a folder name is ignored; the extension is
    // compared in lower case.
    const std::string_view file = files::FileNameOf(path);
    const auto dot = file.rfind('.');
    const std::string ext = dot == std::string_view::npos ? "" : lower(file.substr(dot + 1));
    struct Known {
        const char* ext;
        int type;
    };
    static constexpr Known kKnown[] = {{"bin", kFsBin}, {"csv", kFsCsv}, {"swf", kFsSwf},
                                       {"trc", kFsTrc}, {"tsv", kFsTsv}, {"wfm", kFsWfm}};
    for (const auto& k : kKnown)
        if (ext == k.ext) {
            if (spec) *spec = std::string("*.") + k.ext;
            return k.type;
        }
    // An extension of "tr" plus a digit, such as "tr0", is SPICE with spec "*.tr0". "trc" has
    // already matched above. Anything else, including no extension, is text with spec "*.txt".
    if (ext.size() >= 3 && ext.starts_with("tr") &&
        std::isdigit(static_cast<unsigned char>(ext[2]))) {
        if (spec) *spec = std::string("*.tr") + ext[2];
        return kFsSpice;
    }
    if (spec) *spec = "*.txt";
    return kFsText;
}

int fs_classify_file(FileSelectContext* c) {
    c->fileType = fs_file_type(c->dataFile, &c->fileSpec);
    // presetNumber is -1 when the name carries no valid preset.
    c->presetNumber = FileSelectParseFilename(c->dataFile, c->presetOffset, nullptr, nullptr);
    return c->fileType;
}

int fs_next_folder_file(FileSelectContext* c, std::string& argument) {
    argument.clear();
    if (c->folder.empty()) return kFsNoFolder;
    const char* letter = type_letter(FileSelectGetFormat(c));
    if (!letter) return kFsBadType;
    // The folder is scanned once per FileSelectClear. A failed scan leaves scanStarted false, so
    // the next call scans again.
    if (!c->scanStarted) {
        const std::string pattern =
            files::JoinPath(c->folder, std::string("*_P*_") + letter + "_*.*");
        std::vector<std::string> names;
        const int code = scan_all(c->scan, pattern, names);
        if (code != kFsRead) {
            // The folder goes into argument for the no-match and bad-path messages. otherKind
            // feeds FileSelectNoMatchMessage.
            if (code == kFsNoMatch || code == kFsBadPath) argument = c->folder;
            if (code == kFsNoMatch) c->otherKind = other_kind(c->folder, FileSelectGetFormat(c));
            return code;
        }
        pick_folder_files(c, names);
        c->scanStarted = true;
    }
    if (c->nextFile >= c->folderFiles.size()) return kFsNoMoreFiles;
    // nextFile moves on before the read, so a file whose read fails is not tried again.
    const std::string name = c->folderFiles[c->nextFile++];
    c->dataFile = files::JoinPath(c->folder, name);
    fs_classify_file(c);
    if (FileSelectGetFormat(c) == kPresetPair) {
        std::string negative = name;
        // A name like "a_Pxy_p_b.bin" matches the scan pattern but has no digit preset part, so no
        // negative name can be derived.
        if (!get_neg_name(negative)) {
            argument = c->folder;
            return kFsNoCompanion;
        }
        // The negative file is only named here; the pair reader is what opens it.
        c->negativeFile = files::JoinPath(c->folder, negative);
    }
    return kFsRead;
}

std::string FileSelectDataTypeText(int dataType) {
    switch (dataType) {
        case kPresetPair: return "P/N pair files (/p)";
        case kPresetDifferential: return "differential files (/s)";
        case kPresetCombined: return "combined P/N files (/pn)";
        default: return "files of no data type";
    }
}

std::string FileSelectLookedFor(const FileSelectContext* c, int preset) {
    const char* letter = c ? type_letter(FileSelectGetFormat(c)) : nullptr;
    if (!c || FileSelectGetMode(c) != kFsFolder || !letter || c->folder.empty())
        return "no file was given for it";
    // Adding the offset back gives the number as written in names: preset 2 with offset 1 gives
    // "*_P3_d_*.*".
    return FormatC("no file named \"*_P%d_%s_*.*\" in the folder", preset + c->presetOffset,
                   letter);
}

std::string FileSelectWrongKindMessage(const FileSelectContext* c, const std::string& name) {
    int type = -1, polarity = 0;
    // The kind comes from the name's own preset part, parsed with the run's offset.
    FileSelectParseFilename(name, c ? c->presetOffset : 0, &type, &polarity);
    const char* named = type == kPresetDifferential ? "a differential file (\"_d_\")"
                        : type == kPresetCombined   ? "a combined P/N file (\"_c_\")"
                        : polarity == 2             ? "the negative leg of a P/N pair (\"_n_\")"
                                                    : "the positive leg of a P/N pair (\"_p_\")";
    return FormatC("\"%s\" is named as %s, and this run reads %s; give it among %s.", name.c_str(),
                   named, FileSelectDataTypeText(FileSelectGetFormat(c)).c_str(),
                   FileSelectDataTypeText(type).c_str());
}

std::string FileSelectNoMatchMessage(const FileSelectContext* c, const std::string& folder) {
    std::string text =
        FormatC("No suitable waveform files found in \nfolder \"%s\".", folder.c_str());
    const char* letter = c ? type_letter(FileSelectGetFormat(c)) : nullptr;
    if (!letter) return text;
    text += FormatC(" Looked for %s named \"*_P<preset>_%s_*.*\".",
                    FileSelectDataTypeText(FileSelectGetFormat(c)).c_str(), letter);
    // otherKind is set by the last scan that found nothing.
    if (!c->otherKind.empty()) text += " The folder holds " + c->otherKind + ".";
    return text;
}

int FileSelectGetWaveform(FileSelectContext* c, int* preset, std::string* name, VelkStatus* status,
                          std::string* argument, VelkWaveform** waveform, VelkHandle* handle) {
    VelkStatus st = 0;
    std::string arg;
    // Every return goes through finish, so status and argument are written on every path,
    // including early failures.
    auto finish = [&](int result) {
        if (status) *status = st;
        if (argument) *argument = arg;
        return result;
    };
    if (!c || !waveform || !handle) return finish(kFsBadType);
    if (FileSelectGetMode(c) == kFsFolder) {
        if (const int code = fs_next_folder_file(c, arg); code != kFsRead) return finish(code);
    }
    if (c->fileType == kFsNone) return finish(kFsBadType);
    // A name that says which kind of file it is must say the kind the run reads.
    if (int kind = -1; FileSelectGetMode(c) == kFsIndividualFiles &&
                       FileSelectParseFilename(c->dataFile, c->presetOffset, &kind, nullptr) >= 0 &&
                       kind != FileSelectGetFormat(c)) {
        if (name) *name = c->dataFile;
        arg = c->dataFile;
        return finish(kFsWrongKind);
    }
    // Values are asked once per context until FileSelectClear. A cancel returns before filesTried
    // counts the attempt.
    if (is_text_type(c->fileType) && !c->valuesAsked) {
        if (ask_file_values(c) == kFsCancelled) return finish(kFsCancelled);
        c->valuesAsked = true;
    }
    ++c->filesTried;

    int result = kFsRead;
    st = fs_read(c, FileSelectGetFormat(c), waveform, handle);
    if (VELK_STATUS_IS_ERROR(st))
        result = kFsReadFailed;
    else
        ++c->fileCount;
    if (name) *name = c->dataFile;
    // When the result is not negative, the preset comes from the data file's name. A name without
    // one gives kFsNoPreset even though the waveform was read, counted and left in *waveform and
    // *handle.
    if (result >= 0 && preset) {
        const int p = FileSelectParseFilename(c->dataFile, c->presetOffset, nullptr, nullptr);
        if (p >= 0)
            *preset = p;
        else
            result = kFsNoPreset;
    }
    return finish(result);
}

}  // namespace corvane::app
