/*
 * Builds the HTML result pages (full test, base test and LFPS) and the eye PNGs they link to. Each
 * generator reads the Settings() and Record() state and feeds lines to a Page. The Page builds one
 * string: frame, verdict, notices, judged items, images, template settings and version.
 * write_report writes that string through a temporary file and a rename, then stores the written
 * name in setup_info.HtmlReportFile, or clears it on failure. The full page links only images
 * whose names save_graphs_to_file has stored, so the images must be saved first for the page to
 * show them.
 */
#include "views/jitterHTMLfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "AnalysisDriver.hpp"
#include "CaptureChecks.hpp"
#include "GenerateReport.hpp"
#include "corvane/ui/graph.hpp"
#include "jitterMain.hpp"
#include "jitterTemplatefile.hpp"
#include "paths.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "Verdict.hpp"
#include "ui/eye.hpp"

namespace corvane::app {
namespace {

namespace ui = corvane::ui;

// The colours of passing and failing spans.
constexpr std::string_view kPassColor = "#6633CC", kFailColor = "#CC0033";
// The phrase that judged() looks for when it rewrites a sentence as unchecked or failing.
constexpr std::string_view kPasses = "Passes Corvane Limits!";
// Graphs are resized to this size for the PNG, and the img tag states the same size.
constexpr int kImageWidth = 550, kImageHeight = 400;

// Callers then return false or clear the stored name.
void report_write_failure(const std::string& path, const char* reason) {
    std::fprintf(stderr, "Could not write \"%s\": %s.\n", path.c_str(), reason);
}

// The page is written whole into a new file beside it, which then takes its
// name. Truncating the previous page in place waited for that page's own
// write-back (tens of milliseconds on a busy disk), and a reader never sees
// half a page.
bool write_file(const std::string& path, const std::string& page) {
    // The process id in the temporary name keeps two processes writing the same page from sharing
    // one file.
    const std::string part = path + "." + std::to_string(::getpid()) + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        report_write_failure(path, std::strerror(errno));
        return false;
    }
    std::size_t done = 0;
    int err = 0;
    // Loops over partial writes and retries on EINTR. A zero-byte write counts as EIO, so the loop
    // cannot spin.
    while (done < page.size()) {
        const ssize_t n = ::write(fd, page.data() + done, page.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += std::size_t(n);
    }
    // A close error is kept only when no earlier error exists, so the first failure is the one
    // reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    // The rename happens only after a full write. On any failure the part file is removed and the
    // old page at path stays as it was.
    if (err == 0 && ::rename(part.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(part.c_str());
        report_write_failure(path, std::strerror(err));
        return false;
    }
    return true;
}

// Example: f6(1.5) gives "1.500000"; g(2e-10) gives "2e-10".
std::string f6(double v) { return FormatC("%f", v); }
std::string g(double v) { return FormatC("%g", v); }

std::string now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64] = "";
    // If localtime_r fails, the text stays empty.
    if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    return text;
}

// The clock the figures are measured against, as the template sets it.
std::string clock_recovery_text() {
    const auto& si = Settings().setup_info;
    // LFPS and PWM runs have no clock line; the empty string makes run_lines leave it out.
    if (si.TestType == kTestLfps || si.TestType == kTestPwm) return {};
    // Separation, dual-port and non-full runs take the filter description; a plain full test names
    // the eye library's own method.
    if (si.OfferVelkSeparationOption || si.UseDualPort || si.TestType != kTestFull) {
        if (si.RunEfficientMode)
            return FormatC("time-domain clock recovery (DFEOrderOfOperation %d)",
                           si.DFEOrderOfOperation);
        // Order 0 with no positive corner (a NaN corner also counts) means no filter at all.
        if (si.JitterFilterOrder == 0 && !(si.JitterCornerFreq > 0))
            return "none: the jitter is taken against the mean unit interval (JitterFilterOrder 0)";
        // Each order reads its own keys: the page names those it used.
        if (si.JitterFilterOrder == 0)
            return FormatC(
                "brick-wall high-pass, corner %g Hz (JitterFilterOrder 0, "
                "JitterCornerFreq)",
                si.JitterCornerFreq);
        if (si.JitterFilterOrder == 1)
            return FormatC(
                "first-order high-pass, corner %g Hz (JitterFilterOrder 1, "
                "JitterCornerFreq)",
                si.JitterCornerFreq);
        if (si.JitterFilterOrder == 3)
            return FormatC(
                "third-order high-pass, corners %g, %g and %g Hz (JitterFilterOrder "
                "3, Pole1 to Pole3)",
                si.Poles[0], si.Poles[1], si.Poles[2]);
        if (si.JitterFilterOrder == 10) return "SRIS response (JitterFilterOrder 10)";
        // Any other order, such as 2, falls here. Example: order 2, corner 1e6, damping 0.7 gives
        // "high-pass of order 2, corner 1e+06 Hz, damping 0.7 ...".
        return FormatC(
            "high-pass of order %d, corner %g Hz, damping %g (JitterFilterOrder, "
            "JitterCornerFreq, JitterFilterDamp)",
            si.JitterFilterOrder, si.JitterCornerFreq, si.JitterFilterDamp);
    }
    return FormatC(
        "eye library method %d over windows of %d UI (ClockRecovery, "
        "ClockRecoveryWindowSize)",
        si.ClockRecovery, si.ClockRecoveryWindowSize);
}

// What the verdict was reached with, on the first screen before any figure.
std::string run_lines() {
    const RunTemplate t = RunTemplateNames();
    // The escaped backslash puts a single backslash between the technology and the template name.
    std::string out = "<p>Template: " + HtmlText(t.technology) + " \\ " +
                      HtmlText(CutExtension(t.name)) + "<br>Tested: " + HtmlText(now_text());
    if (const std::string cr = clock_recovery_text(); !cr.empty())
        out += "<br>Clock recovery: " + HtmlText(cr);
    return out + "</p>\n";
}

// One page: the frame, the item list, image blocks, settings.
class Page {
  public:
    // The heading is the prefix plus the data file's name without its extension, escaped. The
    // verdict item comes first, then each non-empty notice, then each settings note. The list
    // stays open until end_items().
    Page(std::string_view headingPrefix, std::string_view verdictWord, bool verdictPass) {
        const auto& si = Settings().setup_info;
        const std::string heading =
            HtmlText(std::string(headingPrefix) + CutExtension(si.DataFile));
        s_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>" +
              heading + "</title></head>\n<body>\n<h1>" + heading + "</h1>\n" + run_lines() +
              "<hr>\n<p><b><i>Corvane:</i></b></p>\n<ul>\n<li>Overall Corvane Result: " +
              span(verdictPass, verdictWord) + "</li>\n";
        for (const std::string* notice : {&ReadNotice(), &EdgeSamplingNotice(), &PatternNotice()})
            if (!notice->empty()) s_ += "<li>" + HtmlText(*notice) + "</li>\n";
        for (const std::string& notice : Record().gvSettingsNotes)
            s_ += "<li>" + HtmlText(notice) + "</li>\n";
    }
    // An item: label, value and unit, and its sentence when it has one here.
    void item(std::string_view label, const std::string& value, std::string_view unit = {},
              std::string_view passSentence = {}, int flag = 1,
              std::string_view failSentence = {}) {
        // The label, value and unit are appended unescaped, so callers pass fixed text or text
        // already run through HtmlText.
        s_ += "<li>" + std::string(label) + " " + value + std::string(unit);
        if (!passSentence.empty()) {
            std::string sentence(flag ? passSentence : failSentence);
            // A failing line with no fail sentence rewrites the first "Passes" as "Fails".
            // Example: "Rise Time Passes Corvane Limits!" becomes "Rise Time Fails Corvane
            // Limits!".
            if (!flag && failSentence.empty()) {
                sentence = std::string(passSentence);
                const auto at = sentence.find("Passes");
                if (at != std::string::npos) sentence.replace(at, 6, "Fails");
            }
            s_ += "<br>" + span(flag != 0, sentence);
        }
        s_ += "</li>\n";
    }
    // An item judged against its limits: a line with no limit in force says it
    // is not checked; a failing line names the bound it crossed, shown in the
    // item's unit (the bound times scale).
    void judged(std::string_view label, const std::string& value, std::string_view unit,
                std::string_view passSentence, int flag, const LimitNote& note, double scale,
                std::string_view boundUnit) {
        // An empty sentence makes a plain item with no judgement and no colour.
        if (passSentence.empty()) return item(label, value, unit);
        std::string sentence(passSentence);
        const auto at = sentence.find(kPasses);
        // An unchecked line is shown in the pass colour whatever its flag. The rewrite needs
        // kPasses in the sentence; without it the sentence is kept as is.
        if (!note.bChecked && at != std::string::npos) {
            sentence.replace(at, kPasses.size(), "Is Not Checked (the template sets no limit)");
            flag = 1;
        } else if (!flag && note.iCrossed != 0) {
            if (at != std::string::npos)
                sentence.replace(at, kPasses.size(), "Fails Corvane Limits");
            // Example: iCrossed -1, dBound 2e-10, scale 1e12 and " ps" give "... Fails Corvane
            // Limits: below the minimum of 200 ps.". A failing line with no crossed bound falls to
            // item(), which swaps "Passes" for "Fails".
            sentence += FormatC(": %s the %s of %g", note.iCrossed < 0 ? "below" : "above",
                                note.iCrossed < 0 ? "minimum" : "maximum", note.dBound * scale) +
                        std::string(boundUnit) + ".";
        }
        item(label, value, unit, sentence, flag);
    }
    // All the sentences go into one list item, separated by <br>, each coloured by its own bool;
    // the text is not escaped.
    void sentences(const std::vector<std::pair<bool, std::string>>& list) {
        if (list.empty()) return;
        s_ += "<li>";
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (k) s_ += "<br>";
            s_ += span(list[k].first, list[k].second);
        }
        s_ += "</li>\n";
    }
    void end_items() { s_ += "</ul>\n<hr>\n"; }
    void image(std::string_view title, const std::string& png) {
        // Only the image path is encoded; the title is written as given.
        s_ += "<p><i>" + std::string(title) + "</i></p>\n<p><img src=\"" + HtmlImageSrc(png) +
              "\" alt=\"" + std::string(title) + "\" width=\"550\" height=\"400\"></p>\n";
    }
    void begin_settings() {
        const RunTemplate t = RunTemplateNames();
        s_ += "<p><b>TEMPLATE FILE SETTINGS</b></p>\n<ul>\n";
        setting("Template File: " + HtmlText(t.technology) + " \\ " +
                HtmlText(CutExtension(t.name)));
    }
    void setting(const std::string& line) { s_ += "<li>" + line + "</li>\n"; }
    std::string finish() {
        s_ += "</ul>\n<p>Corvane Version: " + HtmlText(main_get_version_string()) +
              "</p>\n</body>\n</html>\n";
        // Moving s_ out leaves the Page spent; nothing is added after finish().
        return std::move(s_);
    }

