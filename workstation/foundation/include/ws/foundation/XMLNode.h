#pragma once
// One element of an XML document: a name, a value (absent for a node that
// only groups children) and its children in document order. A node owns and
// deletes its children.

#include "ws/foundation/Array.h"

#include <cstddef>
#include <optional>
#include <string>

namespace ws {

class XMLNode : public Array<XMLNode*> {
public:
    XMLNode(const char* name = nullptr, const char* value = nullptr, XMLNode* parent = nullptr,
            long valueLength = -1);
    ~XMLNode() override;
    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;

    // Nothing (0) for a null name; a null value makes a grouping node.
    int Set(const char* name, const char* value, long valueLength = -1);
    const char* Name() const { return name_ ? name_->c_str() : nullptr; }
    const char* Value() const { return value_ ? value_->c_str() : nullptr; }
    const std::optional<std::string>& ValueText() const { return value_; }
    XMLNode* Parent() const { return parent_; }

    XMLNode* Child(std::uint32_t index) {
        XMLNode** p = At(index);
        return p ? *p : nullptr;
    }
    XMLNode* FindChild(const char* name, int* index = nullptr);
    XMLNode* AppendChild(const char* name, const char* value, long valueLength = -1);
    bool HasContent();
    std::size_t TextSize();
    void Clear();
    int CopyFrom(XMLNode& other, bool copySelf);

private:
    std::optional<std::string> name_;
    std::optional<std::string> value_;
    XMLNode* parent_;
};

}  // namespace ws
