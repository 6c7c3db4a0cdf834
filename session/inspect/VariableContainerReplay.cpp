// What every container shares: turning one value into its protocol
// variable, and the pages of a container.

#include "session/inspect/VariableContainerReplay.h"

#include <algorithm>

namespace brisel::debug {

namespace {

std::vector<std::shared_ptr<ObjectValue>> childrenOf(
    const std::shared_ptr<orvreplay::ReplayStackFrame>& frame,
    const std::shared_ptr<ObjectValue>& value) {
    // The frame, when there is one, makes the children; a value without a frame is expanded from
    // its symbol alone.
    if (frame) return frame->createArrayScope(value);
    return ObjectValue::expandSymbol(value->getSymbol());
}

}  // namespace

// Runs the whole expansion and lets add() drop what falls outside the slice, so a small page still
// costs a full listing unless a container overrides this.
void VariableContainerReplay::expandPage(VariableFactory& factory, const VariablesPage& page) {
    if (page.filter == VariablesPage::Filter::Indexed) {
        beginListing();
        return;
    }
    // The slice is kept as the variables are added, whatever the expansion
    // throws.
    struct Slice {
        Slice(std::size_t& start, std::size_t& count, const VariablesPage& page)
            : start(start), count(count) {
            // The named filter leaves the slice at its full range, so start and count are ignored
            // for it.
            if (page.filter != VariablesPage::Filter::All) return;
            start = page.start;
            count = page.count;
        }
        // Without this reset, a later full expansion would still be cut to this page.
        ~Slice() {
            start = 0;
            count = SIZE_MAX;
        }
        std::size_t& start;
        std::size_t& count;
    } slice(sliceStart, sliceCount, page);
    expand(factory);
}

void VariableContainerReplay::expandInto(VariableFactory& factory,
                                         const std::optional<VariablesPage>& page,
                                         const Sink& sink) {
    struct Streaming {
        // Only the sink's address is kept, so it must be cleared on every way out, exceptions
        // included; otherwise later listings would go to a sink that may be gone.
        Streaming(const Sink*& to, const Sink& sink) : to(to) { to = &sink; }
        ~Streaming() { to = nullptr; }
        const Sink*& to;
    } streaming(this->sink, sink);
    if (page)
        expandPage(factory, *page);
    else
        expand(factory);
}

void VariableContainerReplay::beginListing() {
    variables.clear();
    // Positions count from here: an expansion that skipped this call would keep the last listing's
    // variables and apply the slice at the wrong places.
    offered = 0;
}

void VariableContainerReplay::add(vscode_debug::Variable variable) {
    const std::size_t at = offered++;
    // Dropped variables count as offered too. With start 2 and count 3, positions 2, 3 and 4 are
    // kept and 5 is dropped, as 5 - 2 is not below 3. Subtracting after the first test avoids
    // overflow in start + count, since the count may be SIZE_MAX.
    if (at < sliceStart || at - sliceStart >= sliceCount) return;
    if (sink != nullptr)
        (*sink)(std::move(variable));
    else
        variables.push_back(std::move(variable));
}

void VariableContainerReplay::reserveListing(std::size_t count) {
    if (sink == nullptr) variables.reserve(count);
}

void VariableContainerReplay::appendValue(VariableFactory& factory,
                                          const std::shared_ptr<orvreplay::ReplayStackFrame>& frame,
                                          const std::shared_ptr<ObjectValue>& value,
                                          const std::optional<std::string>& evaluateName) {
    // A null value adds nothing and takes up no position in the slice.
    if (!value) return;
    vscode_debug::Variable variable;
    // Tested first so that childrenOf() isn't run for values whose children are listed on demand.
    if ((value->isArray() || value->isObject()) && factory.listsChildrenOnDemand())
        variable = factory.createOnDemandVariable(frame, value, evaluateName);
    else if (value->isArray())
        variable = factory.createArrayVariable(frame, value->getName(), childrenOf(frame, value));
    else if (value->isObject())
        variable = factory.createObjetVariable(frame, value->getName(), childrenOf(frame, value));
    else
        variable = factory.createVariable(*value);
    // Without an expression, whatever the factory set stays.
    if (evaluateName) variable.evaluateName = *evaluateName;
    add(std::move(variable));
}

// Unlike the generic page, this passes the range on, so elements outside it need not be made.
// listSlice gets start and count unchecked: it has to clamp them to its size and call
// beginListing() itself, as HistoryContainerReplay::list does.
void VariableContainerReplay::expandIndexedPage(
    const VariablesPage& page, const std::function<void(std::size_t, std::size_t)>& listSlice) {
    switch (page.filter) {
        case VariablesPage::Filter::Named:
            beginListing();
            break;
        // Every child is an element: a page of all is a page of the elements.
        case VariablesPage::Filter::All:
        case VariablesPage::Filter::Indexed:
            listSlice(page.start, page.count);
            break;
    }
}

}  // namespace brisel::debug
