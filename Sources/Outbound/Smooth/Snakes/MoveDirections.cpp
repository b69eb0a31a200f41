#include "Outbound/Smooth/Snakes/MoveDirections.h"

#include <cmath>

namespace Smooth
{
namespace Snakes
{
namespace
{
std::vector<Move> makeTable()
{
    std::vector<Move> moves;
    moves.reserve(MoveDirections::DIRECTION_COUNT + 1);
    const double eighthTurn = 6.283185307179586 * 0.125;
    for (int j = 0; j < MoveDirections::DIRECTION_COUNT; ++j)
        moves.push_back(Move{std::sin(j * eighthTurn), std::cos(j * eighthTurn)});
    // Last, so that a tie in the optimiser keeps the coefficient where it is.
    moves.push_back(Move{0.0, 0.0});
    return moves;
}
}

const std::vector<Move>& MoveDirections::table()
{
    // A function-local static is initialised exactly once even when two exports race for it.
    static const std::vector<Move> moves = makeTable();
    return moves;
}
}
}