  private:
    static std::string span(bool pass, std::string_view text) {
        return "<span style=\"color:" + std::string(pass ? kPassColor : kFailColor) + "\">" +
               std::string(text) + "</span>";
    }
    std::string s_;
};

bool skips_eye_outputs() {
    const int t = Settings().setup_info.TestType;
    // PWM and SSC runs skip the eye pages and images alike.
    return t == kTestPwm || t == kTestSsc;
}

// The data's name without its extension, or with it after '_' when a batch
// holds another file of the same stem: each file's outputs keep their own names.
std::string output_stem(const char* folder) {
    std::string name;
    // The folder is joined to the name as is, so a folder must already end in its separator.
    build_output_filename(name, folder);
    std::string stem = CutExtension(name);
    if (Settings().gbOutputNamesWithExtension && stem.size() < name.size())
        stem += "_" + name.substr(stem.size() + 1);
    return stem;
}

// Writes the page under the data's name with this suffix; keeps the name.
void write_report(const char* folder, std::string_view suffix, const std::string& page) {
    auto& si = Settings().setup_info;
    const std::string name = output_stem(folder) + std::string(suffix);
    // A failed write leaves HtmlReportFile empty.
    si.HtmlReportFile = write_file(name, page) ? name : std::string();
}

// The bit error ratio the jitter is taken at, as the page names it: "E-12"
// for the usual 1e-12, else the ratio the template's TargetQValue sets (a
// template's value of 0 or above is refused: 0 is no template's).
std::string ber_tag() {
    const double q = Settings().setup_info.TargetQValue;
    // ratio is the normal CDF at q. Example: q = -7.034 gives about 1e-12, which is within 0.05
    // decades of it, so the tag is "E-12". q = -6 gives "BER 9.87e-10". A NaN q or a zero ratio
    // also yields "E-12".
    const double ratio = 0.5 * std::erfc(-q / std::sqrt(2.0));
    if (!(q < 0) || !(ratio > 0) || std::fabs(std::log10(ratio) + 12) <= 0.05) return "E-12";
    return FormatC("BER %.3g", ratio);
}

