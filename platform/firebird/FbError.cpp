/*
 * Turns fbclient status vectors into FbException throws: check throws only for a nonzero GDS code
 * in the first cluster, and fail throws an error found by this layer, with both codes zero.
 */
#include "FbError.h"

namespace velk::fb {

Error errorFromStatus(const ISC_STATUS* status) {
    Error error;
    error.sqlCode = isc_sqlcode(status);
    // The first error code of the vector is the GDS code.
    if (status[0] == isc_arg_gds)
        error.gdsCode = static_cast<long>(status[1]);
    const ISC_STATUS* cursor = status;
    char line[1024];
    // fb_interpret moves cursor past one message per call and returns 0 once the vector is used
    // up, which ends the loop.
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!error.message.empty())
            error.message += "\n";
        error.message += line;
    }
    return error;
}

void check(const ISC_STATUS* status) {
    if (status[0] == isc_arg_gds && status[1] != 0)
        throw FbException(errorFromStatus(status));
}

void fail(const std::string& message) {
    throw FbException(Error{message, 0, 0});
}

} // namespace velk::fb
