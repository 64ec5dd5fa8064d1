/*
 * Steps a seed held by each worker, so parallel workers share no generator state.
 */
#include "Evaluation/ZCalcWorkerState.h"

#include <cstdlib>
#include <ctime>

double ZCalcWorkerState::NextRandom(unsigned int index)
{
    if (index == 0)
        mRandomSeed = unsigned(time(nullptr));
    return double(rand_r(&mRandomSeed)) / 2147483647.0;
}

