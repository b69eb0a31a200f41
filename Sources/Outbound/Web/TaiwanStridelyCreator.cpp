/*
 * Builds the upload body for one sport segment. It holds an optional title and notes, the
 * service's sport code, and the segment's TCX document, gzip-compressed and base64-encoded, in
 * tcx_data. Any failure, including a std::exception from the model, returns false.
 */
#include "Outbound/Web/TaiwanStridelyCreator.h"

#include "Outbound/Web/JsonWriter.h"
#include "Outbound/Files/TCXCreator.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <QByteArray>

#include <json/json.h>
#include <zlib.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

TaiwanStridelyCreator::TaiwanStridelyCreator() = default;

TaiwanStridelyCreator::~TaiwanStridelyCreator() = default;

// Returns -1 for codes without a match, and create then leaves sport_type out.
int TaiwanStridelyCreator::taiwanSportType(int sport)
{
    switch (sport)
    {
    case 0: return 3;
    case 1: return 8;
    case 2:
    case 3: return 21;
    case 7: return 30;
    case 8:
    case 9: return 15;
    case 10: return 13;
    case 11: return 31;
    default: return -1;
    }
}

bool TaiwanStridelyCreator::gzip(const std::string& text, std::string& compressed)
{
    // avail_in is a uInt, so longer text cannot be passed in one call.
    if (text.size() > std::numeric_limits<uInt>::max())
        return false;
    z_stream stream{};
    // Window bits 15 + 16: the gzip wrapper.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound gives room for the whole output, so a single deflate with Z_FINISH must reach
    // Z_STREAM_END.
    const uLong bound = deflateBound(&stream, static_cast<uLong>(text.size()));
    std::vector<unsigned char> buffer(bound);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    const int result = deflate(&stream, Z_FINISH);
    const uLong written = stream.total_out;
    // Called on every path after a successful init so zlib's state is freed. compressed is set
    // only on success.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return false;
    compressed.assign(reinterpret_cast<const char*>(buffer.data()), written);
    return true;
}

bool TaiwanStridelyCreator::create(std::string& out, int sportIndex, const Workout::WorkoutInfo& activity)
{
    try
    {
        Json::Value root(Json::objectValue);
        if (!title.empty())
            root["title"] = title;
        TCXCreator tcxCreator;
        if (!notes.empty())
        {
            root["notes"] = notes;
            // The notes also go into the TCX document.
            tcxCreator.setNotes(notes);
        }
        // A negative index reads sport 0's code here, while the TCX creator still gets the index
        // as given.
        const int sportType = taiwanSportType(activity.getSport(std::max(sportIndex, 0)));
        if (sportType >= 0)
            root["sport_type"] = sportType;

        std::string tcx;
        if (!tcxCreator.create(tcx, sportIndex, activity))
            return false;
        std::string compressed;
        if (!gzip(tcx, compressed))
            return false;
        root["tcx_data"] =
            QByteArray(compressed.data(), static_cast<int>(compressed.size())).toBase64().toStdString();

        if (useCompactWriter)
            out = JsonText::FastWriter().write(root);
        else
            out = JsonText::StyledWriter().write(root);
        return true;
    }
    catch (const std::exception&)
    {
        // A segment that the activity lacks ("Sport index"), or a body too large to hold.
        return false;
    }
}
