// The program's windows as a person closes them and works them with the
// keyboard, through the X server: what a field shows when its window closes is
// what the program keeps, a key changes only the control that shows the
// focus, and a window shows only what its run measured.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RunWindows.hpp"
#include "answer_dialogs.hpp"
#include "app_on_screen.hpp"
#include "hooks.hpp"
#include "ui/LF_Results.hpp"
#include "ui/TestRunCallbacks.hpp"
#include "ui/WindowState.hpp"
#include "ui/filter_display.hpp"
#include "ui/jitterMain.hpp"
#include "ui/results.hpp"
#include "views/CDRAdapt.hpp"
#include "views/FilterDisplay.hpp"
#include "window_check.hpp"
#include "x_input.hpp"

// X's headers last: their macros clash with the program's names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

namespace fs = std::filesystem;
namespace app = corvane::app;
using namespace corvane::ui;
using corvane::ui::testing::settled_window;

// The toolkit's window of a panel as the screen has it now (no update of the
// windows from the program first): its title starts with the panel's.
GtkWidget* ScreenWindow(const std::string& titleStart) {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* k = all; k; k = k->next) {
        GtkWidget* w = GTK_WIDGET(k->data);
        const char* t = GTK_IS_WINDOW(w) ? gtk_window_get_title(GTK_WINDOW(w)) : nullptr;
        if (t && std::string(t).starts_with(titleStart) && !GTK_IS_MESSAGE_DIALOG(w) &&
            gtk_widget_get_realized(w))
            found = w;
    }
    g_list_free(all);
    return found;
}

std::string PanelTitle(int panel) {
    std::string t;
    GetPanelAttribute(panel, PanelAttr::Title, t);
    return t;
}

// Runs the toolkit's loop until `done`, or about 5 s have passed: each turn
// waits for an event (a timer wakes it when none comes).
gboolean KeepWaking(gpointer) { return G_SOURCE_CONTINUE; }

template <class Done>
bool WaitFor(Done done) {
    const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    const guint tick = g_timeout_add(20, KeepWaking, nullptr);
    bool ok = false;
    while (!(ok = done()) && g_get_monotonic_time() < end) {
        GtkFlush();
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    GtkFlush();
    return ok;
}

// The close box: the window is asked to close as a window manager asks it
// when its close box is clicked (WM_DELETE_WINDOW), with or without one.
bool CloseBox(int panel) {
    GtkWidget* w = ScreenWindow(PanelTitle(panel));
    if (!w) return false;
    GdkWindow* gw = gtk_widget_get_window(w);
    Display* d = gdk_x11_display_get_xdisplay(gdk_window_get_display(gw));
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = gdk_x11_window_get_xid(gw);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    XFlush(d);
    return true;
}

bool Shown(int panel) {
    Value title;
    if (GetPanelAttribute(panel, PanelAttr::Title, title) < 0) return false;
    int visible = 0;
    GetPanelAttribute(panel, PanelAttr::Visible, visible);
    return visible != 0;
}

// A click on the middle of a shown control, as a person presses a button.
// settled: as XClick (false for a button that opens a window: the test waits
// for the window).
bool ClickControl(int window, int panel, int control, bool settled = true) {
    const WindowBoxes w = settled_window(window);
    for (const WindowBox& b : w.boxes)
        if (b.panel == panel && b.control == control && !b.label)
            return corvane_test::XClick(w.window.left + b.rect.left + b.rect.width / 2,
                                        w.window.top + b.rect.top + b.rect.height / 2, 1, settled);
    return false;
}

// The toolkit's widget of a kind that stands on a shown control, or null.
GtkWidget* WidgetOn(GtkWidget* in, GtkWidget* content, const Rect& r, GType kind) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(in, kind) && gtk_widget_get_mapped(in)) {
        int x = 0, y = 0;
        GtkAllocation a;
        gtk_widget_get_allocation(in, &a);
        if (gtk_widget_translate_coordinates(in, content, a.width / 2, a.height / 2, &x, &y) &&
            x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height)
            return in;
    }
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(in)) {
        GList* kids = gtk_container_get_children(GTK_CONTAINER(in));
        for (GList* k = kids; k && !found; k = k->next)
            found = WidgetOn(GTK_WIDGET(k->data), content, r, kind);
        g_list_free(kids);
    }
    return found;
}

