#pragma once
// The overview as one self-contained HTML page: inline CSS and a small
// script that draws the summary, the chart, the function table and the
// line strips from the overview's JSON, which the page holds as it is
// (only "<" escaped, which leaves its value unchanged). Nothing is loaded
// from elsewhere. The template is OverviewPage.html.

#include <string>

namespace qxoverview {

// The template, with kDataPlaceholder where the JSON goes.
extern const char* const kOverviewPageTemplate;
inline constexpr const char* kDataPlaceholder = "@OVERVIEW_DATA@";

std::string overviewPage(const std::string& json);

}  // namespace qxoverview
