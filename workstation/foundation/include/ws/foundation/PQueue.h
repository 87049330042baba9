#pragma once
// Min-heaps kept in a list: element i has children 2i+1 and 2i+2 and parent
// (i-1)/2. PQueue orders elements by operator< (the key of a keyed element);
// PQueueOfPtr holds pointers and orders by the objects they point to.

#include "ws/foundation/Array.h"

#include <cstdint>
#include <utility>

namespace ws {

template <typename T, typename Less>
class HeapArray : public Array<T> {
public:
    explicit HeapArray(int owns = 1) : Array<T>(owns) {}

    void Push(const T& value) {
        this->Add(value);
        std::uint32_t i = this->Count() - 1;
        while (i > 0) {
            std::uint32_t parent = (i - 1) / 2;
            T& child = *this->At(i);
            T& up = *this->At(parent);
            if (!Less{}(child, up)) break;
            std::swap(child, up);
            i = parent;
        }
    }

    // The holding slot keeps the last popped value; an empty heap returns it
    // unchanged.
    T& Pop() {
        std::uint32_t n = this->Count();
        if (n == 0) return held_;
        held_ = *this->At(0);
        if (n == 1) {
            this->Remove(0);
            return held_;
        }
        T taken = *this->At(n - 1);
        this->Remove(n - 1);
        SiftDown(taken);
        return held_;
    }

private:
    void SiftDown(const T& taken) {
        std::uint32_t c = 0;
        const std::uint32_t n = this->Count();
        for (;;) {
            std::uint32_t left = 2 * c + 1;
            std::uint32_t right = 2 * c + 2;
            std::uint32_t chosen;
            if (right < n) {
                chosen = Less{}(*this->At(right), *this->At(left)) ? right : left;
                if (!Less{}(*this->At(chosen), taken)) break;
            } else if (left < n && Less{}(*this->At(left), taken)) {
                chosen = left;
            } else {
                break;
            }
            *this->At(c) = *this->At(chosen);
            c = chosen;
        }
        *this->At(c) = taken;
    }

    T held_{};
};

struct ElementLess {
    template <typename T>
    bool operator()(const T& a, const T& b) const { return a < b; }
};

struct PointeeLess {
    template <typename P>
    bool operator()(const P& a, const P& b) const { return *a < *b; }
};

template <typename T>
class PQueue : public HeapArray<T, ElementLess> {
public:
    explicit PQueue(int owns = 1) : HeapArray<T, ElementLess>(owns) {}
};

template <typename T>
class PQueueOfPtr : public HeapArray<T, PointeeLess> {
public:
    explicit PQueueOfPtr(int owns = 1) : HeapArray<T, PointeeLess>(owns) {}
};

}  // namespace ws
