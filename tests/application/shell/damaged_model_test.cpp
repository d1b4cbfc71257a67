// Damaged copies of the example turbine opened through the shell, one damage
// a row: the exact error lines of the open, each line once, and the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "application/shell/open_model.hpp"
#include "numerics/log.hpp"
#include "shell_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// `until`: the text replaced runs from `from` through the first `until` after
// it; file_end cuts the file there.
const std::string file_end = "<end of file>";

struct damage {
    std::string name;
    std::string file;  // in the example folder
    std::string from;  // replaced once (it must occur in the file)
    std::string to;
    std::vector<std::string> errors;  // every error line of the open; <model> stands for the model file's path
    std::string box;                  // empty: no box
    std::string until = {};
    std::string read_errors_box = {};  // the box that follows `box` when the model opened after errors
};

void PrintTo(const damage& d, std::ostream* os) { *os << d.name; }

const std::string reading_box = "Error in reading the Velk2 model. Please see log-file!";
std::string read_errors_box(int n) {
    return "The Velk2 model was opened, but " + std::to_string(n) +
           (n == 1 ? " error line was" : " error lines were") + " logged while it was read. Please see log-file!";
}
const std::string operational_data_box = "Error in opening the operational data file. Please see log file.";

const std::string unused = " *** ERROR *** There are unused relative orientations in the input file - error";
const std::string relative = " *** ERROR *** The relative orientation of body2 ";
std::string unreached(const std::string& body2, const std::string& body1) {
    return relative + body2 + " node 1 on body1 " + body1 + " node 2 was not applied: no orientation from the base "
                                                            "reaches that node of " + body1;
}
// A relative orientation of body 2 at its node 1 on body 1 at `node1` whose
// main body `lacking` has no body at node `missing`.
std::string no_node(const std::string& body2, const std::string& body1, int node1, const std::string& lacking,
                    int missing) {
    return relative + body2 + " node 1 on body1 " + body1 + " node " + std::to_string(node1) +
           " was not applied: no body of main body " + lacking + " holds node " + std::to_string(missing);
}
std::string lookup_line(const std::string& body, int node) {
    return " *** ERROR *** Error finding body based on main body name and node number, name: " + body +
           " node: " + std::to_string(node);
}
// The orientations that hang below the shaft, unplaced when the shaft is.
const std::vector<std::string> below_shaft = {unreached("hub1", "shaft"),  unreached("hub2", "shaft"),
                                              unreached("hub3", "shaft"),  unreached("blade1", "hub1"),
                                              unreached("blade2", "hub2"), unreached("blade3", "hub3")};
std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const std::string not_opened = " *** ERROR *** The model is not opened";
const std::string hub3_relative = "      body2 hub3 1 ;\n      body2_eulerang 0.0 0.0 -120.0 ;\n"
                                  "      body2_eulerang -90.0 0.0 0.0 ;\n      body2_eulerang 2.500000e+00 0.0 0.0 ;\n";

// The tower's centre line with a section every 4.38 m up to 87.6 m, section 3
// moved to 3e-8 m above section 2.
const std::string tower_every_4_38_m = [] {
    std::string text = "      nsec 21 ;\n";
    for (int k = 0; k <= 20; ++k) {
        char z[32];
        std::snprintf(z, sizeof z, "%.6e", -4.38 * k);
        text += "      sec " + std::to_string(k + 1) + " 0.0 0.0 " + (k == 2 ? "-4.38000003e+00" : z) + " 0.0 ;\n";
    }
    return text;
}();

// The tower's centre line with sections in pairs 2e-8 m apart, the pairs
// 8.76 m apart: 21 sections up to 87.6 m, every other step merging.
const std::string tower_in_pairs = [] {
    std::string text = "      nsec 21 ;\n";
    for (int k = 0; k <= 20; ++k) {
        char z[32];
        std::snprintf(z, sizeof z, "%.10e", -8.76 * (k / 2) - (k % 2 == 1 ? 2e-8 : 0.0));
        text += "      sec " + std::to_string(k + 1) + " 0.0 0.0 " + z + " 0.0 ;\n";
    }
    return text;
}();

// The example's profile file with a second set that no blade uses (every ae
// row names set 1), holding one table whose header declares no rows.
const std::string pc_with_unused_set_of_no_rows = [] {
    std::string text = k2test::read_file(k2test::example_dir / "data" / "blade.pc");
    text.replace(0, text.find('\n'), "2 number of pc sets");
    return text + "1 number of tables\n1 0 2.400000e+01 no rows\n";
}();

