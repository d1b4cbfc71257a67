#pragma once
// Parameter records of the three dynamic-stall models of an aero block. The
// aero input owns each through a pointer that stays null until the model's
// sub-block is read or the rotor initialisation needs it; the record is then
// created with the defaults below, and a repeated sub-block reads into the
// same record.
#include <array>
#include <cstdint>
#include <vector>

namespace multibody {

// First-order model.
struct dynstall_bv_type {
    double dclda = 6.283;   // slope of the attached-flow lift line [1/rad]
    double dcldas = 3.1416; // slope of the fully separated lift line [1/rad]
    double alfs = 0.6981;   // angle where the separated table joins the static lift [rad]
    double alrund = 0.6981; // half width of the rounding zone [rad]
    double taufak = 10.0;   // time-constant factor, tau = taufak c / V
};

// Beddoes-type model.
struct dynstall_rjt_type {
    double a1 = 0.165;      // weight of the first shed-wake lag
    double a2 = 0.335;      // weight of the second shed-wake lag
    double b1 = 0.0455;     // rate of the first lag
    double b2 = 0.3;        // rate of the second lag
    double taupre = 1.5;    // pressure-lag factor
    double taubly = 6.0;    // boundary-layer-lag factor
    std::int32_t update = 1;                // 1: states advance on every call
    std::int32_t only_potential_model = 0;  // 1: attached flow only
};

inline constexpr int max_flap_sections = 99;
inline constexpr int max_flap_aero_sections = 500;

// One flap section of the trailing-edge flap model: its span range, the
// aerodynamic sections on it and the data of its flap file.
struct flap_section_type {
    double r_start = 0.0;  // radius along the blade where it begins (inclusive) [m]
    double r_end = 0.0;    // where it ends (exclusive) [m]
    std::int32_t n_aero_sections = 0;
    std::array<std::int32_t, max_flap_aero_sections> entry_blade{};
    std::array<std::int32_t, max_flap_aero_sections> entry_section{};
    double dcl_daoa = 0.0;   // [1/rad]
    double dcl_dbeta = 0.0;  // [1/deg]
    double alpha0 = 0.0;     // [rad]
    double cd0 = 0.0;
    std::int32_t n_rows = 0;
    std::vector<double> row_key_1, row_key_2;
    std::vector<double> cl_steady, cl_attached, cl_separated, cd_steady, cm_steady, f_static;
};

// Trailing-edge flap model.
struct dynstall_vantrel_type {
    std::array<double, 3> ais{0.1784, 0.07549, 0.3933};  // shed-wake lag weights
    std::array<double, 3> bis{0.8, 0.01815, 0.139};      // shed-wake lag rates
    double taupre = 1.5;
    double taubly = 6.0;
    double hystar = -0.004675844218581915;   // flap-shape integrals
    double fylestar = 0.00041554460767656565;
    double fdydxle = 0.007236103992909193;
    double gdydxle = 0.0033091469667851925;
    std::int32_t update = 1;
    std::int32_t only_potential_model = 0;
    std::int32_t n_flaps = 0;
    std::vector<flap_section_type> flaps = std::vector<flap_section_type>(max_flap_sections);
};

}  // namespace multibody
