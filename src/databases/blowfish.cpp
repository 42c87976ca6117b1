// Blowfish: key schedule, block functions and the zero-padded block mode.
// Method and byte order: see blowfish.h.
#include "databases/blowfish.h"

#include <cstring>
#include <utility>

#include "databases/blowfishtables.h"

namespace {
using tv::databases::kBlowfishInitialP;
using tv::databases::kBlowfishInitialS;

// Expands a key into 18 subkeys and four S boxes, held in Tables, and runs 8-byte blocks through
// them. SetKey comes before Encrypt or Decrypt, which otherwise work on the initial constants
// alone. Both load each block as two halves, pass these to EncryptBlock or DecryptBlock and store
// the result; nothing carries over between blocks, so equal blocks give equal output.
constexpr int kRounds = 16;

uint32_t LoadLittle(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLittle(uint32_t v, uint8_t* p) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
}  // namespace

struct BlowfishCipher::Tables {
    uint32_t p[kRounds + 2];
    uint32_t s[4][256];
};

BlowfishCipher::BlowfishCipher() : t_(std::make_unique<Tables>()) {
    std::memcpy(t_->p, kBlowfishInitialP, sizeof t_->p);
    std::memcpy(t_->s, kBlowfishInitialS, sizeof t_->s);
}

BlowfishCipher::~BlowfishCipher() {
    // The subkeys are derived from the key: wipe them.
    volatile uint8_t* bytes = reinterpret_cast<volatile uint8_t*>(t_.get());
    // Writes through volatile are kept by the compiler, which could drop a plain memset just
    // before the memory is freed.
    for (size_t i = 0; i < sizeof(Tables); ++i) bytes[i] = 0;
}

// The sums wrap modulo 2^32, and the add, xor, add order matters. For x = 0x01020304 the entries
// are s[0][1], s[1][2], s[2][3] and s[3][4].
uint32_t BlowfishCipher::F(uint32_t x) const {
    const auto& s = t_->s;
    return ((s[0][x >> 24] + s[1][(x >> 16) & 255]) ^ s[2][(x >> 8) & 255]) + s[3][x & 255];
}

bool BlowfishCipher::SetKey(const uint8_t* key, size_t length) {
    // Starting from the constants keeps an earlier key out of the new schedule; a refused key
    // therefore also discards the earlier one.
    std::memcpy(t_->p, kBlowfishInitialP, sizeof t_->p);
    std::memcpy(t_->s, kBlowfishInitialS, sizeof t_->s);
    if (!key || length == 0) return false;
    if (length > kMaxKeyBytes) length = kMaxKeyBytes;
    // Four key bytes per word, big-endian, the key wrapping around (a key
    // whose length is no multiple of 4 restarts inside a word).
    size_t k = 0;
    for (int i = 0; i < kRounds + 2; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            // With a 5-byte key, word 0 takes bytes 0, 1, 2, 3 and word 1 takes bytes 4, 0, 1, 2.
            word = (word << 8) | key[k];
            if (++k == length) k = 0;
        }
        t_->p[i] ^= word;
    }
    uint32_t l = 0, r = 0;
    // Each encryption uses the entries replaced so far, and l and r run on into the S boxes, so
    // this order is fixed.
    for (int i = 0; i < kRounds + 2; i += 2) {
        EncryptBlock(&l, &r);
        t_->p[i] = l;
        t_->p[i + 1] = r;
    }
    for (auto& box : t_->s) {
        for (int i = 0; i < 256; i += 2) {
            EncryptBlock(&l, &r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
    return true;
}

void BlowfishCipher::EncryptBlock(uint32_t* left, uint32_t* right) const {
    uint32_t l = *left, r = *right;
    for (int i = 0; i < kRounds; ++i) {
        l ^= t_->p[i];
        r ^= F(l);
        std::swap(l, r);
    }
    // Undoes the last round's swap before the two remaining subkeys are applied.
    std::swap(l, r);
    r ^= t_->p[kRounds];
    l ^= t_->p[kRounds + 1];
    *left = l;
    *right = r;
}

void BlowfishCipher::DecryptBlock(uint32_t* left, uint32_t* right) const {
    uint32_t l = *left, r = *right;
    // Same rounds with the subkeys reversed: 17 down to 2 here, then 1 and 0.
    for (int i = kRounds + 1; i > 1; --i) {
        l ^= t_->p[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= t_->p[1];
    l ^= t_->p[0];
    *left = l;
    *right = r;
}

size_t BlowfishCipher::PaddedLength(size_t count) { return (count + 7) / 8 * 8; }

size_t BlowfishCipher::Encrypt(const uint8_t* input, uint8_t* output, size_t count) const {
    const size_t total = PaddedLength(count);
    for (size_t pos = 0; pos < total; pos += 8) {
        // For count 13 the second block takes 5 bytes and keeps 3 zeros. The true length is not
        // stored, so the caller must know it.
        uint8_t block[8] = {};
        const size_t take = count - pos < 8 ? count - pos : 8;
        std::memcpy(block, input + pos, take);
        uint32_t l = LoadLittle(block), r = LoadLittle(block + 4);
        EncryptBlock(&l, &r);
        StoreLittle(l, output + pos);
        StoreLittle(r, output + pos + 4);
    }
    return total;
}

size_t BlowfishCipher::Decrypt(const uint8_t* input, uint8_t* output, size_t count) const {
    // A count of 13 deciphers 8 bytes; padding zeros stay in the output.
    const size_t whole = count / 8 * 8;
    for (size_t pos = 0; pos < whole; pos += 8) {
        uint32_t l = LoadLittle(input + pos), r = LoadLittle(input + pos + 4);
        DecryptBlock(&l, &r);
        StoreLittle(l, output + pos);
        StoreLittle(r, output + pos + 4);
    }
    return whole;
}
