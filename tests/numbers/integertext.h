// 128-bit integers as the generated tables of these tests write them:
// decimal text with an optional minus sign, read and written exactly.
#pragma once

#include <string>

namespace tvtest {

inline __int128 ParseI128(const std::string& s) {
    const bool neg = !s.empty() && s[0] == '-';
    unsigned __int128 v = 0;
    for (size_t i = neg ? 1 : 0; i < s.size(); ++i) v = v * 10 + unsigned(s[i] - '0');
    return neg ? -__int128(v) : __int128(v);
}

inline std::string I128Text(__int128 v) {
    if (v == 0) return "0";
    const bool neg = v < 0;
    unsigned __int128 u = neg ? -(unsigned __int128)(v) : (unsigned __int128)(v);
    std::string s;
    while (u) {
        s.insert(s.begin(), char('0' + int(u % 10)));
        u /= 10;
    }
    return neg ? "-" + s : s;
}

}  // namespace tvtest
