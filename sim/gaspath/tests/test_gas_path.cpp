// The gas-path model, stepped by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gas_path.h"

using namespace zul_sim;

namespace {

gas_scenario capped_scenario() {
  gas_scenario s;
  s.hose = hose_mode::capped;
  return s;
}

// The lines of a sample run through the given bays: inlet and bag open, pump off.
valve_state sample_flow(std::initializer_list<unsigned> bays) {
  valve_state v;
  v.inlet_sol = v.bag_sol = true;
  for (unsigned b : bays) v.sa[b] = v.sb[b] = true;
  return v;
}

// The lines of a hose evacuation: vent and inlet open, pump on, bypass open.
valve_state hose_evacuation() {
  valve_state v;
  v.pp = v.atm_sol = v.inlet_sol = v.bypass_sol = true;
  return v;
}

// The lines of a bag evacuation: vent, bag and bypass open, pump on.
valve_state bag_evacuation() {
  valve_state v;
  v.pp = v.atm_sol = v.bag_sol = v.bypass_sol = true;
  return v;
}

}  // namespace

// The bag fills at the rate the controller's estimate assumes: one litre per 114 s per open path.
TEST(GasPathFlow, BagFillsAtTheEstimatedRatePerOpenPath) {
  struct row {
    std::initializer_list<unsigned> bays;
    double seconds;
    double litres;
  };
  const row rows[] = {
      {{0}, 114.0, 1.0},
      {{0, 1}, 57.0, 1.0},
      {{0, 1, 2}, 38.0, 1.0},
      {{4}, 11.4, 0.1},
  };
  for (const row& r : rows) {
    gas_scenario s;
    s.vessel_volume_l = 1e6;  // the vessel does not sag in this test
    gas_path_model m(s);
    const valve_state v = sample_flow(r.bays);
    m.step(v, r.seconds);
    EXPECT_NEAR(m.bag_litres(), r.litres, 1e-6) << r.seconds << " s";
    EXPECT_EQ(m.open_paths(), r.bays.size());
    for (unsigned b : r.bays) EXPECT_TRUE(m.flowing(b));
  }
}

// Without a path, with the pump on, or with the inlet or the bag shut, no gas reaches the bag.
TEST(GasPathFlow, NoFlowWithoutAnOpenPathOrWithThePumpRunning) {
  valve_state no_path;
  no_path.inlet_sol = no_path.bag_sol = true;
  valve_state half_bay = no_path;
  half_bay.sa[0] = true;  // SB shut: the bay is no path
  valve_state pumping = sample_flow({0});
  pumping.pp = true;
  valve_state inlet_shut = sample_flow({0});
  inlet_shut.inlet_sol = false;
  valve_state bag_shut = sample_flow({0});
  bag_shut.bag_sol = false;
  for (const valve_state& v : {no_path, half_bay, pumping, inlet_shut, bag_shut}) {
    gas_path_model m{gas_scenario{}};
    m.step(v, 30.0);
    EXPECT_DOUBLE_EQ(m.bag_litres(), 0.0);
    EXPECT_FALSE(m.flowing(0));
  }
}

// Gas flows by its own pressure: a vessel at the bag's pressure gives nothing.
TEST(GasPathFlow, NoFlowFromAVesselWithoutOverpressure) {
  gas_scenario s;
  s.vessel_psig = 0.0;
  gas_path_model m(s);
  m.step(sample_flow({0}), 20.0);
  EXPECT_DOUBLE_EQ(m.bag_litres(), 0.0);
}

// The sample drawn lowers the vessel by the gas it lost at about one bar.
TEST(GasPathFlow, VesselLosesTheSampleDrawn) {
  gas_scenario s;
  s.vessel_volume_l = 100.0;
  gas_path_model m(s);
  m.step(sample_flow({0, 1}), 57.0);  // 1 litre at one bar
  EXPECT_NEAR(m.vessel_psig(), 50.0 - GAS_ONE_BAR_PSI / 100.0, 1e-6);
  // While gas flows the vessel side reads a little below the vessel.
  EXPECT_NEAR(m.hose_psig(), m.vessel_psig() - 2 * s.flow_drop_psi, 1e-6);
}

