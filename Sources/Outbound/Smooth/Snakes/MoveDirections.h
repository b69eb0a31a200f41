#pragma once

#include <vector>

namespace Smooth
{
namespace Snakes
{
// A displacement of one coefficient pair, per unit of step: dx east, dy north.
struct Move
{
    double dx;
    double dy;
};

class MoveDirections
{
public:
    // Codes of the optimiser's move bookkeeping; 0 ... 7 index the compass directions.
    static constexpr unsigned char DIRECTION_COUNT = 8;
    static constexpr unsigned char NO_MOVE = 8;
    static constexpr unsigned char UNDECIDED = 255;

    // Process-wide: entry j points at j * 45 degrees clockwise from north, entry 8 is no move.
    // Filled on first use; safe when several exports smooth at once.
    static const std::vector<Move>& table();
};
}
}
