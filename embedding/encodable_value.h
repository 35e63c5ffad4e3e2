#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace velmo {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;
using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                                      QString, QByteArray, QList<std::int32_t>, QList<std::int64_t>,
                                      QList<double>, EncodableList, EncodableMap>;

// A value that the standard message codec can carry between the host program and the
// application: null, bool, 32- and 64-bit integers, double, UTF-8 text, byte and number lists,
// lists and maps of values. It is always a copy; nothing crosses by reference.
class EncodableValue : public EncodableVariant {
public:
    using Variant = EncodableVariant;
    using Variant::Variant;

    EncodableValue() = default;
    // Literal text is text, not a bool.
    EncodableValue(const char* text) : Variant(QString::fromUtf8(text)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

    // The value when it holds a T, else nullptr.
    template <typename T>
    const T* get() const
    {
        return std::get_if<T>(this);
    }

    // Map keys order by kind first, then by value.
    friend bool operator<(const EncodableValue& left, const EncodableValue& right)
    {
        return static_cast<const Variant&>(left) < static_cast<const Variant&>(right);
    }
    friend bool operator==(const EncodableValue& left, const EncodableValue& right)
    {
        return static_cast<const Variant&>(left) == static_cast<const Variant&>(right);
    }
};

} // namespace velmo
