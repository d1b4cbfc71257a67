#pragma once
// A small structure for the sensor evaluator tests: main bodies built into
// bodies in code, an output context that sees them, and a run of one family
// evaluator that records every value handed to the writers.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "../body/build_test_support.hpp"
#include "multibody/body/body_matrices.hpp"
#include "multibody/body/newmark.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/output/output_step.hpp"
#include "multibody/topology/main_body_build.hpp"
#include "numerics/log.hpp"
#include "output_fixture.hpp"
#include "output_run.hpp"

namespace k2test {

// One value as the writer dispatch received it.
struct sent_value {
    int index;
    multibody::output_value_type value;
};

struct structure_sensors {
    multibody::topology_type topology;
    multibody::structure_type structure;
    output_run run;

    explicit structure_sensors(std::vector<multibody::main_body_type> main_bodies)
        : topology(buildtest::topology_of(std::move(main_bodies))) {
        multibody::build_main_bodies(structure, topology);
        run.context.structure = &structure;
        run.context.topology = &topology;
    }

    multibody::structure_body_type& body(int i) { return structure.bodies[static_cast<std::size_t>(i - 1)]; }

    // Reads the lines with `reader` into a DLL output list (which keeps every
    // label), evaluates it once with `evaluate` and the protocol word, and
    // returns what reached the writers; the log of the evaluation goes to `log`.
    template <class Evaluate>
    std::vector<sent_value> evaluate(sensor_reader reader, const std::vector<std::string>& lines, Evaluate evaluate,
                                     const std::string& word = "", std::vector<std::string>* log = nullptr) {
        multibody::output_block_type set = read_sensor_lines(reader, lines).set;
        set.data_format = "velk_dll";
        set.dll_capacity = set.nsensors();
        set.dll_values.resize(static_cast<std::size_t>(set.nsensors()));
        multibody::number_active_sensors(set);
        return evaluate_set(set, evaluate, word, log);
    }

    template <class Evaluate>
    std::vector<sent_value> evaluate_set(multibody::output_block_type& set, Evaluate evaluate,
                                         const std::string& word = "", std::vector<std::string>* log = nullptr) {
        std::vector<sent_value> out;
        run.context.observer = [&](int index, const multibody::output_value_type& value, std::string_view,
                                   const multibody::output_block_type&) { out.push_back({index, value}); };
        numerics::log_capture capture;
        evaluate(run.context, word, set, false);
        if (log != nullptr) *log = capture.lines();
        run.context.observer = nullptr;
        return out;
    }
};

// The lines of one sensor family (its reader and evaluator) evaluated on a
// structure: evaluate(s, lines, log, word), see structure_sensors::evaluate.
template <auto Reader, auto Evaluate>
struct family_evaluation {
    std::vector<sent_value> operator()(structure_sensors& s, const std::vector<std::string>& lines,
                                       std::vector<std::string>* log = nullptr, const std::string& word = "") const {
        return s.evaluate(Reader, lines, Evaluate, word, log);
    }
};

// Values first, first + 1, first + 2 of what reached the writers.
inline Eigen::Vector3d vector_of(const std::vector<sent_value>& out, std::size_t first = 0) {
    return {out.at(first).value.value, out.at(first + 1).value.value, out.at(first + 2).value.value};
}

// Assembles the body's matrices without gravity and puts it in the static
// state of the elastic loads f (body axes, elastic coordinates): K u = f.
inline void static_state(multibody::structure_body_type& body, const Eigen::VectorXd& f) {
    multibody::newmark_type newmark;
    double dt = 0.0;
    multibody::init_newmark_constants(newmark, dt);
    multibody::assemble_body_matrices(body, false, true, newmark);
    for (auto& element : body.elements) element.element_gravity_loads.setZero();
    body.displacements.tail(body.n_elastic_dofs) = body.stiffness_ee.ldlt().solve(f);
}

// Turns the body by `angle` about the global z axis and puts its origin at o.
inline void place(multibody::structure_body_type& body, double angle, const Eigen::Vector3d& o) {
    body.euler_parameters = Eigen::Vector4d(std::cos(angle / 2), 0.0, 0.0, std::sin(angle / 2));
    multibody::update_body_frame(body);
    body.displacements.head<3>() = o;
}

}  // namespace k2test