// An overfilled bag stretches: its pressure climbs past the bag sensor's limit.
TEST(GasPathBag, OverfillRaisesThePressureSteeply) {
  gas_scenario s;
  s.bag_capacity_l = 0.1;
  s.bag_stiffness_psi_l = 5.0;
  gas_path_model m(s);
  EXPECT_NEAR(m.bag_psig(), 0.0, 1e-9);
  m.step(sample_flow({0}), 11.4);  // 0.1 l: just full
  EXPECT_NEAR(m.bag_psig(), 0.02, 1e-6);
  m.step(sample_flow({0}), 45.6);  // 0.4 l more
  EXPECT_NEAR(m.bag_psig(), 0.02 + 5.0 * 0.4, 1e-6);
  EXPECT_GT(m.bag_psig(), 1.8);
  // Venting lets the overfill escape.
  valve_state vent;
  vent.bag_sol = vent.atm_sol = true;
  m.step(vent, 5.0);
  EXPECT_LT(m.bag_psig(), 0.03);
}

// Pumping the bag empties it at the pump's rate, then draws a vacuum toward the pump's best.
TEST(GasPathBag, EvacuationEmptiesThenPullsVacuum) {
  gas_scenario s;
  s.bag_start_l = 3.0;
  s.pump_rate_l_s = 1.0;
  gas_path_model m(s);
  m.step(bag_evacuation(), 2.0);
  EXPECT_NEAR(m.bag_litres(), 1.0, 1e-6);
  EXPECT_GE(m.bag_psig(), 0.0);
  m.step(bag_evacuation(), 1.0 + 5 * s.pump_tau_s);
  EXPECT_DOUBLE_EQ(m.bag_litres(), 0.0);
  EXPECT_NEAR(m.bag_psig(), s.pump_ultimate_psig, 0.1);
  // The evacuated bag holds its vacuum once sealed, and the next sample fills it at once.
  m.step(valve_state{}, 30.0);
  EXPECT_NEAR(m.bag_psig(), s.pump_ultimate_psig, 0.1);
  m.step(sample_flow({0}), 1.14);
  EXPECT_NEAR(m.bag_litres(), 0.01, 1e-6);
  EXPECT_GE(m.bag_psig(), 0.0);
}

// Pump-back moves the bag's gas into the vessel and raises its pressure.
TEST(GasPathBag, PumpBackReturnsTheGasToTheVessel) {
  gas_scenario s;
  s.bag_start_l = 2.0;
  s.vessel_volume_l = 10.0;
  gas_path_model m(s);
  valve_state v;
  v.pp = v.bag_sol = v.cv_sol = v.pump_sol = v.bypass_sol = true;
  m.step(v, 10.0);
  EXPECT_DOUBLE_EQ(m.bag_litres(), 0.0);
  EXPECT_NEAR(m.vessel_psig(), 50.0 + GAS_ONE_BAR_PSI * 2.0 / 10.0, 1e-6);
  EXPECT_LT(m.bag_psig(), -1.0);  // then the emptied bag is pumped
}

// A capped hose is pumped to the pump's best; on the vessel it cannot be; an open end reaches about -1.
TEST(GasPathHose, EvacuationDependsOnWhereTheHoseEnds) {
  struct row {
    hose_mode mode;
    double expected_psig;
  };
  const row rows[] = {
      {hose_mode::capped, -12.0},
      {hose_mode::vessel, 50.0},
      {hose_mode::open_air, -1.0},
  };
  for (const row& r : rows) {
    gas_scenario s;
    s.hose = r.mode;
    gas_path_model m(s);
    m.step(hose_evacuation(), 8 * s.pump_tau_s);
    EXPECT_NEAR(m.hose_psig(), r.expected_psig, 0.01) << hose_mode_text(r.mode);
  }
}

