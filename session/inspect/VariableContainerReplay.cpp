// What every container shares: turning one value into its protocol
// variable, and the pages of a container.

#include "session/inspect/VariableContainerReplay.h"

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
    VariableFactory& factory, const VariablesPage& page,
    const std::function<void(std::size_t, std::size_t)>& listSlice) {
    switch (page.filter) {
        case VariablesPage::Filter::All:
            expand(factory);
            break;
        case VariablesPage::Filter::Named:
            variables.clear();
            break;
        case VariablesPage::Filter::Indexed:
            listSlice(page.start, page.count);
            break;
    }
}

}  // namespace brisel::debug
