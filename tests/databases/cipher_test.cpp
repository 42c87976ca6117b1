// The password cipher: published Blowfish vectors, an independent
// implementation (pycryptodome, cipher_table.inc), and the manager's
// hexadecimal password texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "databases/blowfish.h"
#include "databases/databasemanager.h"

namespace {

// Checks BlowfishCipher first on single blocks and then on whole buffers, and after that
// DataBaseManager's conversion between passwords and hexadecimal text. The rows of kOracle serve
// both the buffer test and the default-key password test, which picks out the rows whose key
// equals the manager's. Row zero has to carry that key.
struct OracleRow {
    const char* key;
    // Lengths are stored because strings and buffers are built from pointer plus count, so a zero
    // byte would not cut the data short.
    size_t keyLength;
    const char* text;
    size_t textLength;
    const char* hex;
};

const OracleRow kOracle[] = {
#include "cipher_table.inc"
};

// Reads exactly eight digits, so a 16-digit block takes two calls: "0123456789ABCDEF" gives
// 0x01234567, then 0x89ABCDEF from offset 8.
uint32_t Word(const char* hex8) { return static_cast<uint32_t>(std::stoul(std::string(hex8, 8), nullptr, 16)); }

// Needs an even number of digits, since the terminator is looked for at every second character.
std::string Bytes(const char* hex) {
    std::string out;
    for (size_t i = 0; hex[i]; i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

// Eric Young's Blowfish vectors (big-endian halves): key, plain, cipher.
TEST(CipherTest, PublishedVectors) {
    const char* rows[][3] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    };
    for (const auto& r : rows) {
        const std::string key = Bytes(r[0]);
        BlowfishCipher cipher;
        ASSERT_TRUE(cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
        uint32_t l = Word(r[1]), rr = Word(r[1] + 8);
        cipher.EncryptBlock(&l, &rr);
        EXPECT_EQ(l, Word(r[2])) << r[0];
        EXPECT_EQ(rr, Word(r[2] + 8)) << r[0];
        // The halves still hold the cipher text, so decrypting them in place must restore the
        // plain block.
        cipher.DecryptBlock(&l, &rr);
        EXPECT_EQ(l, Word(r[1])) << r[0];
        EXPECT_EQ(rr, Word(r[1] + 8)) << r[0];
    }
}

std::string Hex(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char shifted right would index before kHex; 0xF3 gives digits
    // 15 and 3, "F3".
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// Little-endian halves, zero padding, one block at a time: against
// pycryptodome with swapped halves.
TEST(CipherTest, BuffersMatchAnIndependentImplementation) {
    for (const OracleRow& r : kOracle) {
        BlowfishCipher cipher;
        ASSERT_TRUE(cipher.SetKey(reinterpret_cast<const uint8_t*>(r.key), r.keyLength));
        std::string out(BlowfishCipher::PaddedLength(r.textLength), '\0');
        EXPECT_EQ(cipher.Encrypt(reinterpret_cast<const uint8_t*>(r.text), reinterpret_cast<uint8_t*>(out.data()),
                                 r.textLength),
                  out.size());
        EXPECT_EQ(Hex(out), r.hex) << r.hex;
        // In place, back again.
        auto* p = reinterpret_cast<uint8_t*>(out.data());
        // Decrypt reports the padded length, so the original length has to come from the row.
        EXPECT_EQ(cipher.Decrypt(p, p, out.size()), out.size());
        EXPECT_EQ(std::string(out.data(), r.textLength), std::string(r.text, r.textLength));
        // Past the text there may be nothing but zeros; a text that fills its last block passes
        // too, as the search starts at the end.
        EXPECT_EQ(out.find_first_not_of('\0', r.textLength), std::string::npos);
    }
}

class PasswordTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a key changed in one does not reach the
    // others.
    DataBaseManager manager;
};

TEST_F(PasswordTest, KeyComesFromTheShippedRegistry) {
    EXPECT_EQ(manager.CipherKey(), "Tq4#Wm8&Lp2!Zx7^Rv5*Hn3(B");
    // Guarantees the password test below a matching row; with none, its loop would skip everything
    // and still pass.
    ASSERT_EQ(kOracle[0].keyLength, manager.CipherKey().size());
    EXPECT_EQ(std::string(kOracle[0].key, kOracle[0].keyLength), manager.CipherKey());
}

TEST_F(PasswordTest, PasswordsUnderTheDefaultKey) {
    for (const OracleRow& r : kOracle) {
        if (std::string(r.key, r.keyLength) != manager.CipherKey()) continue;
        const std::string text(r.text, r.textLength);
        // The result is optional, so a refusal also fails this comparison.
        EXPECT_EQ(manager.EncryptPassword(text), std::string(r.hex));
        EXPECT_EQ(manager.DecryptPassword(r.hex), text);
    }
}

TEST_F(PasswordTest, LengthsPaddingAndDeterminism) {
    // Eight characters fill one block and gain no padding block, giving 16 digits; a ninth starts
    // a second block, giving 32.
    EXPECT_EQ(manager.EncryptPassword("12345678")->size(), 16u);
    EXPECT_EQ(manager.EncryptPassword("123456789")->size(), 32u);
    // An empty password yields an empty text, which differs from the nullopt of a refusal.
    EXPECT_EQ(manager.EncryptPassword(""), std::string());
    EXPECT_EQ(manager.DecryptPassword(""), std::string());
    // No salt, no chaining: equal blocks give equal groups.
    const std::string twice = *manager.EncryptPassword("abcdefghabcdefgh");
    EXPECT_EQ(twice.substr(0, 16), twice.substr(16));
    EXPECT_EQ(*manager.EncryptPassword("abcdefgh"), twice.substr(0, 16));
    // A zero byte ends the password.
    const std::string withZero("ab\0cd", 5);
    // Zero padding cannot be told from a zero in the password, so "cd" is lost on the way back.
    EXPECT_EQ(manager.DecryptPassword(*manager.EncryptPassword(withZero)), std::string("ab"));
    // Lower-case digits read as well.
    std::string lower = *manager.EncryptPassword("Secret");
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(manager.DecryptPassword(lower), std::string("Secret"));
}

TEST_F(PasswordTest, TextThatIsNoCipherTextIsRefused) {
    // The first two have 3 and 15 digits, not whole blocks; the last two contain characters that
    // are not hexadecimal.
    for (const char* bad : {"ABC", "0123456789ABCDE", "0123456789ABCDEG", "zz00000000000000"})
        EXPECT_EQ(manager.DecryptPassword(bad), std::nullopt) << bad;
}

TEST_F(PasswordTest, WithoutAKeyNothingIsEnciphered) {
    manager.SetCipherKey("");
    EXPECT_EQ(manager.EncryptPassword("x"), std::nullopt);
    // The text is a well-formed block of 16 digits, so the refusal comes from the empty key.
    EXPECT_EQ(manager.DecryptPassword("93925A1A52341E43"), std::nullopt);
}

}  // namespace
