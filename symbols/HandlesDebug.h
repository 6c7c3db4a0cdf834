#pragma once
// Gives out the integer handles under which the editor names frames and
// expandable values, and finds the object again by its handle. Handles are
// never reused during a session. Registrations the editor was told of stay
// alive, so a handle it still holds keeps answering; only registrations of
// reports that never reached the editor are released (releaseRange).

#include <cstdint>
#include <unordered_map>

namespace brisel::debug {

template <typename T>
class HandlesDebug {
public:
    static constexpr int32_t kFirstHandle = 1000;

    // Registers the object and returns its new handle: 1000, 1001, ...
    int32_t create(T object) {
        const int32_t handle = nextHandle++;
        handles.emplace(handle, std::move(object));
        return handle;
    }

    // The object registered under the handle; a default (empty) T when the
    // handle was never given out.
    T get(int32_t handle) const {
        const auto found = handles.find(handle);
        if (found == handles.end()) return T();
        return found->second;
    }

    size_t size() const { return handles.size(); }

    // The handle the next registration will get.
    int32_t peekNextHandle() const { return nextHandle; }

    // Drops the registrations of the handles first .. end-1. The numbering
    // goes on counting up, so a released handle is never given out again and
    // looks as unknown as one never given out. For registrations nobody was
    // told of; a handle an editor may still hold is never released.
    void releaseRange(int32_t first, int32_t end) {
        for (int32_t handle = first; handle < end; ++handle) handles.erase(handle);
    }

private:
    int32_t startHandle = kFirstHandle;
    int32_t nextHandle = kFirstHandle;
    std::unordered_map<int32_t, T> handles;
};

}  // namespace brisel::debug
