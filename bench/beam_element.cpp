// Per-element kernels of the body assembly, which run for every element at every
// operational point: stiffness, damping, the moving-frame inertia terms, and the
// one-time inertia integrals of a new element.
#include <benchmark/benchmark.h>

#include <memory>

#include <Eigen/Geometry>

#include "multibody/body/beam_element.hpp"
#include "multibody/body/beam_shape.hpp"
#include "multibody/body/timoshenko_element.hpp"

namespace {

using namespace multibody;

// Fixed section values shared by the three benchmarks, so their times refer to the same element.
// Ix differs from Iy and x_cg from x_sh, so the section is not symmetric.
element_section_type section() {
    element_section_type s;
    s.m = 300;
    s.x_cg = 0.05;
    s.ri_x = 0.4;
    s.ri_y = 0.9;
    s.x_sh = 0.02;
    s.E = 1e10;
    s.G = 4e9;
    s.Ix = 0.02;
    s.Iy = 0.08;
    s.K = 0.01;
    s.kx = s.ky = 0.5;
    s.A = 0.2;
    return s;
}

// The axis is normalized because AngleAxisd needs a unit vector to give a pure rotation. The third
// column of the frame then has length 1, so r12 is 2.0 long and agrees with g.length.
element_geometry_type geometry() {
    element_geometry_type g;
    g.length = 2.0;
    g.element_frame = Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 1, 2).normalized()).toRotationMatrix();
    g.r1 = Eigen::Vector3d(0.1, 0.2, 10.0);
    g.r12 = g.length * g.element_frame.col(2);
    return g;
}

// M is the identity, so no geometry or inertia integrals are needed here. The literal 2.0 repeats
// the length set in geometry() and has to change with it.
void stiffness_and_damping(benchmark::State& state) {
    const element_section_type s = section();
    matrix12 K, C;
    const matrix12 M = matrix12::Identity();
    for (auto _ : state) {
        // K must be filled first, as the damping call below takes it as input; the time covers
        // both calls.
        timoshenko_stiffness(s, 2.0, K);
        posdef_damping(M, K, {0.01, 1e-3, 0.01, 1e-3, 0.01, 1e-3}, C, s, 2.0);
        benchmark::DoNotOptimize(C.data());
    }
}
BENCHMARK(stiffness_and_damping);

void inertia_terms(benchmark::State& state) {
    auto e = std::make_unique<beam_element_type>();
    e->geometry = geometry();
    e->section = section();
    // Integrals and frame terms are prepared once before the loop, which leaves only
    // element_inertia_terms in the measured time.
    element_inertia_integrals(e->geometry, e->section, e->inertia);
    body_frame_terms frame;
    body_rotation_terms(vector3(0.1, -0.2, 1.5), matrix3::Identity(), frame);
    const vector12 q = vector12::Constant(0.01), qdot = vector12::Constant(0.1);
    for (auto _ : state) {
        element_inertia_terms(*e, q, qdot, frame);
        benchmark::DoNotOptimize(e->Q_f.data());
    }
}
BENCHMARK(inertia_terms);

void inertia_integrals(benchmark::State& state) {
    auto in = std::make_unique<element_inertia_type>();
    const element_geometry_type g = geometry();
    const element_section_type s = section();
    // The same heap object receives the result on every pass, so allocation is not timed.
    for (auto _ : state) {
        element_inertia_integrals(g, s, *in);
        benchmark::DoNotOptimize(in->mass);
    }
}
BENCHMARK(inertia_integrals);

}  // namespace