// The pump draws the hose only through a path, and not while the bag is open to it.
TEST(GasPathHose, NoPumpDownWithoutAPath) {
  valve_state no_path = hose_evacuation();
  no_path.bypass_sol = false;
  valve_state bag_open = hose_evacuation();
  bag_open.bag_sol = true;
  for (const valve_state& v : {no_path, bag_open}) {
    gas_path_model m(capped_scenario());
    m.step(v, 10.0);
    EXPECT_GT(m.hose_psig(), -0.5);
  }
}

// Sealed after the pump stops, an evacuated capped hose rises by its leak and no further than the air.
TEST(GasPathHose, SealedHoseRisesByItsLeak) {
  gas_scenario s = capped_scenario();
  s.hose_leak_psi_s = 0.1;
  gas_path_model m(s);
  m.step(hose_evacuation(), 30.0);
  const double evacuated = m.hose_psig();
  m.step(valve_state{}, 3.0);
  EXPECT_NEAR(m.hose_psig(), evacuated + 0.3, 1e-6);
  m.step(valve_state{}, 1000.0);
  EXPECT_DOUBLE_EQ(m.hose_psig(), 0.0);
  // Without a leak the vacuum holds.
  gas_path_model tight(capped_scenario());
  tight.step(hose_evacuation(), 30.0);
  const double held = tight.hose_psig();
  tight.step(valve_state{}, 60.0);
  EXPECT_DOUBLE_EQ(tight.hose_psig(), held);
}

// A module's reading settles toward the sample only while sample gas flows through its bay.
TEST(GasPathReadings, SettleWithTheTimeConstantWhileFlowing) {
  gas_scenario s;
  s.modules[0] = gas_module_t{true, "H2O", -45.0, -20.0, -60.0, 2.0, 21.0, 0.0};
  s.modules[1] = gas_module_t{true, "SF6", 99.5, 0.0, 0.0, 2.0, 21.0, 0.0};
  gas_path_model m(s);
  EXPECT_DOUBLE_EQ(m.reading(0), -20.0);
  m.step(sample_flow({0}), 2.0);  // one time constant
  EXPECT_NEAR(m.reading(0), -45.0 + 25.0 * std::exp(-1.0), 1e-3);
  EXPECT_DOUBLE_EQ(m.reading(1), 0.0);  // bay 1 is shut: its cell keeps air
  m.step(sample_flow({0}), 20.0);
  EXPECT_NEAR(m.reading(0), -45.0, 1e-3);
  // Sealed, the reading stays.
  const double held = m.reading(0);
  m.step(valve_state{}, 10.0);
  EXPECT_DOUBLE_EQ(m.reading(0), held);
  // The flushed cell sits at the bag's pressure, absolute.
  EXPECT_NEAR(m.cell_psia(0), GAS_ONE_BAR_PSI + m.bag_psig(), 1e-9);
}

// Pumped with air through its open bay, a module dries toward its dry reading, and its cell is pumped down.
TEST(GasPathReadings, DryingPumpsTheCellAndDriesTheReading) {
  gas_scenario s;
  s.modules[2] = gas_module_t{true, "H2O", -45.0, -20.0, -60.0, 1.0, 21.0, 0.0};
  gas_path_model m(s);
  valve_state v;
  v.pp = v.atm_sol = true;
  v.sa[2] = v.sb[2] = true;
  m.step(v, 15.0);
  EXPECT_NEAR(m.reading(2), -60.0, 1e-3);
  EXPECT_NEAR(m.cell_psia(2), s.cell_pumped_psia, 0.01);
}

// A pumped, sealed cell rises by its own leak up to the air.
TEST(GasPathReadings, SealedCellRisesByItsLeak) {
  gas_scenario s;
  s.modules[3] = gas_module_t{true, "SF6", 99.0, 0.0, 0.0, 1.0, 21.0, 0.5};
  gas_path_model m(s);
  valve_state v;
  v.pp = v.atm_sol = true;
  v.sa[3] = v.sb[3] = true;
  m.step(v, 20.0);
  const double pumped = m.cell_psia(3);
  m.step(valve_state{}, 4.0);
  EXPECT_NEAR(m.cell_psia(3), pumped + 2.0, 1e-6);
  m.step(valve_state{}, 100.0);
  EXPECT_DOUBLE_EQ(m.cell_psia(3), GAS_ONE_BAR_PSI);
}

