#include "overview/OverviewPage.h"

#include <string_view>

namespace qxoverview {

std::string overviewPage(const std::string& json) {
    const std::string_view page(kOverviewPageTemplate);
    const std::string_view placeholder(kDataPlaceholder);
    const std::size_t at = page.find(placeholder);
    std::string out;
    out.reserve(page.size() + json.size() + json.size() / 64);
    out.append(page.substr(0, at));
    // "<" occurs only inside the JSON's strings, where \u003c means the
    // same; it keeps "</script>" in a recorded name from ending the data.
    for (const char c : json) {
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    out.append(page.substr(at + placeholder.size()));
    return out;
}

}  // namespace qxoverview
