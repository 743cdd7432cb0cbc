/*
 * Defines the one lock object that the header declares for its users.
 */
#include "access_app/unit_lists_lock.h"

std::shared_mutex unit_lists_lock;