// The vessel-pressure module in slot 9 reads the vessel side of the inlet, absolute.
TEST(GasPathReadings, VesselSlotReadsTheHoseAbsolute) {
  gas_scenario s = capped_scenario();
  s.modules[GAS_VESSEL_SLOT].present = true;
  s.modules[GAS_VESSEL_SLOT].type = "PSI";
  gas_path_model m(s);
  EXPECT_NEAR(m.reading(GAS_VESSEL_SLOT), GAS_ONE_BAR_PSI, 1e-9);
  m.step(hose_evacuation(), 30.0);
  EXPECT_NEAR(m.reading(GAS_VESSEL_SLOT), m.hose_psig() + GAS_ONE_BAR_PSI, 1e-9);
  EXPECT_NEAR(m.cell_psia(GAS_VESSEL_SLOT), m.hose_psig() + GAS_ONE_BAR_PSI, 1e-9);
}

// A long step is split, so it ends where many short steps end.
// The vessel test's valves (bag, inlet and bypass open, pump off) for half a second: on
// the vessel the vessel-side reading barely moves; a hose that ends anywhere else reads
// about one atmosphere, below the controller's 15 psia start limit.
TEST(GasPathReadings, VesselTestFlowShowsWhereTheHoseEnds) {
  struct row {
    hose_mode mode;
    bool above_start_limit;
  } rows[] = {{hose_mode::vessel, true}, {hose_mode::capped, false}, {hose_mode::open_air, false}};
  for (const row& r : rows) {
    gas_scenario s;
    s.hose = r.mode;
    s.modules[GAS_VESSEL_SLOT].present = true;
    s.modules[GAS_VESSEL_SLOT].type = "PSI";
    gas_path_model m(s);
    const double start = m.reading(GAS_VESSEL_SLOT);
    valve_state v;
    v.bag_sol = v.inlet_sol = v.bypass_sol = true;
    m.step(v, 0.5);
    const double end = m.reading(GAS_VESSEL_SLOT);
    EXPECT_EQ(end > 15.0, r.above_start_limit) << hose_mode_text(r.mode);
    EXPECT_LT(start - end, 4.0) << hose_mode_text(r.mode);
  }
}

TEST(GasPathModel, LongStepEqualsManyShortSteps) {
  gas_scenario s = capped_scenario();
  s.modules[0] = gas_module_t{true, "H2O", -45.0, -20.0, -60.0, 2.0, 21.0, 0.0};
  gas_path_model a(s), b(s);
  a.step(hose_evacuation(), 7.0);
  for (int i = 0; i < 700; ++i) b.step(hose_evacuation(), 0.01);
  EXPECT_NEAR(a.hose_psig(), b.hose_psig(), 1e-6);
}

TEST(GasScenario, ReadsEveryKey) {
  const std::string text = R"({
    "vessel": {"psig": 42.5, "volume_l": 80, "hose": "capped", "hose_leak_psi_s": 0.25},
    "bag": {"capacity_l": 0.5, "start_l": 0.2, "stiffness_psi_l": 8},
    "pump": {"ultimate_psig": -11, "tau_s": 2, "rate_l_s": 0.5},
    "modules": [
      {"slot": 0, "type": "H2O", "sn": "x", "reading": -42, "air_reading": -18, "dry_reading": -55,
       "settle_s": 1.5, "temp": 23, "cell_leak_psi_s": 0.01},
      {"slot": 9, "type": "PSI"}
    ],
    "other": "left to others"
  })";
  gas_scenario s;
  std::string err;
  ASSERT_EQ(parse_gas_scenario(text, &s, &err), 0) << err;
  EXPECT_DOUBLE_EQ(s.vessel_psig, 42.5);
  EXPECT_DOUBLE_EQ(s.vessel_volume_l, 80);
  EXPECT_EQ(s.hose, hose_mode::capped);
  EXPECT_DOUBLE_EQ(s.hose_leak_psi_s, 0.25);
  EXPECT_DOUBLE_EQ(s.bag_capacity_l, 0.5);
  EXPECT_DOUBLE_EQ(s.bag_start_l, 0.2);
  EXPECT_DOUBLE_EQ(s.bag_stiffness_psi_l, 8);
  EXPECT_DOUBLE_EQ(s.pump_ultimate_psig, -11);
  EXPECT_DOUBLE_EQ(s.pump_tau_s, 2);
  EXPECT_DOUBLE_EQ(s.pump_rate_l_s, 0.5);
  const gas_module_t& h = s.modules[0];
  EXPECT_TRUE(h.present);
  EXPECT_EQ(h.type, "H2O");
  EXPECT_DOUBLE_EQ(h.sample_reading, -42);
  EXPECT_DOUBLE_EQ(h.air_reading, -18);
  EXPECT_DOUBLE_EQ(h.dry_reading, -55);
  EXPECT_DOUBLE_EQ(h.settle_s, 1.5);
  EXPECT_DOUBLE_EQ(h.temp_c, 23);
  EXPECT_DOUBLE_EQ(h.cell_leak_psi_s, 0.01);
  EXPECT_TRUE(s.modules[9].present);
  EXPECT_FALSE(s.modules[1].present);
}

