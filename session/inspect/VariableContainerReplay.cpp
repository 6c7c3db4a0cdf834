// What every container shares: turning one value into its protocol
// variable, and the pages of a container.

#include "session/inspect/VariableContainerReplay.h"

#include <algorithm>

namespace brisel::debug {

namespace {

std::vector<std::shared_ptr<ObjectValue>> childrenOf(
    const std::shared_ptr<orvreplay::ReplayStackFrame>& frame,
    const std::shared_ptr<ObjectValue>& value) {
    if (frame) return frame->createArrayScope(value);
    return ObjectValue::expandSymbol(value->getSymbol());
}

}  // namespace

void VariableContainerReplay::expandPage(VariableFactory& factory, const VariablesPage& page) {
    if (page.filter == VariablesPage::Filter::Indexed) {
        variables.clear();
        return;
    }
    expand(factory);
    if (page.filter == VariablesPage::Filter::All) keepSlice(page.start, page.count);
}

void VariableContainerReplay::keepSlice(std::size_t first, std::size_t count) {
    const std::size_t begin = std::min(first, variables.size());
    const std::size_t end = begin + std::min(count, variables.size() - begin);
    variables.erase(variables.begin() + static_cast<std::ptrdiff_t>(end), variables.end());
    variables.erase(variables.begin(), variables.begin() + static_cast<std::ptrdiff_t>(begin));
}

void VariableContainerReplay::appendValue(VariableFactory& factory,
                                          const std::shared_ptr<orvreplay::ReplayStackFrame>& frame,
                                          const std::shared_ptr<ObjectValue>& value,
                                          const std::optional<std::string>& evaluateName) {
    if (!value) return;
    if ((value->isArray() || value->isObject()) && factory.listsChildrenOnDemand()) {
        variables.push_back(factory.createOnDemandVariable(frame, value, evaluateName));
        if (evaluateName) variables.back().evaluateName = *evaluateName;
        return;
    }
    if (value->isArray()) {
        variables.push_back(
            factory.createArrayVariable(frame, value->getName(), childrenOf(frame, value)));
    } else if (value->isObject()) {
        variables.push_back(
            factory.createObjetVariable(frame, value->getName(), childrenOf(frame, value)));
    } else {
        variables.push_back(factory.createVariable(*value));
    }
    if (evaluateName) variables.back().evaluateName = *evaluateName;
}

void VariableContainerReplay::expandIndexedPage(
    const VariablesPage& page, const std::function<void(std::size_t, std::size_t)>& listSlice) {
    switch (page.filter) {
        case VariablesPage::Filter::Named:
            variables.clear();
            break;
        // Every child is an element: a page of all is a page of the elements.
        case VariablesPage::Filter::All:
        case VariablesPage::Filter::Indexed:
            listSlice(page.start, page.count);
            break;
    }
}

}  // namespace brisel::debug