// The report's last row by its header's names.
std::map<std::string, std::string> RowByName(const fs::path& report) {
    const auto [names, values] = corvane_test::LastRow(report);
    std::map<std::string, std::string> out;
    for (std::size_t k = 0; k < names.size() && k < values.size(); ++k) out[names[k]] = values[k];
    return out;
}

siggen::Capture Nrz(double ui, std::size_t bits) {
    siggen::NrzConfig c;
    c.ui_s = ui;
    c.sample_interval_s = ui / 16;
    c.bits = bits;
    c.jitter.rj_rms_s = 1e-12;
    return siggen::generate_nrz(c);
}

class KeptWindows : public corvane_test::AppOnScreen {
  protected:
    KeptWindows() : AppOnScreen("corvane_kept") {}
    void SetUp() override {
        AppOnScreen::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        app::Settings().iHidePanelHandle = 1;  // messages pop up, as on the person's screen
        settled_window(app::Windows().panels.MainPanel);
        answer_ = std::make_unique<corvane_test::Dialogs>();
    }
    void TearDown() override {
        answer_.reset();
        AppOnScreen::TearDown();
    }
    // The field's point on the screen, clicked; its text replaced by `text`.
    void TypeInto(int window, int panel, int control, const std::string& text) {
        const WindowBoxes w = settled_window(window);
        for (const WindowBox& b : w.boxes)
            if (b.panel == panel && b.control == control && !b.label) {
                ASSERT_TRUE(corvane_test::XClick(w.window.left + b.rect.left + b.rect.width / 3,
                                                 w.window.top + b.rect.top + b.rect.height / 2));
                ASSERT_TRUE(corvane_test::XKey("a", false, true));  // select all
                ASSERT_TRUE(corvane_test::XType(text));
                return;
            }
        FAIL() << "control " << control << " of panel " << panel << " not shown";
    }
    // A test as the person's Test button runs it, writing its page when asked.
    void RunTest(const std::string& tmpl, const std::string& file, bool page = false) {
        AppOnScreen::RunTest(tmpl, file);
        if (!page || HasFatalFailure()) return;
        app::Settings().gsApplicationSettings.SaveHtmlFile = 1;
        ASSERT_EQ(app::DoBatch(app::Settings().gsFolderText, file), 1);
        app::Settings().gsApplicationSettings.SaveHtmlFile = 0;
    }
    std::string FieldText(int window, int panel, int control) {
        return corvane::ui::testing::shown_value(settled_window(window), panel, control);
    }
    std::unique_ptr<corvane_test::Dialogs> answer_;
};

// ---- 1. closing takes what the fields show ------------------------------------

double g_exitSampleInterval = 0;
std::string g_exitDataFile;
int g_exits = 0;
// Exit, as the program would end: what it would save is what it holds now.
int RecordExit(int, int, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    ++g_exits;
    g_exitSampleInterval = app::Settings().shown.SampleIntervalPs;
    g_exitDataFile = app::Settings().setup_info.DataFile;
    return 0;
}

enum class Way { Button, CloseBox, Escape };
const char* Name(Way w) {
    return w == Way::Button ? "its button" : w == Way::CloseBox ? "the close box" : "Escape";
}

