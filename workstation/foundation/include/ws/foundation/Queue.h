#pragma once
// A list with two hooks around the removal of its nodes at destruction. They
// run from the destructor, so they are always Queue's own (empty) ones.

#include "ws/foundation/Array.h"

namespace ws {

template <typename T>
class Queue : public Array<T> {
public:
    explicit Queue(int owns = 1) : Array<T>(owns) {}
    ~Queue() override {
        BeforeDrain();
        if (this->Owns()) {
            while (this->Count() > 0) this->Remove(0);
        }
        AfterDrain();
    }
    virtual void BeforeDrain() {}
    virtual void AfterDrain() {}
};

}  // namespace ws
