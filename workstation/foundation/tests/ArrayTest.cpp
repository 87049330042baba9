/*
 * Checks the linked list Array together with ArrayTS, Queue, PQueue and PQueueOfPtr. Most of the
 * Array tests fill a short list, apply one operation, compare the contents with an expected
 * sequence and then walk the links with ExpectConsistent. Items reads by position through At,
 * while Tags follows the next pointers, so both ways into the chain are covered. Ownership is
 * observed through static destructor counters, which outlive a test and therefore have to be reset
 * before each use.
 */
#include "ws/foundation/Array.h"
#include "ws/foundation/ArrayTS.h"
#include "ws/foundation/PQueue.h"
#include "ws/foundation/Queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using ws::Array;

// Only key takes part in comparisons. The tag tells elements with equal keys apart, which makes
// the stability of a sort visible.
struct Tagged {
    int key;
    int tag;
};

// The sign of the difference gives the order. This holds for the small keys used here; keys near
// the limits of int would overflow the subtraction.
int ByKey(const Tagged* a, const Tagged* b) { return a->key - b->key; }
int IntCompare(const int* a, const int* b) { return *a - *b; }

// Reads by index on purpose, so a wrong position lookup shows up even when the links themselves
// are right.
template <typename T>
std::vector<T> Items(Array<T>& list) {
    std::vector<T> out;
    for (std::uint32_t i = 0; i < list.Count(); ++i) out.push_back(*list.At(i));
    return out;
}

// Follows the next pointers only, independent of lookup by index.
std::vector<int> Tags(Array<Tagged>& list) {
    std::vector<int> out;
    for (auto* n = list.First(); n; n = n->next) out.push_back(n->element.tag);
    return out;
}

// The chain must agree with itself in both directions after every change.
template <typename T>
void ExpectConsistent(Array<T>& list) {
    std::uint32_t forward = 0;
    typename Array<T>::Node* prev = nullptr;
    for (auto* n = list.First(); n; n = n->next, ++forward) {
        // A failed ASSERT leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_EQ(n->prev, prev);
        prev = n;
    }
    // After the walk prev is the final node reached, or null for an empty list, so Last() has to
    // be null in that case too.
    EXPECT_EQ(prev, list.Last());
    EXPECT_EQ(forward, list.Count());
}

void Fill(Array<int>& list, std::initializer_list<int> values) {
    for (int v : values) list.Add(v);
}

TEST(Array, EmptyListHasNoNodes) {
    Array<int> list;
    EXPECT_EQ(list.Get(0), nullptr);
    EXPECT_EQ(list.LastIndex(), -1);
    EXPECT_FALSE(list.Remove(0));
    EXPECT_FALSE(list.SetAside(0));
    // Having nothing to restore counts as success, unlike removing or setting aside from an empty
    // list.
    EXPECT_TRUE(list.RestoreSetAside());
}

TEST(Array, WalksAndJumpsReachTheRightNodes) {
    Array<int> list;
    for (int i = 0; i < 100; ++i) list.Add(i);
    for (std::uint32_t i = 0; i < 100; ++i) ASSERT_EQ(*list.At(i), static_cast<int>(i));
    for (int i = 99; i >= 0; --i) ASSERT_EQ(*list.At(static_cast<std::uint32_t>(i)), i);
    // The jumps mix both ends with neighbours of the middle (49, 50, 51), so a lookup has to be
    // right whichever node it starts walking from.
    for (std::uint32_t i : {3u, 97u, 50u, 49u, 0u, 99u, 51u}) EXPECT_EQ(*list.At(i), static_cast<int>(i));
    EXPECT_EQ(list.Get(100), nullptr);
    EXPECT_EQ(list.LastIndex(), 99);
}