const char* name_of(int value, std::initializer_list<const char*> names) {
    // An index outside the list gives an empty name.
    return value >= 0 && std::size_t(value) < names.size() ? names.begin()[value] : "";
}

std::string pattern_number(unsigned value, unsigned decimalMax) {
    // Example: preset 12 with decimalMax 10 gives "0x0C"; 7 gives "7".
    return value <= decimalMax ? std::to_string(value) : FormatC("0x%02X", value);
}

}  // namespace

// Escapes the five HTML-special characters. Control characters other than tab, DEL and the C1
// range become U+FFFD. An invalid UTF-8 byte becomes one U+FFFD, and decoding resumes at the next
// byte.
std::string HtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                default:
                    if ((c < 0x20 && c != '\t') || c == 0x7F)
                        out += kReplacement;
                    else
                        out += char(c);
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence (no overlongs, surrogates or > U+10FFFF).
        std::size_t len = 0;
        unsigned cp = 0, min = 0;
        // Lead bytes C0, C1 and F5 to FF, and lone continuation bytes, get len 0 and are replaced.
        // Example: "\xC0\xAF" becomes two U+FFFD.
        if (c >= 0xC2 && c <= 0xDF)
            len = 2, cp = c & 0x1F, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, cp = c & 0x0F, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, cp = c & 0x07, min = 0x10000;
        // A sequence cut short by the end of the text is rejected.
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Example: E0 80 80 decodes to 0, below 0x800, so the overlong form is replaced. ED A0 80
        // decodes to U+D800, a surrogate, and is replaced too.
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (cp >= 0x80 && cp <= 0x9F)
            out += kReplacement;  // C1 controls
        else
            out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

// Keeps only the file name, since the page and its images are written under the same
// output_stem(folder). Bytes outside the unreserved set are percent-encoded one at a time.
// Example: "Eye 1.png" becomes "./Eye%201.png".
std::string HtmlImageSrc(std::string_view path) {
    std::string out = "./";
    for (unsigned char c : NamePart(path)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain)
            out += char(c);
        else
            out += FormatC("%%%02X", unsigned(c));
    }
    return out;
}

void build_output_filename(std::string& out, const char* folder) {
    const std::string& data = Settings().setup_info.DataFile;
    if (folder && *folder)
        out = std::string(folder) + std::string(NamePart(data));
    else
        out = data;
}

void save_graphs_to_file(const char* folder) {
    auto& settings = Settings();
    auto& windows = Windows();
    auto& si = settings.setup_info;
    if (skips_eye_outputs()) return;
    // The graph's size is set to 550×400 only for the capture and restored whether or not the save
    // works.
    const auto save = [](int panel, int control, const std::string& path) {
        int width = 0, height = 0;
        ui::GetCtrlAttribute(panel, control, ui::Attr::Width, width);
        ui::GetCtrlAttribute(panel, control, ui::Attr::Height, height);
        ui::SetCtrlAttribute(panel, control, ui::Attr::Width, kImageWidth);
        ui::SetCtrlAttribute(panel, control, ui::Attr::Height, kImageHeight);
        ui::Bitmap bitmap;
        int status = ui::GetCtrlDisplayBitmap(panel, control, false, bitmap);
        // errno is cleared first, so strerror is used only when the save itself set errno;
        // otherwise the UI status text is reported.
        errno = 0;
        if (status >= 0) status = ui::SaveBitmapToPNGFile(bitmap, path);
        ui::SetCtrlAttribute(panel, control, ui::Attr::Width, width);
        ui::SetCtrlAttribute(panel, control, ui::Attr::Height, height);
        if (status < 0) {
            report_write_failure(path, errno ? std::strerror(errno) : ui::UiStatusText(status));
            return false;
        }
        return true;
    };
    const std::string base = output_stem(folder);
    const std::string eye = base + "Eye.png";
    si.EyeImageFile =
        save(windows.panels.EyePanel, ui_eye::EYE_EYEGRAPH, eye) ? eye : std::string();
    // Cleared first, so a previous run's transition image is never linked.
    si.TransitionEyeImageFile.clear();
    if (si.HasTransitionEye) {
        const std::string trans = base + "TransitionEye.png";
        if (save(windows.panels.TransitionEyePanel, ui_eye::EYE2_TRANS_EYEGRAPH_TRANSITION, trans))
            si.TransitionEyeImageFile = trans;
    }
}