const std::vector<damage> damages = {
    // The model file and its blocks.
    {"included file missing", "turbine_5mw.kmf", "begin new_kmf_structure ;\n",
     "continue_in_file ./data/missing_part.kmf ;\nbegin new_kmf_structure ;\n",
     {" *** ERROR *** Error opening file: ./data/missing_part.kmf (included in line 8 Masterfile name: <model>)"},
     reading_box},
    {"model file cut in the blade's c2_def", "turbine_5mw.kmf", "      ; the pitch axis, straight,", "",
     {" *** ERROR *** End of file reached inside a block. Line number 116 Masterfile name: <model>"}, reading_box,
     file_end},
    {"model file cut in a relative orientation", "turbine_5mw.kmf", "    begin relative ;\n      body1 shaft last ;\n"
                                                                     "      body2 hub2 1 ;\n",
     "    begin relative ;\n      body1 shaft last ;\n      body2 hub2 1 ;\n",
     {" *** ERROR *** End of file reached inside a block. Line number 180 Masterfile name: <model>",
      " *** ERROR *** The relative orientation (body1 shaft, body2 hub2) sub-block begun in line 178 Masterfile "
      "name: <model> is not closed: the file ends before its end line"},
     reading_box, file_end},
    // The controller, inputs and outputs of a cut-off korvalin2 block are lost.
    {"model file cut in the korvalin2 block", "turbine_5mw.kmf", "  end controller ;\n", "", 
     {" *** ERROR *** End of file reached inside a block. Line number 319 Masterfile name: <model>"}, reading_box,
     file_end},
    {"two begin lines in one relative orientation", "turbine_5mw.kmf",
     "      body2_eulerang 2.500000e+00 0.0 0.0 ;\n    end relative ;\n    begin relative ;\n      body1 shaft last ;\n"
     "      body2 hub3 1 ;",
     "      body2_eulerang 2.500000e+00 0.0 0.0 ;\n    begin relative ;\n    begin relative ;\n      body1 shaft last ;\n"
     "      body2 hub3 1 ;",
     {" *** ERROR ***  in command line 184 Masterfile name: <model>",
      " *** ERROR *** The relative orientation (body1 shaft, body2 hub2) sub-block begun in line 178 Masterfile name: "
      "<model> is not closed: a begin line stands before its end line, and the lines up to the next end line go "
      "into this orientation",
      " *** ERROR ***  in command line 185 Masterfile name: <model>", unused, unreached("blade2", "hub2")},
     read_errors_box(5)},
    // A hub's "end relative" written "begin relative": the reading logs its
    // error lines and goes on, the model opens, and a box counts them.
    {"begin line for an end line", "turbine_5mw.kmf", hub3_relative + "    end relative ;\n",
     hub3_relative + "    begin relative ;\n",
     {" *** ERROR ***  in command line 191 Masterfile name: <model>",
      " *** ERROR *** The relative orientation (body1 shaft, body2 hub3) sub-block begun in line 185 Masterfile name: "
      "<model> is not closed: a begin line stands before its end line, and the lines up to the next end line go "
      "into this orientation",
      " *** ERROR ***  in command line 192 Masterfile name: <model>", unused, relative + "blade3 node 1 on body1 hub3 node 2 was not applied: no orientation from the base reaches "
                         "that node of hub3"},
     read_errors_box(5)},
    // The orientations and constraints.
    {"orientation at a node the tower lacks", "turbine_5mw.kmf",
     "      body1 tower last ;\n      body2 towertop 1 ;\n      body2_eulerang",
     "      body1 tower 99 ;\n      body2 towertop 1 ;\n      body2_eulerang",
     joined({unused,
             relative + "towertop node 1 on body1 tower node 99 was not applied: no body of main body tower holds "
                        "node 99",
             unreached("shaft", "towertop")},
            below_shaft),
     read_errors_box(9)},
    // The orientation and the constraint at the missing node each say so once.
    {"tower top without a centre line", "turbine_5mw.kmf",
     "    begin c2_def ;\n      nsec 2 ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 2 0.0 0.0 -1.962560e+00 0.0 ;\n"
     "    end c2_def ;\n",
     "",
     joined({" *** ERROR *** Not all needed topologi main body commands present - error", unused,
             relative + "towertop node 1 on body1 tower node 11 was not applied: no body of main body towertop holds "
                        "node 1",
             no_node("shaft", "towertop", 0, "towertop", 0)},
            joined(below_shaft, {lookup_line("towertop", 1)})),
     reading_box},
    {"tower without bodies", "turbine_5mw.kmf", "    name        tower ;\n    type        timoschenko ;\n    nbodies     1 ;",
     "    name        tower ;\n    type        timoschenko ;\n    nbodies     0 ;",
     {" *** ERROR *** Base node not defined - error!",
      " *** ERROR *** The base orientation of main body tower was not applied: no body of main body tower holds node 1",
      lookup_line("tower", 1)},
     reading_box},
    {"hub without bodies", "turbine_5mw.kmf", "    name        hub1 ;\n    type        timoschenko ;\n    nbodies     1 ;",
     "    name        hub1 ;\n    type        timoschenko ;\n    nbodies     0 ;",
     {unused, no_node("hub1", "shaft", 2, "hub1", 1), no_node("hub2", "shaft", 2, "hub2", 1),
      no_node("hub3", "shaft", 2, "hub3", 1), no_node("blade1", "hub1", 2, "hub1", 2),
      no_node("blade2", "hub2", 2, "hub2", 2), no_node("blade3", "hub3", 2, "hub3", 2), lookup_line("hub1", 1)},
     reading_box},
    {"constraint at a node the tower top lacks", "turbine_5mw.kmf", "      name  shaft_rot ;\n      body1 towertop last ;",
     "      name  shaft_rot ;\n      body1 towertop 3 ;",
     {lookup_line("towertop", 3)},
     reading_box},
    {"main body of the aero rotor unknown", "turbine_5mw.kmf", "link 1 mbdy_c2_def blade1",
     "link 1 mbdy_c2_def blade9", {" *** ERROR *** Main body not found, name: blade9"}, reading_box},
    // The aero block without its blade count: each command that needs it
    // says so once for the block.
    {"aero block without nblades", "turbine_5mw.kmf", "  nblades 3 ;\n", "",
     {" *** ERROR *** In aero, ae_sets called before nblades is defined - error",
      " *** ERROR *** In aero, link blade number 1 larger than nblades - error",
      " *** ERROR *** In aero, link blade number 2 larger than nblades - error",
      " *** ERROR *** In aero, link blade number 3 larger than nblades - error",
      " *** ERROR *** Not all needed aerodynamic commands present - error",
      " *** ERROR *** Aero rotor rotor has no blades - error", not_opened},
     reading_box},
    // The centre lines.
    {"blade section far off the axis", "turbine_5mw.kmf", "sec 13 0.0 0.0 4.305000e+01",
     "sec 13 0.0 99999999999 4.305000e+01",
     {" *** ERROR *** Centre line (c2_def) of main body blade1, section 13: it lies far off the other sections "
      "(99999999999 m from section 12), so that sections 1 and 2, 1.3667 m apart, are at most 1e-9 of the centre "
      "line's length apart",
      not_opened},
     reading_box},
    {"blade tip far off the axis", "turbine_5mw.kmf", "sec 19 0.0 0.0 6.149990e+01",
     "sec 19 0.0 99999999999 6.149990e+01",
     {" *** ERROR *** Centre line (c2_def) of main body blade1, section 19: it lies far off the other sections "
      "(99999999999 m from section 18), so that sections 1 and 2, 1.3667 m apart, are at most 1e-9 of the centre "
      "line's length apart",
      not_opened},
     reading_box},
    // Two sections that merge in the centre line's length are named as such,
    // whatever the other steps: none of them lies far off.
    {"tower sections merging amid even steps", "turbine_5mw.kmf", "      nsec 2 ;\n", tower_every_4_38_m,
     {" *** ERROR *** Centre line (c2_def) of main body tower, section 3: it lies 3e-08 m from section 2, at most "
      "1e-9 of the centre line's length (87.6 m), so that the two merge - consecutive sections must be apart",
      not_opened},
     reading_box, "-8.760000e+01 0.0 ;\n"},
    {"blade sections merging amid uneven steps", "turbine_5mw.kmf", "      nsec 19 ;\n",
     "      nsec 5 ;\n      sec 1 0.0 0.0 0.000000e+00 -1.330800e+01 ;\n"
     "      sec 2 0.0 0.0 1.366700e+00 -1.330800e+01 ;\n      sec 3 0.0 0.0 1.36670003e+00 -1.330800e+01 ;\n"
     "      sec 4 0.0 0.0 4.100000e+00 -1.330800e+01 ;\n      sec 5 0.0 0.0 6.150000e+01 -1.060000e-01 ;\n",
     {" *** ERROR *** Centre line (c2_def) of main body blade1, section 3: it lies 3e-08 m from section 2, at most "
      "1e-9 of the centre line's length (61.5 m), so that the two merge - consecutive sections must be apart",
      not_opened},
     reading_box, "6.149990e+01 -1.060000e-01 ;\n"},
    // Short lines, as many merging steps as others, a pair beside the last
    // section: the merging pair is named with its distance, nothing lies far
    // off, and only a distance of 0 would be at one point.
    {"hub sections merging in a line of two steps", "turbine_5mw.kmf",
     "      nsec 2 ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 2 0.0 0.0 1.500000e+00 0.0 ;\n",
     "      nsec 3 ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 2 0.0 0.0 4.5e-10 0.0 ;\n"
     "      sec 3 0.0 0.0 1.500000e+00 0.0 ;\n",
     {" *** ERROR *** Centre line (c2_def) of main body hub1, section 2: it lies 4.5e-10 m from section 1, at most "
      "1e-9 of the centre line's length (1.5 m), so that the two merge - consecutive sections must be apart",
      not_opened},
     reading_box},
    {"tower top merging in a line of two steps", "turbine_5mw.kmf", "      nsec 2 ;\n",
     "      nsec 3 ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 2 0.0 0.0 -8.759999997e+01 0.0 ;\n"
     "      sec 3 0.0 0.0 -8.760000e+01 0.0 ;\n",
     {" *** ERROR *** Centre line (c2_def) of main body tower, section 3: it lies 3e-08 m from section 2, at most "
      "1e-9 of the centre line's length (87.6 m), so that the two merge - consecutive sections must be apart",
      not_opened},
     reading_box, "-8.760000e+01 0.0 ;\n"},
    {"tower sections merging in every other step", "turbine_5mw.kmf", "      nsec 2 ;\n", tower_in_pairs,
     {" *** ERROR *** Centre line (c2_def) of main body tower, section 2: it lies 2e-08 m from section 1, at most "
      "1e-9 of the centre line's length (87.6 m), so that the two merge - consecutive sections must be apart",
      not_opened},
     reading_box, "-8.760000e+01 0.0 ;\n"},
    {"tower top merging after two even steps", "turbine_5mw.kmf", "      nsec 2 ;\n",
     "      nsec 4 ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 2 0.0 0.0 -4.380000e+01 0.0 ;\n"
     "      sec 3 0.0 0.0 -8.759999997e+01 0.0 ;\n      sec 4 0.0 0.0 -8.760000e+01 0.0 ;\n",
     {" *** ERROR *** Centre line (c2_def) of main body tower, section 4: it lies 3e-08 m from section 3, at most "
      "1e-9 of the centre line's length (87.6 m), so that the two merge - consecutive sections must be apart",
      not_opened},
     reading_box, "-8.760000e+01 0.0 ;\n"},
    {"blade section folded back", "turbine_5mw.kmf", "sec 13 0.0 0.0 4.305000e+01", "sec 13 0.0 0.0 1.0e+01",
     {" *** ERROR *** Centre line (c2_def) of main body blade1, section 13: the segment from section 12 turns back "
      "against the segment before it (180.0 deg apart) - at most 90 deg is expected",
      not_opened},
     reading_box},
    // The translation into the linear model.
    {"substructure without main bodies", "turbine_5mw.kmf", "    main_body shaft ;\n", "",
     {"Error: There is no definition of substructure no. 2"}, reading_box},
    {"substructure body unknown", "turbine_5mw.kmf", "    main_body blade1 ;\n    log_decrements",
     "    main_body wing ;\n    log_decrements",
     {" *** ERROR *** Error in command line 299 Masterfile name: <model>",
      " *** ERROR *** Error in command line 314 Masterfile name: <model>",
      " *** ERROR *** Error in command line 319 Masterfile name: <model>",
      " *** ERROR *** Error in command line 320 Masterfile name: <model>",
      " *** ERROR *** Not all needed Korvalin2 commands present - error",
      "Error: The aerodynamic sections of blade 1 are not on the last body of the rotor substructure."},
     reading_box},
    // The section files.
    {"section file cut before its set", "data/towertop_st.dat", "$1 2 towertop\n", "",
     {" *** ERROR *** End-of-file before set # 1 $ 1 was found"},
     reading_box, file_end},
    {"section row count out of reach", "data/towertop_st.dat", "$1 2 towertop", "$1 2000000000 towertop",
     {" *** ERROR *** Timoshenko data file ./data/towertop_st.dat, set #1 $1 declares 2000000000 rows and holds 2: "
      "its rows end at line 12, the end of the file"},
     reading_box},
    {"section value no number", "data/towertop_st.dat", "1.000000e+02 0.000000e+00", "1.00000oe+02 0.000000e+00",
     {" *** ERROR *** Timoshenko data file ./data/towertop_st.dat, set #1 $1, row 1 (line 11), column 2 (m): mass per "
      "length 1.00000oe+02 is not a number"},
     reading_box},
    {"mass per length nan", "data/blade_st.dat", "1.199865e+00 8.084427e+02 ", "1.199865e+00 nan ",
     {" *** ERROR *** Timoshenko data file ./data/blade_st.dat, set #1 $1, row 3 (line 19), column 2 (m): mass "
      "per length nan is not a number"},
     reading_box},
    {"blade section mass below 0 as the file writes it", "data/blade_st.dat", "0.000000e+00 7.097315e+02 ",
     "0.000000e+00 -7.09731492e+02 ",
     {" *** ERROR *** Timoshenko data file ./data/blade_st.dat, set #1 $1, row 1 (line 17), column 2 (m): mass per "
      "length -7.09731492e+02 - a finite mass per length of 0 or more is expected"},
     reading_box},
    {"blade section mass in quotes", "data/blade_st.dat", "1.199865e+00 8.084427e+02 ", "1.199865e+00 '8.08442746e+02' ",
     {" *** ERROR *** Timoshenko data file ./data/blade_st.dat, set #1 $1, row 3 (line 19), column 2 (m): mass per "
      "length '8.08442746e+02' is not a number"},
     reading_box},
    {"blade set declares 50 rows and holds 49", "data/blade_st.dat", "$1 49 blade", "$1 50 blade",
     {" *** ERROR *** Timoshenko data file ./data/blade_st.dat, set #1 $1 declares 50 rows and holds 49: its rows "
      "end at line 65, the end of the file"},
     reading_box},
    {"blade set followed by another set before its last row", "data/blade_st.dat", "6.150000e+01 1.078707e+01",
     "#2 other\n$1 1 other\n6.150000e+01 1.078707e+01",
     {" *** ERROR *** Timoshenko data file ./data/blade_st.dat, set #1 $1 declares 49 rows and holds 48: its rows "
      "end at line 64, before the header #2 on line 65"},
     reading_box},
    {"section file name that does not exist", "turbine_5mw.kmf", "filename ./data/blade_st.dat ;",
     "filename ./data/blade_sd.dat ;",
     {" *** ERROR ***  opening timoschenko data file ./data/blade_sd.dat - ERROR"}, reading_box},
    {"nacelle concentrated mass below 0", "turbine_5mw.kmf", "-1.750000e+00 2.400000e+05",
     "-1.750000e+00 -2.400000e+05",
     {" *** ERROR *** Concentrated mass 1 of main body towertop: the mass -2.400000e+05 is negative - a mass of 0 or "
      "more is expected",
      not_opened},
     reading_box},
    // The blade layout, profile coefficient and operational data files.
    {"ae chord written nan", "data/blade.ae", "4.100000e+00 3.854000e+00 ", "4.100000e+00 nan ",
     {" *** ERROR *** AE file ./data/blade.ae, set 1, row 3 (line 5), column 2: chord nan is not a number",
      " *** ERROR *** Error during read of AE file", not_opened},
     reading_box},
    {"ae chord 1.0e-50", "data/blade.ae", "4.100000e+00 3.854000e+00 ", "4.100000e+00 1.0e-50 ",
     {" *** ERROR *** AE file ./data/blade.ae, set 1, row 3 (line 5), column 2: chord 1.0e-50 - a positive finite "
      "chord is expected",
      " *** ERROR *** Error during read of AE file", not_opened},
     reading_box},
    {"pc lift coefficient 1e400", "data/blade.pc", "\n-175.00 0.374 ", "\n-175.00 1e400 ",
     {" *** ERROR *** PC file ./data/blade.pc, set 1, table 1, row 2 (line 5), column 2: lift coefficient 1e400 - a "
      "finite lift coefficient is expected",
      " *** ERROR *** Error during read of PC file", not_opened},
     reading_box},
    {"pc file missing", "turbine_5mw.kmf", "pc_filename ./data/blade.pc ;", "pc_filename ./data/missing.pc ;",
     {" *** ERROR *** Error opening PC data file ./data/missing.pc", not_opened}, reading_box},
    // The profile opens, but the dynamic stall model finds no separated
    // range in it: the model stays open.
    {"pc lift coefficient 99999999999", "data/blade.pc", "\n-35.00 -0.875 0.5067 0.1906",
     "\n-35.00 99999999999 0.5067 0.1906",
     {" *** ERROR *** Dynamic stall model, aerodynamic point 9: no limit of the separated range found between -30.83 "
      "and -29.83 deg; the lift coefficient of its profile reaches 26340683776 at -35.00 deg"},
     "Error in initiating the dynamic stall model. Please see log-file!"},
    {"pc lift coefficient -2147483649", "data/blade.pc", "\n-35.00 -0.875 0.5067 0.1906",
     "\n-35.00 -2147483649 0.5067 0.1906",
     {" *** ERROR *** Dynamic stall model, aerodynamic point 11: no limit of the separated range found between "
      "-40.46 and -39.46 deg; the lift coefficient of its profile reaches -1596321280 at -35.00 deg"},
     "Error in initiating the dynamic stall model. Please see log-file!"},
    // A file written on another system: a CR before the ";".
    {"operational data name with a CR before its semicolon", "turbine_5mw.kmf",
     "operational_data_filename ./operational_data.opt ;", "operational_data_filename ./operational_data.opt\r;", {},
     ""},
    {"missing operational data name with a CR before its semicolon", "turbine_5mw.kmf",
     "operational_data_filename ./operational_data.opt ;", "operational_data_filename ./missing.opt\r;",
     {" *** ERROR *** The operational data file ./missing.opt does not exist."},
     "Error in opening the operational data file. Please see log file."},
    {"operational pitch 1e308", "operational_data.opt", "\n  5.0   0.000   6.900", "\n  5.0   1e308   6.900",
     {" *** ERROR *** Operational data file ./operational_data.opt, point 2: the pitch angle 1e308 deg is outside "
      "-180 to 180 deg"},
     "Error in opening the operational data file. Please see log file."},
    {"operational pitch a word", "operational_data.opt", "\n  5.0   0.000   6.900", "\n  5.0   low   6.900",
     {" *** ERROR *** Operational data file ./operational_data.opt, point 2: the pitch angle low is not a number"},
     "Error in opening the operational data file. Please see log file."},
    {"no operational data file named", "turbine_5mw.kmf", "  operational_data_filename ./operational_data.opt ;\n", "",
     {" *** ERROR *** No operational data file is named in the korvalin2 block or its controller sub-block"},
     "Error in opening the operational data file. Please see log file."},
    // Counts that do not fit what they count: each named with its file, its
    // set (table) or command line, and the count as written.
    {"ae set declares 20 rows and holds 19", "data/blade.ae", "1 19  radius", "1 20  radius",
     {" *** ERROR *** AE file ./data/blade.ae, set 1 declares 20 rows and holds 19: its rows end at line 21, the end "
      "of the file",
      " *** ERROR *** Error during read of AE file", not_opened},
     reading_box},
    {"ae file declares 2 sets and holds 1", "data/blade.ae", "1 number of ae sets", "2 number of ae sets",
     {" *** ERROR *** AE file ./data/blade.ae declares 2 sets and holds 1: its sets end at line 21, the end of the "
      "file",
      " *** ERROR *** Error during read of AE file", not_opened},
     reading_box},
    {"pc set declares 9 tables and holds 7", "data/blade.pc", "7 number of tables", "9 number of tables",
     {" *** ERROR *** PC file ./data/blade.pc, set 1 declares 9 tables and holds 7: its tables end at line 835, the "
      "end of the file",
      " *** ERROR *** Error during read of PC file", not_opened},
     reading_box},
    {"pc table row count 99999", "data/blade.pc", "7 3 1.000000e+02", "7 99999 1.000000e+02",
     {" *** ERROR *** PC file ./data/blade.pc, set 1, table 7 (line 832), column 2: row count 99999 is more than the "
      "rest of the file can hold",
      " *** ERROR *** Error during read of PC file", not_opened},
     reading_box},
    {"blade section row count 1.5", "data/blade_st.dat", "$1 49 blade", "$1 1.5 blade",
     {" *** ERROR *** Timoshenko data file ./data/blade_st.dat, set #1 $1 (line 16): row count 1.5 is not a whole "
      "number"},
     reading_box},
    {"operational point count two", "operational_data.opt", "22 wind speed", "two wind speed",
     {" *** ERROR *** Operational data file ./operational_data.opt: the point count two is not a whole number"},
     "Error in opening the operational data file. Please see log file."},
    {"tower nbodies 1.5", "turbine_5mw.kmf",
     "    name        tower ;\n    type        timoschenko ;\n    nbodies     1 ;",
     "    name        tower ;\n    type        timoschenko ;\n    nbodies     1.5 ;",
     {" *** ERROR *** Error reading parameters in command line: nbodies - the body count 1.5 is not a whole number. "
      "Line number: 12 Masterfile name: <model>"},
     reading_box},
    {"tower top node 1.5 in its relative orientation", "turbine_5mw.kmf",
     "      body1 tower last ;\n      body2 towertop 1 ;\n      body2_eulerang",
     "      body1 tower last ;\n      body2 towertop 1.5 ;\n      body2_eulerang",
     {" *** ERROR *** Error reading parameters in command line: body2 towertop - the node 1.5 is not a whole number. "
      "Line number: 160 Masterfile name: <model>"},
     reading_box},
    {"tower section subset 1.5", "turbine_5mw.kmf", "      filename ./data/tower_st.dat ;\n      set 1 1 ;",
     "      filename ./data/tower_st.dat ;\n      set 1 1.5 ;",
     {" *** ERROR *** Error reading parameters in command line: set 1 - the subset 1.5 is not a whole number. "
      "Line number: 19 Masterfile name: <model>"},
     reading_box},
    // The aero block's blade count, ae sets and blade numbers: a fraction
    // names no blade or set, where truncated it would build another rotor.
    {"blade count 1.5", "turbine_5mw.kmf", "  nblades 3 ;", "  nblades 1.5 ;",
     {" *** ERROR *** Error reading parameters in command line: nblades - the blade count 1.5 is not a whole number. "
      "Line number: 270 Masterfile name: <model>"},
     reading_box},
    {"blade number 2.5 in a link", "turbine_5mw.kmf", "  link 2 mbdy_c2_def blade2 ;",
     "  link 2.5 mbdy_c2_def blade2 ;",
     {" *** ERROR *** Error reading parameters in command line: link - the blade number 2.5 is not a whole number. "
      "Line number: 273 Masterfile name: <model>"},
     reading_box},
    {"ae set 1.5 of blade 2", "turbine_5mw.kmf", "  ae_sets 1 1 1 ;", "  ae_sets 1 1.5 1 ;",
     {" *** ERROR *** Error reading parameters in command line: ae_sets 1 - the ae set 1.5 is not a whole number. "
      "Line number: 280 Masterfile name: <model>"},
     reading_box},
    // Whole numbers of the model file that are words, nan or beyond int32:
    // refused at their line like a fraction, the value named as written; and
    // whole numbers written as reals, read as the whole numbers they are.
    {"tower section subset 2147483648", "turbine_5mw.kmf", "      filename ./data/tower_st.dat ;\n      set 1 1 ;",
     "      filename ./data/tower_st.dat ;\n      set 1 2147483648 ;",
     {" *** ERROR *** Error reading parameters in command line: set 1 - the subset 2147483648 is above 2147483647. "
      "Line number: 19 Masterfile name: <model>"},
     reading_box},
    {"tower section subset 1e308", "turbine_5mw.kmf", "      filename ./data/tower_st.dat ;\n      set 1 1 ;",
     "      filename ./data/tower_st.dat ;\n      set 1 1e308 ;",
     {" *** ERROR *** Error reading parameters in command line: set 1 - the subset 1e308 is above 2147483647. "
      "Line number: 19 Masterfile name: <model>"},
     reading_box},
    {"tower nbodies two", "turbine_5mw.kmf", "    name        tower ;\n    type        timoschenko ;\n    nbodies     1 ;",
     "    name        tower ;\n    type        timoschenko ;\n    nbodies     two ;",
     {" *** ERROR *** Error reading parameters in command line: nbodies - the body count two is not a whole number. "
      "Line number: 12 Masterfile name: <model>"},
     reading_box},
    {"tower nbodies nan", "turbine_5mw.kmf", "    name        tower ;\n    type        timoschenko ;\n    nbodies     1 ;",
     "    name        tower ;\n    type        timoschenko ;\n    nbodies     nan ;",
     {" *** ERROR *** Error reading parameters in command line: nbodies - the body count nan is not a whole number. "
      "Line number: 12 Masterfile name: <model>"},
     reading_box},
    {"tower node count 11.2", "turbine_5mw.kmf", "node_distribution uniform 11 ;", "node_distribution uniform 11.2 ;",
     {" *** ERROR *** Error reading parameters in command line: node_distribution uniform - the node count 11.2 is "
      "not a whole number. Line number: 13 Masterfile name: <model>"},
     reading_box},
    {"tower top node one in its relative orientation", "turbine_5mw.kmf",
     "      body1 tower last ;\n      body2 towertop 1 ;\n      body2_eulerang",
     "      body1 tower last ;\n      body2 towertop one ;\n      body2_eulerang",
     {" *** ERROR *** Error reading parameters in command line: body2 towertop - the node one is not a whole number. "
      "Line number: 160 Masterfile name: <model>"},
     reading_box},
    {"blade count two", "turbine_5mw.kmf", "  nblades 3 ;", "  nblades two ;",
     {" *** ERROR *** Error reading parameters in command line: nblades - the blade count two is not a whole number. "
      "Line number: 270 Masterfile name: <model>"},
     reading_box},
    {"blade count 2147483648", "turbine_5mw.kmf", "  nblades 3 ;", "  nblades 2147483648 ;",
     {" *** ERROR *** Error reading parameters in command line: nblades - the blade count 2147483648 is above "
      "2147483647. Line number: 270 Masterfile name: <model>"},
     reading_box},
    {"blade number two in a link", "turbine_5mw.kmf", "  link 2 mbdy_c2_def blade2 ;",
     "  link two mbdy_c2_def blade2 ;",
     {" *** ERROR *** Error reading parameters in command line: link - the blade number two is not a whole number. "
      "Line number: 273 Masterfile name: <model>"},
     reading_box},
    {"blade number 2147483648 in a link", "turbine_5mw.kmf", "  link 2 mbdy_c2_def blade2 ;",
     "  link 2147483648 mbdy_c2_def blade2 ;",
     {" *** ERROR *** Error reading parameters in command line: link - the blade number 2147483648 is above "
      "2147483647. Line number: 273 Masterfile name: <model>"},
     reading_box},
    {"ae set two of blade 2", "turbine_5mw.kmf", "  ae_sets 1 1 1 ;", "  ae_sets 1 two 1 ;",
     {" *** ERROR *** Error reading parameters in command line: ae_sets 1 - the ae set two is not a whole number. "
      "Line number: 280 Masterfile name: <model>"},
     reading_box},
    {"ae set 2147483648 of blade 3", "turbine_5mw.kmf", "  ae_sets 1 1 1 ;", "  ae_sets 1 1 2147483648 ;",
     {" *** ERROR *** Error reading parameters in command line: ae_sets 1 1 - the ae set 2147483648 is above "
      "2147483647. Line number: 280 Masterfile name: <model>"},
     reading_box},
    // The aero block's codes and the wind block's switches keep truncating
    // their fractions; a word ends the open at its line.
    {"induction method two", "turbine_5mw.kmf", "  induction_method 1 ;", "  induction_method two ;",
     {" *** ERROR *** Error reading parameters in command line: induction_method - the method two is not a whole "
      "number. Line number: 277 Masterfile name: <model>"},
     reading_box},
    {"horizontal input nan", "turbine_5mw.kmf", "  horizontal_input 1 ;", "  horizontal_input nan ;",
     {" *** ERROR *** Error reading parameters in command line: horizontal_input - the switch nan is not a whole "
      "number. Line number: 260 Masterfile name: <model>"},
     reading_box},
    {"induction method written 1.9", "turbine_5mw.kmf", "  induction_method 1 ;", "  induction_method 1.9 ;", {},
     ""},
    {"constant power switch written 1.0", "turbine_5mw.kmf", "6.050000e-01 0 ;", "6.050000e-01 1.0 ;", {}, ""},
    {"rotor speed sensor component written 2.0", "turbine_5mw.kmf", "shaft_rot 1 only 2 ;",
     "shaft_rot 1 only 2.0 ;", {}, ""},
    // Section counts and numbers that the reader rounds, and the korvalin2 block's counts and switches: a
    // word, nan or a number beyond int32 refuses the model at its line, named as written; a fraction of a
    // rounded number still opens.
    {"tower section count two", "turbine_5mw.kmf", "      nsec 2 ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 2 0.0 0.0 -8.760000e+01",
     "      nsec two ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 2 0.0 0.0 -8.760000e+01",
     {" *** ERROR *** Error reading parameters in command line: nsec - the section count two is not a whole number. "
      "Line number: 22 Masterfile name: <model>"},
     reading_box},
    {"tower section number 1e308", "turbine_5mw.kmf", "      nsec 2 ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 2 0.0 0.0 -8.760000e+01",
     "      nsec 2 ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 1e308 0.0 0.0 -8.760000e+01",
     {" *** ERROR *** Error reading parameters in command line: sec - the section number 1e308 is above 2147483647. "
      "Line number: 24 Masterfile name: <model>"},
     reading_box},
    {"tower section count 2.4", "turbine_5mw.kmf", "      nsec 2 ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 2 0.0 0.0 -8.760000e+01",
     "      nsec 2.4 ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 2 0.0 0.0 -8.760000e+01", {}, ""},
    {"constant power switch on", "turbine_5mw.kmf", "6.050000e-01 0 ;", "6.050000e-01 on ;",
     {" *** ERROR *** Error reading parameters in command line: basic_tsy_controller 1.922138e+07 4.313268e+06 2.138774e+06 9.889583e-01 2.119196e-01 5.426325e+00 0.0 "
      "2.500000e-01 0.7 6.050000e-01 - the constant power switch on is not a "
      "whole number. Line number: 307 Masterfile name: <model>"},
     reading_box},
    {"constant power switch 1.5", "turbine_5mw.kmf", "6.050000e-01 0 ;", "6.050000e-01 1.5 ;",
     {" *** ERROR *** Error reading parameters in command line: basic_tsy_controller 1.922138e+07 4.313268e+06 2.138774e+06 9.889583e-01 2.119196e-01 5.426325e+00 0.0 "
      "2.500000e-01 0.7 6.050000e-01 - the constant power switch 1.5 is not a "
      "whole number. Line number: 307 Masterfile name: <model>"},
     reading_box},
    // The blade file with its first three rows gone and a mass per length of
    // 1 kg/m in the row that now comes first, 2.2 m out: every row is one a
    // beam can have, but the element's mass extrapolated to the root is
    // negative, so the blade's mass matrix is not definite.
    {"blade mass matrix not definite", "data/blade_st.dat", "$1 49 blade\n",
     "$1 46 blade\n2.199855e+00 1.000000e+00 ",
     {" *** ERROR *** MATRIX IS NOT DEFINITE: MASS MATRIX IN BODY: blade1"}, reading_box,
     "2.199855e+00 7.741413e+02 "},
    // Items of the list reader named as written: a repeat count that is no
    // count in its own column, the row's other values (its E of 1e10 among
    // them) in theirs; a repeated value with its count.
    {"blade section position written 0*1", "data/blade_st.dat",
     "$1 49 blade\n0.000000e+00 7.097315e+02 0.000000e+00 0.000000e+00 ",
     "$1 49 blade\n0*1 7.09731492e+02 0.00000000e+00 -1 ",
     {" *** ERROR *** Timoshenko data file ./data/blade_st.dat, set #1 $1, row 1 (line 17), column 1 (z): position "
      "0*1 is not a number"},
     reading_box},
    {"ae chord and thickness 2*1e400", "data/blade.ae", "4.100000e+00 3.854000e+00 1.000000e+02 1",
     "4.1000 2*1e400 1",
     {" *** ERROR *** AE file ./data/blade.ae, set 1, row 3 (line 5), column 2: chord 2*1e400 - a positive finite "
      "chord is expected",
      " *** ERROR *** Error during read of AE file", not_opened},
     reading_box},
    // One line per cause: the translation's own line is the error line, the
    // force sensor's reason follows its command-line line, and the box of an
    // open that logged errors counts every error line of the open.
    // Without a base the relative orientations reach no body, and the
    // translation finds no base node.
    {"no base orientation", "turbine_5mw.kmf", "    begin base ;\n", "",
     joined({unused,
             relative + "towertop node 1 on body1 tower node 11 was not applied: no orientation from the base "
                        "reaches that node of tower",
             unreached("shaft", "towertop")},
            joined(below_shaft, {"Error: There is no base node defined."})),
     reading_box, "    end base ;\n"},
    {"force sensor of a force module that does not exist", "turbine_5mw.kmf", "end new_kmf_structure ;\n",
     "end new_kmf_structure ;\nbegin force ;\n  begin base ;\n    name thrust ;\n    mbdy tower ;\n    node 2 ;\n"
     "    force 1.0 2.0 3.0 ;\n  end base ;\nend force ;\nbegin output ;\n  filename out ;\n  force trust ;\n"
     "end output ;\n",
     {" *** ERROR ***  in command line 265 Masterfile name: <model>", " *** ERROR *** No force module named trust"},
     reading_box},
    {"unknown command in the korvalin2 block", "turbine_5mw.kmf", "  begin controller ;\n",
     "  rotor_count 1 ;\n  begin controller ;\n",
     {" *** ERROR *** Error in command line 308 Masterfile name: <model> - unknown command: rotor_count"}, "", {},
     read_errors_box(1)},
    // A main body whose end line finds a required command missing says so
    // and the reading goes on: a tower without its type still has all it is
    // built from (its node count comes with its uniform distribution), and
    // the model opens with that one line counted.
    {"tower without its type", "turbine_5mw.kmf", "    name        tower ;\n    type        timoschenko ;\n",
     "    name        tower ;\n",
     {" *** ERROR *** Not all needed topologi main body commands present - error"}, "", {}, read_errors_box(1)},
    {"operational data named inside the blade substructure", "turbine_5mw.kmf",
     "  end rotating_threebladed_substructure ;\n  operational_data_filename ./operational_data.opt ;\n",
     "    operational_data_filename ./operational_data.opt ;\n  end rotating_threebladed_substructure ;\n",
     {" *** ERROR *** Error in command line 299 Masterfile name: <model> - unknown command: operational_data_filename",
      " *** ERROR *** No operational data file is named in the korvalin2 block or its controller sub-block"},
     operational_data_box, {}, read_errors_box(2)},
    // A pc table of no rows gives no coefficients: refused at its header in
    // the set the blades take their profiles from, read as it stands in a
    // set that no blade uses; a null row count is named as a null value.
    {"pc set used by no blade with a table of no rows", "data/blade.pc", "1 number of pc sets",
     pc_with_unused_set_of_no_rows, {}, "", file_end},
    {"pc table of no rows in the set the blades use", "data/blade.pc", "7 3 1.000000e+02 Cylinder1",
     "7 0 1.000000e+02 Cylinder1\n",
     {" *** ERROR *** PC file ./data/blade.pc, set 1, table 7 (line 832), column 2: row count 0 is below 1",
      " *** ERROR *** Error during read of PC file", not_opened},
     reading_box, file_end},
    {"ae row count written 2*", "data/blade.ae", "1 19  radius", "1 2*  radius",
     {" *** ERROR *** AE file ./data/blade.ae, set 1 (line 2), column 2: row count 2* (a null value, read as 0) is "
      "below 1",
      " *** ERROR *** Error during read of AE file", not_opened},
     reading_box},
};