TEST(Array, StableSortKeepsEqualElementsInOrder) {
    struct Case {
        bool ascending;
        std::vector<int> expectedTags;
    };
    // b1 (tag 1), a (tag 2), b2 (tag 3); b1 and b2 compare equal.
    for (const Case& c : {Case{true, {2, 1, 3}}, Case{false, {1, 3, 2}}}) {
        Array<Tagged> list;
        list.Add({2, 1});
        list.Add({1, 2});
        list.Add({2, 3});
        // Descending order is not the ascending result reversed: that would give tags 3, 1, 2,
        // while a stable sort keeps tag 1 ahead of tag 3 in both directions.
        list.Sort(ByKey, c.ascending);
        EXPECT_EQ(Tags(list), c.expectedTags) << "ascending " << c.ascending;
    }
}

TEST(Array, SortMatchesStableSortAndKeepsNodes) {
    // The fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int size : {0, 1, 2, 3, 4, 5, 7, 8, 16, 31, 100, 1000}) {
        for (bool ascending : {true, false}) {
            Array<Tagged> list;
            std::vector<Tagged> expected;
            for (int i = 0; i < size; ++i) {
                // Only five different keys exist, so the longer lists are full of equal elements,
                // and the tag is the insertion position.
                Tagged t{static_cast<int>(rng() % 5), i};
                list.Add(t);
                expected.push_back(t);
            }
            std::vector<const Tagged*> before;
            for (auto* n = list.First(); n; n = n->next) before.push_back(&n->element);
            list.Sort(ByKey, ascending);
            // Swapping < for > keeps the comparison strict, so equal keys stay in insertion order
            // when descending as well.
            std::stable_sort(expected.begin(), expected.end(), [&](const Tagged& a, const Tagged& b) {
                return ascending ? a.key < b.key : a.key > b.key;
            });
            std::vector<int> expectedTags;
            for (const Tagged& t : expected) expectedTags.push_back(t.tag);
            ASSERT_EQ(Tags(list), expectedTags) << size << (ascending ? " up" : " down");
            ExpectConsistent(list);
            // Nodes moved, elements did not: every old element address is still in the list.
            std::vector<const Tagged*> after;
            for (auto* n = list.First(); n; n = n->next) after.push_back(&n->element);
            // The sort changes the order of the walk, so both address lists are put in address
            // order and compared as sets.
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(before, after);
        }
    }
}

TEST(Array, SortRangeLeavesOutsideAlone) {
    Array<int> list;
    Fill(list, {0});
    list.Sort(IntCompare);  // a stored comparison; one element sorts nothing
    for (int v : {9, 5, 1, 3, 8, 2}) list.Add(v);
    // Both bounds are inclusive. The list is 0, 9, 5, 1, 3, 8, 2, and indexes 2 to 5 hold 5, 1, 3,
    // 8, which become 1, 3, 5, 8.
    list.SortRange(2, 5);
    EXPECT_EQ(Items(list), (std::vector<int>{0, 9, 1, 3, 5, 8, 2}));
}

TEST(Array, UniqueSortKeepsTheLastOfEachRun) {
    Array<Tagged> list;
    int tag = 0;
    for (int key : {1, 1, 2, 2, 2, 3}) list.Add({key, tag++});
    // The third argument drops duplicates. Tags 0 and 1 share key 1, tags 2 to 4 share key 2, and
    // tag 5 stands alone, so 1, 4 and 5 remain.
    list.Sort(ByKey, true, true);
    EXPECT_EQ(Tags(list), (std::vector<int>{1, 4, 5}));
    ExpectConsistent(list);
}

TEST(Array, InsertAfter) {
    struct Case {
        int index;
        std::vector<int> expected;
    };
    // Index 5 lies past the end of a two-element list, and the new element is then appended.
    for (const Case& c : {Case{0, {1, 9, 2}}, Case{1, {1, 2, 9}}, Case{5, {1, 2, 9}}}) {
        Array<int> list;
        Fill(list, {1, 2});
        list.Get(1);  // a cached cursor must stay right
        list.InsertAfter(c.index, 9);
        EXPECT_EQ(Items(list), c.expected) << c.index;
        ExpectConsistent(list);
    }
}

