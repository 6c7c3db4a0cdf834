#pragma once
// Gives out the integer handles under which the editor names frames and
// expandable values, and finds the object again by its handle. Handles are
// never reused: the numbering only counts up, so a handle from an earlier
// replay or stop that is no longer registered looks unknown.

#include <cstdint>
#include <unordered_map>

namespace brisel::debug {

template <typename T>
class HandlesDebug {
  public:
    static constexpr int32_t kFirstHandle = 1000;

    explicit HandlesDebug(int32_t firstHandle = kFirstHandle) : nextHandle(firstHandle) {}

    // Registers the object and returns its new handle: 1000, 1001, ...
    int32_t create(T object) {
        const int32_t handle = nextHandle++;
        handles.emplace(handle, std::move(object));
        return handle;
    }

    // The object registered under the handle; a default (empty) T when the
    // handle names nothing registered.
    T get(int32_t handle) const {
        const auto found = handles.find(handle);
        if (found == handles.end()) return T();
        return found->second;
    }

    size_t size() const { return handles.size(); }
    // The handle the next registration will get.
    int32_t peekNextHandle() const { return nextHandle; }
    // Forgets every registration; the numbering goes on.
    void clear() { handles.clear(); }

  private:
    int32_t nextHandle;
    std::unordered_map<int32_t, T> handles;
};

}  // namespace brisel::debug