TEST(GasScenario, AbsentValuesTakeDefaults) {
  gas_scenario s;
  std::string err;
  ASSERT_EQ(parse_gas_scenario(R"({"modules": [{"slot": 2, "type": "SF6", "reading": 99.1}]})", &s, &err), 0);
  const gas_scenario d;
  EXPECT_DOUBLE_EQ(s.vessel_psig, d.vessel_psig);
  EXPECT_EQ(s.hose, hose_mode::vessel);
  // Without air or dry values the cell starts at, and dries to, the sample value.
  EXPECT_DOUBLE_EQ(s.modules[2].air_reading, 99.1);
  EXPECT_DOUBLE_EQ(s.modules[2].dry_reading, 99.1);
}

TEST(GasScenario, RefusesBadValuesNamingTheKey) {
  struct row {
    const char* text;
    const char* names;
  };
  const row rows[] = {
      {"[]", "not a JSON object"},
      {"{", "not a JSON object"},
      {R"({"vessel": 3})", "\"vessel\""},
      {R"({"vessel": {"psig": "high"}})", "\"psig\""},
      {R"({"vessel": {"volume_l": 0}})", "\"volume_l\""},
      {R"({"vessel": {"hose": "floor"}})", "\"hose\""},
      {R"({"bag": {"capacity_l": -1}})", "\"capacity_l\""},
      {R"({"bag": {"start_l": -0.5}})", "\"start_l\""},
      {R"({"pump": {"tau_s": 0}})", "\"tau_s\""},
      {R"({"modules": {}})", "\"modules\""},
      {R"({"modules": [{"type": "H2O"}]})", "\"slot\""},
      {R"({"modules": [{"slot": 12}]})", "slot out of range"},
      {R"({"modules": [{"slot": 1, "settle_s": 0}]})", "\"settle_s\""},
      {R"({"modules": [{"slot": 1, "reading": null}]})", "\"reading\""},
  };
  for (const row& r : rows) {
    gas_scenario s;
    s.vessel_psig = 7.0;
    std::string err;
    EXPECT_EQ(parse_gas_scenario(r.text, &s, &err), 1) << r.text;
    EXPECT_NE(err.find(r.names), std::string::npos) << r.text << " -> " << err;
    EXPECT_DOUBLE_EQ(s.vessel_psig, 7.0) << "a refused scenario leaves the output alone";
  }
}

TEST(GasScenario, HoseModeTextRoundTrip) {
  for (hose_mode m : {hose_mode::vessel, hose_mode::capped, hose_mode::open_air}) {
    hose_mode back = hose_mode::vessel;
    ASSERT_TRUE(hose_mode_from_text(hose_mode_text(m), &back));
    EXPECT_EQ(back, m);
  }
  hose_mode out = hose_mode::capped;
  EXPECT_FALSE(hose_mode_from_text("Vessel", &out));
  EXPECT_EQ(out, hose_mode::capped);
}