TEST(Array, SetAsideAndRestorePutNodesBack) {
    Array<int> list;
    Fill(list, {0, 1, 2, 3, 4});
    ASSERT_TRUE(list.SetAside(2));
    ASSERT_TRUE(list.SetAside(2));  // the old 3
    EXPECT_EQ(Items(list), (std::vector<int>{0, 1, 4}));
    // When 2 left the list its successor was 3, which was then set aside as well, so both have to
    // return in an order that closes the gap correctly.
    list.RestoreAllSetAside();
    EXPECT_EQ(Items(list), (std::vector<int>{0, 1, 2, 3, 4}));
    ExpectConsistent(list);
}

TEST(Array, RestoreAfterTheRememberedNodeWasRemoved) {
    struct Case {
        std::uint32_t setAside, remove;
        std::vector<int> expected;
    };
    // The set-aside node goes back before its old successor's successor, or
    // to the end when there is none.
    for (const Case& c : {Case{2, 2, {0, 1, 2, 4}}, Case{3, 3, {0, 1, 2, 3}}}) {
        Array<int> list;
        Fill(list, {0, 1, 2, 3, 4});
        list.SetAside(c.setAside);
        // In the first case 2 is set aside, which leaves 0, 1, 3, 4; index 2 is now 3, so removing
        // it takes away the neighbour that 2 would return to. In the second case the removed node
        // is 4, the last one.
        list.Remove(c.remove);
        list.RestoreSetAside();
        EXPECT_EQ(Items(list), c.expected);
        ExpectConsistent(list);
    }
}

TEST(Array, SwapNodesInEveryArrangement) {
    struct Case {
        std::uint32_t a, b;
        std::vector<int> expected;
    };
    // Covers neighbours, the two ends, nodes with one between them and a node with itself.
    // Neighbours are the delicate case, because each one's links point at the other and a plain
    // exchange would make a node point at itself.
    for (const Case& c : {Case{0, 1, {1, 0, 2, 3}}, Case{1, 0, {1, 0, 2, 3}}, Case{0, 3, {3, 1, 2, 0}},
                          Case{3, 0, {3, 1, 2, 0}}, Case{1, 3, {0, 3, 2, 1}}, Case{2, 2, {0, 1, 2, 3}}}) {
        Array<int> list;
        Fill(list, {0, 1, 2, 3});
        list.SwapNodes(list.Get(c.a), list.Get(c.b));
        EXPECT_EQ(Items(list), c.expected) << c.a << "," << c.b;
        ExpectConsistent(list);
    }
}

TEST(Array, TakeFromMovesOneNodeOrAll) {
    Array<int> source;
    Fill(source, {0, 1, 2, 3});
    Array<int> target;
    Fill(target, {9});
    target.TakeFrom(source, 1);
    EXPECT_EQ(Items(target), (std::vector<int>{9, 1}));
    EXPECT_EQ(Items(source), (std::vector<int>{0, 2, 3}));
    source.SetAside(0);
    target.TakeFrom(source, 7);  // out of range: everything, set-aside nodes too
    // The set-aside 0 arrives ahead of 2 and 3, in its old place, and not behind them.
    EXPECT_EQ(Items(target), (std::vector<int>{9, 1, 0, 2, 3}));
    EXPECT_EQ(source.Count(), 0u);
    EXPECT_EQ(source.First(), nullptr);
    ExpectConsistent(target);
    ExpectConsistent(source);
}

// Each destruction is counted, copies and temporaries included, so tests that expect exact totals
// create elements in place with AddNew.
struct Counted {
    static inline int destroyed = 0;
    std::string first, second;
    int number;
    Counted() = default;
    Counted(const Counted&) = default;
    ~Counted() { ++destroyed; }
};

struct Plain {
    static inline int destroyed = 0;
    int v;
    ~Plain() { ++destroyed; }
};