// Each window with fields, closed each way, with a field typed and not
// confirmed, and confirmed (Tab): what the field showed is what the program
// holds once the window is gone (the main window's Exit: what it saves), and
// what the window shows when it opens again.
TEST_F(KeptWindows, EveryWayOfClosingAWindowKeepsWhatItsFieldsShow) {
    namespace m = app::ui_main;
    auto& panels = app::Windows().panels;
    const int main = panels.MainPanel, settings = panels.TestSettingsPanel;
    ASSERT_EQ(InstallCtrlCallback(main, m::MAIN_EXIT, RecordExit, nullptr), kUiOk);
    struct Field {
        const char* name;
        int window, panel, control;
        std::vector<std::string> values;  // typed in turn, one a case
        std::function<void()> open;       // shows the window
        int button;                       // its closing button (panel, control)
        int buttonPanel;
        bool escapeCloses;
        std::function<std::string()> kept;  // what the program holds, as the field shows it
    };
    auto number = [](double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    };
    const Field fields[] = {
        {"Sample Interval",
         main,
         main,
         m::MAIN_SAMPLE_INTERVAL,
         {"41.25", "12.5", "33.75", "8.125", "26.5", "19.25"},
         [&] { DisplayPanel(main); },
         m::MAIN_EXIT,
         main,
         false,
         [&] { return number(g_exitSampleInterval); }},
        {"Data File",
         main,
         main,
         m::MAIN_DATA_FILE,
         {"a.swf", "b.swf", "c.swf", "d.swf", "e.swf", "f.swf"},
         [&] { DisplayPanel(main); },
         m::MAIN_EXIT,
         main,
         false,
         [&] { return fs::path(g_exitDataFile).filename().string(); }},
        {"Header Lines To Skip",
         settings,
         settings,
         m::DEBUG_CMD_NUM_HEADERLINE_SK,
         {"33", "55", "17", "21", "9", "64"},
         [&] { ASSERT_EQ(SimulateCommit(main, m::MAIN_EDIT_DEBUG_SETTINGS), kUiOk); },
         m::DEBUG_RETURN_TO_MAIN,
         settings,
         true,
         [&] { return number(app::Settings().shown.HeaderLinesToSkip); }},
    };
    for (const Field& f : fields) {
        std::size_t next = 0;
        for (const Way way : {Way::Button, Way::CloseBox, Way::Escape})
            for (const bool confirmed : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + ", " + Name(way) +
                             (confirmed ? ", confirmed" : ", typed and not confirmed"));
                const std::string& value = f.values[next++];
                if ((way == Way::Button && f.button == 0) ||
                    (way == Way::Escape && !f.escapeCloses))
                    continue;  // no such button; Escape leaves the main window open
                f.open();
                ASSERT_TRUE(WaitFor([&] { return ScreenWindow(PanelTitle(f.window)); }));
                g_exits = 0;
                TypeInto(f.window, f.panel, f.control, value);
                ASSERT_FALSE(HasFatalFailure());
                if (confirmed) {
                    ASSERT_TRUE(corvane_test::XKey("Tab"));
                }
                ASSERT_NE(FieldText(f.window, f.panel, f.control).find(value), std::string::npos)
                    << "the field does not show what was typed";
                switch (way) {
                    case Way::Button:
                        ASSERT_TRUE(ClickControl(f.window, f.buttonPanel, f.button));
                        break;
                    case Way::CloseBox: ASSERT_TRUE(CloseBox(f.window)); break;
                    case Way::Escape: ASSERT_TRUE(corvane_test::XKey("Escape")); break;
                }
                if (f.window == main)
                    ASSERT_TRUE(WaitFor([] { return g_exits > 0; })) << "no Exit";
                else
                    ASSERT_TRUE(WaitFor([&] { return !Shown(f.window); })) << "still open";
                EXPECT_EQ(f.kept(), value);
                EXPECT_TRUE(answer_->texts.empty()) << answer_->all();
                answer_->clear();
                // Shown again, it shows what was kept.
                if (f.window != main) {
                    f.open();
                    EXPECT_NE(FieldText(f.window, f.panel, f.control).find(value),
                              std::string::npos);
                    HidePanel(f.window);
                    DisplayPanel(main);
                }
            }
    }
}

// A value the field cannot take is named when its window closes, never
// dropped unseen: not a number, or past the field's bounds.
TEST_F(KeptWindows, AValueTheFieldRefusesIsNamedWhenItsWindowCloses) {
    namespace m = app::ui_main;
    const int main = app::Windows().panels.MainPanel;
    const int settings = app::Windows().panels.TestSettingsPanel;
    const struct {
        const char* typed;
        const char* says;
    } cases[] = {{"3x3", "is not a number"}, {"-5", "lies outside"}};
    for (const auto& c : cases)
        for (const Way way : {Way::CloseBox, Way::Escape}) {
            SCOPED_TRACE(std::string(c.typed) + ", " + Name(way));
            ASSERT_EQ(SimulateCommit(main, m::MAIN_EDIT_DEBUG_SETTINGS), kUiOk);
            ASSERT_TRUE(WaitFor([&] { return ScreenWindow(PanelTitle(settings)); }));
            const int before = app::Settings().shown.HeaderLinesToSkip;
            TypeInto(settings, settings, m::DEBUG_CMD_NUM_HEADERLINE_SK, c.typed);
            ASSERT_FALSE(HasFatalFailure());
            if (way == Way::CloseBox)
                ASSERT_TRUE(CloseBox(settings));
            else
                ASSERT_TRUE(corvane_test::XKey("Escape"));
            ASSERT_TRUE(WaitFor([&] { return !answer_->texts.empty() && !Shown(settings); }))
                << "no message:" << answer_->all();
            ASSERT_EQ(answer_->texts.size(), 1u) << answer_->all();
            const std::string& t = answer_->texts.front();
            EXPECT_NE(t.find("Header Lines To Skip"), std::string::npos) << t;
            EXPECT_NE(t.find(c.typed), std::string::npos) << t;
            EXPECT_NE(t.find(c.says), std::string::npos) << t;
            // What it kept is what the message says and what the window shows.
            const int kept = app::Settings().shown.HeaderLinesToSkip;
            EXPECT_NE(t.find("keeps " + std::to_string(kept)), std::string::npos) << t;
            if (std::string(c.typed) == "3x3") {
                EXPECT_EQ(kept, before);
            }
            answer_->clear();
            DisplayPanel(main);
        }
}

