/*
 * Derives a variant's type number from the alternative it currently holds, so no separate tag can
 * disagree with the value, and gives strings a readable form even when null.
 */
#include "platform/com/Variant.h"

namespace platform::com {

namespace {
// One overload per kind of value; std::visit picks the match.
struct TypeOf {
    VarType operator()(std::monostate) const { return VT_EMPTY; }
    VarType operator()(std::int16_t) const { return VT_I2; }
    VarType operator()(std::int32_t) const { return VT_I4; }
    VarType operator()(std::int64_t) const { return VT_I8; }
    VarType operator()(double) const { return VT_R8; }
    VarType operator()(bool) const { return VT_BOOL; }
    VarType operator()(std::uint8_t) const { return VT_UI1; }
    VarType operator()(std::uint16_t) const { return VT_UI2; }
    VarType operator()(const Bstr&) const { return VT_BSTR; }
    VarType operator()(const ComPtr<IUnknown>&) const { return VT_UNKNOWN; }
    VarType operator()(const ComPtr<IDispatch>&) const { return VT_DISPATCH; }
    template <typename T>
    VarType operator()(const SafeArray<T>&) const {
        // The array flag is combined with the element's number: an array of bytes gives VT_ARRAY |
        // VT_UI1.
        return static_cast<VarType>(VT_ARRAY | SafeArray<T>::kElementType);
    }
};
}  // namespace

const std::string& Bstr::Str() const {
    // Static because a reference is returned; null and empty strings read alike here.
    static const std::string empty;
    return text_ ? *text_ : empty;
}

VarType Variant::Type() const { return std::visit(TypeOf{}, value_); }

}  // namespace platform::com
