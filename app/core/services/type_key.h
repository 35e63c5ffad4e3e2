#pragma once

#include <QString>

#include <string_view>

namespace velmo {

namespace detail {

template <typename T>
constexpr std::string_view qualifiedTypeName()
{
    // Works for incomplete types too, so services that do not exist yet can be named.
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "T = ";
    constexpr auto start = signature.find(marker) + marker.size();
    constexpr auto end = signature.find_first_of(";]", start);
    return signature.substr(start, end - start);
}

} // namespace detail

// Identifies a service type by its qualified name; usable with incomplete types.
class TypeKey {
public:
    template <typename T>
    static constexpr TypeKey of()
    {
        return TypeKey(detail::qualifiedTypeName<T>());
    }

    constexpr std::string_view qualifiedName() const { return m_name; }

    // The class name without namespaces, as it appears in messages.
    QString name() const
    {
        const auto pos = m_name.rfind("::");
        const auto shortName = pos == std::string_view::npos ? m_name : m_name.substr(pos + 2);
        return QString::fromLatin1(shortName.data(), static_cast<qsizetype>(shortName.size()));
    }

    constexpr bool operator==(const TypeKey& other) const { return m_name == other.m_name; }
    constexpr bool operator<(const TypeKey& other) const { return m_name < other.m_name; }

private:
    constexpr explicit TypeKey(std::string_view name) : m_name(name) {}
    std::string_view m_name;
};

} // namespace velmo