class damaged_model_test : public k2test::shell_fixture, public ::testing::WithParamInterface<damage> {
protected:
    // The example (or a damaged copy) opened in `folder` of the scratch
    // folder: its log, and the boxes of the open.
    std::vector<std::string> open_copy(const std::string& folder, const damage* d) {
        const fs::path to = scratch.path() / folder;
        fs::copy(k2test::example_dir, to, fs::copy_options::recursive);
        if (d != nullptr) {
            const fs::path file = to / d->file;
            std::string text = k2test::read_file(file);
            const auto at = text.find(d->from);
            EXPECT_NE(at, std::string::npos) << d->from;
            if (at == std::string::npos) return {};
            std::size_t end = at + d->from.size();
            if (d->until == file_end) {
                end = text.size();
            } else if (!d->until.empty()) {
                const auto until = text.find(d->until, at);
                EXPECT_NE(until, std::string::npos) << d->until;
                end = until + d->until.size();
            }
            text.replace(at, end - at, d->to);
            std::ofstream(file, std::ios::binary) << text;
        }
        messages.boxes.clear();
        open(to / "turbine_5mw.kmf");
        application::stop_worker(state.run);
        return k2test::read_lines(to / "turbine_5mw.log");
    }

    // How often each line of the intact example's open stands in its log: the
    // lines a reader writes for every block it reads may stand more than once.
    const std::map<std::string, int>& intact_counts() {
        static const std::map<std::string, int> counts = [this] {
            std::map<std::string, int> c;
            for (const std::string& line : open_copy("intact", nullptr)) ++c[line];
            return c;
        }();
        return counts;
    }
};

