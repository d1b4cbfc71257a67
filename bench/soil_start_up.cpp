// The soil step of a model's start-up for a pile of 40 elements in one body
// with 41 soil sections and two springs (lateral and axial): sections placed
// and linked, reference state, and the stiffness and damping couplings by
// finite differences (2 x 247 evaluations of every section's loads).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "example_model.hpp"
#include "multibody/body/structure_body.hpp"
#include "numerics/log.hpp"

namespace {

// Writes the three input files of the pile and returns their folder. The folder is emptied first,
// so nothing of an earlier run is read. The file names inside pile.kmf must match those written
// below.
std::filesystem::path prepare_model() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "k2_bench_soil_start_up";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Each file is written through a temporary stream, closed at the end of its statement, so it
    // is complete before the model is opened. The 41 uniform nodes over a length of 40 give 40
    // elements of length 1.
    std::ofstream(dir / "pile.kmf")
        << "begin new_kmf_structure ;\n"
           " begin main_body ;\n  name pile ;\n  type timoschenko ;\n  nbodies 1 ;\n"
           "  node_distribution uniform 41 ;\n"
           "  begin timoschenko_input ;\n   filename pile_st.dat ;\n   set 1 1 ;\n  end timoschenko_input ;\n"
           "  begin c2_def ;\n   nsec 2 ;\n   sec 1 0 0 0 0 ;\n   sec 2 0 0 40 0 ;\n  end c2_def ;\n"
           " end main_body ;\n"
           " begin orientation ;\n  begin base ;\n   body pile ;\n   inipos 0 0 0 ;\n   body_eulerang 0 0 0 ;\n"
           "  end base ;\n end orientation ;\n"
           " begin constraint ;\n  begin fix0 ;\n   body pile ;\n  end fix0 ;\n end constraint ;\n"
           "end new_kmf_structure ;\n"
           "begin soil ;\n begin soil_element ;\n  mbdy_name pile ;\n  datafile soil.dat ;\n  set 1 ;\n  set 2 ;\n"
           "  soilsections uniform 41 ;\n  damping_k_factor 0.01 ;\n end soil_element ;\nend soil ;\nexit ;\n";
    // The rows at 0 and 40 hold the same properties, so the pile is uniform along its length.
    std::ofstream(dir / "pile_st.dat")
        << "pile\n r m x_cg y_cg ri_x ri_y x_sh y_sh E G I_x I_y K k_x k_y A pitch x_e y_e\n#1 pile\n$1 2 uniform\n"
           "0.0 1200 0 0 0.7 0.7 0 0 2.1e11 8.1e10 0.077 0.077 0.154 0.5 0.5 0.155 0 0 0\n"
           "40.0 1200 0 0 0.7 0.7 0 0 2.1e11 8.1e10 0.077 0.077 0.154 0.5 0.5 0.155 0 0 0\n";
    // The counts must follow the table: "3 4" goes with a line of four numbers and three rows,
    // each led by a number of its own. Those leading numbers run from -1 to 50 and so enclose the
    // pile's 0 to 40.
    std::ofstream(dir / "soil.dat") << "#1\nlateral\n3 4\n0 0.01 0.05 0.2\n-1 0 20 50 80\n20 0 200 500 800\n"
                                       "50 0 400 1000 1600\n"
                                       "#2\naxial\n2 3\n0 0.01 0.1\n-1 0 10 30\n50 0 100 300\n";
    return dir;
}

// The model is opened once, outside the timing, and init_soil_loads is then repeated on that same
// model.
void soil_start_up(benchmark::State& state) {
    const std::filesystem::path dir = prepare_model();
    numerics::log_capture quiet;
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    k2bench::open_started_model(model, settings, dir, "pile.kmf");
    for (auto _ : state) {
        // Drops the couplings left by the open or by the previous iteration, so that each pass
        // starts with none. The resets are inside the timed loop.
        for (multibody::structure_body_type& body : model.structure.bodies) {
            body.external_stiffness.reset();
            body.external_damping.reset();
        }
        // Keeps captured messages from piling up over the iterations.
        quiet.clear();
        multibody::init_soil_loads(model);
        // Dereferences the first body's stiffness, so init_soil_loads must have set it again after
        // the reset above.
        benchmark::DoNotOptimize(model.structure.bodies.front().external_stiffness->data());
    }
}
BENCHMARK(soil_start_up)->Unit(benchmark::kMillisecond);

}  // namespace
