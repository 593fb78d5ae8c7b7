// What the preset test's measuring road asks of its popup, by the event.
// Rows are the preset table's, from 1; defined in ui/PresetTestPanel.cpp.
#pragma once

#include <string>

namespace corvane::app::preset {

// The popup loaded and set up for a kind: 0, or -1 when it cannot load; closed.
// A silent run loads no popup: only its model (pm()) is set up.
int preset_panel_init(int kind);
void preset_panel_close();
// The popup is loaded.
bool PresetWindowLoaded();
// The popup shown and hidden (a command-line run that shows it).
void PresetWindowShow();
void PresetWindowHide();
// The unit interval the popup shows, while it is loaded.
void PresetShowUnitInterval(double unitInterval);

// The status line (kept in pm().status).
void PresetShowStatus(const std::string& text);
// A read starts: the swing switch waits; the row the person chose (without
// the popup, the row the road chose last, pm().chosenRow).
int PresetReadStarted();
// A read ended with rows shown: they may be reset.
void PresetOfferReset();
// The row a named file is read for (kept in pm().chosenRow).
void PresetChooseRow(int row);

// A preset's file is measured: its name in its row (its colour when left out);
// the row's file is kept in pm().rowFile.
void PresetShowMeasuring(int preset, const std::string& file);
// A preset's capture was refused, or its file gave no values and is named.
void PresetShowRowFailed(int preset);
void PresetShowFailedFile(int preset, const std::string& file);
// A preset whose values were forgotten: its cells blank, the rows shown again.
void PresetShowForgotten(int preset);
// The value cells and colours of every measured row.
void preset_show_results();
// A row was measured: its packets are offered (and shown when open).
void preset_show_row_packets(int row);

}  // namespace corvane::app::preset