void generate_html_report(const char* folder) {
    auto& settings = Settings();
    auto& record = Record();
    if (skips_eye_outputs()) return;
    const auto& si = settings.setup_info;
    const auto& flags = record.full_test_results_data;
    const auto& r = record.calc_data.sEyeResults;
    const auto& vd = record.gsVelkCompData;
    const auto& gp = settings.gsVelkGenCompParams;
    const auto& app = settings.gsApplicationSettings;
    // giVelkDataValid 0 marks an eye-library run; any other value marks a Velk run, which has its
    // own jitter lines.
    const bool eye = record.giVelkDataValid == 0, velk = !eye;
    // Results multiplied by dt are counted in sample intervals; the UI figures are already in
    // seconds.
    const double dt = record.gdAnalysedSampleInterval;
    const std::string_view none;
    constexpr std::string_view ps = " ps", volts = " volts";

    // flags[k] and notes[k] share indices; index 0 is the overall verdict.
    Page page("Results for ", flags[0] ? "Pass!" : "Fail!", flags[0] != 0);
    const auto& notes = record.full_verdict.notes;
    // A line of flag k in ps or volts.
    const auto in_ps = [&](std::string_view label, double seconds, std::string_view unit,
                           std::string_view sentence, int k) {
        page.judged(label, f6(seconds * 1e12), unit, sentence, flags[std::size_t(k)],
                    notes[std::size_t(k)], 1e12, ps);
    };
    const auto in_volts = [&](std::string_view label, double v, std::string_view sentence, int k) {
        page.judged(label, f6(v), volts, sentence, flags[std::size_t(k)], notes[std::size_t(k)], 1,
                    volts);
    };
    in_ps("Mean Unit Interval (ps):", r.dMeanUI, none,
          eye || bounds_unit_interval(si) ? "Mean Unit Interval Passes Corvane Limits!" : none, 1);
    // A spread's top and trough; a side whose turning point the record does
    // not show is read as far as it goes and not judged.
    if (const auto& sp = record.gsSpreadProfile; sp.bJudged) {
        const auto side = [&](std::string_view label, double value, bool judged,
                              std::string_view sentence, int k) {
            if (judged)
                page.judged(label, f6(value), none, sentence, flags[std::size_t(k)],
                            notes[std::size_t(k)], 1, " ppm");
            else
                page.item(label,
                          f6(value) + " (its turning point is not in the record: not judged)");
        };
        side("Spread Top (Carrier) Rate (ppm of nominal):", sp.dTop, sp.bTopJudged,
             "Spread Top (Carrier) Rate Passes Corvane Limits!", 30);
        side("Spread Trough Rate (ppm of nominal):", sp.dTrough, sp.bTroughJudged,
             "Spread Trough Rate Passes Corvane Limits!", 31);
    }
    if (eye) {
        in_ps("Max Unit Interval (ps):", r.dMaxUI, none, "Max Unit Interval Passes Corvane Limits!",
              2);
        in_ps("Min Unit Interval (ps):", r.dMinUI, none, "Min Unit Interval Passes Corvane Limits!",
              3);
    }
    in_ps("Min Time Between Crossovers (ps):", r.dMinCrossingInterval * dt, none,
          eye ? "Min Time Between Crossovers Passes Corvane Limits!" : none, 4);
    // Example: a mean UI of 2e-10 s gives 1/(0.2) = 5.000000 Gb/s.
    page.item("Data Rate (Gb/s):", f6(1 / (r.dMeanUI * 1e9)));
    if (eye) {
        page.item("Per Edge RMS Jitter (ps):", f6(r.dRmsJitter * dt * 1e12));
        in_ps("Mean Median to Peak Jitter:", r.dMeanMedianPeak * dt, ps,
              "Mean Median to Peak Jitter Passes Corvane Limits!", 5);
        in_ps("Max Median to Peak Jitter:", r.dMaxMedianPeak * dt, ps,
              "Max Median to Peak Jitter Passes Corvane Limits!", 7);
        in_ps("Min Median to Peak Jitter:", r.dMinMedianPeak * dt, ps,
              "Min Median to Peak Jitter Passes Corvane Limits!", 6);
        in_ps("Mean Peak to Peak Jitter:", r.dMeanPeakPeak * dt, ps,
              "Mean Peak to Peak Jitter Passes Corvane Limits!", 8);
    }
    in_ps("Max Peak to Peak Jitter:", r.dMaxPeakPeak * dt, ps,
          eye ? "Max Peak to Peak Jitter Passes Corvane Limits!" : none, 10);
    // The eye width as the row gives it: a closed eye is 0 wide.
    const auto eye_width = [](double seconds) { return f6(std::max(seconds, 0.0) * 1e12); };
    if (eye) {
        page.item("Minimum eye width:", eye_width(si.TargetUnitInterval - r.dMaxPeakPeak * dt), ps);
        in_ps("Min Peak to Peak Jitter:", r.dMinPeakPeak * dt, ps,
              "Min Peak to Peak Jitter Passes Corvane Limits!", 9);
    }
    if (gp.psPatChkData) {
        page.item("Pattern Edge Density:", f6(vd.dEdgeDensity * 100), "%",
                  "Pattern Edge Density Within Corvane Limits!", flags[27],
                  "Pattern Edge Density Outside Corvane Limits!");
        std::vector<std::pair<bool, std::string>> list;
        // Flag 28 at 1 passes both tests. Otherwise bit 1 marks a failed ZERO test and bit 2 a
        // failed RATIO test; with neither bit set, no line is written.
        if (flags[28] == 1) {
            list.emplace_back(true, "Pattern Passed Interval ZERO and RATIO Tests!");
        } else {
            if (vd.ePatChkResult & 1)
                list.emplace_back(false, "Pattern Did Not Pass Interval ZERO Test!");
            if (vd.ePatChkResult & 2)
                list.emplace_back(false, "Pattern Did Not Pass Interval RATIO Test!");
        }
        page.sentences(list);
    }
    if (velk) {
        const std::string tag = ber_tag();
        // Only the label follows the BER; the sentence keeps its 10E-12 wording. Example: "BER
        // 9.87e-10" makes the label "Total Jitter at BER of 9.87e-10:".
        in_ps(tag == "E-12" ? "Total Jitter at BER of 10E-12:"
                            : "Total Jitter at " + tag.substr(0, 3) + " of " + tag.substr(4) + ":",
              vd.dTjAtBER, ps, "Total Jitter at BER of 10E-12 Passes Corvane Limits!", 24);
        page.item("Minimum eye width:", eye_width(si.TargetUnitInterval - vd.dTjAtBER), ps);
        in_ps("Deterministic Jitter Delta-Delta:", vd.dDjDeltaDelta, ps,
              "Deterministic Jitter Delta-Delta Passes Corvane Limits!", 25);
        in_ps("Random Jitter (RMS):", vd.dRjRMS, ps, "Random Jitter (RMS) Passes Corvane Limits!",
              26);
    }
    if (eye && record.calc_data.ulNonFiniteSamples)
        page.sentences({{false, HtmlText(NonFiniteSamplesText())}});
    in_volts("Minimum Transition Eye Voltage:", r.fTransitionMinV,
             "Minimum Transition Eye Voltage Passes Corvane Limits!", 11);
    in_volts("Maximum Transition Eye Voltage:", r.fTransitionMaxV,
             "Maximum Transition Eye Voltage Passes Corvane Limits!", 12);
    // Without a transition eye these lines are the one eye's; a failing one is
    // shown all the same: a Fail names its line.
    if (si.HasTransitionEye || !flags[13] || !flags[14]) {
        in_volts("Minimum Non Transition Eye Voltage:", r.fNonTransitionMinV,
                 "Minimum Non Transition Eye Voltage Passes Corvane Limits!", 13);
        in_volts("Maximum Non Transition Eye Voltage:", r.fNonTransitionMaxV,
                 "Maximum Non Transition Eye Voltage Passes Corvane Limits!", 14);
    }
    if (app.CheckEyeVoltageInfo && app.CheckIndividualPointPassFail && app.CheckVoltageMargins) {
        const FullTestVerdict& v = record.full_verdict;
        const bool composite = v.bCompositeShown;
        // A composite eye uses its own height and location; otherwise the smaller of the two
        // minimum heights is shown at location 0.5, and no sentence is added.
        const float height =
            composite ? record.gfCompositeEyeHeight
                      : std::min(record.gfMinTransEyeHeight, record.gfMinNonTransEyeHeight);
        const float location = composite ? record.gfCompositeEyeLocation : 0.5f;
        page.item("Composite Eye Height:", f6(height));
        page.item("Composite Eye Location:", f6(location), none,
                  composite ? "Composite Eye Height Passes Corvane Limits!" : none, flags[15]);
        // Only when the extrapolation ran: otherwise there is no measurement.
        constexpr std::string_view ehSentence = "Extrapolated Eye Height Passes Corvane Limits!";
        // A measured extrapolation is judged. A shown but unmeasured one states why and is judged
        // only if bEHExJudged. When it is not shown, no line is written.
        if (v.bEHExShown && v.bEHExMeasured)
            in_volts("Extrapolated Eye Height:", v.dEHExHeight, ehSentence, 29);
        else if (v.bEHExShown)
            page.item("Extrapolated Eye Height:", "not measured (" + v.sEHExNotMeasured + ")", none,
                      v.bEHExJudged ? ehSentence : none, flags[29]);
        const auto& tb = record.calc_data.sTransMarginBins;
        const auto& nb = record.calc_data.sNonTransMarginBins;
        // A failing margin names the bound it crossed.
        in_volts("Minimum Transition Eye Voltage Margin Above Eye:", tb.fSmallestUpperMargin,
                 "Minimum Transition Eye Voltage Margin Above Eye Passes Corvane Limits!", 16);
        in_volts("Minimum Transition Eye Voltage Margin Below Eye:", tb.fLargestLowerMargin,
                 "Minimum Transition Eye Voltage Margin Below Eye Passes Corvane Limits!", 17);
        page.item("Minimum Transition Eye Height:", f6(record.gfMinTransEyeHeight), volts);
        if (si.HasTransitionEye || !flags[18] || !flags[19]) {
            in_volts(
                "Minimum Non Transition Eye Voltage Margin Above Eye:", nb.fSmallestUpperMargin,
                "Minimum Non Transition Eye Voltage Margin Above Eye Passes Corvane Limits!", 18);
            in_volts("Minimum Non Transition Eye Voltage Margin Below Eye:", nb.fLargestLowerMargin,
                     "Minimum Non Transition Eye Voltage Margin Below Eye Passes Corvane Limits!",
                     19);
            page.item("Minimum Non Transition Eye Height:", f6(record.gfMinNonTransEyeHeight),
                      volts);
        }
    } else {
        // Without the margin lines an eye that crosses its mask or rails
        // fails on these lines alone.
        const double trans = double(r.ulTransitionMaskViolations) + r.ulTransitionLimitViolations;
        const double nonTrans =
            double(r.ulNonTransitionMaskViolations) + r.ulNonTransitionLimitViolations;
        // Without a transition eye, the one eye's line is labelled "Eye".
        const std::string_view one = si.HasTransitionEye ? "Transition Eye" : "Eye";
        const auto violations = [&](std::string_view eyeName, double count, int k) {
            const std::string label = std::string(eyeName) + " Mask and Rail Violations:";
            page.item(label, FormatC("%.0f", count), none,
                      std::string(eyeName) + " Mask and Rail Violations Pass Corvane Limits!",
                      flags[std::size_t(k)],
                      std::string(eyeName) +
                          " Mask and Rail Violations Fail Corvane Limits: above the maximum of 0.");
        };
        violations(one, trans, 20);
        if (si.HasTransitionEye) violations("Non Transition Eye", nonTrans, 21);
    }
    // Samples inside a mask or beyond its rails, as the row counts them.
    const auto count = [&](std::string_view label, double n, std::string_view sentence, int k) {
        page.judged(label, FormatC("%.0f", n), none, sentence, flags[std::size_t(k)],
                    notes[std::size_t(k)], 1, {});
    };
    const FullTestVerdict& fv = record.full_verdict;
    count("Transition Eye Violations:", fv.dTransViolations,
          "Transition Eye Violations Passes Corvane Limits!", 20);
    // Without a transition eye, the non-transition count appears only when it is above 0.
    if (si.HasTransitionEye || fv.dNonTransViolations > 0)
        count("Non Transition Eye Violations:", fv.dNonTransViolations,
              "Non Transition Eye Violations Passes Corvane Limits!", 21);
    if (eye)
        count("Failing Eye Windows:", double(r.ulFailingWindows),
              "Failing Eye Windows Passes Corvane Limits!", 23);
    page.end_items();
    if (!si.EyeImageFile.empty()) page.image("Worst Non Transition Signal Eye", si.EyeImageFile);
    if (si.HasTransitionEye && !si.TransitionEyeImageFile.empty())
        page.image("Worst Transition Signal Eye", si.TransitionEyeImageFile);

    page.begin_settings();
    page.setting("Nominal Data Rate (bits/sec): " + f6(si.NominalRate));
    page.setting("Target Unit Interval (s): " + g(si.TargetUnitInterval));
    // The allowed UI bounds are listed under the same test that decides whether the mean UI is
    // judged.
    if (eye || bounds_unit_interval(si)) {
        page.setting("Minimum Allowed Recovered Unit Interval (s): " +
                     g(si.MinAllowedUnitInterval));
        page.setting("Maximum Allowed Recovered Unit Interval (s): " +
                     g(si.MaxAllowedUnitInterval));
        if (const double spread = Record().gdSpreadMaxUnitInterval; spread > 0)
            page.setting(
                "Maximum Allowed Recovered Unit Interval With Spread-Spectrum Clocking "
                "(s): " +
                g(spread));
    }
    page.setting("Minimum Time Allowed Between Crossovers (s): " + g(si.MinTimeBetweenCrossovers));
    if (eye) {
        page.setting(
            std::string("Method For Normalizing Jitter: ") +
            name_of(si.JitterNormMethod, {"EYE_JITTER_NORM_MEDIAN (0)", "EYE_JITTER_NORM_MEAN (1)",
                                          "EYE_JITTER_NORM_HALF_PEAK_PEAK (2)"}));
        page.setting(std::string("Clock Recovery Method: ") +
                     name_of(si.ClockRecovery,
                             {"EYE_CLOCK_EDGE_TO_EDGE_AVERAGE (0)", "EYE_CLOCK_LEAST_SQUARES (1)",
                              "EYE_CLOCK_MINIMIZE_DEVIATION (2)"}));
        page.setting("Clock Recovery Window Size (UI): " +
                     std::to_string(si.ClockRecoveryWindowSize));
        page.setting("Jitter Analysis Window Size (UI): " +
                     std::to_string(si.JitterAnalysisWindowSize));
        page.setting("Window Advance (UI): " + std::to_string(si.ClockWindowAdvanceUI));
        // The crossings move with the interpolation: the page names the key that chose it.
        page.setting(
            std::string("Interpolation Between Samples: InterpMethod = ") +
            name_of(si.InterpMethod, {"0 (linear)", "1 (sinc)", "2 (polynomial)", "3 (none)"}) +
            (si.InterpMethod == 3 ? std::string()
                                  : ", PointsToInterp = " + std::to_string(si.PointsToInterp)));
    }
    page.setting("Minimum Data For Testing (UI): " + std::to_string(si.MinUIForTest));
    page.setting(
        std::string("Ambiguous UI Resolution Method: ") +
        name_of(si.AmbiguousIntervalMethod, {"EYE_AMBIGUOUS_NONE (0)", "EYE_AMBIGUOUS_PHASE (1)",
                                             "EYE_AMBIGUOUS_PASSING_PATH (2)"}));
    if (velk) {
        // A zero limit is not listed.
        if (gp.dTjPeakPeakJitterLimit != 0)
            page.setting("Tj@" + ber_tag() +
                         " Peak to Peak Jitter Limit (s): " + g(gp.dTjPeakPeakJitterLimit));
        if (gp.dDjDeltaDeltaJitterLimit != 0)
            page.setting("Dj_dd Peak to Peak Jitter Limit (s): " + g(gp.dDjDeltaDeltaJitterLimit));
        if (gp.dRjRMSMaxJitterLimit != 0)
            page.setting("Rj (RMS) Jitter Limit (s): " + g(gp.dRjRMSMaxJitterLimit));
        // A negative index means CTLE was not used, 0 means it gave no gain, and a positive value
        // is the filter chosen.
        page.setting(vd.iCTLEIndex < 0 ? std::string("CTLE equalization not used")
                     : vd.iCTLEIndex == 0
                         ? std::string("CTLE equalization did not improve eye parameters")
                         : "CTLE equalization index = " + std::to_string(vd.iCTLEIndex));
        // The filters chosen among, each by its keys: a changed filter moves
        // the figures, and the page says which one and how it was set.
        if (vd.iCTLEIndex >= 0 && si.CTLEFilterCount > 0) {
            page.setting("CTLE chosen over CTLEUICount = " + std::to_string(si.CTLEUICount) +
                         " unit intervals");
            // Bounded by both the count and the vector's size, so a count larger than the stored
            // filters lists only those stored.
            for (int n = 1; n <= si.CTLEFilterCount && n <= int(si.CTLEFilters.size()); ++n) {
                const VelkCTLEFilterParams& f = si.CTLEFilters[std::size_t(n - 1)];
                page.setting(FormatC(
                    "CTLE filter %d: CTLEFilter%dAdc = %g, CTLEFilter%dFz = %g "
                    "Hz, CTLEFilter%dFp1 = %g Hz, CTLEFilter%dFp2 = %g Hz",
                    n, n, double(f.fAdc), n, double(f.fFz1), n, double(f.fFp1), n, double(f.fFp2)));
            }
        }
        if (vd.iDFEApplied) {
            const VelkDFEFilterParams* dfe = gp.psDFEFilterParams;
            const auto tap = [&](int k) {
                // A tap with both bounds at 0, or no DFE parameters, reads "unused". Example: a
                // tap value of 0.012 shows "= 12.000000".
                if (dfe && (dfe->afTapMin[k] != 0 || dfe->afTapMax[k] != 0))
                    return "= " + f6(double(dfe->afDFETapValues[k]) * 1000);
                return std::string("unused");
            };
            page.setting("DFE equalization: Tap 1 " + tap(0) + ", Tap 2 " + tap(1));
            // The bounds the taps were chosen within, as the template gives them.
            if (dfe)
                for (int k = 0; k < 2; ++k)
                    if (dfe->afTapMin[k] != 0 || dfe->afTapMax[k] != 0)
                        page.setting(
                            FormatC("DFE Tap %d bounds (V): DFEFilterTap%dMin = %g, "
                                    "DFEFilterTap%dMax = %g",
                                    k + 1, k + 1, double(dfe->afTapMin[k]), k + 1,
                                    double(dfe->afTapMax[k])));
        } else {
            page.setting("DFE equalization not used");
        }
    } else {
        const auto& tl = settings.sTransitionLimits;
        if (tl.MedianPeakJitterLimit != 0)
            page.setting("Median to Peak Jitter Limit (s): " + g(tl.MedianPeakJitterLimit));
        if (tl.PeakPeakJitterLimit != 0)
            page.setting("Peak to Peak Jitter Limit (s): " + g(tl.PeakPeakJitterLimit));
    }
    // Presets above 10 and lanes above 7 are shown in hex.
    if (vd.sPatternDecode.ucDecodeEnable) {
        page.setting("Compliance pattern preset = " +
                     pattern_number(vd.sPatternDecode.ucPreset, 10));
        page.setting("Compliance pattern lane = " + pattern_number(vd.sPatternDecode.ucLane, 7));
    }
    write_report(folder, ".html", page.finish());
}