TEST(Array, OwningListDestroysElementsNonOwningLeavesThem) {
    Counted::destroyed = 0;
    {
        Array<Counted> owning;
        auto* node = owning.AddNew();  // a new element has two empty strings
        EXPECT_TRUE(node->element.first.empty());
        EXPECT_TRUE(node->element.second.empty());
        owning.AddNew();
        owning.Remove(0);
        // One element went with Remove; the other goes when the list leaves the block, which
        // brings the total to 2.
        EXPECT_EQ(Counted::destroyed, 1);
    }
    EXPECT_EQ(Counted::destroyed, 2);

    {
        // The argument 0 makes the list non-owning.
        Array<Plain> borrowed(0);
        borrowed.Add(Plain{1});
        borrowed.Add(Plain{2});
        // Reset only after the Add calls, because the Plain temporaries passed to them are
        // destroyed too and would be counted.
        Plain::destroyed = 0;
        borrowed.RemoveAll();
        EXPECT_EQ(borrowed.Count(), 2u);
    }
    // Checked after the block, so it also covers the destructor of the list.
    EXPECT_EQ(Plain::destroyed, 0);
}

TEST(Array, PointerListNeverDeletesWhatItPointsTo) {
    int values[3] = {1, 2, 3};
    {
        Array<int*> list;
        for (int& v : values) list.Add(&v);
        // A null entry stays in the list until its destructor runs, which has to cope with it.
        list.AddEmpty()->element = nullptr;
        list.Remove(0);
    }
    EXPECT_EQ(values[0], 1);  // still ours (ASan would flag a delete)
}

TEST(PQueue, PopsInAscendingOrderWithEqualKeys) {
    ws::PQueue<unsigned> queue;
    std::vector<unsigned> input = {5, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 0, 4294967295u};
    for (unsigned v : input) queue.Push(v);
    std::vector<unsigned> popped;
    while (queue.Count() > 0) popped.push_back(queue.Pop());
    std::sort(input.begin(), input.end());
    EXPECT_EQ(popped, input);
    EXPECT_EQ(queue.Pop(), 4294967295u);  // empty: the holding slot is returned unchanged
}

TEST(PQueue, OfPointersOrdersByPointees) {
    std::vector<int> store = {7, 3, 9, 1, 3};
    ws::PQueueOfPtr<int*> queue;
    // The queue holds addresses into store, so store must not grow while the queue is in use.
    // Ordering by address would pop 7, 3, 9, 1, 3 unchanged.
    for (int& v : store) queue.Push(&v);
    std::vector<int> popped;
    while (queue.Count() > 0) popped.push_back(*queue.Pop());
    EXPECT_EQ(popped, (std::vector<int>{1, 3, 3, 7, 9}));
}

TEST(Queue, DestructorDrainsOwnedElements) {
    Counted::destroyed = 0;
    {
        ws::Queue<Counted> queue;
        queue.AddNew();
        queue.AddNew();
    }
    EXPECT_EQ(Counted::destroyed, 2);
}

TEST(ArrayTS, ConcurrentAppendsAndReentrantOperations) {
    ws::ArrayTS<int> list;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads are running.
        threads.emplace_back([&list, t] {
            // Each thread adds its own block of 1000 numbers, so together they give 0 to 3999
            // without a duplicate.
            for (int i = 0; i < 1000; ++i) list.Add(t * 1000 + i);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(list.Count(), 4000u);
    // A caller holding the lock may still call operations that lock again.
    list.Lock();
    // All values differ, so the removal of duplicates drops nothing and the sorted list has each
    // number at its own index.
    list.Sort(IntCompare, true, true);
    // -1 lands at index 1, right behind 0, and the next call removes it again, which is why the
    // count and both ends are unchanged afterwards.
    list.InsertAfter(0, -1);
    list.Remove(1);
    list.Unlock();
    EXPECT_EQ(list.Count(), 4000u);
    EXPECT_EQ(*list.At(0), 0);
    EXPECT_EQ(*list.At(3999), 3999);
    ExpectConsistent(list);
}

}  // namespace
