#pragma once

// A construction that a missing service or action must refuse: it throws
// std::invalid_argument naming what is missing (requireServices' message).

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace tramelo::testing
{

inline void expectRefusedWithout(const char* missing, const std::function<void()>& build)
{
    SCOPED_TRACE(missing);
    try
    {
        build();
        ADD_FAILURE() << "built without " << missing;
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
}

} // namespace tramelo::testing
