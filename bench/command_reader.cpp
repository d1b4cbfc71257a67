// Reading a large model command file: 200,000 lines of nested blocks spread
// over a master file and included files, read by the master reader.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "multibody/model/master_reader.hpp"
#include "numerics/log.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int total_lines = 200000;
constexpr int included_files = 50;

// A block of 20 lines: an outer block with two nested sub-blocks, comments,
// quoted names and numbers, like a structure or aero block.
void write_block(std::ofstream& out, int index) {
    out << "begin aero ;  block " << index << "\n"
        << "  nblades 3 ;\n"
        << "  hub_vec shaft -3 ;\n"
        << "  link 1 mbdy_c2_def Blade1 ;\n"
        << "  ae_filename 'Data/Turbine_ae.dat' ;\n"
        << "  pc_filename 'Data/Turbine_pc.dat' ;\n"
        << "  ; comment line\n"
        << "  begin dynstall ;\n"
        << "    method 2 ;\n"
        << "    coefficients 0.0 0.5 1.5e-3 2.0d1 -4.25 ;\n"
        << "    begin inner ;\n"
        << "      a 1 ;\n"
        << "      b 2 3 4 5 6 7 8 9 ;\n"
        << "    end inner ;\n"
        << "  end dynstall ;\n"
        << "  induction_method 1 ;\n"
        << "  aerocalc_method 1 ;\n"
        << "  aerosections 30 ;\n"
        << "  tiploss_method 1 ;\n"
        << "end aero ;\n";
}

struct model_files {
    fs::path folder;
    model_files() {
        folder = fs::temp_directory_path() / ("k2bench-reader-" + std::to_string(::getpid()));
        fs::create_directories(folder / "Inc");
        // The master file holds the same number of blocks as each included
        // file and includes one file between each of its blocks.
        constexpr int blocks_per_file = total_lines / 20 / (included_files + 1);
        int lines = 0;
        for (int f = 1; f <= included_files; ++f) {
            std::ofstream inc(folder / "Inc" / ("Section" + std::to_string(f) + ".kmf"));
            for (int b = 0; b < blocks_per_file; ++b) write_block(inc, b);
            lines += 20 * blocks_per_file;
        }
        std::ofstream master(folder / "Model.kmf");
        for (int b = 0; lines + 20 < total_lines - included_files - 1; ++b) {
            write_block(master, b);
            lines += 20;
            if (b < included_files) {
                master << "continue_in_file inc/section" << b + 1 << ".kmf ;\n";
                ++lines;
            }
        }
        for (; lines < total_lines - 1; ++lines) master << "; padding comment\n";
        master << "exit ;\n";
        line_count = lines + 1;
    }
    ~model_files() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    int line_count = 0;
};

void read_large_model(benchmark::State& state) {
    model_files files;
    const fs::path saved = fs::current_path();
    fs::current_path(files.folder);
    {
        // The model must read cleanly, or the figure would time error paths.
        numerics::log_capture log;
        multibody::multibody_model model;
        multibody::analysis_settings settings;
        multibody::open_main_command_file(model, settings, "Model.kmf", "korvalin2");
        if (log.contains("*** ERROR") || log.contains("*** WARNING") || log.contains("Error opening")) {
            state.SkipWithError("the generated model gives messages");
        }
    }
    numerics::attach_log_file("/dev/null");
    for (auto _ : state) {
        multibody::multibody_model model;
        multibody::analysis_settings settings;
        multibody::open_main_command_file(model, settings, "Model.kmf", "korvalin2");
        benchmark::DoNotOptimize(model.constants.pi);
    }
    numerics::detach_log_file();
    fs::current_path(saved);
    state.counters["lines"] = files.line_count;
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(files.line_count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(read_large_model)->Unit(benchmark::kMillisecond);

}  // namespace
