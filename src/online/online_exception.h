#pragma once

#include "utils/user_error.h"

// The one failure of the online page, order and QR menu calls: its message is a finished
// sentence that the screens show as it is.
class OnlineException : public UserError {
public:
    using UserError::UserError;
};
