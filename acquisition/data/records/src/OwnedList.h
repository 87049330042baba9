#pragma once
// The list operations the three record classes share: each owns its
// children in a vector of unique pointers.

#include <algorithm>
#include <memory>
#include <vector>

namespace records::detail {

// Takes the child's first occurrence out of the list and hands it back;
// null when the child is null or not in the list.
template <typename T>
std::unique_ptr<T> TakeOut(std::vector<std::unique_ptr<T>>& list, const T* child) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& element) { return element.get() == child; });
    if (!child || it == list.end())
        return nullptr;
    std::unique_ptr<T> taken = std::move(*it);
    list.erase(it);
    return taken;
}

// The first child whose key equals `key`, or null.
template <typename T, typename Key, typename GetKey>
T* FindByKey(const std::vector<std::unique_ptr<T>>& list, const Key& key, GetKey getKey) {
    for (const auto& element : list)
        if ((element.get()->*getKey)() == key)
            return element.get();
    return nullptr;
}

} // namespace records::detail
