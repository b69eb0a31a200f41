#include "Outbound/Road/ExporterNames.h"

const char* ExporterNames::Anonymous() { return "Anonymous"; }
const char* ExporterNames::DEM() { return "DEM"; }
const char* ExporterNames::Stridely() { return "Stridely"; }
const char* ExporterNames::MapMyFitness() { return "MapMyFitness"; }
const char* ExporterNames::RunKeeper() { return "RunKeeper"; }
const char* ExporterNames::Endomondo() { return "Endomondo"; }
const char* ExporterNames::MyFitnessPal() { return "MyFitnessPal"; }
const char* ExporterNames::NikePlus() { return "NikePlus"; }
const char* ExporterNames::Jawbone() { return "Jawbone"; }
const char* ExporterNames::TaiwanStridely() { return "TaiwanStridely"; }
const char* ExporterNames::Strava() { return "Strava"; }
const char* ExporterNames::KML() { return "KML"; }
const char* ExporterNames::GPX() { return "GPX"; }
const char* ExporterNames::TCX() { return "TCX"; }
const char* ExporterNames::PWX() { return "PWX"; }
const char* ExporterNames::FIT() { return "FIT"; }
const char* ExporterNames::CSV() { return "CSV"; }
const char* ExporterNames::Bramble() { return "Bramble"; }
