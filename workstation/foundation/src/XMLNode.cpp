/*
 * Implements a tree node with an optional name, an optional text and a list of children that it
 * owns. Children are made with new when appended or copied and deleted in Clear, which the
 * destructor also calls, so dropping a node drops its whole branch.
 */
#include "ws/foundation/XMLNode.h"

#include <cstring>

namespace ws {

XMLNode::XMLNode(const char* name, const char* value, XMLNode* parent, long valueLength)
    : Array<XMLNode*>(1), parent_(parent) {
    Set(name, value, valueLength);
}

XMLNode::~XMLNode() { Clear(); }

// A null name is refused and changes nothing. A null value removes the text, which differs from
// storing an empty one.
int XMLNode::Set(const char* name, const char* value, long valueLength) {
    if (!name) return 0;
    name_ = name;
    if (value) {
        std::size_t n = valueLength < 0 ? std::strlen(value) : static_cast<std::size_t>(valueLength);
        value_.emplace(value, n);
    } else {
        value_.reset();
    }
    return 1;
}

// Searches direct children only; among equal names the first wins.
XMLNode* XMLNode::FindChild(const char* name, int* index) {
    if (index) *index = -1;
    if (!name) return nullptr;
    int i = 0;
    for (Node* n = First(); n; n = n->next, ++i) {
        const char* childName = n->element->Name();
        if (childName && std::strcmp(childName, name) == 0) {
            if (index) *index = i;
            return n->element;
        }
    }
    return nullptr;
}

XMLNode* XMLNode::AppendChild(const char* name, const char* value, long valueLength) {
    auto* child = new XMLNode(name, value, this, valueLength);
    Add(child);
    return child;
}

bool XMLNode::HasContent() {
    // Text counts only in a node without children, so a parent whose leaves are all empty has no
    // content even if it has text itself.
    if (Count() == 0) return value_ && !value_->empty();
    for (Node* n = First(); n; n = n->next) {
        if (n->element->HasContent()) return true;
    }
    return false;
}

std::size_t XMLNode::TextSize() {
    std::size_t size = value_ ? value_->size() : 0;
    for (Node* n = First(); n; n = n->next) size += n->element->TextSize();
    return size;
}

void XMLNode::Clear() {
    for (Node* n = First(); n; n = n->next) delete n->element;
    RemoveAll();
    name_.reset();
    value_.reset();
}

// Makes a deep copy and appends it behind the existing children.
int XMLNode::CopyFrom(XMLNode& other, bool copySelf) {
    if (copySelf && other.name_) {
        Set(other.Name(), other.value_ ? other.value_->data() : nullptr,
            other.value_ ? static_cast<long>(other.value_->size()) : -1);
    }
    int copied = 0;
    for (Node* n = other.First(); n; n = n->next) {
        auto* child = new XMLNode(nullptr, nullptr, this);
        child->CopyFrom(*n->element, true);
        Add(child);
        ++copied;
    }
    return copied;
}

}  // namespace ws
