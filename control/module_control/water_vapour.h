// Saturation vapour pressure, dew and frost points and moisture ratios.
//
// ITS-90 formulations of Hardy (1998), without enhancement factor and without
// iteration. Temperatures in degrees Celsius, pressures in Pa. Shared by the
// controller (H2O module values) and the touch interface (limit conversions).
#pragma once

// Saturation vapour pressure over water at t.
double Ew(double t);

// Saturation vapour pressure over ice at t.
double Ei(double t);

// Saturation vapour pressure: over water strictly above 0.01, else over ice (also for NaN).
double E(double t);

// Dew point of vapour pressure e.
double DP(double e);

// Frost point of vapour pressure e; the dew point instead when the frost point is above 0.01.
double FP(double e);

// Volume ratio of water vapour at dew/frost point fp and total pressure p.
double FP2VR(double fp, double p);

// Mass ratio of water vapour (molar mass Mw) in a gas of molar mass Mg at total pressure p.
double FP2MR(double fp, double p, double Mw, double Mg);

// Dew or frost point of a ppmv value at total pressure p.
double ppmv_to_dew_point(double ppmv, double p);