// ---- 3, 4. a run shows only what it measured ---------------------------------

siggen::Capture Lfps(double period, double burst, int bursts) {
    siggen::LfpsConfig l;
    l.period_s = period;
    l.burst_s = burst;
    l.bursts = bursts;
    return siggen::generate_lfps(l);
}

// The low-frequency values and their lights, by the row's order.
struct LfPlace {
    int value, led;
};
constexpr LfPlace kLfpsPlaces[] = {
    {app::ui_lf::LF_RESULTS_MIN_DIFF_MSG, app::ui_lf::LF_RESULTS_LIGHT1},
    {app::ui_lf::LF_RESULTS_MAX_DIFF_MSG, app::ui_lf::LF_RESULTS_LIGHT8},
    {app::ui_lf::LF_RESULTS_MAX_CM_MSG, app::ui_lf::LF_RESULTS_LIGHT10},
    {app::ui_lf::LF_RESULTS_MIN_PERIOD_MSG, app::ui_lf::LF_RESULTS_LIGHT4},
    {app::ui_lf::LF_RESULTS_MAX_PERIOD_MSG, app::ui_lf::LF_RESULTS_LIGHT11},
    {app::ui_lf::LF_RESULTS_MIN_BIT_DUR_MSG, app::ui_lf::LF_RESULTS_LIGHT5},
    {app::ui_lf::LF_RESULTS_MAX_BIT_DUR_MSG, app::ui_lf::LF_RESULTS_LIGHT12},
    {app::ui_lf::LF_RESULTS_MIN_TX_RATIO_MSG, app::ui_lf::LF_RESULTS_LIGHT6},
    {app::ui_lf::LF_RESULTS_MAX_TX_RATIO_MSG, app::ui_lf::LF_RESULTS_LIGHT13},
    {app::ui_lf::LF_RESULTS_MIN_MINOR_MSG, app::ui_lf::LF_RESULTS_LIGHT7},
    {app::ui_lf::LF_RESULTS_MAX_MINOR_MSG, app::ui_lf::LF_RESULTS_LIGHT14},
    {app::ui_lf::LF_RESULTS_RISE_MSG, app::ui_lf::LF_RESULTS_LIGHT15},
    {app::ui_lf::LF_RESULTS_FALL_MSG, app::ui_lf::LF_RESULTS_LIGHT16}};
// The row's LFPS cells, in the same order.
const char* const kLfpsCells[] = {
    "Min Amplitude (V)",    "Max Amplitude (V)",   "Max CM AC (mV)",      "Min Period (ns)",
    "Max Period (ns)",      "Min Burst Time (us)", "Max Burst Time (us)", "Min Repeat time (us)",
    "Max Repeat time (us)", "Min Duty Cycle",      "Max Duty Cycle",      "Rise Time (ps)",
    "Fall Time (ps)"};

