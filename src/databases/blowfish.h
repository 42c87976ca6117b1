// BlowfishCipher: the block cipher that enciphers the passwords stored in
// database description files.
//
// Blowfish (B. Schneier, 1993): 64-bit blocks, 16 Feistel rounds, a key of
// 1 to 72 bytes expanded into 18 round subkeys and four 256-entry S boxes
// that start as the hexadecimal digits of pi. The key schedule costs 521
// block encryptions; each block then costs 16 rounds of four table look-ups.
//
// Byte order: the 8 bytes of a block are read as two 32-bit halves in
// little-endian order (bytes 0..3 the left half, byte 0 least significant).
// The published test vectors use big-endian halves, so a byte-oriented
// library gives the same ciphertext only after swapping each half.
// Buffers are enciphered block by block (electronic code book) with the
// last block completed by zero bytes: stored passwords have always been
// written that way, and description files must stay readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class BlowfishCipher {
public:
    // Longest key the schedule uses (18 words of 4 bytes).
    static constexpr size_t kMaxKeyBytes = 72;

    BlowfishCipher();
    ~BlowfishCipher();
    BlowfishCipher(const BlowfishCipher&) = delete;
    BlowfishCipher& operator=(const BlowfishCipher&) = delete;

    // The standard key schedule; bytes beyond kMaxKeyBytes are not used and
    // an empty key leaves the initial tables. False for an empty key.
    bool SetKey(const uint8_t* key, size_t length);

    // One block, in place, as two 32-bit halves.
    void EncryptBlock(uint32_t* left, uint32_t* right) const;
    void DecryptBlock(uint32_t* left, uint32_t* right) const;

    // count rounded up to a multiple of 8.
    static size_t PaddedLength(size_t count);
    // Enciphers count bytes of input into PaddedLength(count) bytes of
    // output (the last block completed with zero bytes); returns that
    // length. input and output may be the same buffer.
    size_t Encrypt(const uint8_t* input, uint8_t* output, size_t count) const;
    // Deciphers count bytes (a multiple of 8; a shorter tail is left
    // untouched) from input into output; returns the bytes deciphered.
    size_t Decrypt(const uint8_t* input, uint8_t* output, size_t count) const;

private:
    uint32_t F(uint32_t x) const;

    struct Tables;
    std::unique_ptr<Tables> t_;
};
