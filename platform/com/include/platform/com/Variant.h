#pragma once
// Automation values: Bstr (a text that may be null, distinct from empty),
// SafeArray<T> (a one-dimensional typed array with a lower bound) and
// Variant (one of the automation types). Each owns what it holds: copies
// are deep (interfaces get a reference), moves leave the source empty, and
// a value handed out through an out-parameter belongs to the caller.

#include "platform/com/Unknown.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::com {

enum VarType : std::uint16_t {
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_I8 = 20,  // pointer-sized values on this 64-bit build
    VT_ARRAY = 0x2000,
};

class Bstr {
public:
    Bstr() = default;  // null
    Bstr(std::string_view text) : text_(std::string(text)) {}
    Bstr(const char* text) : text_(text ? std::optional<std::string>(text) : std::nullopt) {}
    Bstr(const Bstr&) = default;
    Bstr& operator=(const Bstr&) = default;
    Bstr(Bstr&& o) noexcept : text_(std::exchange(o.text_, std::nullopt)) {}
    Bstr& operator=(Bstr&& o) noexcept {
        text_ = std::exchange(o.text_, std::nullopt);
        return *this;
    }

    bool IsNull() const { return !text_; }
    // The text; "" for a null Bstr, as COM treats a null BSTR as empty.
    const std::string& Str() const;
    std::size_t Length() const { return text_ ? text_->size() : 0; }
    bool operator==(const Bstr&) const = default;

private:
    std::optional<std::string> text_;
};

template <typename T> struct ElementType;
template <> struct ElementType<std::uint8_t> { static constexpr VarType value = VT_UI1; };
template <> struct ElementType<std::uint16_t> { static constexpr VarType value = VT_UI2; };
template <> struct ElementType<std::int32_t> { static constexpr VarType value = VT_I4; };
template <> struct ElementType<double> { static constexpr VarType value = VT_R8; };
template <> struct ElementType<Bstr> { static constexpr VarType value = VT_BSTR; };

template <typename T>
class SafeArray {
public:
    static constexpr VarType kElementType = ElementType<T>::value;

    SafeArray() = default;
    explicit SafeArray(std::size_t count, std::int32_t lowerBound = 0) : elements_(count), lowerBound_(lowerBound) {}
    SafeArray(const SafeArray&) = default;
    SafeArray& operator=(const SafeArray&) = default;
    SafeArray(SafeArray&& o) noexcept
        : elements_(std::exchange(o.elements_, {})), lowerBound_(std::exchange(o.lowerBound_, 0)) {}
    SafeArray& operator=(SafeArray&& o) noexcept {
        elements_ = std::exchange(o.elements_, {});
        lowerBound_ = std::exchange(o.lowerBound_, 0);
        return *this;
    }

    std::size_t Count() const { return elements_.size(); }
    std::int32_t LowerBound() const { return lowerBound_; }
    std::int64_t UpperBound() const { return lowerBound_ + static_cast<std::int64_t>(elements_.size()) - 1; }
    std::span<T> Data() { return elements_; }
    std::span<const T> Data() const { return elements_; }

    HRESULT GetElement(std::int64_t index, T& value) const {
        if (!InBounds(index)) return DISP_E_BADINDEX;
        value = elements_[static_cast<std::size_t>(index - lowerBound_)];
        return S_OK;
    }
    HRESULT PutElement(std::int64_t index, const T& value) {
        if (!InBounds(index)) return DISP_E_BADINDEX;
        elements_[static_cast<std::size_t>(index - lowerBound_)] = value;
        return S_OK;
    }
    bool operator==(const SafeArray&) const = default;

private:
    bool InBounds(std::int64_t index) const { return index >= lowerBound_ && index <= UpperBound(); }
    std::vector<T> elements_;
    std::int32_t lowerBound_ = 0;
};

class Variant {
public:
    using Storage = std::variant<std::monostate, std::int16_t, std::int32_t, std::int64_t, double, bool,
                                 std::uint8_t, std::uint16_t, Bstr, ComPtr<IUnknown>, ComPtr<IDispatch>,
                                 SafeArray<std::uint8_t>, SafeArray<std::uint16_t>, SafeArray<std::int32_t>,
                                 SafeArray<double>, SafeArray<Bstr>>;

    Variant() = default;
    template <typename T>
        requires std::is_constructible_v<Storage, T&&> && (!std::is_same_v<std::decay_t<T>, Variant>)
    explicit Variant(T&& value) : value_(std::forward<T>(value)) {}
    Variant(const Variant&) = default;
    Variant& operator=(const Variant&) = default;
    Variant(Variant&& o) noexcept : value_(std::exchange(o.value_, std::monostate{})) {}
    Variant& operator=(Variant&& o) noexcept {
        value_ = std::exchange(o.value_, std::monostate{});
        return *this;
    }

    VarType Type() const;
    void Clear() { value_ = std::monostate{}; }
    // The held value when it has exactly this type, else nullptr.
    template <typename T> const T* If() const { return std::get_if<T>(&value_); }
    template <typename T> T* If() { return std::get_if<T>(&value_); }

private:
    Storage value_;
};

}  // namespace platform::com
