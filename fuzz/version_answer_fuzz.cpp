// Fuzz target for the version-check answer: the first word never holds a
// separator, a version parses into one to four parts of 16 bits, and the
// "newer" comparison is a strict order (never both ways, never against
// itself), also against this program's own version.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "settings/versioncheck.h"

using namespace tv::settings;

namespace {

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    tvfuzz::PrivateFolders("tv-version-fuzz");
}

void CheckOrder(const std::string& a, const std::string& b) {
    if (IsNewerVersion(a, b) && IsNewerVersion(b, a)) tvfuzz::Fail();
    if (IsNewerVersion(a, a)) tvfuzz::Fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    const std::string answer(reinterpret_cast<const char*>(data), size);
    const std::string word = FirstAnswerWord(answer);
    if (word.find_first_of(" \t\r\n") != std::string::npos) tvfuzz::Fail();
    if (auto parts = ParseVersion(word)) {
        if (parts->empty() || parts->size() > 4) tvfuzz::Fail();
        for (uint32_t p : *parts)
            if (p > 65535) tvfuzz::Fail();
    }
    // The date word: never a separator inside, its numbers never negative.
    const std::string date = AnswerWord(answer, 1);
    if (date.find_first_of(" \t\r\n") != std::string::npos) tvfuzz::Fail();
    const AnswerDate d = ParseAnswerDate(date);
    if (d.day < 0 || d.month < 0 || d.year < 0) tvfuzz::Fail();
    if (AnswerWord(answer, 0) != word) tvfuzz::Fail();
    const std::string own = ProgramVersionText();
    CheckOrder(word, own);
    // Two versions from one input: the halves.
    const std::string a = answer.substr(0, size / 2);
    const std::string b = answer.substr(size / 2);
    CheckOrder(a, b);
    CheckOrder(FirstAnswerWord(a), FirstAnswerWord(b));
    return 0;
}
