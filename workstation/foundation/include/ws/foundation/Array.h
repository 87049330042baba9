/*
 * Keeps elements in heap nodes that are relinked, not copied, when the list is sorted or handed
 * over, so an element's address holds until its node is deleted. Unlink and LinkBefore change only
 * links; their callers correct count_ and drop the cursor, whose index could otherwise name the
 * wrong node. Nodes set aside form a stack threaded through prev, while next still names the old
 * successor, and count_ leaves them out. Sorting is a merge sort that works through MoveNode.
 * Several methods hold the lock while calling others that take it, so a Lock override must allow
 * nesting.
 */
#pragma once
// The workstation's general list: a doubly linked chain of nodes, each holding
// a copy of one element. Node identity never changes while a node is linked
// (sorting moves nodes, never elements), so callers may keep element pointers
// across sorts. A cached cursor makes walks by increasing or decreasing index
// cost one step per element. Nodes can be set aside (taken out of the chain)
// and later put back where they were, in last-out first-in order.
//
// Not thread-safe: Lock and Unlock do nothing here; ArrayTS overrides them.

#include <cstdint>
#include <utility>

namespace ws {

template <typename T>
class Array {
public:
    struct Node {
        T element;  // first, so a node pointer is also a pointer to its element
        Node* prev = nullptr;
        Node* next = nullptr;
    };
    // strcmp-like: negative, zero or positive.
    using CompareFn = int (*)(const T*, const T*);