void generate_base_html_report(const char* folder) {
    auto& settings = Settings();
    auto& record = Record();
    const auto& si = settings.setup_info;
    const auto& flags = record.base_test_results_data;
    const auto& vd = record.gsVelkCompData;
    // b may be null; every base line checks it and shows "Data not available" in that case.
    const VelkBaseCompData* b = vd.psBaseCompData;
    const std::string na = "Data not available";
    const std::string_view none;

    Page page("Base Test Results for ", flags[0] ? "Pass!" : "Fail!", flags[0] != 0);
    // The mean UI line appears only with a positive measured UI. Its judgement comes from flag 11
    // and shows only when the template bounds the UI.
    if (b && b->dMeasuredUI > 0)
        page.judged("Mean Unit Interval (ps):", f6(b->dMeasuredUI * 1e12), none,
                    bounds_unit_interval(si) ? "Mean Unit Interval Passes Corvane Limits!" : none,
                    flags[11], record.base_verdict.notes[11], 1e12, " ps");
    // An item of the base record: "Data not available" and no judgement when
    // the record is missing or the measurement is not available.
    // The item's value is the measured one times scale, in unit.
    const auto base_item = [&](std::string_view label, bool available, double value,
                               std::string_view sentence, int flag, double scale,
                               std::string_view unit) {
        if (b && available)
            page.judged(label, f6(value * scale), none, sentence, flags[std::size_t(flag)],
                        record.base_verdict.notes[std::size_t(flag)], scale, unit);
        else
            page.item(label, na);
    };
    constexpr double mV = 1000, ps = 1e12;
    base_item("EIEOS Minimum Voltage (mV):", b && b->iEIEOSBlocks,
              b ? double(b->fEIEOSHighLevel) - b->fEIEOSLowLevel : 0,
              "EIEOS Min Voltage Passes Corvane Limits!", 7, mV, " mV");
    base_item("VTx (no EQ) Maximum Voltage (mV):", b && b->iTargetHighRuns && b->iTargetLowRuns,
              b ? double(b->fTargetHighLevel) - b->fTargetLowLevel : 0,
              "VTx Max Voltage Passes Corvane Limits!", 8, mV, " mV");
    base_item("AC Common Mode (below Nyquist) Vpp (mV):", b && b->iACCommonModeMeasured,
              b ? b->dACCommonMode : 0, "AC Common Mode (below Nyquist) Passes Corvane Limits!", 10,
              mV, " mV");
    base_item("AC Common Mode (between 30KHz and 500MHz) Vpp (mV):", b && b->iACCommonModeMeasured,
              b ? b->dACCommonModeDiff : 0,
              "AC Common Mode (between 30KHz and 500MHz) Passes Corvane Limits!", 9, mV, " mV");
    page.judged("Uncorrelated TIE Tj@" + ber_tag() + " (ps):", f6(vd.dTjAtBER * ps), none,
                "Uncorrelated TIE Tj Passes Corvane Limits!", flags[2],
                record.base_verdict.notes[2], ps, " ps");
    page.judged("Uncorrelated TIE Dj_dd (ps):", f6(vd.dDjDeltaDelta * ps), none,
                "Uncorrelated TIE Dj_dd Passes Corvane Limits!", flags[3],
                record.base_verdict.notes[3], ps, " ps");
    page.item("Uncorrelated TIE Rj (RMS) (ps):", f6(vd.dRjRMS * ps));
    // Timing figures the run did not measure (BaseDisableTimingTests): named
    // so, never a 0 that passes.
    const bool timing = BaseTimingMeasured(si);
    const auto timing_item = [&](std::string_view label, bool available, double value,
                                 std::string_view sentence, int flag, double scale,
                                 std::string_view unit) {
        // With timing tests off, a present record shows "N/A" in the pass colour with an "Is Not
        // Checked" sentence. A missing record falls through to "Data not available".
        if (b && !timing) {
            std::string said(sentence);
            if (const auto at = said.find(kPasses); at != std::string::npos)
                said.replace(at, kPasses.size(), "Is Not Checked");
            page.item(label, std::string("N/A (") + kBaseTimingOffText + ")", {}, said, 1);
        } else
            base_item(label, available, value, sentence, flag, scale, unit);
    };
    timing_item("Uncorrelated PWJ Tj@" + ber_tag() + " (ps):", true, b ? b->dPwjTjAtBER : 0,
                "Uncorrelated PWJ Tj Passes Corvane Limits!", 4, ps, " ps");
    timing_item("Uncorrelated PWJ Dj_dd (ps):", true, b ? b->dPwjDjDeltaDelta : 0,
                "Uncorrelated PWJ Dj_dd Passes Corvane Limits!", 5, ps, " ps");
    // An empty sentence makes a plain, unjudged figure.
    timing_item("Uncorrelated PWJ Rj (RMS) (ps):", true, b ? b->dPwjRjRMS : 0, none, 0, ps, " ps");
    const double ddj = b && b->psDDjResult ? double(b->psDDjResult->fDDjPeakPeak) : 0.0;
    timing_item("Data Dependent Jitter DDj (ps):", true, ddj,
                si.EIEOSRunLength == 16 ? none : "DDj Passes Corvane Limits!", 1, ps, " ps");
    timing_item("PS21 Ratio (dB):", b && b->iPS21Count, b ? b->fPS21Result : 0,
                "PS21 Ratio Passes Corvane Limits!", 6, 1, " dB");
    // The two-pass figure is a level, 1000 x volts: shown as one, not judged.
    if (b && !timing && b->iPS21Count)
        page.item("PS21 Pattern Level (mV, two-pass, not judged):", f6(b->fPS21Result));
    timing_item("F/2 Jitter (ps):", true, b ? double(b->fF2Jitter) : 0, none, 0, ps, " ps");
    if (b && timing)
        page.item("Pattern Repeat Count:", std::to_string(b->ulPatternRepeats));
    else
        page.item("Pattern Repeat Count:",
                  b ? std::string("N/A (") + kBaseTimingOffText + ")" : na);
    page.end_items();
    page.begin_settings();
    write_report(folder, "_base.html", page.finish());
}

