/*
 * Returns the exporter keys as constant texts. The keys with a table row read the name column of
 * ExporterTable's row for their id, so a key and its row cannot drift apart. Anonymous, DEM and
 * Bramble have no row and are literals here.
 */
#include "Outbound/Road/ExporterNames.h"

#include "Outbound/Road/ExporterTable.h"

using ExporterTable::Id;

namespace
{
// Looks the row up by id as an array index; the returned text is a literal from the constant
// table, so it stays valid for the whole process.
const char* nameOf(Id id) { return ExporterTable::row(id).name; }
}

const char* ExporterNames::Anonymous() { return "Anonymous"; }
const char* ExporterNames::DEM() { return "DEM"; }
const char* ExporterNames::Stridely() { return nameOf(Id::Stridely); }
const char* ExporterNames::MapMyFitness() { return nameOf(Id::MapMyFitness); }
const char* ExporterNames::RunKeeper() { return nameOf(Id::RunKeeper); }
const char* ExporterNames::Endomondo() { return nameOf(Id::Endomondo); }
const char* ExporterNames::MyFitnessPal() { return nameOf(Id::MyFitnessPal); }
const char* ExporterNames::NikePlus() { return nameOf(Id::NikePlus); }
const char* ExporterNames::Jawbone() { return nameOf(Id::Jawbone); }
const char* ExporterNames::TaiwanStridely() { return nameOf(Id::TaiwanStridely); }
const char* ExporterNames::Strava() { return nameOf(Id::Strava); }
const char* ExporterNames::KML() { return nameOf(Id::KML); }
const char* ExporterNames::GPX() { return nameOf(Id::GPX); }
const char* ExporterNames::TCX() { return nameOf(Id::TCX); }
const char* ExporterNames::PWX() { return nameOf(Id::PWX); }
const char* ExporterNames::FIT() { return nameOf(Id::FIT); }
const char* ExporterNames::CSV() { return nameOf(Id::CSV); }
const char* ExporterNames::Bramble() { return "Bramble"; }
