// HTML reports and eye images. Each page is one well-formed HTML5 document
// built in memory and written in one piece; text from outside (paths,
// technology and template names) is escaped, image references are
// percent-encoded names relative to the page.
#pragma once

#include <string>
#include <string_view>

#include "GenerateReport.hpp"
#include "RunPages.hpp"

namespace corvane::app {

// The folder followed by the data file's name, or the data path itself.
void build_output_filename(std::string& out, const char* folder);

// Text for HTML content or attributes: & < > " ' as references; control
// characters other than tab and bytes that are not UTF-8 as U+FFFD.
std::string HtmlText(std::string_view text);
// An img src for a file beside the page: "./" + the percent-encoded name.
std::string HtmlImageSrc(std::string_view path);

}  // namespace corvane::app
