// Schema migration: brings a board file made by an earlier version up to the current
// columns without losing data. Safe to run any number of times. Runs on the connection
// it is given; the caller holds the handle's lock so the file cannot change underneath.
#pragma once

#include "core/error.h"
#include "database/database.h"

namespace chorwell {

// Adds each missing column (checked first), then the `timeout` setting row, then the
// list-order index and the search index of the posts (both additive: the lists they serve
// are the same with or without them).
Status MigrateConnection(Connection& conn);

}  // namespace chorwell
