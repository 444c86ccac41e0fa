// Writes real snapshots for the snapshot fuzz target: every program file found in the given
// directories is run with the fuzzing limits and the host functions `fetch` and `log`, and
// each suspension it reaches (following a few resumes) is dumped as one seed file.
//
//   make_snapshot_seeds OUT_DIR PROGRAM_DIR...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Dumps each suspension of the program; returns how many seeds were written.
int seeds_of(const fs::path& source, const fs::path& out_dir) {
    corvane::CorvaneRun run = corvane::fuzz::tight_run(read_file(source));
    run.time_limit_ms = 100;  // the seeds are made once; a slower machine still gets them
    auto r = run.run({});
    int written = 0;
    for (int i = 0; r && i <= corvane::fuzz::kMaxResumes; ++i) {
        const auto* s = std::get_if<corvane::Suspended>(&r->state);
        if (!s) break;
        if (auto bytes = s->snapshot.dump()) {
            write_file(out_dir / (source.stem().string() + "-" + std::to_string(i) + ".snap"),
                       *bytes);
            ++written;
        }
        auto next = s->snapshot.resume(corvane::Value::integer(i + 1));
        if (!next) break;
        r = corvane::RunResult{std::move(next->state), {}, {}};
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR PROGRAM_DIR...\n", argv[0]);
        return 2;
    }
    const fs::path out_dir = argv[1];
    fs::create_directories(out_dir);
    int total = 0;
    for (int i = 2; i < argc; ++i) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(argv[i])) {
            if (e.is_regular_file()) files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) total += seeds_of(f, out_dir);
    }
    std::printf("%d snapshot seeds in %s\n", total, out_dir.c_str());
    return total > 0 ? 0 : 1;
}
