#!/usr/bin/env python3
"""Writes the example onshore 5 MW turbine model (examples/turbine_5mw/) from the
public reference data tables (comma-separated, one header line each).

Usage: scripts/make_turbine_5mw.py <reference data folder> <output folder>

Standard library only. The generated files are committed; run this again only
when the conversion below changes. The operational-data file is not written
here but by the program's own computations (see "operational data" below).
"""
import csv
import math
import os
import sys


def table(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    head = rows[0]
    return [dict(zip(head, r)) for r in rows[1:] if r]


def params(path):
    return {r["name"]: float(r["value"]) for r in table(path)}


def fmt(x):
    return "%.6e" % x


# 19 columns of a section row: r m x_cg y_cg ri_x ri_y x_sh y_sh E G I_x I_y K k_x k_y A pitch x_e y_e
COLUMNS = "r m x_cg y_cg ri_x ri_y x_sh y_sh E G I_x I_y K k_x k_y A pitch x_e y_e"


def st_file(path, comment, title, rows):
    with open(path, "w") as f:
        for line in comment:
            f.write(("; " + line).rstrip() + "\n")
        f.write(" " + COLUMNS + "\n")
        f.write("#1 " + title + "\n")
        f.write("$1 %d %s\n" % (len(rows), title))
        for r in rows:
            f.write(" ".join(fmt(v) for v in r) + "\n")

MODEL = """; Onshore 5 MW reference turbine: tower, tower top, tilted shaft, three hub
; arms and three blades. Written by scripts/make_turbine_5mw.py from the public
; reference data; see examples/README.md.
;
; Coordinates: global z points down (gravity along +z), the tower stands on
; the ground at the origin and reaches up to z = -87.6 m; the rotor is upwind,
; on the -y side of the tower.
begin new_kmf_structure ;
  begin main_body ;
    name        tower ;
    type        timoschenko ;
    nbodies     1 ;
    node_distribution uniform 11 ;
    ; stiffness-proportional damping: 1 % of critical in the first tower mode
    ; with the rotor and nacelle on top (0.32 Hz): beta = zeta / (pi f)
    damping_posdef 0.0 0.0 0.0 9.9e-3 9.9e-3 9.9e-3 ;
    begin timoschenko_input ;
      filename ./data/tower_st.dat ;
      set 1 1 ;
    end timoschenko_input ;
    begin c2_def ;
      nsec 2 ;
{tower_c2}    end c2_def ;
  end main_body ;
;
  begin main_body ;
    name        towertop ;
    type        timoschenko ;
    nbodies     1 ;
    node_distribution c2_def ;
    ; a stiff link: little damping, so that its modes stay below critical
    ; damping
    damping_posdef 0.0 0.0 0.0 1.0e-4 1.0e-4 1.0e-4 ;
    ; nacelle on the tower top (node 1): its mass with the centre 1.9 m
    ; downwind and 1.75 m above the tower top, and only an inertia about the
    ; vertical through that centre: the published yaw inertia {nac_yiner} kg m^2
    ; about the tower axis less the mass times the 1.9 m squared
    concentrated_mass 1 0.0 {nac_x} {nac_z} {nac_mass} 0.0 0.0 {nac_iner} ;
    begin timoschenko_input ;
      filename ./data/towertop_st.dat ;
      set 1 1 ;
    end timoschenko_input ;
    begin c2_def ;
      nsec 2 ;
      sec 1 0.0 0.0 0.0 0.0 ;
      sec 2 0.0 0.0 {towertop} 0.0 ;
    end c2_def ;
  end main_body ;
;
  begin main_body ;
    name        shaft ;
    type        timoschenko ;
    nbodies     1 ;
    node_distribution c2_def ;
    ; torsion: the drive-train damper {dt_damper} N m s/rad over its spring,
    ; c / k; bending and stretch of the stiff link: little damping
    damping_posdef 0.0 0.0 0.0 1.0e-4 1.0e-4 {dt_ratio} ;
    ; generator inertia seen from the low-speed side (gear ratio 97)
    concentrated_mass 1 0.0 0.0 0.0 0.0 0.0 0.0 {gen_iner} ;
    ; hub mass at the rotor centre with its inertia about the shaft axis (the
    ; reference gives no other)
    concentrated_mass 2 0.0 0.0 0.0 {hub_mass} 0.0 0.0 {hub_iner} ;
    begin timoschenko_input ;
      filename ./data/shaft_st.dat ;
      set 1 1 ;
    end timoschenko_input ;
    begin c2_def ;
      nsec 2 ;
      sec 1 0.0 0.0 0.0 0.0 ;
      sec 2 0.0 0.0 {overhang} 0.0 ;
    end c2_def ;
  end main_body ;
;
  begin main_body ;
    name        hub1 ;
    type        timoschenko ;
    nbodies     1 ;
    node_distribution c2_def ;
    damping_posdef 0.0 0.0 0.0 3.0e-6 3.0e-6 2.0e-5 ;
    begin timoschenko_input ;
      filename ./data/hub_st.dat ;
      set 1 1 ;
    end timoschenko_input ;
    begin c2_def ;
      nsec 2 ;
      sec 1 0.0 0.0 0.0 0.0 ;
      sec 2 0.0 0.0 {hub} 0.0 ;
    end c2_def ;
  end main_body ;
;
  begin main_body ;
    name        hub2 ;
    copy_main_body hub1 ;
  end main_body ;
;
  begin main_body ;
    name        hub3 ;
    copy_main_body hub1 ;
  end main_body ;
;
  begin main_body ;
    name        blade1 ;
    type        timoschenko ;
    nbodies     1 ;
    node_distribution c2_def ;
    ; stiffness-proportional damping of the public blade data (about 0.48 %
    ; of critical in the first flapwise and edgewise modes)
    ; flapwise bending 2.2e-3, edgewise 1.4e-3, torsion 2.2e-3
    damping_posdef 0.0 0.0 0.0 1.4e-3 2.2e-3 2.2e-3 ;
    begin timoschenko_input ;
      filename ./data/blade_st.dat ;
      set 1 1 ;
    end timoschenko_input ;
    begin c2_def ;
      ; the pitch axis, straight, with the aerodynamic twist of the blade
      ; layout (negative by the centre-line convention)
      nsec {nblade} ;
{blade_c2}    end c2_def ;
  end main_body ;
;
  begin main_body ;
    name        blade2 ;
    copy_main_body blade1 ;
  end main_body ;
;
  begin main_body ;
    name        blade3 ;
    copy_main_body blade1 ;
  end main_body ;
;
  begin orientation ;
    begin base ;
      body tower ;
      inipos 0.0 0.0 0.0 ;
      body_eulerang 0.0 0.0 0.0 ;
    end base ;
    begin relative ;
      body1 tower last ;
      body2 towertop 1 ;
      body2_eulerang 0.0 0.0 0.0 ;
    end relative ;
    begin relative ;
      ; shaft axis upwind, tilted 5 degrees up towards the rotor
      body1 towertop last ;
      body2 shaft 1 ;
      body2_eulerang {tilt} 0.0 0.0 ;
    end relative ;
    begin relative ;
      ; hub arms radial from the shaft end: a quarter turn about x that keeps
      ; the hub's y axis downwind (the rotor's axis), then the cone about x,
      ; positive towards upwind (the shaft's z)
      body1 shaft last ;
      body2 hub1 1 ;
      body2_eulerang -90.0 0.0 0.0 ;
      body2_eulerang {cone} 0.0 0.0 ;
    end relative ;
    begin relative ;
      body1 shaft last ;
      body2 hub2 1 ;
      body2_eulerang 0.0 0.0 120.0 ;
      body2_eulerang -90.0 0.0 0.0 ;
      body2_eulerang {cone} 0.0 0.0 ;
    end relative ;
    begin relative ;
      body1 shaft last ;
      body2 hub3 1 ;
      body2_eulerang 0.0 0.0 -120.0 ;
      body2_eulerang -90.0 0.0 0.0 ;
      body2_eulerang {cone} 0.0 0.0 ;
    end relative ;
    begin relative ;
      body1 hub1 last ;
      body2 blade1 1 ;
      body2_eulerang 0.0 0.0 0.0 ;
    end relative ;
    begin relative ;
      body1 hub2 last ;
      body2 blade2 1 ;
      body2_eulerang 0.0 0.0 0.0 ;
    end relative ;
    begin relative ;
      body1 hub3 last ;
      body2 blade3 1 ;
      body2_eulerang 0.0 0.0 0.0 ;
    end relative ;
  end orientation ;
;
  begin constraint ;
    begin fix0 ;
      body tower ;
    end fix0 ;
    begin fix1 ;
      body1 tower last ;
      body2 towertop 1 ;
    end fix1 ;
    begin bearing1 ;
      name  shaft_rot ;
      body1 towertop last ;
      body2 shaft 1 ;
      bearing_vector 2 0.0 0.0 -1.0 ;
    end bearing1 ;
    begin fix1 ;
      body1 shaft last ;
      body2 hub1 1 ;
    end fix1 ;
    begin fix1 ;
      body1 shaft last ;
      body2 hub2 1 ;
    end fix1 ;
    begin fix1 ;
      body1 shaft last ;
      body2 hub3 1 ;
    end fix1 ;
    begin bearing2 ;
      name  pitch1 ;
      body1 hub1 last ;
      body2 blade1 1 ;
      bearing_vector 2 0.0 0.0 -1.0 ;
    end bearing2 ;
    begin bearing2 ;
      name  pitch2 ;
      body1 hub2 last ;
      body2 blade2 1 ;
      bearing_vector 2 0.0 0.0 -1.0 ;
    end bearing2 ;
    begin bearing2 ;
      name  pitch3 ;
      body1 hub3 last ;
      body2 blade3 1 ;
      bearing_vector 2 0.0 0.0 -1.0 ;
    end bearing2 ;
  end constraint ;
end new_kmf_structure ;
;
begin wind ;
  density 1.225 ;
  wsp 8.0 ;
  tint 0.0 ;
  horizontal_input 1 ;
  windfield_rotations 0.0 0.0 0.0 ;
  center_pos0 0.0 0.0 -90.0 ;
  shear_format 1 0.0 ;
  turb_format 0 ;
  tower_shadow_method 0 ;
end wind ;
;
begin aero ;
  name rotor ;
  nblades 3 ;
  hub_vec shaft -3 ;
  link 1 mbdy_c2_def blade1 ;
  link 2 mbdy_c2_def blade2 ;
  link 3 mbdy_c2_def blade3 ;
  ae_filename ./data/blade.ae ;
  pc_filename ./data/blade.pc ;
  induction_method 1 ;
  aerocalc_method 1 ;
  aerosections 40 ;
  ae_sets 1 1 1 ;
  tiploss_method 1 ;
  dynstall_method 2 ;
end aero ;
;
begin korvalin2 ;
  begin ground_fixed_substructure ;
    main_body tower ;
    main_body towertop ;
    log_decrements 6.0 6.0 ;
  end ground_fixed_substructure ;
  begin rotating_axissym_substructure ;
    main_body shaft ;
    log_decrements 3.0 ;
  end rotating_axissym_substructure ;
  begin rotating_threebladed_substructure ;
    main_body hub1 ;
    main_body blade1 ;
    log_decrements 3.0 3.0 3.0 ;
  end rotating_threebladed_substructure ;
  operational_data_filename ./operational_data.opt ;
;
; Collective pitch and generator-torque controller on the rotor speed
; (low-speed shaft; gains in SI units, K1 in deg): torque_kp torque_ki
; torque_k pitch_kp pitch_ki K1 K2, speed low-pass frequency [Hz] and damping
; ratio, band-stop frequency [Hz], constant power (1) or torque (0) above
; rated. How the gains were found is written in scripts/make_turbine_5mw.py.
  basic_tsy_controller {torque_kp} {torque_ki} {torque_k} {pitch_kp} {pitch_ki} {pitch_k1} 0.0 {lowpass_f} 0.7 {bandstop_f} {constant_power} ;
  begin controller ;
;   model inputs: 1 generator torque on the shaft bearing [Nm],
;   2 collective pitch demand of the pitch actuators [rad]
    begin input ;
      constraint bearing1 shaft_rot ;
      constraint bearing2 pitch1 collective ;
    end input ;
;   model outputs: 1 rotor speed [rad/s], 2 collective pitch angle [rad]
    begin output ;
      constraint bearing1 shaft_rot 1 only 2 ;
      constraint bearing2 pitch1 1 only 1 collective ;
    end output ;
  end controller ;
end korvalin2 ;
;
exit ;
"""


def main(ref, out):
    os.makedirs(os.path.join(out, "data"), exist_ok=True)
    p = params(os.path.join(ref, "turbine_parameters.csv"))

    # ---------------- tower ----------------
    E_steel, G_steel = 210.0e9, 80.8e9
    tower_height = p["TowerHt"]
    rows = []
    for t in table(os.path.join(ref, "tower_structure.csv")):
        h = float(t["ht_frac"]) * tower_height
        m = float(t["mass_den_kg_per_m"])
        A = float(t["axial_stiff_N"]) / E_steel
        Ifa = float(t["fa_stiff_Nm2"]) / E_steel
        Iss = float(t["ss_stiff_Nm2"]) / E_steel
        K = float(t["tors_stiff_Nm2"]) / G_steel
        ri_fa = math.sqrt(float(t["fa_mass_iner_kg_m"]) / m)
        ri_ss = math.sqrt(float(t["ss_mass_iner_kg_m"]) / m)
        rows.append([h, m, 0, 0, ri_ss, ri_fa, 0, 0, E_steel, G_steel, Iss, Ifa, K, 0.5, 0.5, A, 0, 0, 0])
    st_file(os.path.join(out, "data", "tower_st.dat"), [
        "Tower of the onshore 5 MW reference turbine, 87.6 m from the ground to the tower top.",
        "From the public tower table (11 stations): steel with E = 210 GPa and G = 80.8 GPa;",
        "A = axial stiffness / E, I_x = side-side stiffness / E, I_y = fore-aft stiffness / E,",
        "K = torsional stiffness / G; m is the tabulated mass per length (effective density",
        "8500 kg/m^3); ri_x, ri_y = sqrt(mass moment of inertia per length / m);",
        "k_x = k_y = 0.5, the shear factor of a thin circular tube; centres and pitch zero.",
        "r is the distance from the tower base along the tower axis [m].",
    ], "tower", rows)

    # ---------------- links: tower top, shaft, hub arms ----------------
    # The reference gives no distributed data between the tower top and the
    # blade roots: its nacelle, hub and generator are rigid bodies (masses and
    # inertias only, no yaw-bearing mass) and its drive train has one torsion
    # spring. Here they are light steel tubes whose area and area moments are
    # raised so that they act as stiff links; the masses and inertias are
    # concentrated masses in the model file.
    def link_rows(length, radius, wall, raise_by, torsion_k=None):
        area = 2 * math.pi * radius * wall
        inertia = math.pi * radius ** 3 * wall
        k_torsion = 2 * raise_by * inertia if torsion_k is None else torsion_k
        ri = radius / math.sqrt(2)
        return [[r, link_mass, 0, 0, ri, ri, 0, 0, E_steel, G_steel, raise_by * inertia, raise_by * inertia,
                 k_torsion, 0.5, 0.5, raise_by * area, 0, 0, 0] for r in (0.0, length)]

    link_mass = 100.0
    link_note = "E = 210 GPa, G = 80.8 GPa, m = %.0f kg/m, ri = R / sqrt(2) (thin ring), k = 0.5." % link_mass
    twr2shft = p["Twr2Shft"]
    st_file(os.path.join(out, "data", "towertop_st.dat"), [
        "Tower top of the onshore 5 MW reference turbine: from the tower top flange to the",
        "shaft height (1.96256 m). No public distributed data exist for it: a steel tube of",
        "3.87 m diameter and 0.05 m wall, its area and area moments raised ten-fold",
        "(I_x = I_y = 10 pi R^3 t, K = 2 I_x, A = 10 (2 pi R t)) so that it acts as a stiff",
        "link, and light: the reference has no yaw-bearing mass.", link_note,
        "The nacelle mass and inertia are a concentrated mass in the model file.",
    ], "towertop", link_rows(twr2shft, 3.87 / 2, 0.05, 10))

    overhang = -p["OverHang"]
    # Torsion: the drive-train spring (low-speed side) spread over the shaft
    # length, G K = k L. Bending: rigid in the reference, here the tower-top
    # tube raised a hundred-fold (its bending modes with the rotor on it lie
    # far above 10 Hz).
    st_file(os.path.join(out, "data", "shaft_st.dat"), [
        "Main shaft of the onshore 5 MW reference turbine, from the tower top axis to the",
        "rotor centre along the tilted shaft (overhang 5.0191 m). Torsion: the drive-train",
        "spring 867.637 MN m/rad on the low-speed side spread over the shaft, G K = k L.",
        "Bending and stretch: rigid in the reference; here a steel tube of 3.87 m diameter",
        "and 0.05 m wall with its area and area moments raised a hundred-fold",
        "(I_x = I_y = 100 pi R^3 t, A = 100 (2 pi R t)), and light.", link_note,
        "Generator inertia (low-speed side) and hub mass are concentrated masses.",
    ], "shaft", link_rows(overhang, 3.87 / 2, 0.05, 100, p["DTTorSpr"] * overhang / G_steel))

    hub_radius = p["HubRad"]
    st_file(os.path.join(out, "data", "hub_st.dat"), [
        "Hub arm of the onshore 5 MW reference turbine, from the rotor centre to the blade",
        "root (hub radius 1.5 m), one per blade. The hub mass (56780 kg) and inertia sit",
        "on the shaft as a concentrated mass; an arm is a light stiff steel tube of 1 m",
        "radius and 0.1 m wall with its area and area moments raised ten-fold",
        "(I_x = I_y = 10 pi R^3 t, K = 2 I_x, A = 10 (2 pi R t)).", link_note,
    ], "hub", link_rows(hub_radius, 1.0, 0.1, 10))

    # ---------------- blade ----------------
    blade_length = p["TipRad"] - p["HubRad"]
    adj = p["AdjBlMs"]
    stiff = table(os.path.join(ref, "blade_beamdyn_stiffness.csv"))
    mass = table(os.path.join(ref, "blade_beamdyn_mass.csv"))
    E_blade, G_blade = 1.0e10, 1.0e9
    # Chord (aerodynamic layout, linear between its nodes) and pitch axis
    # (fraction of chord from the leading edge) at each station: they place
    # the shear centre (see the file's comment).
    layout_chord = [(float(r["BlSpn_m"]), float(r["BlChord_m"]))
                    for r in table(os.path.join(ref, "blade_aero_layout.csv"))]
    pitch_axis = [float(r["PitchAxis_frac_chord"])
                  for r in table(os.path.join(ref, "blade_structure_elastodyn.csv"))]

    def chord_at(z):
        for (z0, c0), (z1, c1) in zip(layout_chord, layout_chord[1:]):
            if z <= z1:
                return c0 + (c1 - c0) * (z - z0) / (z1 - z0)
        return layout_chord[-1][1]

    rows = []
    for k, mrow, pa in zip(stiff, mass, pitch_axis):
        eta = float(k["eta_frac"])
        m = float(mrow["M11_kg_per_m"]) * adj
        EA = float(k["K33_N"])
        GA = float(k["K11_N"])
        EI_edge = float(k["K44_Nm2"])
        EI_flap = float(k["K55_Nm2"])
        GJ = float(k["K66_Nm2"])
        A = EA / E_blade
        # Flapwise bending is bending about the section x axis (chord line).
        Ix = EI_flap / E_blade
        Iy = EI_edge / E_blade
        K = GJ / G_blade
        kx = ky = GA / (G_blade * A)
        ri_x = math.sqrt(float(mrow["M55_kgm"]) * adj / m)
        ri_y = math.sqrt(float(mrow["M44_kgm"]) * adj / m)
        x_sh = (0.5 - pa) * chord_at(eta * blade_length)
        rows.append([eta * blade_length, m, 0, 0, ri_x, ri_y, x_sh, 0, E_blade, G_blade, Ix, Iy, K, kx, ky, A,
                     0, 0, 0])
    st_file(os.path.join(out, "data", "blade_st.dat"), [
        "Blade of the onshore 5 MW reference turbine, 61.5 m from the root (r = 0).",
        "From the public diagonal 6 x 6 section stiffness and mass tables (49 stations):",
        "E = 10 GPa and G = 1 GPa chosen; A = EA / E, I_x = flapwise EI / E (bending about",
        "the chord line), I_y = edgewise EI / E, K = GJ / G, k_x = k_y = GA / (G A) from the",
        "shear stiffness; m = mass per length times the blade mass factor 1.04536;",
        "ri_x = sqrt(flapwise mass moment / m), ri_y = sqrt(edgewise mass moment / m), the",
        "moments scaled like m. The tables give no offsets: centre of gravity and elastic",
        "centre on the pitch axis (the centre line); principal axes along the chord (pitch 0),",
        "the twist is that of the centre line. The aerodynamic centre lies a quarter chord",
        "ahead of the centre line, the reference's lies (PitchAxis - 0.25) chord ahead of its",
        "pitch axis: x_sh = (0.5 - PitchAxis) chord (x towards the leading edge) puts the",
        "torsion axis behind the aerodynamic centre by the reference's distance, so that the",
        "lift twists the blade as much as in the reference.",
    ], "blade", rows)

    # ---------------- ae and pc files ----------------
    index = table(os.path.join(ref, "airfoils", "index.csv"))
    thickness = {int(r["BlAFID"]): float(r["rel_thickness_pct"]) for r in index}
    layout = table(os.path.join(ref, "blade_aero_layout.csv"))
    with open(os.path.join(out, "data", "blade.ae"), "w") as f:
        f.write("1 number of ae sets\n")
        f.write("1 %d  radius [m], chord [m], relative thickness [%%], pc set\n" % len(layout))
        for r in layout:
            f.write("%s %s %s 1\n" % (fmt(float(r["BlSpn_m"])), fmt(float(r["BlChord_m"])),
                                      fmt(thickness[int(r["BlAFID"])])))
    # One table per thickness: the cylinder of 100 % (Cd 0.5), then the profiles.
    used = [1, 3, 4, 5, 6, 7, 8]
    used.sort(key=lambda i: thickness[i])
    with open(os.path.join(out, "data", "blade.pc"), "w") as f:
        f.write("1 number of pc sets\n")
        f.write("%d number of tables, thinnest first\n" % len(used))
        for n, i in enumerate(used, 1):
            name = [r for r in index if int(r["BlAFID"]) == i][0]["csv_file"]
            pol = table(os.path.join(ref, "airfoils", name))
            f.write("%d %d %s %s\n" % (n, len(pol), fmt(thickness[i]), name[:-4]))
            for r in pol:
                f.write("%s %s %s %s\n" % (r["alpha_deg"], r["cl"], r["cd"], r["cm"]))

    # ---------------- blade centre line ----------------
    twist = [(float(r["BlSpn_m"]), float(r["BlTwist_deg"])) for r in layout]
    c2 = []
    for z, tw in twist:
        c2.append((min(z, blade_length), -tw))
    blade_c2 = "".join("      sec %d 0.0 0.0 %s %s ;\n" % (i, fmt(z), fmt(tw)) for i, (z, tw) in enumerate(c2, 1))
    tower_c2 = "      sec 1 0.0 0.0 0.0 0.0 ;\n      sec 2 0.0 0.0 %s 0.0 ;\n" % fmt(-tower_height)
    # ---------------- controller ----------------
    # First gains of the built-in collective controller, on the rotor (low-
    # speed) side, for the controller input rotor speed [rad/s]:
    # - drive-train inertia J: the rotor inertia about the shaft of the
    #   reference summary plus the generator inertia times the gear ratio
    #   squared (about 4.37e7 kg m^2);
    # - torque PI law (regions 0 and 2, speed held by the torque): the rigid
    #   drive train J s^2 + kp s + ki placed at the default partial-load pole,
    #   0.05 Hz with damping ratio 0.7: kp = 2 zeta w J, ki = w^2 J;
    # - optimal-mode torque constant (region 1, Q = K Omega^2): K = 0.5 rho pi
    #   R^5 cp / lambda^3 with rho = 1.225 kg/m^3, the tip radius R, the
    #   tip-speed ratio 7.55 of the operating schedule (see operational data
    #   below) and its peak power coefficient, about 0.482 (about 2.14e6
    #   Nm/(rad/s)^2);
    # - pitch PI law (region 3): the rigid drive train J s^2 - (dQ/dtheta)
    #   (kp s + ki) placed at 0.3 rad/s with damping ratio 0.7, kp = 2 zeta w
    #   J / (-c0), ki = w^2 J / (-c0), with the frozen-wake gradient of this
    #   rotor's aerodynamic torque with pitch over the schedule above rated
    #   (the program's gradients at its steady states, 12 to 25 m/s), fitted
    #   linear in pitch: dQ/dtheta = c0 (1 + theta / 5.426 deg), c0 = -1.856e7
    #   Nm/rad; the gains are scheduled with that fit (K1 = 5.426 deg, no
    #   quadratic term, K2 = 0);
    # - rotor-speed low-pass 0.25 Hz with damping ratio 0.7, band-stop at the
    #   3P frequency of rated rotor speed (12.1 rpm: 0.605 Hz); constant
    #   torque above rated.
    # Why not the published baseline's pitch gains (0.6 rad/s), a 1 Hz speed
    # filter and constant power: the closed loop's eigenvalues of this model
    # show the drive-train torsion mode (generator inertia against the rotor
    # on the shaft spring, about 1.7 Hz, damping ratio about 1 %) driven
    # unstable, and the pitch loop too, as the test of the closed loop above
    # rated checks:
    # - the torque law's proportional term reads the filtered speed; at 1.7 Hz
    #   a 1 Hz second-order filter lags by about 130 degrees, so the term acts
    #   as a negative damper of the torsion mode (unstable in regions 0 and
    #   2); at 0.25 Hz the filter leaves a twentieth of it;
    # - constant power adds P/Omega^2 of the unfiltered speed to the torque, a
    #   negative damper of about 3e6 Nm s/rad on the generator, unstable
    #   above rated with either filter;
    # - with the 0.25 Hz filter the pitch loop at 0.6 rad/s is unstable from
    #   12 to 16 m/s (the filter's lag, the tower and blade motion); at 0.3
    #   rad/s its least damped pole keeps a damping ratio above 0.2.
    gear = p["GBRatio"]
    j_drive = p["EDsum_RotorInertia"] + p["GenIner"] * gear ** 2
    w_partial, zeta_partial = 2 * math.pi * 0.05, 0.7
    tip_radius = p["TipRad"]
    lam, cp_peak = 7.55, 0.482
    c0_pitch, theta_k = -1.856e7, 5.426325
    w_full, zeta_full = 0.3, 0.7
    controller = dict(
        torque_kp=fmt(2 * zeta_partial * w_partial * j_drive),
        torque_ki=fmt(w_partial ** 2 * j_drive),
        torque_k=fmt(0.5 * 1.225 * math.pi * tip_radius ** 5 * cp_peak / lam ** 3),
        pitch_kp=fmt(2 * zeta_full * w_full * j_drive / -c0_pitch),
        pitch_ki=fmt(w_full ** 2 * j_drive / -c0_pitch), pitch_k1=fmt(theta_k),
        lowpass_f=fmt(0.25), bandstop_f=fmt(3 * 12.1 / 60), constant_power=0)
    # The reference precone is negative for a rotor coned upwind; about the
    # hub's x axis (hub y downwind) upwind is the positive turn.
    with open(os.path.join(out, "turbine_5mw.kmf"), "w") as f:
        f.write(MODEL.format(nblade=len(c2), blade_c2=blade_c2, tower_c2=tower_c2,
                             towertop=fmt(-twr2shft), overhang=fmt(overhang), hub=fmt(hub_radius),
                             nac_mass=fmt(p["NacMass"]), nac_yiner="%.0f" % p["NacYIner"],
                             nac_iner=fmt(p["NacYIner"] - p["NacMass"] * p["NacCMxn"] ** 2),
                             nac_x=fmt(p["NacCMxn"]), nac_z=fmt(-p["NacCMzn"]),
                             hub_mass=fmt(p["HubMass"]), hub_iner=fmt(p["HubIner"]),
                             dt_damper="%.0f" % p["DTTorDmp"], dt_ratio="%.3e" % (p["DTTorDmp"] / p["DTTorSpr"]),
                             gen_iner=fmt(p["GenIner"] * p["GBRatio"] ** 2),
                             tilt=fmt(90.0 - p["ShftTilt"]), cone=fmt(-p["PreCone(1)"]), **controller))

    # ---------------- operational data ----------------
    # The reference data hold no steady operating table, and the reference's
    # pitch schedule (3.83 deg at 12 m/s to 23.47 deg at 25 m/s) holds the
    # power of torsionally stiff blades, while these blades twist towards
    # feather under load. operational_data.opt is therefore written by the
    # program's own computations, not here: after this script, build and run
    #   example_operational_data examples/turbine_5mw
    # (bench/tools/example_operational_data.cpp): the optimal-operation search
    # with the elastic blades for the rated aerodynamic power 5296 kW (5 MW at
    # the generator's 94.4 % efficiency), the tip-speed ratio 7.55 between the
    # minimum rotor speed 6.9 rpm and rated 12.1 rpm, pitch 0 below rated,
    # from 4 to 25 m/s; it checks the written points' elastic steady power.


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