// One rule in window, page and row: a figure the bursts did not measure is a
// blank field with its light unlit and greyed, "Data not available" on the
// page and N/A in the row; a measured one is a figure in all three.
TEST_F(KeptWindows, WhatWasNotMeasuredIsBlankUnlitAndNotJudgedEverywhere) {
    const struct {
        const char* name;
        siggen::Capture capture;
        int leastNotMeasured;
    } cases[] = {{"80 ns period, 200 ns bursts", Lfps(80e-9, 200e-9, 5), 8},
                 {"120 ns period, 300 ns bursts", Lfps(120e-9, 300e-9, 5), 1},
                 {"50 ns period, 1 us bursts", Lfps(50e-9, 1e-6, 5), 0}};
    auto& a = app::Settings().gsApplicationSettings;
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "lf" + std::to_string(k++) + ".swf";
        fs::remove(data_ / "r.txt");
        Write(file, c.capture);
        RunTest("USB3/LFPS", file, true);
        ASSERT_FALSE(HasFatalFailure());
        const int p = app::Windows().panels.LowFrequencyResultsPanel;
        ASSERT_TRUE(Shown(p));
        const WindowBoxes w = settled_window(p);
        const auto row = RowByName(data_ / "r.txt");
        std::ifstream in(data_ / (fs::path(file).stem().string() + "_LFPS.html"));
        std::stringstream page;
        page << in.rdbuf();
        ASSERT_FALSE(page.str().empty()) << "no page";
        int blank = 0;
        for (std::size_t i = 0; i < std::size(kLfpsPlaces); ++i) {
            SCOPED_TRACE(kLfpsCells[i]);
            const std::string shown = corvane::ui::testing::shown_value(w, p, kLfpsPlaces[i].value);
            const auto cell = row.find(kLfpsCells[i]);
            ASSERT_NE(cell, row.end());
            int lit = 0, ledDimmed = 0;
            GetCtrlVal(p, kLfpsPlaces[i].led, lit);
            GetCtrlAttribute(p, kLfpsPlaces[i].led, Attr::Dimmed, ledDimmed);
            if (cell->first == "Max CM AC (mV)") {  // a differential capture has none
                EXPECT_EQ(cell->second, "N/A");
                continue;
            }
            const bool notMeasured = cell->second == "N/A";
            blank += notMeasured;
            EXPECT_EQ(shown.empty(), notMeasured)
                << "window \"" << shown << "\", row " << cell->second;
            if (notMeasured) {
                EXPECT_TRUE(lit == 0 && ledDimmed) << "a light for what was not measured";
            } else {
                EXPECT_NE(std::strtod(cell->second.c_str(), nullptr), 0.0) << cell->second;
                EXPECT_FALSE(ledDimmed);
            }
        }
        const std::string& html = page.str();
        std::size_t na = 0;
        for (std::size_t at = html.find("Data not available"); at != std::string::npos;
             at = html.find("Data not available", at + 1))
            ++na;
        EXPECT_EQ(na, std::size_t(blank) + 1) << "the page's and the row's figures differ";
        EXPECT_GE(blank, c.leastNotMeasured);
        // Not measured is not a pass.
        if (blank > 0) {
            EXPECT_NE(row.at("Pass / Fail"), "Pass");
        }
    }
    a.SaveHtmlFile = 0;
}

// A refused run: while its message is up, the low-frequency window shows no
// earlier capture's figures (it is closed, or names this capture), and
// after it names the capture it shows. LFPS and PWM.
TEST_F(KeptWindows, ARefusedRunShowsNoEarlierFiguresUnderItsMessage) {
    siggen::PwmConfig one;
    one.bursts = 1;
    const struct {
        const char* tmpl;
        siggen::Capture first, few;
    } cases[] = {{"USB3/LFPS", Lfps(120e-9, 1e-6, 4), Lfps(120e-9, 1e-6, 3)},
                 {"MPHY/PWM_G1", siggen::generate_pwm({}), siggen::generate_pwm(one)}};
    // What the screen shows of the window while a message is up.
    answer_->look = [] {
        GtkWidget* w = ScreenWindow("Low Frequency Results");
        return w && gtk_widget_get_mapped(w)
                   ? std::string("shown: ") + gtk_window_get_title(GTK_WINDOW(w))
                   : std::string();
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        const std::string first = "first" + std::to_string(k) + ".swf";
        const std::string few = "few" + std::to_string(k++) + ".swf";
        Write(first, c.first);
        Write(few, c.few);
        RunTest(c.tmpl, first);
        ASSERT_FALSE(HasFatalFailure());
        const int p = app::Windows().panels.LowFrequencyResultsPanel;
        ASSERT_TRUE(WaitFor([&] { return !answer_->look().empty(); })) << "no results shown";
        answer_->clear();
        RunTest(c.tmpl, few);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(answer_->texts.empty()) << "no message for too few bursts";
        for (std::size_t d = 0; d < answer_->texts.size(); ++d) {
            const std::string& look = answer_->looks[d];
            EXPECT_TRUE(look.empty() || look.find(few) != std::string::npos)
                << "under \"" << answer_->texts[d] << "\" the window is " << look;
        }
        EXPECT_EQ(PanelTitle(p), "Low Frequency Results - " + few);
        answer_->clear();
    }
}

