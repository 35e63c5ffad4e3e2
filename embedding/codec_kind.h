#pragma once

#include <cstdint>

namespace velmo {

// The kind byte that starts every value of the standard message codec.
namespace CodecKind {
constexpr std::uint8_t Null = 0x00;
constexpr std::uint8_t True = 0x01;
constexpr std::uint8_t False = 0x02;
constexpr std::uint8_t Int32 = 0x03;
constexpr std::uint8_t Int64 = 0x04;
constexpr std::uint8_t Double = 0x05;
constexpr std::uint8_t String = 0x06;
constexpr std::uint8_t ByteList = 0x07;
constexpr std::uint8_t Int32List = 0x08;
constexpr std::uint8_t Int64List = 0x09;
constexpr std::uint8_t DoubleList = 0x0A;
constexpr std::uint8_t List = 0x0B;
constexpr std::uint8_t Map = 0x0C;
} // namespace CodecKind

} // namespace velmo