    // With 0, RemoveAll and TakeFrom do nothing, and the destructor frees the nodes without
    // destroying their elements.
    explicit Array(int owns = 1) : owns_(owns) {}
    // A derived class is already destroyed when this runs, so the Lock and Unlock calls below it
    // reach the empty versions here.
    virtual ~Array() { DestroyChain(); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    virtual void Lock() {}
    virtual void Unlock() {}

    std::uint32_t Count() const { return count_; }
    int LastIndex() const { return static_cast<int>(count_) - 1; }
    int Owns() const { return owns_; }
    Node* First() const { return first_; }
    Node* Last() const { return last_; }

    Node* Get(std::uint32_t index);
    // Convenience over Get: the element at index, or null.
    T* At(std::uint32_t index) {
        Node* node = Get(index);
        return node ? &node->element : nullptr;
    }

    Node* Add(const T& value) { return Append(new Node{value}); }
    // Element value-initialised (plain types come out zeroed, pointers null).
    Node* AddNew() { return Append(new Node{T{}}); }
    // For pointer instances: the caller sets the element.
    Node* AddEmpty() { return Append(new Node{T{}}); }
    Node* InsertAfter(int index, const T& value);

    bool Remove(std::uint32_t index);
    void RemoveAll();

    bool SetAside(std::uint32_t index);
    bool RestoreSetAside();
    void RestoreAllSetAside() {
        while (setAside_) RestoreSetAside();
    }

    // Callers hold the lock; both nodes belong to this list.
    void MoveNode(Node* node, Node* target, bool before);
    void SwapNodes(Node* a, Node* b);

    void Sort(CompareFn compare, bool ascending = true, bool unique = false);
    void SortRange(std::uint32_t first, std::uint32_t last);

    void TakeFrom(Array& other, int index);

protected:
    // Kept from the last Sort for SortRange, which does nothing while it is null.
    CompareFn compare_ = nullptr;

private:
    Node* Append(Node* node);
    void Unlink(Node* node);
    void LinkBefore(Node* node, Node* successor);
    void ForgetRemembered(Node* node);
    void ResetCursor() {
        cursorIndex_ = 0;
        cursor_ = nullptr;
    }
    // Strict, so equal elements are never before each other; this keeps the sort stable.
    bool Before(const Node* a, const Node* b) const {
        int c = compare_(&a->element, &b->element);
        return ascending_ ? c < 0 : c > 0;
    }
    void MergeSortNodes(Node*& from, Node*& to);
    void Merge(Node*& from, Node* middle, Node*& to);
    void DestroyChain();

    int owns_;
    bool ascending_ = true;
    std::uint32_t cursorIndex_ = 0;
    std::uint32_t count_ = 0;
    Node* first_ = nullptr;
    Node* last_ = nullptr;
    Node* cursor_ = nullptr;
    Node* setAside_ = nullptr;
};

template <typename T>
typename Array<T>::Node* Array<T>::Get(std::uint32_t index) {
    if (index >= count_) return nullptr;
    Lock();
    if (cursor_) {
        if (index == cursorIndex_) {
            Unlock();
            return cursor_;
        }
        if (index == cursorIndex_ + 1) {
            cursor_ = cursor_->next;
            cursorIndex_ = index;
            Unlock();
            return cursor_;
        }
        // Unsigned arithmetic: for an index above the cursor the difference wraps to a large
        // number and does not match.
        if (cursorIndex_ - index == 1) {
            cursor_ = cursor_->prev;
            cursorIndex_ = index;
            Unlock();
            return cursor_;
        }
    }
    Node* node;
    // Walks from the nearer end: of 10 nodes, index 4 is 4 steps from the front and index 5 is 4
    // steps from the back.
    if (index < (count_ >> 1)) {
        node = first_;
        for (std::uint32_t i = 0; i < index; ++i) node = node->next;
    } else {
        node = last_;
        for (std::uint32_t i = count_ - 1; i > index; --i) node = node->prev;
    }
    cursorIndex_ = index;
    cursor_ = node;
    Unlock();
    return node;
}

// Takes over a node made by the caller. The cursor can stay, because appending changes no earlier
// index.
template <typename T>
typename Array<T>::Node* Array<T>::Append(Node* node) {
    Lock();
    node->prev = last_;
    node->next = nullptr;
    if (last_) last_->next = node;
    else first_ = node;
    last_ = node;
    ++count_;
    Unlock();
    return node;
}

template <typename T>
typename Array<T>::Node* Array<T>::InsertAfter(int index, const T& value) {
    // The last index or anything beyond it appends, as does any index from -1 up on an empty list.
    // Past this test the node found has a successor, so at->next is not null.
    if (index >= static_cast<int>(count_) - 1) return Add(value);
    if (index < 0) return nullptr;  // callers never pass one; refuse rather than walk off
    Lock();
    // Get leaves the cursor on this node, and inserting behind it does not change its index, so no
    // reset is needed.
    Node* at = Get(static_cast<std::uint32_t>(index));
    Node* node = new Node{value};
    node->prev = at;
    node->next = at->next;
    at->next->prev = node;
    at->next = node;
    ++count_;
    Unlock();
    return node;
}

// Clears the node's own links, so a caller that needs the successor must read it first.
template <typename T>
void Array<T>::Unlink(Node* node) {
    if (node->prev) node->prev->next = node->next;
    else first_ = node->next;
    if (node->next) node->next->prev = node->prev;
    else last_ = node->prev;
    node->prev = node->next = nullptr;
}

// A null successor links the node at the end of the chain.
template <typename T>
void Array<T>::LinkBefore(Node* node, Node* successor) {
    node->next = successor;
    node->prev = successor ? successor->prev : last_;
    if (node->prev) node->prev->next = node;
    else first_ = node;
    if (successor) successor->prev = node;
    else last_ = node;
}

// A set-aside node keeps its old successor in `next`; when that successor
// leaves the list it must remember the one after it instead.
template <typename T>
void Array<T>::ForgetRemembered(Node* node) {
    for (Node* s = setAside_; s; s = s->prev) {
        if (s->next == node) s->next = node->next;
    }
}

template <typename T>
bool Array<T>::Remove(std::uint32_t index) {
    Lock();
    Node* node = Get(index);
    if (!node) {
        Unlock();
        return false;
    }
    // Must come before Unlink, which clears the next pointer that is read here.
    ForgetRemembered(node);
    Unlink(node);
    delete node;
    --count_;
    ResetCursor();
    Unlock();
    return true;
}

// Nodes set aside are not touched: they stay on their stack and can still be restored afterwards.
template <typename T>
void Array<T>::RemoveAll() {
    if (!owns_) return;
    Lock();
    while (count_ > 0) Remove(0);
    Unlock();
}

template <typename T>
bool Array<T>::SetAside(std::uint32_t index) {
    Lock();
    Node* node = Get(index);
    if (!node) {
        Unlock();
        return false;
    }
    // Null for the last node, which then returns to the end, behind whatever was appended
    // meanwhile.
    Node* successor = node->next;
    Unlink(node);
    --count_;
    ResetCursor();
    node->prev = setAside_;
    node->next = successor;
    setAside_ = node;
    Unlock();
    return true;
}

// The order of return matters: with A B C, setting aside B and then C leaves B remembering C, so C
// has to be linked again first. The result is true even when nothing was set aside.
template <typename T>
bool Array<T>::RestoreSetAside() {
    Lock();
    if (Node* node = setAside_) {
        setAside_ = node->prev;
        LinkBefore(node, node->next);
        ++count_;
        ResetCursor();
    }
    Unlock();
    return true;
}

template <typename T>
void Array<T>::MoveNode(Node* node, Node* target, bool before) {
    if (!node || !target || node == target) return;
    // Already in place. Going on would unlink the node for nothing.
    if (before ? target->prev == node : target->next == node) return;
    Unlink(node);
    LinkBefore(node, before ? target : target->next);
    ResetCursor();
}

template <typename T>
void Array<T>::SwapNodes(Node* a, Node* b) {
    if (!a || !b || a == b) return;
    // Neighbours need one move only; the general way below relies on a node between the two.
    if (a->next == b) {
        MoveNode(a, b, false);
    } else if (b->next == a) {
        MoveNode(b, a, false);
    } else {
        // In a x b, x is remembered, a goes before b (x a b) and b before x (b x a). If a was last
        // there is no such node, and b goes to the end.
        Node* afterA = a->next;
        MoveNode(a, b, true);
        if (afterA) MoveNode(b, afterA, true);
        else MoveNode(b, last_, false);
    }
    ResetCursor();
}

template <typename T>
void Array<T>::Sort(CompareFn compare, bool ascending, bool unique) {
    compare_ = compare;
    if (count_ <= 1 || !compare_) return;
    ascending_ = ascending;
    SortRange(0, count_ - 1);
    if (!unique) return;
    Lock();
    for (int i = 0; i < LastIndex();) {
        Node* a = Get(static_cast<std::uint32_t>(i));
        Node* b = Get(static_cast<std::uint32_t>(i + 1));
        // The earlier of two equal neighbours goes and i stays, so a run shrinks to its last
        // element, which, the sort being stable, also came last before sorting.
        if (compare_(&a->element, &b->element) != 0) ++i;
        else Remove(static_cast<std::uint32_t>(i));
    }
    Unlock();
}

// Sorts the nodes from first to last, both included, in the direction stored by Sort; a last index
// past the end leaves the list as it is.
template <typename T>
void Array<T>::SortRange(std::uint32_t first, std::uint32_t last) {
    if (!compare_ || first >= last) return;
    Node* from = Get(first);
    Node* to = Get(last);
    if (!from || !to) return;
    Lock();
    MergeSortNodes(from, to);
    Unlock();
}

// Sorts the stretch between two nodes. Both are references because the sort moves nodes: on return
// they name the new first and last node, which the caller needs for merging.
template <typename T>
void Array<T>::MergeSortNodes(Node*& from, Node*& to) {
    if (!from || !to || from == to) return;
    if (from->next == to || to->next == from) {
        int c = compare_(&from->element, &to->element);
        if (ascending_ ? c > 0 : c < 0) {
            SwapNodes(from, to);
            std::swap(from, to);
        }
        return;
    }
    Node* fast = from;
    Node* middle = from;
    // middle takes one step for every two of fast: with five nodes it stops at the third, giving
    // halves of three and two.
    for (unsigned step = 1; fast != to; ++step) {
        fast = fast->next;
        if (step % 2 == 0) middle = middle->next;
    }
    MergeSortNodes(from, middle);
    // Read only now, when middle names the last node of the sorted left half.
    Node* rightFrom = middle->next;
    MergeSortNodes(rightFrom, to);
    Merge(from, middle, to);
}

template <typename T>
void Array<T>::Merge(Node*& from, Node* middle, Node*& to) {
    Node* rightHead = middle->next;
    // The new ends are found before anything moves: the first is the smaller head and the last is
    // one of the two tails, the right one on a tie.
    Node* newFirst = Before(rightHead, from) ? rightHead : from;
    int c = compare_(&middle->element, &to->element);
    Node* newLast = ascending_ ? (c <= 0 ? to : middle) : (c < 0 ? middle : to);
    Node* l = from;
    Node* r = rightHead;
    for (;;) {
        bool movedLast = false;
        while (Before(r, l)) {
            // Read before the move, which changes r->next. After the last node of the right half
            // it would lie outside the stretch, hence the break.
            Node* following = r->next;
            movedLast = (r == to);
            MoveNode(r, l, true);
            if (movedLast) break;
            r = following;
        }
        if (movedLast || l == middle) break;
        l = l->next;
    }
    from = newFirst;
    to = newLast;
}

// Moves nodes over without copying. A valid index takes that one node; any other, such as -1,
// takes the whole chain. Nothing happens if either list is non-owning, if other has no linked
// nodes, or if both are the same list.
template <typename T>
void Array<T>::TakeFrom(Array& other, int index) {
    if (!owns_ || !other.owns_ || other.count_ == 0 || &other == this) return;
    Lock();
    if (index >= 0 && index <= static_cast<int>(other.count_) - 1) {
        other.Lock();
        Node* node = other.Get(static_cast<std::uint32_t>(index));
        other.ForgetRemembered(node);
        other.Unlink(node);
        --other.count_;
        other.ResetCursor();
        other.Unlock();
        Append(node);
        ResetCursor();
    } else {
        other.Lock();
        // Brings set-aside nodes back first, so they move along in their places and are part of
        // the count read below.
        other.RestoreAllSetAside();
        Node* head = other.first_;
        Node* tail = other.last_;
        std::uint32_t moved = other.count_;
        other.first_ = other.last_ = other.cursor_ = other.setAside_ = nullptr;
        other.cursorIndex_ = other.count_ = 0;
        other.Unlock();
        head->prev = last_;
        if (last_) last_->next = head;
        else first_ = head;
        last_ = tail;
        count_ += moved;
        ResetCursor();
    }
    Unlock();
}

// Owning lists destroy their elements; a non-owning list leaves its elements
// alone (they belong to another list) and only gives back its nodes' memory.
template <typename T>
void Array<T>::DestroyChain() {
    // Nodes set aside are outside the chain and would be missed by both ways of freeing below.
    RestoreAllSetAside();
    if (owns_) {
        while (count_ > 0) Remove(0);
        return;
    }
    for (Node* node = first_; node;) {
        Node* next = node->next;
        ::operator delete(static_cast<void*>(node));
        node = next;
    }
    first_ = last_ = cursor_ = nullptr;
    count_ = 0;
}

}  // namespace ws
