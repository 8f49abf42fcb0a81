#pragma once

#include "utils/user_error.h"

// A record check refused a write: the message is one finished sentence that the screen
// shows as it is. Thrown before anything is written, so the transaction leaves no trace.
class RecordRefused : public UserError {
public:
    using UserError::UserError;
};