// ---- 5. a display opens only with what its road measured ------------------------

TEST_F(KeptWindows, TheCdrDisplayOpensOnlyFilledAndItsButtonOpensItAgain) {
    namespace m = app::ui_main;
    const int main = app::Windows().panels.MainPanel;
    app::Settings().gsApplicationSettings.PlotCDRAdapt = 1;
    Write("dfe.swf", Nrz(125e-12, 8000));
    for (int test = 0; test < 2; ++test) {
        SCOPED_TRACE("test " + std::to_string(test + 1));
        RunTest("PCIe_8GT/TX_CTLE_DFE", "dfe.swf");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(Shown(app::CDRAdaptHandle())) << "opened with nothing its road measured";
        int dimmed = 0;
        GetCtrlAttribute(main, m::MAIN_CMD_VIEW_DATA, Attr::Dimmed, dimmed);
        EXPECT_TRUE(dimmed);
    }
    // Filled as the loop of DFE orders 2 and 3 fills it: opened, and after
    // Escape opened again from its button.
    std::vector<float> trace = {0.1f, 0.2f, 0.3f, 0.25f};
    app::Record().gsVelkCompData.sCDRAdaptBlock = {
        4, 50.0, trace.data(), 0, trace.data(), 0, trace.data(), 0};
    app::ShowAnalysisDisplays();
    app::OfferRunViews(app::kTestFull);
    const int cdr = app::CDRAdaptHandle();
    ASSERT_TRUE(WaitFor([&] { return Shown(cdr); }));
    DisplayPanel(cdr);  // on top, as the person finds it
    const WindowBoxes d = settled_window(cdr);
    ASSERT_TRUE(corvane_test::XClick(d.window.left + 2, d.window.top + 2));
    ASSERT_TRUE(corvane_test::XKey("Escape"));
    ASSERT_TRUE(WaitFor([&] { return !Shown(cdr); }));
    int dimmed = 1;
    GetCtrlAttribute(main, m::MAIN_CMD_VIEW_DATA, Attr::Dimmed, dimmed);
    EXPECT_FALSE(dimmed) << "its button is dimmed";
    DisplayPanel(main);  // on top of the results, as the person brings it
    ASSERT_TRUE(ClickControl(main, main, m::MAIN_CMD_VIEW_DATA, false));
    EXPECT_TRUE(WaitFor([&] { return Shown(cdr); })) << "its button does not open it again";
    app::Record().gsVelkCompData.sCDRAdaptBlock = {};
}

// ---- 6. a notice reads whole; a page that cannot open says why --------------------

void Labels(GtkWidget* w, std::vector<GtkLabel*>& out) {
    if (GTK_IS_LABEL(w)) out.push_back(GTK_LABEL(w));
    if (GTK_IS_CONTAINER(w)) {
        GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* k = kids; k; k = k->next) Labels(GTK_WIDGET(k->data), out);
        g_list_free(kids);
    }
}

TEST_F(KeptWindows, ANoticeReadsWholeAndAPageThatCannotOpenSaysWhy) {
    siggen::NrzConfig c;
    c.ui_s = 200e-12;
    c.sample_interval_s = c.ui_s / 16;
    c.bits = 8000;
    c.pattern.kind = siggen::PatternKind::prbs15;
    c.jitter.rj_rms_s = 1e-12;
    Write("prbs15.swf", siggen::generate_nrz(c));
    RunTest("PCIe_5GT/TX_Jitter", "prbs15.swf", true);
    ASSERT_FALSE(HasFatalFailure());
    const int full = app::Windows().panels.FullTestResultsPanel;
    std::string notice;
    GetCtrlVal(full, app::ui_results::FUL_RESULT_EDGE_NOTICE, notice);
    ASSERT_GT(notice.size(), 60u) << "no notice: " << notice;
    for (const int wider : {0, 300}) {
        SCOPED_TRACE("widened by " + std::to_string(wider));
        const WindowBoxes w = settled_window(full);
        if (wider) {
            ASSERT_TRUE(GtkResizeWindow(full, w.window.width + wider, w.window.height));
            settled_window(full);
        }
        std::vector<GtkLabel*> labels;
        Labels(ScreenWindow(PanelTitle(full)), labels);
        GtkLabel* label = nullptr;
        for (GtkLabel* l : labels)
            if (notice == gtk_label_get_text(l)) label = l;
        ASSERT_TRUE(label) << "the notice is not shown";
        const bool cut = pango_layout_is_ellipsized(gtk_label_get_layout(label));
        gchar* tip = gtk_widget_get_tooltip_text(GTK_WIDGET(label));
        const std::string tooltip = tip ? tip : "";
        g_free(tip);
        EXPECT_TRUE(!cut || tooltip == notice) << "cut off, its tooltip \"" << tooltip << "\"";
    }
    // No xdg-open to open the page with: View HTML Report says so.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (root_ / "no-programs").c_str(), 1);
    answer_->clear();
    const int stats = app::Windows().panels.FullTestEyeStatsPanel;
    DisplayPanel(full);
    EXPECT_TRUE(ClickControl(full, stats, app::ui_results::EYE_STATS_VIEW_HTML, false));
    const bool said = WaitFor([&] { return !answer_->texts.empty(); });
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(said) << "View HTML Report said nothing";
    EXPECT_NE(answer_->texts.front().find("xdg-open"), std::string::npos) << answer_->texts.front();
}

