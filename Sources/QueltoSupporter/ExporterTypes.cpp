/*
 * Holds two fixed tables: the exporter rows, kept by preference number, and the entries of the
 * chooser form. Both are handed out by reference. find depends on each row standing at the index
 * equal to its own number, so a lookup is only a bounds check and an index. autoOpenRows picks the
 * rows with a non-negative autoOpenOrder and sorts them by it. Each chooser entry ties a form
 * entry to a row number and, optionally, to a system switch that decides whether the entry is
 * offered.
 */
#include "ExporterTypes.h"

#include "Outbound/Road/ExporterNames.h"
#include "TarrowBase/SystemConfig.h"

#include <algorithm>

namespace ExporterTypes
{
namespace
{
using N = ExporterNames;
// Short names that keep each row literal below on one or two lines.
const Kind WEB = Kind::Web;
const Kind DISK = Kind::File;

// Each row's first field must equal its index here, since find returns &TABLE[number] without
// checking row.number. Rows with autoOpenOrder -1 and a null log line are left out of
// autoOpenRows; row 3, for example, has no site, no export name and no auto-open place.
const QVector<Row> TABLE = {
    {0, "MapMyFitness", "mmf_ico.png", WEB, false, true, true, "https://www.mapmyfitness.com/", &N::MapMyFitness, 1,
     "MapMyFitness auto open: %1"},
    {1, "RunKeeper", "rk_ico.png", WEB, false, true, true, "https://runkeeper.com/", &N::RunKeeper, 2,
     "Runkeeper auto open: %1"},
    {2, "Strava", "strava.png", WEB, false, true, true, "https://www.strava.com/", &N::Strava, 4,
     "Strava auto open: %1"},
    {3, "TrainingPeaks", "tp_ico.png", DISK, true, false, true, nullptr, nullptr, -1, nullptr},
    {4, "Endomondo", "endomondo_ico.png", WEB, false, true, true, "https://www.endomondo.com/", &N::Endomondo, 5,
     "Endomondo auto open: %1"},
    {5, "Taiwan Stridely", "tms_ico.png", WEB, false, true, true, "https://www.taiwanmobile.com/", &N::TaiwanStridely,
     9, "TaiwanStridely auto open: %1"},
    {6, "MyFitnessPal", "fp_ico.png", WEB, false, true, true, "https://www.myfitnesspal.com/", &N::MyFitnessPal, 6,
     "MyFitnessPal auto open: %1"},
    {7, "Nike+", "nikeplus_ico.png", WEB, false, true, true, "https://www.nike.com/", &N::NikePlus, 7,
     "NikePlus auto open: %1"},
    {8, "JAWBONE\u00ae UP", "jb_ico.png", WEB, false, false, true, "https://www.jawbone.com/", &N::Jawbone, 8,
     "Jawbone auto open: %1"},
    {9, "Stridely Activity", "qlbin.png", WEB, true, false, false, nullptr, &N::Stridely, 0, "Stridely auto open: %1"},
    {10, "KML", "kml_ico.png", DISK, true, true, true, nullptr, &N::KML, 3, "Google Earth open: %1"},
    {11, "HTML", "html_ico.png", DISK, true, false, true, nullptr, nullptr, -1, nullptr},
    {12, "XML", "xml_ico.png", DISK, true, false, true, nullptr, nullptr, -1, nullptr},
    {13, "CSV", "csv_ico.png", DISK, true, false, true, nullptr, &N::CSV, -1, nullptr},
    {14, "GPX", "gpx_ico.png", DISK, true, false, true, nullptr, &N::GPX, -1, nullptr},
    {15, "FIT", "fit_ico.png", DISK, true, false, true, nullptr, &N::FIT, -1, nullptr},
    {16, "TCX", "tcx_ico.png", DISK, true, false, true, nullptr, &N::TCX, -1, nullptr},
};

using S = SystemConfig;
// The entries follow the order of the chooser's buttons, not form entry or row number. Form entry
// 13, for example, adds row 4 and stands fourth. Entry 14 is the only one with needsPartnerFlag
// set, and entry 8 adds nothing and has no name.
const QVector<ChooserEntry> CHOOSER = {
    {0, 0, "MapMyFitness", nullptr, false},
    {1, 1, "RunKeeper", nullptr, false},
    {2, 2, "Strava", &S::IsStravaEnabled, false},
    {13, 4, "Endomondo", &S::IsEndomondoEnabled, false},
    {14, 5, "TaiwanStridely", &S::IsTaiwanStridelyEnabled, true},
    {3, 3, "TrainingPeaks", nullptr, false},
    {4, 6, "MyFitnessPal", &S::IsMyFitnessPalEnabled, false},
    {15, 7, "NikePlus", &S::IsNikePlusEnabled, false},
    {16, 8, "Jawbone", &S::IsJawboneEnabled, false},
    {5, 9, "StridelyActivityFile", nullptr, false},
    {6, 10, "KMLFile", nullptr, false},
    {7, 11, "HTMLFile", nullptr, false},
    {8, -1, nullptr, nullptr, false},  // the XML file: the form shows it disabled
    {9, 13, "CSVFile", nullptr, false},
    {10, 14, "GPXFile", nullptr, false},
    {11, 15, "FITFile", nullptr, false},
    {12, 16, "TCXFile", nullptr, false},
};
}

// Every call returns the same static table.
const QVector<Row>& rows() { return TABLE; }

// A negative number, or one at or past the table's size, gives null.
const Row* find(int number)
{
    // Rows stand at their own number.
    return number >= 0 && number < TABLE.size() ? &TABLE[number] : nullptr;
}

QVector<const Row*> autoOpenRows()
{
    QVector<const Row*> opened;
    // Rows whose order is -1 are skipped. Of the seventeen rows, ten are kept: rows 0 to 2, 4 to
    // 10.
    for (const Row& row : TABLE)
        if (row.autoOpenOrder >= 0)
            opened.append(&row);
    // Every kept order is distinct, so the result is fully determined even though std::sort is not
    // stable. Row 9 (order 0) comes first, then row 0 (1), row 1 (2), row 10 (3) and row 2 (4), up
    // to row 5 (9).
    std::sort(opened.begin(), opened.end(),
              [](const Row* a, const Row* b) { return a->autoOpenOrder < b->autoOpenOrder; });
    // The pointers point into the static TABLE, so they stay valid for the whole run.
    return opened;
}

// The resource prefix under which each row's icon file name lies.
const char* iconFolder() { return ":/resources/websites and file estensions icons/"; }

const QVector<ChooserEntry>& chooserEntries() { return CHOOSER; }
}
