// Fill loops of the script engine, run through tvrun: every cell of an
// n x n array or matrix object set in a double for loop (the loop's test,
// its step and one cell assignment a pass). Side by side, per size: an
// array grown row by row (only its first dimension grows), an array grown
// column by column (every new column moves the cells), a matrix object
// sized first, and a matrix object that grows from its first cell. Each
// run's printed last cell is checked (2n - 2) before its time counts; the
// time of an empty run (start-up and shutdown) is taken off.
//
//     build/bin/bench_scriptloops [largest-n]     (default 1000; 3000 takes minutes)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Shape {
    const char* name;
    const char* before;  // statements before the loop
    const char* cell;    // the cell written in the loop (i outer, j inner)
    const char* last;    // the cell printed at the end
};

const Shape kShapes[] = {
    {"array by rows", "", "a[i][j]", "a[n-1][n-1]"},
    {"array by columns", "", "a[j][i]", "a[n-1][n-1]"},
    {"matrix sized", "a = creatematrix();\nsetmatrixsize(a, n, n);\n", "a[i][j]", "a[n-1][n-1]"},
    {"matrix growing", "a = creatematrix();\n", "a[i][j]", "a[n-1][n-1]"},
};

// Runs the script through tvrun; its output, and the wall seconds taken.
std::string RunScript(const std::filesystem::path& file, double* seconds) {
    const std::string command = std::string(TV_TVRUN_PATH) + " --timeout 3600 '" + file.string() + "' 2>&1";
    const auto start = std::chrono::steady_clock::now();
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
        pclose(p);
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int largest = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tv_loops_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path script = dir / "loop.tvnscr";

    std::ofstream(script) << "print(1);\n";
    double base = 0;
    RunScript(script, &base);  // warm-up
    RunScript(script, &base);

    std::printf("%-8s %-18s %10s %12s\n", "n", "shape", "seconds", "us per cell");
    int failed = 0;
    for (int n : {100, 300, 1000, 3000}) {
        if (n > largest) break;
        for (const Shape& shape : kShapes) {
            {
                std::ofstream out(script);
                out << "n = " << n << ";\n" << shape.before << "for (i = 0; i < n; i++) { for (j = 0; j < n; j++) { "
                    << shape.cell << " = i + j; } }\nprint(" << shape.last << ");\n";
            }
            double seconds = 0;
            const std::string output = RunScript(script, &seconds);
            if (output != std::to_string(2 * n - 2) + "\n") {
                std::printf("%-8d %-18s WRONG: %s\n", n, shape.name, output.c_str());
                ++failed;
                continue;
            }
            const double loop = seconds > base ? seconds - base : 0;
            std::printf("%-8d %-18s %10.2f %12.2f\n", n, shape.name, loop, loop * 1e6 / (double(n) * n));
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(dir);
    return failed ? 1 : 0;
}
