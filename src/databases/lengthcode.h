// The length code of the table file, and a bounded reader over bytes.
//
// Every integer of a table file is a length code: one count byte k (1 to
// 255) followed by k bytes whose little-endian base-256 value is the
// integer. The writer puts the value's bytes and one closing zero byte, so
// 0 is 2, 0, 0 and 300 is 3, 44, 1, 0; the reader accepts any k and sums
// all k bytes with their weights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tv::databases {

// Largest value a length code may carry in a table file: every count and
// length is a 32-bit quantity in memory.
inline constexpr uint32_t kMaxCodeValue = 0x7FFFFFFF;

// Appends the code of value (the value's bytes, then a zero byte).
void PutCode(std::string& out, uint32_t value);
// Number of bytes PutCode writes for value.
size_t CodeSize(uint32_t value);

// Reads forward through a byte range and never past its end. Every read
// answers false (and moves nothing) when the bytes run out.
class ByteCursor {
public:
    ByteCursor(const uint8_t* bytes, size_t size) : p_(bytes), left_(size) {}

    size_t Left() const { return left_; }
    const uint8_t* Position() const { return p_; }

    // A length code; false when it runs past the end, has the count byte 0,
    // or carries a value above kMaxCodeValue.
    bool ReadCode(uint32_t* value);
    bool ReadByte(uint8_t* value);
    bool ReadU32(uint32_t* value);  // 4 bytes, little-endian
    // Hands out the next n bytes (no copy) and moves past them.
    bool Take(size_t n, const uint8_t** bytes);
    bool Skip(size_t n);

private:
    const uint8_t* p_;
    size_t left_;
};

// Sums the k value bytes of a length code; false for a value above
// kMaxCodeValue.
bool CodeValue(const uint8_t* bytes, size_t k, uint32_t* value);

}  // namespace tv::databases
