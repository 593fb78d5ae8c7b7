// The pages and images a run writes (views/jitterHTMLfile.cpp).
#pragma once

namespace corvane::app {

// folder: the /d folder (ends with '/') or null/empty for "next to the data".
void generate_html_report(const char* folder);
void generate_base_html_report(const char* folder);
void generate_lfps_html_report(const char* folder);
void save_graphs_to_file(const char* folder);

}  // namespace corvane::app
