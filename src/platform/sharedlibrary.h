// Libraries of the system opened at first use (dlopen) instead of at start:
// a run that never opens a workbook or a linked database does not pay for
// mapping and relocating them (and the dozen libraries they pull in).
//
//     void* slots[2] = {};
//     const tv::platform::LibrarySymbol wanted[] = {{"zip_open", &slots[0]}, {"zip_close", &slots[1]}};
//     std::string error;
//     if (!tv::platform::LoadLibrarySymbols("libzip.so.4", wanted, &error))
//         ... error: "cannot load the library libzip.so.4: <why>"
//
// All or nothing: when the library or one of the symbols is missing, no slot
// is written and the error names the library (and the symbol). The library
// stays loaded for the rest of the process. Thread-safe (the system loader
// serialises the opening); callers keep their own once-only state.
#pragma once

#include <span>
#include <string>
#include <type_traits>

namespace tv::platform {

struct LibrarySymbol {
    const char* name;  // the symbol as the library exports it
    void** slot;       // where its address goes
};

bool LoadLibrarySymbols(const char* library, std::span<const LibrarySymbol> symbols, std::string* error);

}  // namespace tv::platform

namespace tv::platform {

// What a library function that could not be loaded answers: a null pointer,
// -1 for a signed number or an error code (SQL_ERROR, zip's -1, a CURLcode
// that is no CURLE_OK), else the zero value.
template <class R>
R LibraryFailureValue() {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else if constexpr ((std::is_arithmetic_v<R> && std::is_signed_v<R>) || std::is_enum_v<R>) {
        return static_cast<R>(-1);
    } else {
        return R{};
    }
}

// A function of a library table with the function's own signature (so that
// arguments convert exactly as in a direct call): the table loads at its
// first use (Table::Get), and a call of a function that did not load
// answers LibraryFailureValue. The users check Table::Get().loaded at their
// entry points and report its error.
template <class Table, auto Member, class F>
struct LibraryCall;

template <class Table, auto Member, class R, class... P>
struct LibraryCall<Table, Member, R (*)(P...)> {
    static R Call(P... p) {
        if (auto f = Table::Get().*Member) return f(p...);
        return LibraryFailureValue<R>();
    }
};

// The same for a function with a variable argument list (curl_easy_setopt):
// an object whose call passes the fixed arguments as declared and the others
// as given.
template <class Table, auto Member, class F>
struct LibraryVariadicCall;

template <class Table, auto Member, class R, class... P>
struct LibraryVariadicCall<Table, Member, R (*)(P..., ...)> {
    template <class... V>
    R operator()(P... p, V... v) const {
        if (auto f = Table::Get().*Member) return f(p..., v...);
        return LibraryFailureValue<R>();
    }
};

}  // namespace tv::platform
