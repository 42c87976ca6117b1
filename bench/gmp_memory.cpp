// GMP's side of bench/memory_vs_gmp.py: the same numbers as the scripts
// there, with their decimal text, so that the peak memory of a process
// that does only this can be set beside ours.
//
// Usage: bench_gmp_memory empty | factorial N | product DIGITS
//   factorial N     N! and its decimal text
//   product DIGITS  7^a and 3^b of DIGITS / 2 digits each, their product and
//                   its decimal text
#include <gmp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  size_t length = 0;
  if (std::strcmp(argv[1], "factorial") == 0 && argc > 2) {
    mpz_t f;
    mpz_init(f);
    mpz_fac_ui(f, std::strtoul(argv[2], nullptr, 10));
    char* text = mpz_get_str(nullptr, 10, f);
    length = std::strlen(text);
    std::free(text);
    mpz_clear(f);
  } else if (std::strcmp(argv[1], "product") == 0 && argc > 2) {
    const double half = std::strtod(argv[2], nullptr) / 2;
    mpz_t a, b, p;
    mpz_inits(a, b, p, nullptr);
    mpz_ui_pow_ui(a, 7, static_cast<unsigned long>(half / std::log10(7.0)));
    mpz_ui_pow_ui(b, 3, static_cast<unsigned long>(half / std::log10(3.0)));
    mpz_mul(p, a, b);
    char* text = mpz_get_str(nullptr, 10, p);
    length = std::strlen(text);
    std::free(text);
    mpz_clears(a, b, p, nullptr);
  } else if (std::strcmp(argv[1], "empty") != 0) {
    return 2;
  }
  std::printf("%zu\n", length);
  return 0;
}