// ---- 2. keys change only the control that shows the focus ----------------------

// The control of the window whose widget has the keyboard (by where it
// stands in the window), or 0 when none has.
int FocusedControl(int window, int panel) {
    GtkWidget* top = ScreenWindow(PanelTitle(window));
    GtkWidget* f = top ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    if (!f || !gtk_widget_has_focus(f)) return 0;
    int x = 0, y = 0;
    GtkAllocation a;
    gtk_widget_get_allocation(f, &a);
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(top));
    if (!gtk_widget_translate_coordinates(f, gtk_bin_get_child(GTK_BIN(content)), a.width / 2,
                                          a.height / 2, &x, &y))
        return 0;
    const WindowBoxes w = settled_window(window);
    for (const WindowBox& b : w.boxes)
        if (b.panel == panel && !b.label && !b.frame && x >= b.rect.left &&
            x < b.rect.left + b.rect.width && y >= b.rect.top && y < b.rect.top + b.rect.height)
            return b.control;
    return 0;
}

// What the main window's rings and fields hold.
std::map<int, std::string> Held(int panel, const std::vector<int>& controls) {
    std::map<int, std::string> held;
    for (const int c : controls) {
        Value v;
        GetCtrlVal(panel, c, v);
        int index = -1;
        GetCtrlIndex(panel, c, index);
        held[c] =
            (v.is_text() ? v.text() : std::to_string(v.number())) + "#" + std::to_string(index);
    }
    return held;
}

class KeysOnTheMainWindow : public KeptWindows {
  protected:
    // A capture tested first, as the person's Load and Test leave the
    // window: Technology and Template take input once data is loaded.
    void SetUp() override {
        KeptWindows::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        Write("cap.swf", Nrz(200e-12, 4000));
        RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
        app::hide_results_windows();
        app::HideAnalysisDisplays();
    }
    // The control clicked as a person gives it the keyboard; a ring's list,
    // which the click opens, closed again with Escape.
    void Give(int control, bool ring) {
        const int main = app::Windows().panels.MainPanel;
        DisplayPanel(main);
        const WindowBoxes w = settled_window(main);
        for (const WindowBox& b : w.boxes)
            if (b.panel == main && b.control == control && !b.label) {
                ASSERT_TRUE(corvane_test::XClick(w.window.left + b.rect.left + b.rect.width / 3,
                                                 w.window.top + b.rect.top + b.rect.height / 2, 1,
                                                 !ring));
                if (ring) {
                    // Its list open, then closed with Escape.
                    GtkWidget* top = ScreenWindow(PanelTitle(main));
                    GtkWidget* content =
                        gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(top))));
                    GtkWidget* combo = WidgetOn(content, content, b.rect, GTK_TYPE_COMBO_BOX);
                    ASSERT_TRUE(combo);
                    auto open = [&] {
                        gboolean shown = FALSE;
                        g_object_get(combo, "popup-shown", &shown, nullptr);
                        return shown != FALSE;
                    };
                    ASSERT_TRUE(WaitFor(open)) << "the click did not open its list";
                    ASSERT_TRUE(corvane_test::XKey("Escape"));
                    ASSERT_TRUE(WaitFor([&] { return !open(); }));
                }
                ASSERT_TRUE(WaitFor([&] { return FocusedControl(main, main) == control; }))
                    << "the click did not give it the keyboard";
                return;
            }
        FAIL() << "control " << control << " not shown";
    }
};

