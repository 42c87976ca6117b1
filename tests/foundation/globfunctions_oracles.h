// Reference tools for the utility-function tests: Python, iconv and xxd
// give the expected values, never our own code.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace foundationtest {

// Runs a Python program with Debian's interpreter; returns its output.
inline std::string Python(const std::string& program) {
    tvtest::TempDir dir;
    auto script = dir.path() / "oracle.py";
    tvtest::WriteFileBytes(script, program);
    bool ok = false;
    std::string out = tvtest::RunCommand("/usr/bin/python3 '" + script.string() + "'", &ok);
    EXPECT_TRUE(ok) << program;
    return out;
}

// Runs a command over a file holding input; returns its output.
inline std::string ToolOver(const std::string& input, const std::string& command) {
    tvtest::TempDir dir;
    auto in = dir.path() / "in";
    tvtest::WriteFileBytes(in, input);
    bool ok = false;
    std::string out = tvtest::RunCommand(command + " '" + in.string() + "'", &ok);
    EXPECT_TRUE(ok) << command;
    return out;
}

// Splits text into lines (without their line feeds).
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// UTF-16LE bytes -> UTF-16 text.
inline std::u16string FromLE(const std::string& bytes) {
    std::u16string r;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        r += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return r;
}

}  // namespace foundationtest
