/*
 * Gives GoogleTest PrintTo overloads so that a failed expectation shows an EncodableValue or
 * MethodReply as readable text. The value printer visits the variant and recurses into lists and
 * maps. The reply printer picks its text by reply kind and reuses the value printer for the value
 * or details it carries.
 */
#pragma once

#include "embedding/method_reply.h"

#include <ostream>

namespace velmo {

// Readable values and replies in test failures.
inline void PrintTo(const EncodableValue& value, std::ostream* out)
{
    // The variant is visited through a cast to its underlying Variant type. Each list element and
    // map entry is printed by recursion and followed by ", ", including the last one.
    std::visit(
        [out](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            // Alternatives are tested in order. A type that is not named and is not arithmetic
            // falls to the last branch, which prints only its size, so typed number lists show as
            // numbers(n).
            if constexpr (std::is_same_v<T, std::monostate>) {
                *out << "null";
            } else if constexpr (std::is_same_v<T, QString>) {
                *out << '"' << held.toStdString() << '"';
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                *out << "bytes(" << held.toHex().toStdString() << ')';
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                *out << '[';
                for (const auto& element : held) {
                    PrintTo(element, out);
                    *out << ", ";
                }
                *out << ']';
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                *out << '{';
                for (const auto& [key, element] : held) {
                    PrintTo(key, out);
                    *out << ": ";
                    PrintTo(element, out);
                    *out << ", ";
                }
                *out << '}';
            } else if constexpr (std::is_arithmetic_v<T>) {
                *out << held;
            } else {
                *out << "numbers(" << held.size() << ')';
            }
        },
        static_cast<const EncodableValue::Variant&>(value));
}

inline void PrintTo(const MethodReply& reply, std::ostream* out)
{
    // A success prints its value, an error prints its code, quoted message and details, and a
    // not-implemented reply prints no payload.
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        *out << "success ";
        PrintTo(reply.value, out);
        break;
    case MethodReply::Kind::Error:
        *out << "error " << reply.errorCode.toStdString() << " \""
             << reply.errorMessage.toStdString() << "\" ";
        PrintTo(reply.details, out);
        break;
    case MethodReply::Kind::NotImplemented:
        *out << "not implemented";
        break;
    }
}

} // namespace velmo