// The issue's own: the Technology ring, clicked, then Down twice, moves two
// technologies and keeps the keyboard, Data Type untouched; Data Type,
// Home then Down twice, stands at its third type.
TEST_F(KeysOnTheMainWindow, ARingChosenByKeysKeepsTheKeyboard) {
    namespace m = app::ui_main;
    const int main = app::Windows().panels.MainPanel;
    int format = -1, tech = -1, techs = 0;
    GetCtrlVal(main, m::MAIN_UI_MAIN_DATA_TYPE, format);
    GetNumListItems(main, m::MAIN_TECHNOLOGY, techs);
    ASSERT_GE(techs, 3);
    ASSERT_EQ(SetCtrlIndex(main, m::MAIN_TECHNOLOGY, 0), kUiOk);
    Give(m::MAIN_TECHNOLOGY, true);
    ASSERT_FALSE(HasFatalFailure());
    for (int step = 1; step <= 2; ++step) {
        SCOPED_TRACE("Down " + std::to_string(step));
        ASSERT_TRUE(corvane_test::XKey("Down"));
        GetCtrlIndex(main, m::MAIN_TECHNOLOGY, tech);
        EXPECT_EQ(tech, step);
        EXPECT_EQ(FocusedControl(main, main), m::MAIN_TECHNOLOGY) << "the keyboard went";
        int now = -1;
        GetCtrlVal(main, m::MAIN_UI_MAIN_DATA_TYPE, now);
        EXPECT_EQ(now, format) << "Data Type changed without the keyboard";
    }
    Give(m::MAIN_UI_MAIN_DATA_TYPE, true);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* key : {"Home", "Down", "Down"}) ASSERT_TRUE(corvane_test::XKey(key));
    int index = -1;
    GetCtrlIndex(main, m::MAIN_UI_MAIN_DATA_TYPE, index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(FocusedControl(main, main), m::MAIN_UI_MAIN_DATA_TYPE);
    EXPECT_EQ(app::Settings().shown.DataFormat, 2) << "the format used is not the one shown";
}

// Every ring and field of the main window, given the keyboard, with each of
// the arrows, Home, End and Tab: a key changes only the control that shows
// the focus (a technology its templates too), and the focus stays on it
// except for Tab, which moves it and changes nothing.
TEST_F(KeysOnTheMainWindow, EachKeyChangesOnlyTheControlWithTheFocus) {
    namespace m = app::ui_main;
    const int main = app::Windows().panels.MainPanel;
    const struct {
        int control;
        bool ring;
        std::vector<int> followers;  // what the program changes after it
    } controls[] = {{m::MAIN_UI_MAIN_DATA_TYPE, true, {}},
                    {m::MAIN_TECHNOLOGY, true, {m::MAIN_TEMPLATE}},
                    {m::MAIN_TEMPLATE, true, {}},
                    {m::MAIN_SAMPLE_INTERVAL, false, {}},
                    {m::MAIN_DATA_FILE, false, {}}};
    std::vector<int> all;
    for (const auto& c : controls) all.push_back(c.control);
    for (const auto& c : controls)
        for (const char* key : {"Up", "Down", "Left", "Right", "Home", "End", "Tab"}) {
            SCOPED_TRACE("control " + std::to_string(c.control) + ", " + key);
            // Rings from their second item, so that every key can move them.
            if (c.ring) SetCtrlIndex(main, c.control, 1);
            Give(c.control, c.ring);
            ASSERT_FALSE(HasFatalFailure());
            const auto before = Held(main, all);
            ASSERT_TRUE(corvane_test::XKey(key));
            const auto after = Held(main, all);
            const bool tab = std::string(key) == "Tab";
            for (const int other : all) {
                if (other == c.control && !tab) continue;
                if (std::ranges::count(c.followers, other) &&
                    after.at(c.control) != before.at(c.control))
                    continue;
                EXPECT_EQ(after.at(other), before.at(other)) << "control " << other << " changed";
            }
            const int focus = FocusedControl(main, main);
            if (tab)
                EXPECT_NE(focus, c.control) << "Tab left the keyboard where it was";
            else
                EXPECT_EQ(focus, c.control) << "the key took the keyboard to " << focus;
        }
}

}  // namespace
