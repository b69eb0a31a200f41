#pragma once

#include <QVector>

// The exporters a watch's preferences switch on, by their preference number (the number that
// Preferences::EnableExporter and the export list take): one row each, for everything the program
// shows or does by that number. The export list's rows, the pages opened after an export, the
// first-use wizard and the exporter chooser read it; the export library names the same exporters
// in ExporterTable, and a test holds the two tables together.
namespace ExporterTypes
{
// The preference numbers the program names in its own code.
enum Number
{
    MAP_MY_FITNESS = 0,
    TRAINING_PEAKS = 3,
    STRIDELY = 9,
    KML = 10,
};

// A web service that the user signs in to, or a file saved on the computer.
enum class Kind
{
    Web,
    File
};

struct Row
{
    int number;
    const char* name;  // as the export list shows it, UTF-8
    const char* icon;  // a file of the icon folder
    Kind kind;
    // The row says "Save to computer"; also the sports service's own activity file.
    bool savesToComputer;
    bool autoOpenMark;  // the row shows the checked "automatically open" box
    bool deletable;
    const char* site;  // the partner's public home page; null for none
    // The export library's name of the exporter (ExporterNames), null when it has none.
    const char* (*exportName)();
    // The place among the pages opened once a connection's activities are exported, -1 for none;
    // and that opening's log line, "%1" for what is opened.
    int autoOpenOrder;
    const char* autoOpenLog;
};

// Every row, by preference number from 0 without gaps.
const QVector<Row>& rows();
// Null for a number that is not in the table.
const Row* find(int number);
// The rows whose results are opened after an export, in their order.
QVector<const Row*> autoOpenRows();
// Where the rows' icons lie.
const char* iconFolder();

// An entry of the exporter chooser's form (its button exporter_N and row widget_N, N the entry).
struct ChooserEntry
{
    int formEntry;
    int number;  // the row it adds; -1: the entry adds nothing
    // Its selection is logged as "on<name>Selected"; null for an entry that adds nothing.
    const char* name;
    // The system switch that offers it; null: always offered.
    bool (*offered)();
    bool needsPartnerFlag;  // offered only where the chooser is asked to show the Taiwanese partner
};
// The chooser's entries in the order of its choice buttons.
const QVector<ChooserEntry>& chooserEntries();
}
