// A library for the preload tests; built a second time needing a function nobody offers.
#ifdef QX_PROBE_MISSING
extern "C" int QxProbeAusente();
extern "C" __attribute__((visibility("default"))) int QxProbe() { return QxProbeAusente(); }
#else
extern "C" __attribute__((visibility("default"))) int QxProbe() { return 7; }
#endif
