// Length codes: writer and bounded reader (see lengthcode.h).
#include "databases/lengthcode.h"

namespace tv::databases {

// Integers become length codes and come back through a cursor that tests the bytes left before it
// touches one. PutCode and CodeSize must agree on the layout. ReadCode gives the value bytes to
// CodeValue and moves on only when that accepts them, so a failed read leaves the cursor in place.
void PutCode(std::string& out, uint32_t value) {
    char digits[6];
    int n = 0;
    do {
        digits[n++] = static_cast<char>(value & 0xFF);
        value >>= 8;
    } while (value != 0);
    // The count includes the closing zero: 65536 has the digits 0, 0, 1 and is written 4, 0, 0, 1,
    // 0.
    out.push_back(static_cast<char>(n + 1));
    out.append(digits, static_cast<size_t>(n));
    out.push_back('\0');
}

size_t CodeSize(uint32_t value) {
    size_t n = 1;
    while (value >>= 8) ++n;
    return n + 2;
}

bool CodeValue(const uint8_t* bytes, size_t k, uint32_t* value) {
    uint64_t v = 0;
    for (size_t i = 0; i < k; ++i) {
        // Zero bytes add nothing at any weight, so closing or padding zeros beyond the fourth byte
        // are accepted.
        if (bytes[i] == 0) continue;
        // A non-zero byte at weight 256^4 or above is out of range at once.
        if (i >= 4) return false;
        v += uint64_t(bytes[i]) << (8 * i);
    }
    if (v > kMaxCodeValue) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

bool ByteCursor::ReadCode(uint32_t* value) {
    if (left_ < 1) return false;
    const size_t k = p_[0];
    if (k == 0 || left_ - 1 < k) return false;
    uint32_t v = 0;
    if (!CodeValue(p_ + 1, k, &v)) return false;
    p_ += k + 1;
    left_ -= k + 1;
    *value = v;
    return true;
}

bool ByteCursor::ReadByte(uint8_t* value) {
    if (left_ < 1) return false;
    *value = *p_++;
    --left_;
    return true;
}

bool ByteCursor::ReadU32(uint32_t* value) {
    if (left_ < 4) return false;
    *value = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    p_ += 4;
    left_ -= 4;
    return true;
}

bool ByteCursor::Take(size_t n, const uint8_t** bytes) {
    if (left_ < n) return false;
    *bytes = p_;
    p_ += n;
    left_ -= n;
    return true;
}

bool ByteCursor::Skip(size_t n) {
    const uint8_t* ignored = nullptr;
    return Take(n, &ignored);
}

}  // namespace tv::databases