void generate_lfps_html_report(const char* folder) {
    auto& record = Record();
    const LfVerdict& v = record.lf_verdict;
    const int verdict = v.iOverallResult;
    // An overall result of 1 is Pass, 0 is Fail, and any other value is shown as INCOMPLETE.
    Page page("USB LFPS Results for Test ",
              verdict == 1   ? "Pass!"
              : verdict == 0 ? "Fail!"
                             : "INCOMPLETE!",
              verdict == 1);
    // The row's values in its order; what was not measured is said so.
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"Peak-Peak Minimum Voltage (V):", "Peak-Peak Min Voltage Passes Corvane Limits!"},
        {"Peak-Peak Maximum Voltage (V):", "Peak-Peak Max Voltage Passes Corvane Limits!"},
        {"Common Mode Voltage (mV):", "Common Mode Voltage Passes Corvane Limits!"},
        {"Minimum Period (ns):", "Min Period Passes Corvane Limits!"},
        {"Maximum Period (ns):", "Max Period Passes Corvane Limits!"},
        {"Minimum Burst Time (us):", "Min Burst Time Passes Corvane Limits!"},
        {"Maximum Burst Time (us):", "Max Burst Time Passes Corvane Limits!"},
        {"Minimum Repeat Time (us):", "Min Repeat Time Passes Corvane Limits!"},
        {"Maximum Repeat Time (us):", "Max Repeat Time Passes Corvane Limits!"},
        {"Minimum Duty Cycle (%):", "Min Duty Cycle Passes Corvane Limits!"},
        {"Maximum Duty Cycle (%):", "Max Duty Cycle Passes Corvane Limits!"},
        {"Rise Time (ps):", "Rise Time Passes Corvane Limits!"},
        {"Fall Time (ps):", "Fall Time Passes Corvane Limits!"}};
    // The labels are matched to kLfpsRowItems by index; the assert keeps the two lists the same
    // length.
    static_assert(std::size(kLabels) == std::size(kLfpsRowItems));
    if (!v.enough_bursts())
        page.sentences({{false, not_enough_bursts_text(v.iBurstsFound, v.iBurstsNeeded)}});
    for (std::size_t k = 0; k < std::size(kLabels); ++k) {
        const LfJudgement& j = v[kLfpsRowItems[k]];
        if (!j.bMeasured) {
            page.item(kLabels[k].first, "Data not available");
            continue;
        }
        LimitNote note;
        note.bChecked = j.bChecked;
        // A failing NaN value gets no crossed bound, so its line only swaps "Passes" for "Fails".
        // A minimum limit is crossed from below (-1).
        if (!j.bPass && !std::isnan(j.dShown)) {
            note.iCrossed = j.bMinimum ? -1 : 1;
            note.dBound = j.dLimit;
        }
        // The label carries the unit, so the value and bound units are empty, and the bound is
        // shown at scale 1.
        page.judged(kLabels[k].first, f6(j.dShown), {}, kLabels[k].second, j.bPass ? 1 : 0, note, 1,
                    {});
    }
    page.end_items();
    page.begin_settings();
    write_report(folder, "_LFPS.html", page.finish());
}

}  // namespace corvane::app
