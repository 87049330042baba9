#include "ws/foundation/Polygon2D.h"

namespace ws {

Polygon2D::~Polygon2D() {
    if (document_) document_->Clear();
    document_.reset();
}

void Polygon2D::Assign(const Polygon2D& other) {
    if (&other == this) return;
    RemoveAll();
    for (auto* n = other.First(); n; n = n->next) Add(n->element);
    number_ = other.number_;
    if (other.document_) {
        document_ = std::make_unique<XML>();
        document_->Assign(*other.document_);
    } else {
        document_.reset();
    }
    flag_ = other.flag_;
    measure_ = other.measure_;
}

int CompareEdges(const Edge* a, const Edge* b) {
    if (a->sortKey != b->sortKey) return a->sortKey < b->sortKey ? -1 : 1;
    if (a->secondKey != b->secondKey) return a->secondKey < b->secondKey ? -1 : 1;
    return 0;
}

}  // namespace ws