// The operator's moves: off the open vessel the hose holds air and the pump can empty it;
// back on the vessel it takes the vessel's pressure and a sample flows again.
TEST(GasPathOperator, MovingTheHoseBetweenFunctions) {
  gas_scenario s;
  s.vessel_psig = 52.0;
  gas_path_model m(s);
  EXPECT_DOUBLE_EQ(m.hose_psig(), 52.0);
  m.move_hose(hose_mode::capped);
  EXPECT_DOUBLE_EQ(m.hose_psig(), 0.0);
  m.step(hose_evacuation(), 3.0);
  EXPECT_LT(m.hose_psig(), -2.5);
  m.step(valve_state{}, 10.0);  // sealed, no leak
  EXPECT_LT(m.hose_psig(), -2.5);
  m.move_hose(hose_mode::vessel);
  EXPECT_DOUBLE_EQ(m.hose_psig(), 52.0);
  m.step(sample_flow({0}), 10.0);
  EXPECT_GT(m.bag_litres(), 0.0);
}

// The lines of a pump-back, as the controller drives them while pumping.
valve_state pump_back_lines() {
  valve_state v;
  v.pp = v.bag_sol = v.cv_sol = v.pump_sol = v.bypass_sol = true;
  v.sa[0] = v.sb[0] = true;
  return v;
}

// Pump-back empties a filled bag to below the threshold and the vessel takes the gas;
// a bag evacuation empties it too but the gas goes to the air.
TEST(GasPathOperator, PumpBackAndBagEvacuationEmptyTheBag) {
  gas_scenario s;
  s.vessel_psig = 52.0;
  s.vessel_volume_l = 100.0;
  s.bag_start_l = 5.0;
  gas_path_model pb(s);
  pb.step(pump_back_lines(), 10.0);
  EXPECT_LT(pb.bag_psig(), -2.5);
  EXPECT_NEAR(pb.vessel_psig(), 52.0 + GAS_ONE_BAR_PSI * 5.0 / 100.0, 1e-9);
  EXPECT_DOUBLE_EQ(pb.hose_psig(), pb.vessel_psig());
  gas_path_model eb(s);
  eb.step(bag_evacuation(), 10.0);
  EXPECT_LT(eb.bag_psig(), -2.5);
  EXPECT_DOUBLE_EQ(eb.vessel_psig(), 52.0);
}

// Gas commands: each line checked before any applies.
TEST(GasPathOperator, GasCommands) {
  struct cmd_case {
    const char* text;
    bool ok;
    hose_mode hose;
    double leak;
    const char* error_part;
  };
  const cmd_case cases[] = {
      {"hose capped\n", true, hose_mode::capped, 0.0, ""},
      {"hose capped\nhose_leak 0.5\n\n", true, hose_mode::capped, 0.5, ""},
      {"  hose open  ", true, hose_mode::open_air, 0.0, ""},
      {"hose capped\nhose_leak -1\n", false, hose_mode::vessel, 0.0, "line 2"},
      {"hose_leak nan\n", false, hose_mode::vessel, 0.0, "finite"},
      {"hose_leak 0.5x\n", false, hose_mode::vessel, 0.0, "finite"},
      {"hose sideways\n", false, hose_mode::vessel, 0.0, "\"capped\""},
      {"hose\n", false, hose_mode::vessel, 0.0, "one value"},
      {"hose capped now\n", false, hose_mode::vessel, 0.0, "one value"},
      {"vent 1\n", false, hose_mode::vessel, 0.0, "unknown command"},
  };
  for (const cmd_case& c : cases) {
    SCOPED_TRACE(c.text);
    gas_path_model m{gas_scenario{}};
    std::string error;
    EXPECT_EQ(apply_gas_command(c.text, nullptr, &error), c.ok ? 0 : 1);
    EXPECT_EQ(apply_gas_command(c.text, &m, &error), c.ok ? 0 : 1);
    EXPECT_EQ(m.scenario().hose, c.hose);
    EXPECT_DOUBLE_EQ(m.scenario().hose_leak_psi_s, c.leak);
    if (!c.ok) {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
  }
}