TEST_P(damaged_model_test, open_logs_its_error_lines_once_and_shows_its_box) {
    const damage& d = GetParam();
    const std::map<std::string, int>& intact = intact_counts();
    const std::vector<std::string> log = open_copy("damaged", &d);
    const std::string model = (scratch.path() / "damaged" / "turbine_5mw.kmf").string();

    std::vector<std::string> expected;
    for (std::string line : d.errors) {
        const auto at = line.find("<model>");
        if (at != std::string::npos) line.replace(at, 7, model);
        expected.push_back(line);
    }
    std::vector<std::string> errors;
    std::copy_if(log.begin(), log.end(), std::back_inserter(errors),
                 [](const std::string& line) { return numerics::is_error_line(line); });
    EXPECT_EQ(errors, expected);

    std::map<std::string, int> counts;
    for (const std::string& line : log) ++counts[line];
    for (const auto& [line, n] : counts) {
        const auto in_intact = intact.find(line);
        EXPECT_LE(n, std::max(1, in_intact == intact.end() ? 0 : in_intact->second)) << line;
    }

    std::vector<std::string> boxes;
    if (!d.box.empty()) boxes.push_back(d.box);
    if (!d.read_errors_box.empty()) boxes.push_back(d.read_errors_box);
    EXPECT_EQ(box_texts(), boxes);
    if (d.box == reading_box) {
        EXPECT_EQ(state.model, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(example_turbine, damaged_model_test, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<damage>& info) {
                             std::string name;
                             for (const char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
