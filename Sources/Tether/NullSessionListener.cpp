/*
 * One shared listener, built on first use, alive until program exit.
 */
#include "Tether/NullSessionListener.h"

NullSessionListener* NullSessionListener::instance()
{
    static NullSessionListener listener;
    return &listener;
}
